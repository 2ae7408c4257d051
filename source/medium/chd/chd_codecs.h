// The decompressors a CHD's hunks need (MAME's chdcodec.cpp): raw deflate,
// raw LZMA1, zstd and FLAC frames without a stream header, each decoding one
// complete stream into a buffer of exactly the size asked.
//
// Every decoder:
// - returns true only when the stream is whole and well formed and decodes to
//   exactly out_size bytes: false when it is corrupt (as far as the stream
//   itself can tell: raw deflate and zstd without its checksum carry none, so
//   a changed literal byte decodes to other bytes; the CHD's CRC of the hunk
//   is what tells those), short, or decodes to more or fewer bytes than asked;
//   on false, out's bytes are unspecified;
// - reads only in[0, in_size) and writes only out[0, out_size);
// - bounds its work by the sizes given (about linear in in_size + out_size,
//   whatever the stream claims);
// - allocates nothing in the steady state: the libraries' decoders live in a
//   CodecState set up once and reused hunk after hunk (the first hunks may
//   grow a buffer once: zlib's window, libFLAC's sample buffers).
// A zero-length input is never a stream: every decoder returns false for it.
#pragma once
#include <cstdint>

struct CodecDecoders;  // the libraries' decoders (chd_codecs.cpp)

// The decoders of one thread: zlib's inflater, liblzma's raw decoder, a zstd
// context and a libFLAC stream decoder. Plain and owned by whoever decodes,
// one per thread (nothing global, nothing shared); codec_state_open before the
// first hunk, codec_state_close after the last. A state that is zero
// (CodecState{}) or closed holds nothing, and every decoder returns false on it.
struct CodecState {
    CodecDecoders* decoders = nullptr;
};

// Sets up every decoder. max_output is the most bytes one LZMA call will be
// asked for (the CHD's hunk size): the LZMA dictionary is that big (4 KiB at
// least). False when memory or a library fails; state then holds nothing.
// Opening a state that is already open closes it first.
bool codec_state_open(CodecState& state, uint32_t max_output);

// Releases every decoder; the state holds nothing afterwards. Harmless on a
// state that is zero or already closed.
void codec_state_close(CodecState& state);

// How many allocations zlib, liblzma and libzstd have made through the
// state's allocators since it was opened (libFLAC allocates on its own and is
// not counted): a caller or test can see that the steady state allocates nothing.
uint64_t codec_state_allocations(const CodecState& state);

// Raw deflate (zlib's inflate with windowBits -15: no zlib or gzip header,
// no checksum), as the CHD codecs "zlib" and the CD codecs' deflate streams.
// The stream must end (its last block's end) having given exactly out_size bytes.
// consumed == nullptr: the stream must take all of in_size bytes (a byte after
// its end is corrupt). consumed != nullptr: bytes may follow the stream, and
// *consumed is set to the stream's length (on true only).
bool codec_inflate_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t* consumed);

// Raw LZMA1 as CHD stores it: no header, no end marker, properties lc 3,
// lp 0, pb 2; the stream is out_size bytes long uncompressed. Decoded by
// liblzma's raw decoder (LZMA_FILTER_LZMA1EXT: LZMA1 told the uncompressed
// size, end marker not allowed), which checks that the range coder ends
// exactly there (a match running past it is refused too). The stream must
// take all of in_size bytes. An out_size the dictionary cannot hold (above
// max_output and above 4 KiB): false.
bool codec_lzma_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                    uint32_t out_size);

// zstd: one or more zstd frames (skippable frames allowed, the legacy formats
// of zstd before 0.8 not) taking all of in_size bytes, whose content is
// exactly out_size bytes. A frame's checksum, where it has one, is checked.
bool codec_zstd(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                uint32_t out_size);

// FLAC frames without a stream header (no "fLaC", no STREAMINFO) as the CHD
// codecs "flac" and "cdfl" store them: 2 channels of 16 bits at 44100 Hz,
// encoded with block_size samples a frame (16 to 65535; a frame's own header
// gives its size). The frames must be numbered from 0, each with its CRC
// right, and decode to exactly out_size bytes (a multiple of 4, not 0): the
// samples interleaved (left, right), each 16 bits big-endian when big_endian,
// little-endian otherwise. A frame that would go past out_size: false.
// consumed == nullptr: the frames must take all of in_size bytes.
// consumed != nullptr: bytes may follow the last frame (cdfl's deflated
// subcode), and *consumed is set to the frames' length (on true only).
bool codec_flac_frames(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t block_size, bool big_endian, uint32_t* consumed);
