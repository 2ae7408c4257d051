// Standard output's console on Windows: a handle with a console mode, and its screen buffer's width.
#include "platform/terminal_output.h"

#include <windows.h>

bool output_is_terminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int output_width()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    // Lines wrap at the buffer's width; only the window's part of it is seen.
    int window = info.srWindow.Right - info.srWindow.Left + 1;
    int buffer = info.dwSize.X;
    int width = window < buffer ? window : buffer;
    return width > 0 ? width : 0;
}
