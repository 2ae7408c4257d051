// Failure messages and the error exit.
#include "front/status.h"

#include <cstdlib>

#include "platform/terminal_output.h"

void print_failure(int code)
{
    output_format("\n");
    switch (code) {
    case STATUS_BAD_EXTENSION: output_format("Invalid extension for file %s\n", dest_path); break;
    case STATUS_SOURCE_OPEN: output_format("Unable to open %s\n", source_path); break;
    case STATUS_SOURCE_READ: output_format("Error reading from file %s\n", source_path); break;
    case STATUS_DEST_OPEN: output_format("Unable to open %s\n", dest_path); break;
    case STATUS_DEST_WRITE: output_format("Error writing to file %s\n", dest_path); break;
    case STATUS_OUT_OF_MEMORY: output_format("Out of memory.\n"); break;
    case STATUS_BAD_SIGNATURE: output_format("File signature check failed.\n"); break;
    default: break;
    }
}

void error_exit(int code)
{
    print_failure(code);
    exit(code);
}
