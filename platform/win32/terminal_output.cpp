// Standard output's console on Windows: a handle with a console mode, its
// screen buffer's width, and text written to it as UTF-16.
#include "platform/terminal_output.h"

#include <io.h>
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

namespace {

// The console that standard output's descriptor writes to, or nullptr for a pipe, a file or a device.
HANDLE output_console()
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

} // namespace

void output_text(const char* text, size_t length)
{
    HANDLE console = output_console();
    if (console == nullptr) {
        // The UTF-8 bytes, with the line ends of a text-mode stream as ever.
        fwrite(text, 1, length, stdout);
        return;
    }
    fflush(stdout);
    // Pieces of whole characters, "\n" as the "\r\n" a text-mode stream writes.
    constexpr size_t PIECE = 512;
    char piece[2 * PIECE + 4];
    wchar_t wide[2 * PIECE + 4];
    size_t at = 0;
    while (at < length) {
        size_t used = 0;
        while (at < length && (used < PIECE || (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)) {
            if (text[at] == '\n')
                piece[used++] = '\r';
            piece[used++] = text[at++];
        }
        // Bytes that are no UTF-8 show as the replacement character.
        int units = MultiByteToWideChar(CP_UTF8, 0, piece, static_cast<int>(used), wide,
                                        static_cast<int>(sizeof wide / sizeof wide[0]));
        DWORD written;
        if (units <= 0 || !WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr))
            return;
    }
}
