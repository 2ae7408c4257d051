// Writes the seed corpus of the CHD decompressors' fuzz target: streams of
// every codec as chdman makes them (CD sectors, subcode, text, zeros, noise,
// audio), each behind the six bytes that ask for its exact size.
//   chd_codec_seeds DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "tests/chd/codec_encoders.h"

namespace {

using codec_test::Bytes;

bool write_seed(const std::string& path, unsigned char mode, uint32_t out_size, uint32_t block_size,
                const Bytes& stream)
{
    Bytes seed = {mode,
                  static_cast<unsigned char>(out_size),
                  static_cast<unsigned char>(out_size >> 8),
                  static_cast<unsigned char>(out_size >> 16),
                  static_cast<unsigned char>(block_size),
                  static_cast<unsigned char>(block_size >> 8)};
    seed.insert(seed.end(), stream.begin(), stream.end());
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(seed.data(), 1, seed.size(), out) == seed.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "chd_codec_seeds: cannot write %s\n", path.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: chd_codec_seeds DIRECTORY\n");
        return 2;
    }
    using namespace codec_test;
    const std::string dir = argv[1];
    const std::vector<Bytes> plains = {cd_sectors(8), mixed_bytes(8 * 96), text_bytes(4096), zero_bytes(19584),
                                       noise_bytes(2000)};
    bool ok = true;
    int n = 0;
    for (const Bytes& plain : plains) {
        const uint32_t size = static_cast<uint32_t>(plain.size());
        ok = ok && write_seed(dir + "/deflate" + std::to_string(n), 0, size, 0, deflate_raw(plain));
        ok = ok && write_seed(dir + "/deflate_told" + std::to_string(n), 8, size, 0, deflate_raw(plain, 1));
        ok = ok && write_seed(dir + "/lzma" + std::to_string(n), 1, size, 0, lzma_raw(plain, 8, size));
        ok = ok && write_seed(dir + "/zstd" + std::to_string(n), 2, size, 0, zstd_frame(plain, 19, n % 2 == 0));
        ++n;
    }
    // FLAC: CD sectors as cdfl packs them (big-endian, 2352-sample frames), audio both ways.
    ok = ok && write_seed(dir + "/flac_sectors", 3 | 4 | 8, 8 * 2352, 2352, flac_frames(cd_sectors(8), true, 2352));
    ok = ok && write_seed(dir + "/flac_audio_be", 3 | 4, 4096 * 4, 1024, flac_frames(audio_bytes(4096, true), true, 1024));
    ok = ok && write_seed(dir + "/flac_audio_le", 3, 1000 * 4, 256, flac_frames(audio_bytes(1000, false), false, 256, 0));
    return ok ? 0 : 1;
}
