// Files on Windows: unbuffered reads where the volume's sectors allow
// 2048-byte reads, ordinary reads where they do not, with 64-bit positions;
// path kinds and directory listings.
#include "platform/disc_file.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/path_rules.h"
#include "platform/win32/wide_path.h"

struct DiscFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool unbuffered;
    // Kept to reopen the file for ordinary reads when unbuffered ones are refused.
    char path[PATH_BUFFER_SIZE];
};

struct DiscDirectory {
    HANDLE find;
    bool first_pending;  // the entry FindFirstFileW returned is still to be delivered
    WIN32_FIND_DATAW entry;
    char name[4 * MAX_PATH];  // the entry's name in UTF-8
};

namespace {

// A source part, its two readers ahead, the other copies of its disc, the
// checks of ECM files' checksums and an image looked into while it is open,
// each with a file of its own; room to spare without allocating.
constexpr int SLOTS = 16;
DiscFile slots[SLOTS];

DiscDirectory listing = {INVALID_HANDLE_VALUE, false, {}, {}};
wchar_t pattern[WIDE_PATH_CAPACITY];

HANDLE open_for_reading(const char* path, bool unbuffered)
{
    const wchar_t* wide = wide_path(path);
    if (wide == nullptr)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       unbuffered ? FILE_FLAG_NO_BUFFERING : FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True when the sector size of the volume holding path divides 2048, so that
// unbuffered reads at 2048-byte positions and counts are valid there.
bool unbuffered_reads_suit(const char* path)
{
    const wchar_t* wide = wide_path(path);
    wchar_t root[MAX_PATH];
    DWORD sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
    if (wide == nullptr || !GetVolumePathNameW(wide, root, MAX_PATH))
        return false;
    if (!GetDiskFreeSpaceW(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &total_clusters))
        return false;
    return bytes_per_sector != 0 && DISC_SECTOR_SIZE % bytes_per_sector == 0;
}

// Replaces the unbuffered handle by an ordinary one on the same file.
bool switch_to_buffered_reads(DiscFile* file)
{
    HANDLE handle = open_for_reading(file->path, false);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file->handle);
    file->handle = handle;
    file->unbuffered = false;
    return true;
}

bool place_at(HANDLE handle, uint64_t position)
{
    LONG high = static_cast<LONG>(position >> 32);
    DWORD low = SetFilePointer(handle, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

} // namespace

PathKind disc_path_kind(const char* path)
{
    const wchar_t* wide = wide_path(path);
    DWORD attributes = wide != nullptr ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PATH_MISSING;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PATH_DIRECTORY;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return PATH_OTHER;
    return PATH_FILE;
}

DiscFile* disc_open(const char* path)
{
    DiscFile* file = nullptr;
    for (DiscFile& slot : slots)
        if (slot.handle == INVALID_HANDLE_VALUE) {
            file = &slot;
            break;
        }
    if (file == nullptr || strlen(path) >= sizeof file->path)
        return nullptr;

    bool unbuffered = unbuffered_reads_suit(path);
    HANDLE handle = open_for_reading(path, unbuffered);
    if (handle == INVALID_HANDLE_VALUE && unbuffered && GetLastError() == ERROR_INVALID_PARAMETER) {
        unbuffered = false;
        handle = open_for_reading(path, false);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;

    file->handle = handle;
    file->unbuffered = unbuffered;
    memcpy(file->path, path, strlen(path) + 1);
    return file;
}

uint64_t disc_size(DiscFile* file)
{
    DWORD high = 0;
    DWORD low = GetFileSize(file->handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    return (uint64_t{high} << 32) | low;
}

uint32_t disc_read_at(DiscFile* file, uint64_t position, unsigned char* buffer, uint32_t count)
{
    uint32_t delivered = 0;
    while (delivered < count) {
        uint64_t at = position + delivered;
        // Unbuffered reads start only on a sector boundary.
        if (file->unbuffered && at % DISC_SECTOR_SIZE != 0 && !switch_to_buffered_reads(file))
            break;
        DWORD wanted = count - delivered;
        if (file->unbuffered) {
            // Whole sectors only; at the end of the file the read delivers what
            // is there. The buffer has room for the rounding.
            wanted = (wanted + DISC_SECTOR_SIZE - 1) / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE;
        }
        DWORD got = 0;
        BOOL read_ok = place_at(file->handle, at) && ReadFile(file->handle, buffer + delivered, wanted, &got, nullptr);
        if (!read_ok && got == 0 && file->unbuffered && GetLastError() == ERROR_INVALID_PARAMETER &&
            switch_to_buffered_reads(file))
            continue;
        if (got == 0)
            break;
        uint32_t left = count - delivered;
        delivered += got < left ? got : left;
        // An unbuffered read short of a whole sector has met the end of the file.
        if (file->unbuffered && got % DISC_SECTOR_SIZE != 0)
            break;
    }
    return delivered;
}

void disc_close(DiscFile* file)
{
    CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
}

bool disc_same_file(const char* path, DiscFile* file)
{
    const wchar_t* wide = wide_path(path);
    if (wide == nullptr)
        return false;
    // Opened for no access at all, so even a file held open elsewhere answers.
    HANDLE other = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION other_info;
    BY_HANDLE_FILE_INFORMATION file_info;
    bool same = GetFileInformationByHandle(other, &other_info) &&
                GetFileInformationByHandle(file->handle, &file_info) &&
                other_info.dwVolumeSerialNumber == file_info.dwVolumeSerialNumber &&
                other_info.nFileIndexHigh == file_info.nFileIndexHigh &&
                other_info.nFileIndexLow == file_info.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool disc_medium_present(const char* path)
{
    // Drives are read through their drive letter: a drive without a disc has
    // no part to be found.
    (void)path;
    return true;
}

void disc_read_ahead(DiscFile* file)
{
    // Where the file cannot be reopened for ordinary reads, they stay unbuffered.
    if (file->unbuffered)
        switch_to_buffered_reads(file);
}

uint64_t disc_session_offset(DiscFile* file)
{
    (void)file;
    return 0;
}

uint64_t disc_last_written(DiscFile* file)
{
    // Drives are read through their drive letter; image files end at their size.
    (void)file;
    return 0;
}

const char* disc_mounted_device(const char* directory, const char** inner)
{
    (void)directory;
    (void)inner;
    return nullptr;
}

DiscDirectory* disc_directory_open(const char* path)
{
    if (listing.find != INVALID_HANDLE_VALUE)
        return nullptr;
    // "DIR\*" lists DIR; a path that already ends in a separator takes only the "*".
    const wchar_t* wide = wide_path(path);
    size_t length = wide != nullptr ? wcslen(wide) : 0;
    if (wide == nullptr || length + 3 > WIDE_PATH_CAPACITY)
        return nullptr;
    wmemcpy(pattern, wide, length);
    bool has_separator = length > 0 && (pattern[length - 1] == L'\\' || pattern[length - 1] == L'/');
    if (!has_separator)
        pattern[length++] = L'\\';
    wmemcpy(pattern + length, L"*", 2);
    listing.find = FindFirstFileW(pattern, &listing.entry);
    if (listing.find == INVALID_HANDLE_VALUE)
        return nullptr;
    listing.first_pending = true;
    return &listing;
}

const char* disc_directory_next(DiscDirectory* directory)
{
    for (;;) {
        if (!directory->first_pending && !FindNextFileW(directory->find, &directory->entry))
            return nullptr;
        directory->first_pending = false;
        // A name that UTF-8 cannot spell (a lone surrogate) is no part's name.
        char* name = directory->name;
        if (!wide_to_utf8(directory->entry.cFileName, name, sizeof directory->name))
            continue;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            return name;
    }
}

void disc_directory_close(DiscDirectory* directory)
{
    FindClose(directory->find);
    directory->find = INVALID_HANDLE_VALUE;
}
