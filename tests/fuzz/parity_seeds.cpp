// Writes the seed corpus of the parity target: raw Mode 1 and Form 1 sectors
// as the rip writer builds them, whole and with a few bytes changed, and
// built sectors with damage lists from none to past the parity's reach.
//   parity_seeds DIRECTORY
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/rips/rip_writer.h"

namespace {

bool write_seed(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "parity_seeds: cannot write %s\n", path.c_str());
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: parity_seeds DIRECTORY\n");
        return 2;
    }
    std::string directory = argv[1];
    std::vector<unsigned char> user(2048);
    std::mt19937 random(9);
    for (unsigned char& byte : user)
        byte = static_cast<unsigned char>(random());
    bool ok = true;
    int n = 0;
    for (RipMode mode : {RIP_MODE1, RIP_MODE2_FORM1}) {
        for (uint32_t changed : {0u, 1u, 7u, 40u}) {
            // As it lies: flag 0, the sector.
            std::vector<unsigned char> seed(1 + 2352, 0);
            rip_sector(mode, 2352, 1000 + changed, user.data(), seed.data() + 1);
            for (uint32_t i = 0; i < changed; ++i)
                seed[1 + 100 + i * 37] ^= static_cast<unsigned char>(0x5A + i);
            ok &= write_seed(directory + "/" + std::to_string(n++), seed);
            // Built: the flags, the damage list, then the user data.
            std::vector<unsigned char> built = {static_cast<unsigned char>(mode == RIP_MODE1 ? 1 : 3),
                                                static_cast<unsigned char>(changed)};
            for (uint32_t i = 0; i < changed; ++i) {
                uint32_t offset = 16 + i * 53;
                built.insert(built.end(), {static_cast<unsigned char>(offset >> 8),
                                           static_cast<unsigned char>(offset), static_cast<unsigned char>(1 + i)});
            }
            built.insert(built.end(), user.begin(), user.end());
            ok &= write_seed(directory + "/" + std::to_string(n++), built);
        }
    }
    return ok ? 0 : 1;
}
