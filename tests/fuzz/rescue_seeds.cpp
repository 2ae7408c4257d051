// Writes the seed corpus of the mapfile parser's fuzz target: mapfiles as
// ddrescue writes them (every status, hex), as an editor may (decimal, octal,
// comments), the older logfile, and damaged ones, each prefixed with whether
// it was read whole and the image's size.
//   rescue_seeds DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool write_seed(const std::string& path, unsigned char partial, uint64_t image_size, const std::string& text)
{
    std::vector<unsigned char> seed(9);
    seed[0] = partial;
    memcpy(seed.data() + 1, &image_size, sizeof image_size);
    seed.insert(seed.end(), text.begin(), text.end());
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(seed.data(), 1, seed.size(), out) == seed.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "rescue_seeds: cannot write %s\n", path.c_str());
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: rescue_seeds DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    std::string heading = "# Mapfile. Created by GNU ddrescue version 1.27\n"
                          "# Command line: ddrescue -b 2048 /dev/sr0 disc1.iso disc1.map\n"
                          "# current_pos  current_status  current_pass\n";
    const std::string seeds[] = {
        heading + "0x00032800     ?               1\n#      pos        size  status\n"
                  "0x00000000  0x00030D40  +\n0x00030D40  0x000002C0  -\n0x00031000  0x00001000  /\n"
                  "0x00032000  0x00000800  *\n0x00032800  0x00010000  ?\n0x00042800  0x0007B000  +\n",
        heading + "0 + 1\n0 4096 +\n4096 010 -   # edited\n4104 0X1000 +\n",
        "# Rescue Logfile. Created by GNU ddrescue version 1.11\n0x00120000 ?\n0x0 0x117000 +\n0x117000 0x200 -\n",
        "0 F 2\r\n0 100 +\r\n100 0 -\r\n100 50 +\r\n",
        heading + "0 + 1\n0 10 +\n20 10 -\n",
        "Burn log of disc1\nWrote 776192 bytes\n",
    };
    int failed = 0;
    int index = 0;
    for (const std::string& seed : seeds) {
        failed += !write_seed(dir + "/seed" + std::to_string(index) + "-whole", 0, 0xBD800, seed);
        failed += !write_seed(dir + "/seed" + std::to_string(index) + "-part", 1, 0x100000, seed);
        ++index;
    }
    return failed == 0 ? 0 : 1;
}
