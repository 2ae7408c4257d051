// Standard output as a person sees it: whether it is a terminal, how wide,
// and the text written to it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/path_rules.h"

// True when standard output is a terminal (on Windows, a console), not a
// pipe, a file or a device.
bool output_is_terminal();

// The columns of the terminal on standard output, or 0 when it has none or
// does not tell.
int output_width();

// Writes length bytes of UTF-8 text to standard output: to a console as the
// characters they spell, to a pipe or a file as the bytes themselves. A call
// holds whole characters.
void output_text(const char* text, size_t length);

// printf into output_text. A message holds at most two paths and some words.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void output_format(const char* format, ...)
{
    char text[2 * PATH_BUFFER_SIZE + 256];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    output_text(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
}
