// Process set-up the platform wants before the run starts.
#pragma once

// Makes standard output show each message at once when it is a terminal,
// and anything else the platform needs for a console tool.
void platform_startup();

// The program's arguments as UTF-8 strings, *argc set to their count: argv
// itself where the system passes them so, else read from the system's own
// (on Windows the UTF-16 command line). They last as long as the process.
char** platform_arguments(int* argc, char** argv);
