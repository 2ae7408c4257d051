// Writes mutations of a UDF image for the differential checks against other
// readers: each changes a few bytes of the image's tagged descriptors (in the
// fields after the tag), and signs most of them again, so that the change
// reaches past the checks of tag checksum and CRC.
//
//   udf_mutate IMAGE COUNT SEED OUT_PREFIX
//
// Writes OUT_PREFIX-N.udf for N from 0 to COUNT - 1; the same arguments give
// the same images.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/source/udf/udf_builder.h"

namespace {

constexpr uint32_t S = 2048;

uint64_t state;

uint32_t next_random()
{
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
}

// Sectors starting with a tag whose checksum holds (any identifier, any CRC).
std::vector<uint32_t> tagged_sectors(const std::vector<unsigned char>& image)
{
    std::vector<uint32_t> found;
    for (uint64_t at = 0; at + S <= image.size(); at += S) {
        const unsigned char* d = image.data() + at;
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            if (i != 4)
                sum += d[i];
        uint32_t ident = d[0] | d[1] << 8;
        if ((ident >= 1 && ident <= 9) || (ident >= 0x100 && ident <= 0x10A))
            if (static_cast<unsigned char>(sum) == d[4] && (d[2] == 2 || d[2] == 3))
                found.push_back(static_cast<uint32_t>(at / S));
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: udf_mutate IMAGE COUNT SEED OUT_PREFIX\n");
        return 2;
    }
    std::vector<unsigned char> original;
    if (!udf_read_file(argv[1], original) || original.size() < 300 * S) {
        fprintf(stderr, "udf_mutate: cannot read a volume from %s\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> sectors = tagged_sectors(original);
    uint32_t count = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    state = strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;
    for (uint32_t n = 0; n < count; ++n) {
        std::vector<unsigned char> image = original;
        uint32_t changes = 1 + next_random() % 3;
        for (uint32_t c = 0; c < changes; ++c) {
            uint32_t sector = sectors[next_random() % sectors.size()];
            unsigned char* d = image.data() + uint64_t{sector} * S;
            uint32_t crc_length = d[10] | d[11] << 8;
            uint32_t span = crc_length > 0 && crc_length + 16 <= S ? crc_length : S - 16;
            uint32_t at = 16 + next_random() % span;
            uint32_t how = next_random() % 4;
            d[at] = how == 0 ? static_cast<unsigned char>(d[at] ^ (1u << (next_random() % 8)))
                  : how == 1 ? static_cast<unsigned char>(d[at] + 1)
                  : how == 2 ? 0xFF
                             : 0;
            if (next_random() % 8 != 0)
                udf_reseal(image, sector);
        }
        std::string path = std::string(argv[4]) + "-" + std::to_string(n) + ".udf";
        FILE* out = fopen(path.c_str(), "wb");
        bool written = out != nullptr && fwrite(image.data(), 1, image.size(), out) == image.size();
        if (out == nullptr || fclose(out) != 0 || !written) {
            fprintf(stderr, "udf_mutate: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
