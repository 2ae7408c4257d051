// Writes the UDF fuzz target's seed corpus: built volumes of every partition
// kind, allocation kind and name form, in the target's compact form (the
// sectors that are not all zeros), their files' data zeros. With --expected,
// whole images instead, with data, and each one's KORVADIS.IMG as it reads
// (NAME.expected), for the cross-checks with other tools.
//   udf_seeds [--expected] DIR
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/source/udf/udf_builder.h"

namespace {

bool write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

// The fuzz target's form: sizes in sectors, then (sector, bytes) records.
std::vector<unsigned char> compact(const std::vector<unsigned char>& image)
{
    uint32_t sectors = static_cast<uint32_t>(image.size() / 2048);
    std::vector<unsigned char> out(8, 0);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(sectors >> (8 * i));
    for (uint32_t s = 0; s < sectors; ++s) {
        const unsigned char* sector = image.data() + uint64_t{s} * 2048;
        bool zeros = true;
        for (uint32_t i = 0; i < 2048 && zeros; ++i)
            zeros = sector[i] == 0;
        if (zeros)
            continue;
        out.push_back(static_cast<unsigned char>(s));
        out.push_back(static_cast<unsigned char>(s >> 8));
        out.insert(out.end(), sector, sector + 2048);
    }
    return out;
}

bool with_data = false;

std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    if (!with_data)
        return std::vector<unsigned char>(size, 0);
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 11)) & 0xFF);
    return bytes;
}

UdfFilePlan file(const char* name, size_t size, unsigned seed)
{
    UdfFilePlan f;
    f.name = name;
    f.contents = pattern(size, seed);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    bool expected = argc == 3 && strcmp(argv[1], "--expected") == 0;
    with_data = expected;
    if (argc != 2 + expected) {
        fprintf(stderr, "usage: udf_seeds [--expected] DIR\n");
        return 2;
    }
    std::string dir = argv[argc - 1];
    struct Seed {
        const char* name;
        UdfBuildKind kind;
        uint16_t revision;
        int ad_kind;
        uint32_t pieces;
        bool extended;
        bool name16;
    };
    const Seed seeds[] = {
        {"plain-102", UDF_PLAIN, 0x0102, 0, 1, false, false},
        {"plain-201-long-efe", UDF_PLAIN, 0x0201, 1, 3, true, true},
        {"plain-201-extended-ads", UDF_PLAIN, 0x0201, 2, 2, false, false},
        {"plain-150-embedded", UDF_PLAIN, 0x0150, 3, 1, false, false},
        {"plain-201-chained", UDF_PLAIN, 0x0201, 1, 120, false, false},
        {"sparable-150", UDF_SPARABLE, 0x0150, 0, 2, false, false},
        {"vat-150", UDF_VIRTUAL, 0x0150, 0, 2, false, false},
        {"vat-201", UDF_VIRTUAL, 0x0201, 1, 1, true, true},
        {"vat-260-two-sessions", UDF_VIRTUAL, 0x0260, 0, 1, false, false},
        {"metadata-250", UDF_METADATA, 0x0250, 1, 2, true, false},
        {"metadata-260-extended-ads", UDF_METADATA, 0x0260, 2, 1, false, true},
    };
    for (const Seed& s : seeds) {
        UdfVolumePlan plan;
        plan.kind = s.kind;
        plan.revision = s.revision;
        UdfFilePlan part = file("KORVADIS.IMG", s.ad_kind == 3 ? 700 : s.pieces > 100 ? s.pieces * 2048 : 20000, 1);
        part.ad_kind = s.ad_kind;
        part.pieces = s.pieces;
        part.extended = s.extended;
        part.name16 = s.name16;
        plan.files.push_back(part);
        UdfFilePlan other = file("korvadis.001", 3000, 2);
        other.folder = "SUB";
        plan.files.push_back(other);
        plan.remap_packet = s.kind == UDF_SPARABLE;
        if (strstr(s.name, "two-sessions") != nullptr)
            plan.second_session.push_back(file("BIG", 5000, 3));
        UdfImage image = build_udf(plan);
        if (!write(dir + "/" + s.name + ".udf", expected ? image.bytes : compact(image.bytes)) ||
            (expected && !write(dir + "/" + s.name + ".expected", image.file_bytes[0]))) {
            fprintf(stderr, "udf_seeds: cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    if (!expected) {
        // A lookup's work in proportion to the structures: 234 descriptors all
        // naming one extent of 4096 blocks that the VAT maps in order.
        UdfVolumePlan plan;
        plan.kind = UDF_VIRTUAL;
        plan.revision = 0x0201;
        plan.files.push_back(file("README.TXT", 3000, 2));
        plan.files.push_back(file("KORVADIS.IMG", 3000, 1));
        plan.vat_extra = 4096;
        UdfImage image = build_udf(plan);
        constexpr uint32_t EXTENT = 4096 * 2048;
        udf_put_entry_ads(image.bytes, image.layout.file_entries[1],
                          std::vector<UdfShortAd>(234, UdfShortAd{EXTENT, image.layout.vat_extra_block}),
                          uint64_t{234} * EXTENT);
        if (!write(dir + "/vat-201-one-extent.udf", compact(image.bytes))) {
            fprintf(stderr, "udf_seeds: cannot write into %s\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}
