// The general-purpose decompressors behind a CHD's hunks: each decodes one
// complete stream into exactly the caller's number of bytes, or fails.
#pragma once
#include <cstdint>

// The decoders' own state, kept between hunks so that each hunk does not
// allocate afresh. Owned by whoever decodes with it; a thread shares none.
struct CodecDecoders;
struct CodecState {
    CodecDecoders* decoders = nullptr;
};

// State for hunks of up to max_output bytes; false when out of memory.
bool codec_state_open(CodecState& state, uint32_t max_output);
void codec_state_close(CodecState& state);

// Raw deflate (no zlib header) of in_size bytes into exactly out_size bytes.
bool codec_inflate_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t* consumed);

// Raw LZMA1 (lc 3, lp 0, pb 2, no header, no end marker) into exactly out_size bytes.
bool codec_lzma_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                    uint32_t out_size);

// Zstandard frames into exactly out_size bytes.
bool codec_zstd(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out, uint32_t out_size);

// FLAC frames without a stream header (16-bit stereo at 44100 Hz) into
// exactly out_size bytes of interleaved samples, each written big-endian or
// little-endian; consumed is set to the bytes of `in` the frames took.
bool codec_flac_frames(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t block_size, bool big_endian, uint32_t* consumed);
