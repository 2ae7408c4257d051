// Standard output's terminal on POSIX: isatty and the window size the terminal reports.
#include "platform/terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int output_width()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void output_text(const char* text, size_t length)
{
    fwrite(text, 1, length, stdout);
}
