// A CHD's header: its version, codecs, sizes and the SHA1s that tie a child
// to its parent.
#pragma once
#include <cstdint>

constexpr uint32_t CHD_HEADER_BYTES = 124;  // version 5
constexpr uint32_t CHD_SHA1_BYTES = 20;
// Hunks larger than this, or more of them, are no disc's.
constexpr uint32_t CHD_MAX_HUNK_BYTES = 1u << 20;
constexpr uint32_t CHD_MAX_HUNKS = 1u << 22;

// The codecs a header may list, by their four characters.
enum ChdCodec : uint8_t {
    CHD_CODEC_NONE,  // an unused slot
    CHD_CODEC_ZLIB,
    CHD_CODEC_LZMA,
    CHD_CODEC_HUFF,
    CHD_CODEC_FLAC,
    CHD_CODEC_ZSTD,
    CHD_CODEC_CDZL,
    CHD_CODEC_CDLZ,
    CHD_CODEC_CDFL,
    CHD_CODEC_CDZS,
    CHD_CODEC_OTHER,  // one this reader does not know: its hunks are unreadable
};

struct ChdHeader {
    uint32_t version;
    ChdCodec codecs[4];
    uint64_t logical_bytes;
    uint64_t map_offset;
    uint64_t meta_offset;
    uint32_t hunk_bytes;
    uint32_t unit_bytes;
    uint32_t hunk_count;
    unsigned char sha1[CHD_SHA1_BYTES];         // of the whole CHD, as its children name it
    unsigned char parent_sha1[CHD_SHA1_BYTES];  // all zero without a parent
    bool has_parent;
    bool compressed;  // a codec is listed: the map is Huffman coded
};

enum ChdHeaderCheck {
    CHD_HEADER_OK,
    CHD_HEADER_NONE,         // no CHD
    CHD_HEADER_OLD_VERSION,  // a CHD before version 5
    CHD_HEADER_DAMAGED,      // version 5, its sizes out of bounds
};

// Decodes the first `length` bytes of a file.
ChdHeaderCheck chd_header_read(const unsigned char* bytes, uint32_t length, ChdHeader& header);
