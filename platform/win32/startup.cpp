// Process set-up on Windows, and the arguments from the UTF-16 command line.
#include "platform/startup.h"

#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

void platform_startup()
{
    // An empty drive then fails the existence test instead of showing a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // Prompts and progress end without a line end; on a console show them at once.
    if (_isatty(_fileno(stdout)))
        setvbuf(stdout, nullptr, _IONBF, 0);
}

char** platform_arguments(int* argc, char** argv)
{
    // The runtime's argv holds the arguments in the ANSI code page, where a
    // name in another script is lost: read them again from the command line.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count < 1)
        return argv;
    char** utf8 = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    bool converted = utf8 != nullptr;
    for (int i = 0; converted && i < count; ++i) {
        // Each UTF-16 unit takes at most three bytes of UTF-8. A lone surrogate,
        // which UTF-8 cannot spell, becomes U+FFFD: a name that matches nothing.
        int capacity = 3 * static_cast<int>(wcslen(wide[i])) + 1;
        utf8[i] = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
        converted = utf8[i] != nullptr &&
                    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], capacity, nullptr, nullptr) > 0;
    }
    LocalFree(wide);
    if (!converted)
        return argv;
    *argc = count;
    return utf8;
}
