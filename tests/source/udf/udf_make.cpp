// Writes a UDF image of the builder holding the files named, in its root
// or in one folder of it (any UTF-8 name), and prints where
// each file's data lies, for the device tests.
//
//   udf_make [--kind plain|sparable|vat|metadata] [--revision 0xNNNN]
//            [--pieces N] [--remap] [--folder NAME] IMAGE FILE...
//
// Prints "data NAME FIRST_SECTOR COUNT" for each run of a file's data
// sectors (the spare packet's sectors instead where --remap moved one).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/source/udf/udf_builder.h"

int main(int argc, char** argv)
{
    UdfVolumePlan plan;
    uint32_t pieces = 1;
    std::string folder;
    int arg = 1;
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        std::string option = argv[arg];
        if (option == "--remap") {
            plan.remap_packet = true;
            continue;
        }
        if (arg + 1 >= argc)
            break;
        std::string value = argv[++arg];
        if (option == "--kind")
            plan.kind = value == "sparable" ? UDF_SPARABLE : value == "vat" ? UDF_VIRTUAL
                      : value == "metadata" ? UDF_METADATA : UDF_PLAIN;
        else if (option == "--revision")
            plan.revision = static_cast<uint16_t>(strtoul(value.c_str(), nullptr, 16));
        else if (option == "--pieces")
            pieces = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 10));
        else if (option == "--folder")
            folder = value;
    }
    if (argc - arg < 2) {
        fprintf(stderr, "usage: udf_make [--kind K] [--revision 0xNNNN] [--pieces N] [--remap] [--folder NAME] IMAGE FILE...\n");
        return 2;
    }
    for (int i = arg + 1; i < argc; ++i) {
        UdfFilePlan file;
        const char* slash = strrchr(argv[i], '/');
        file.name = slash ? slash + 1 : argv[i];
        file.pieces = pieces;
        file.folder = folder;
        if (!udf_read_file(argv[i], file.contents)) {
            fprintf(stderr, "udf_make: cannot read %s\n", argv[i]);
            return 1;
        }
        plan.files.push_back(file);
    }
    UdfImage image = build_udf(plan);
    FILE* out = fopen(argv[arg], "wb");
    if (out == nullptr || fwrite(image.bytes.data(), 1, image.bytes.size(), out) != image.bytes.size() ||
        fclose(out) != 0) {
        fprintf(stderr, "udf_make: cannot write %s\n", argv[arg]);
        return 1;
    }
    // A run crossing the spared packet is printed in up to three runs.
    uint32_t packet = image.layout.remapped_from, spared = image.layout.remapped_to;
    for (size_t i = 0; i < plan.files.size(); ++i) {
        const char* name = plan.files[i].name.c_str();
        for (const auto& run : image.file_sectors[i]) {
            uint32_t first = run.first, end = run.first + run.second;
            if (spared == 0 || end <= packet || first >= packet + 32) {
                printf("data %s %u %u\n", name, first, run.second);
                continue;
            }
            if (first < packet)
                printf("data %s %u %u\n", name, first, packet - first);
            uint32_t from = first > packet ? first : packet, to = end < packet + 32 ? end : packet + 32;
            printf("data %s %u %u\n", name, spared + (from - packet), to - from);
            if (end > packet + 32)
                printf("data %s %u %u\n", name, packet + 32, end - packet - 32);
        }
    }
    return 0;
}
