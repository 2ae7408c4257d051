// Streams for the CHD decompressors' tests, made by the libraries' own
// encoders as chdman makes them: raw deflate, raw LZMA1 without end marker,
// zstd frames, FLAC frames without their stream header; and sample data that
// compresses as discs do (text, zeros, noise, CD sectors, audio).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec_test {

using Bytes = std::vector<unsigned char>;

// Sample data, the same for a given size and seed.
Bytes text_bytes(size_t size, uint64_t seed = 1);
Bytes zero_bytes(size_t size);
Bytes noise_bytes(size_t size, uint64_t seed = 1);
Bytes mixed_bytes(size_t size, uint64_t seed = 1);  // text, zeros and noise in turn
Bytes cd_sectors(uint32_t frames, uint64_t seed = 1);  // 2352-byte mode 1 sectors of text
// 16-bit stereo samples (two tones and some noise), as bytes in the order asked.
Bytes audio_bytes(uint32_t sample_pairs, bool big_endian, uint64_t seed = 1);

// Raw deflate (windowBits -15) at a zlib level.
Bytes deflate_raw(const Bytes& plain, int level = 9);

// Raw LZMA1, lc 3 lp 0 pb 2, no header and no end marker (liblzma's
// LZMA_FILTER_LZMA1EXT encoder), at an xz preset with the dictionary cut to
// dict_size (4 KiB at least).
Bytes lzma_raw(const Bytes& plain, uint32_t preset = 8, uint32_t dict_size = 1u << 20);

// One zstd frame at a level, with or without its content checksum.
Bytes zstd_frame(const Bytes& plain, int level = 19, bool checksum = false);

// FLAC frames of plain read as 16-bit stereo samples in the order given,
// block_size samples a frame, without the stream header (libFLAC's encoder,
// its metadata writes dropped). frame_ends, when given, receives each frame's
// end offset. channels / bits_per_sample other than 2 / 16 make streams the
// decoder must refuse (plain then holds that many channels of that width).
Bytes flac_frames(const Bytes& plain, bool big_endian, uint32_t block_size, uint32_t level = 8,
                  std::vector<size_t>* frame_ends = nullptr, uint32_t channels = 2, uint32_t bits_per_sample = 16);

}  // namespace codec_test
