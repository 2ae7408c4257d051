// Standard output as a person sees it: whether it is a terminal, and how wide.
#pragma once

// True when standard output is a terminal (on Windows, a console), not a
// pipe, a file or a device.
bool output_is_terminal();

// The columns of the terminal on standard output, or 0 when it has none or
// does not tell.
int output_width();
