// UTF-8 and UTF-16 names, and the \\?\ form of long paths.
#include "platform/win32/wide_path.h"

#include <windows.h>

#include <cwchar>

namespace {

// Paths from this length on get the prefix: the longest directory name that
// CreateDirectory takes (MAX_PATH less room for an 8.3 name), so that a
// folder's path with a file name or "\*" added is covered too. Shorter paths
// keep the system's usual treatment.
constexpr size_t LONG_PATH_FROM = MAX_PATH - 12;

bool starts_with(const wchar_t* text, const wchar_t* prefix)
{
    return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

} // namespace

bool utf8_to_wide(const char* text, wchar_t* out, size_t capacity)
{
    if (capacity == 0 || capacity > WIDE_PATH_CAPACITY)
        return false;
    if (*text == '\0') {
        out[0] = L'\0';
        return true;
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(capacity)) > 0;
}

bool wide_to_utf8(const wchar_t* text, char* out, size_t capacity)
{
    if (capacity == 0 || capacity > 4 * WIDE_PATH_CAPACITY)
        return false;
    if (*text == L'\0') {
        out[0] = '\0';
        return true;
    }
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(capacity), nullptr,
                               nullptr) > 0;
}

const wchar_t* wide_path(const char* path)
{
    static thread_local wchar_t given[WIDE_PATH_CAPACITY];
    static thread_local wchar_t out[WIDE_PATH_CAPACITY];
    if (!utf8_to_wide(path, given, WIDE_PATH_CAPACITY))
        return nullptr;
    // Device names and paths already in the \\?\ form are taken as they are.
    if (starts_with(given, L"\\\\?\\") || starts_with(given, L"\\\\.\\"))
        return given;
    // Absolute, as the prefix wants it; a short relative path may still be a
    // long one below the current folder.
    const wchar_t* unc = L"\\\\?\\UNC\\";
    const size_t room = WIDE_PATH_CAPACITY - wcslen(unc);
    wchar_t* full = out + wcslen(unc);
    DWORD length = GetFullPathNameW(given, static_cast<DWORD>(room), full, nullptr);
    if (length == 0 || length >= room)
        return nullptr;
    if (length < LONG_PATH_FROM || starts_with(full, L"\\\\.\\"))
        return given;
    if (starts_with(full, L"\\\\")) {
        // \\server\share\... becomes \\?\UNC\server\share\...
        wmemmove(out + 8, full + 2, length - 1);
        wmemcpy(out, unc, 8);
    } else {
        wmemmove(out + 4, full, length + 1);
        wmemcpy(out, L"\\\\?\\", 4);
    }
    return out;
}
