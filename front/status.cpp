// Failure messages and the error exit.
#include "front/status.h"

#include <cstdlib>
#include <cstring>

#include "platform/terminal_output.h"
#include "source/source_file.h"

namespace {

// Names an image the tool does not read and how to convert it into one it
// does, in one line. False when the part was not in such an image.
bool print_unread_image()
{
    const char* image;
    UnreadFormat format = source_unread_image(&image);
    const char* kind = nullptr;
    const char* how = nullptr;
    switch (format) {
    case UNREAD_NONE:
    default: return false;
    case UNREAD_CHD_OLD:
        kind = "a CHD (MAME compressed) image older than version 5";
        how = "chdman copy -i IMAGE -o disc.chd";
        break;
    case UNREAD_CHD_GDROM: kind = "a CHD of a GD-ROM, which holds no CD volume"; break;
    case UNREAD_CHD_NOT_DISC: kind = "a CHD of a hard disk or other media, which holds no CD or DVD volume"; break;
    case UNREAD_CHD_NO_PARENT: kind = "a CHD made against a parent CHD, which is not in its folder"; break;
    case UNREAD_CDI: kind = "a DiscJuggler (.cdi) image"; how = "iat IMAGE disc.iso"; break;
    case UNREAD_ISZ: kind = "an UltraISO compressed image (.isz)"; how = "UltraISO, Tools > Convert, to .iso"; break;
    case UNREAD_DAA: kind = "a PowerISO image (.daa)"; how = "poweriso convert IMAGE -o disc.iso -ot iso"; break;
    case UNREAD_BLINDWRITE:
        kind = "a BlindWrite image (.b5t/.b6t)";
        how = "iat on its .b5i/.b6i data file, or BlindWrite, to .iso";
        break;
    }
    if (how == nullptr) {
        output_format("%s is %s\n", image, kind);
        return true;
    }
    output_format("%s is %s, which spanfetch does not read; convert it first: ", image, kind);
    // The image's own path in place of IMAGE.
    for (const char* at = how; *at != '\0'; ++at) {
        if (at[0] == 'I' && at[1] == 'M' && at[2] == 'A' && at[3] == 'G' && at[4] == 'E') {
            output_text(image, strlen(image));
            at += 4;
        } else {
            output_text(at, 1);
        }
    }
    output_text("\n", 1);
    return true;
}

} // namespace

void print_failure(int code)
{
    output_format("\n");
    switch (code) {
    case STATUS_BAD_EXTENSION: output_format("Invalid extension for file %s\n", dest_path); break;
    case STATUS_SOURCE_OPEN:
        if (!print_unread_image())
            output_format("Unable to open %s\n", source_path);
        break;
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
