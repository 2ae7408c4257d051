// Looks a file up in a UDF volume (an image file or a device) and writes its
// bytes to standard output as the tool reads a part: through the medium and
// the part reader, window after window. For checks against other tools.
//
//   udf_cat [--udf-only] [--last-written SECTOR] [--pieces] IMAGE FOLDER NAME
//
// Without --udf-only the lookup is the tool's (UDF, then ISO9660). --pieces
// prints the first window of pieces instead of the bytes. Exit status: 0
// found and read whole, 1 absent, 2 not a volume, 3 damaged, 4 usage or read error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "source/medium/medium.h"
#include "source/part_reader.h"
#include "source/volume/udf/udf.h"
#include "source/volume/volume.h"

int main(int argc, char** argv)
{
    bool udf_only = false, pieces = false;
    uint64_t last_written = 0;
    int arg = 1;
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strcmp(argv[arg], "--udf-only") == 0)
            udf_only = true;
        else if (strcmp(argv[arg], "--pieces") == 0)
            pieces = true;
        else if (strcmp(argv[arg], "--last-written") == 0 && arg + 1 < argc)
            last_written = strtoull(argv[++arg], nullptr, 10) * DISC_SECTOR_SIZE;
        else
            break;
    }
    if (argc - arg != 3) {
        fprintf(stderr, "usage: udf_cat [--udf-only] [--last-written SECTOR] [--pieces] IMAGE FOLDER NAME\n");
        return 4;
    }
    Medium medium{};
    if (!medium_open(argv[arg], medium)) {
        fprintf(stderr, "udf_cat: cannot open %s\n", argv[arg]);
        return 4;
    }
    if (last_written != 0)
        medium.last_written = last_written;
    static VolumeFile file;
    SectorInput input = medium_input(medium);
    VolumeLookup result = udf_only ? udf_find(input, argv[arg + 1], argv[arg + 2], file)
                                   : volume_find(input, argv[arg + 1], argv[arg + 2], file);
    int status = result == VOLUME_FOUND ? 0 : result == VOLUME_ABSENT ? 1 : result == VOLUME_NOT_A_VOLUME ? 2 : 3;
    if (status == 0 && pieces) {
        printf("size %llu\n", static_cast<unsigned long long>(file.size));
        for (uint32_t i = 0; i < file.extent_count; ++i)
            printf("piece %llu %llu %u\n", static_cast<unsigned long long>(file.extents[i].offset),
                   static_cast<unsigned long long>(file.extents[i].length), file.extents[i].kind);
    } else if (status == 0) {
        constexpr uint32_t CHUNK = 31 * DISC_SECTOR_SIZE;
        unsigned char* buffer = new (std::align_val_t{4096}) unsigned char[CHUNK];
        for (uint64_t at = 0; at < file.size;) {
            uint32_t got = read_part_extents(medium, file, at, buffer, CHUNK);
            if (got == 0 || fwrite(buffer, 1, got, stdout) != got) {
                status = 4;
                break;
            }
            at += got;
        }
        operator delete[](buffer, std::align_val_t{4096});
    }
    medium_close(medium);
    return status;
}
