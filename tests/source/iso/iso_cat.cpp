// Looks a file up in an image file with the ISO9660 reader and prints its
// extents or its bytes, for checks against other tools. The bytes are read
// as the tool reads a part: through the medium and the part reader (a zisofs
// file uncompressed).
//
//   iso_cat [--session BYTES] [--extents] IMAGE [FOLDER/]NAME
//
// FOLDER is a '/'-separated path inside the volume; without it, the root.
// Without --extents the file's bytes go to standard output. Exit status:
// 0 found (and read whole), 1 absent, 2 not a volume, 3 damaged, 4 usage or
// I/O error, 5 found but not read whole (the bytes before the failed read
// written).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "source/medium/medium.h"
#include "source/part_reader.h"
#include "source/volume/iso9660/iso9660.h"

int main(int argc, char** argv)
{
    uint64_t session = 0;
    bool extents_only = false;
    int arg = 1;
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strcmp(argv[arg], "--extents") == 0)
            extents_only = true;
        else if (strcmp(argv[arg], "--session") == 0 && arg + 1 < argc)
            session = strtoull(argv[++arg], nullptr, 10);
        else
            break;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: iso_cat [--session BYTES] [--extents] IMAGE [FOLDER/]NAME\n");
        return 4;
    }
    static Medium medium{};
    if (!medium_open(argv[arg], medium)) {
        fprintf(stderr, "iso_cat: cannot open %s\n", argv[arg]);
        return 4;
    }
    medium.session_offset = session;

    const std::string path = argv[arg + 1];
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static VolumeFile file;
    int status = 0;
    switch (iso_find(medium_input(medium), folder.c_str(), name.c_str(), file)) {
    case VOLUME_FOUND:
        break;
    case VOLUME_ABSENT:
        status = 1;
        break;
    case VOLUME_NOT_A_VOLUME:
        status = 2;
        break;
    case VOLUME_DAMAGED:
        status = 3;
        break;
    }
    if (status == 0 && extents_only) {
        for (uint32_t i = 0; i < file.extent_count; ++i)
            printf("extent %llu %llu\n", static_cast<unsigned long long>(file.extents[i].offset),
                   static_cast<unsigned long long>(file.extents[i].length));
        printf("size %llu\n", static_cast<unsigned long long>(file.size));
        if (file.encoding == ENCODING_ZISOFS)
            printf("zisofs %llu\n", static_cast<unsigned long long>(file.stored_size));
    } else if (status == 0) {
        constexpr uint32_t CHUNK = 31 * DISC_SECTOR_SIZE;
        unsigned char* buffer = new (std::align_val_t{4096}) unsigned char[CHUNK];
        static PartReading reading;
        part_reading_start(reading, nullptr);
        for (uint64_t at = 0; at < file.size;) {
            uint64_t left = file.size - at;
            uint32_t want = left < CHUNK ? static_cast<uint32_t>(left) : CHUNK;
            uint32_t got = read_part(medium, file, reading, at, buffer, want);
            if (fwrite(buffer, 1, got, stdout) != got) {
                status = 4;
                break;
            }
            if (got < want) {
                fprintf(stderr, "iso_cat: unreadable at byte %llu\n", static_cast<unsigned long long>(at + got));
                status = 5;
                break;
            }
            at += got;
        }
        operator delete[](buffer, std::align_val_t{4096});
        if (fflush(stdout) != 0)
            status = 4;
    }
    medium_close(medium);
    return status;
}
