// libFuzzer target for the CHD decompressors: the input's first six bytes
// choose the decoder and what it is asked (byte 0: the codec in its low two
// bits, FLAC's sample order in bit 2, whether the caller asks where the
// stream ends in bit 3; bytes 1-3 the output size, little-endian; bytes 4-5
// FLAC's block size), the rest is the stream. The input is exactly sized, so
// the sanitizer sees a read past it from this code; the libraries are not
// built with the sanitizer, so guard bytes after the output show a write
// past it from them too. One state serves every input, as one thread's does
// hunk after hunk, damage or not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "source/medium/chd/chd_codecs.h"

namespace {

// A CHD hunk is at most this big here; outputs are asked up to it.
constexpr uint32_t MAX_OUTPUT = 1u << 18;
CodecState state;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size - 6 > UINT32_MAX)
        return 0;
    if (!state.decoders && !codec_state_open(state, MAX_OUTPUT))
        abort();
    const unsigned codec = data[0] & 3;
    const bool big_endian = (data[0] & 4) != 0;
    const bool ask_consumed = (data[0] & 8) != 0;
    const uint32_t out_size = (uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16) % (MAX_OUTPUT + 1);
    const uint32_t block_size = uint32_t{data[4]} | uint32_t{data[5]} << 8;
    const uint32_t in_size = static_cast<uint32_t>(size - 6);
    std::unique_ptr<unsigned char[]> in(new unsigned char[in_size ? in_size : 1]);
    for (uint32_t i = 0; i < in_size; ++i)
        in[i] = data[6 + i];
    constexpr uint32_t GUARD = 64;
    std::unique_ptr<unsigned char[]> out(new unsigned char[out_size + GUARD]);
    memset(out.get() + out_size, 0xA5, GUARD);
    uint32_t consumed = UINT32_MAX;
    uint32_t* where = ask_consumed ? &consumed : nullptr;
    bool ok = false;
    switch (codec) {
    case 0: ok = codec_inflate_raw(state, in.get(), in_size, out.get(), out_size, where); break;
    case 1: ok = codec_lzma_raw(state, in.get(), in_size, out.get(), out_size); break;
    case 2: ok = codec_zstd(state, in.get(), in_size, out.get(), out_size); break;
    default: ok = codec_flac_frames(state, in.get(), in_size, out.get(), out_size, block_size, big_endian, where); break;
    }
    for (uint32_t i = 0; i < GUARD; ++i)
        if (out[out_size + i] != 0xA5) {
            fprintf(stderr, "codec %u: a byte written past an output of %u bytes\n", codec, out_size);
            abort();
        }
    // A stream that decodes says where it ends, inside the input (deflate and FLAC).
    if (ok && where && (codec == 0 || codec == 3) && (consumed == 0 || consumed > in_size)) {
        fprintf(stderr, "codec %u: stream length %u of an input of %u bytes\n", codec, consumed, in_size);
        abort();
    }
    return 0;
}
