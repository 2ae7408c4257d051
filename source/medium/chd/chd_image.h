// An opened CHD: its header, its map and its parent, and its hunks decoded
// on demand through a small cache. Owned by one reader: a thread shares none.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"
#include "source/medium/chd/chd_codecs.h"
#include "source/medium/chd/chd_header.h"
#include "source/medium/chd/chd_huffman.h"
#include "source/medium/chd/chd_map.h"

// Decoded hunks kept: at most this many, and no more bytes than the budget
// (at least CHD_CACHE_MIN of them).
constexpr uint32_t CHD_CACHE_MAX = 64;
constexpr uint32_t CHD_CACHE_MIN = 4;
constexpr uint32_t CHD_CACHE_BYTES = 2u << 20;
// Parents of parents followed at most.
constexpr uint32_t CHD_PARENT_DEPTH = 4;

// What decoding hunks takes on one thread: the file read, its header, a
// hunk's stored bytes as read, a CD hunk's sector bytes and subcode before
// they are interleaved, and the decompressors.
struct ChdDecoder {
    DiscFile* file;
    const ChdHeader* header;
    unsigned char* stored;
    unsigned char* frames;
    CodecState codecs;
    HuffmanDecoder* huffman;  // two: a huff hunk's tree and the small one it is coded with
};

struct ChdAhead;

struct ChdImage {
    DiscFile* file;
    uint64_t file_size;
    ChdHeader header;
    ChdHunk* hunks;     // header.hunk_count of them
    ChdImage* parent;   // the CHD the parent references read, nullptr without
    // The cache: slot s holds hunk slot_hunk[s]'s bytes (UINT32_MAX: none).
    uint32_t slots;
    uint32_t slot_next;  // the slot the next hunk decoded takes
    uint32_t slot_hunk[CHD_CACHE_MAX];
    unsigned char* cache;
    ChdDecoder decoder;
    // The worker decoding the next hunk on another core while this one is
    // decoded here (nullptr: none yet). Only where the reader allows it.
    ChdAhead* ahead;
    bool ahead_allowed;
    char* path;  // the file's, for the worker to open its own
};

enum ChdOpen {
    CHD_OPEN_OK,
    CHD_OPEN_NONE,        // no CHD, or it cannot be opened
    CHD_OPEN_OLD,         // a version before 5
    CHD_OPEN_DAMAGED,     // its header or map does not hold together, or a parent's does not fit it
    CHD_OPEN_NO_PARENT,   // its parent is not in its folder
    CHD_OPEN_NO_MEMORY,
};

// Opens the CHD at path, its map read and checked, its parent found in the
// same folder by the SHA1 it names (depth: parents above it so far).
ChdOpen chd_image_open(const char* path, ChdImage& image, uint32_t depth = 0);

// Closes it and its parents.
void chd_image_close(ChdImage& image);

// The logical bytes of unit `unit` (unit_bytes of them), decoded, or nullptr
// when the hunk holding it does not decode to its size and CRC. Valid until
// the next call.
const unsigned char* chd_unit(ChdImage& image, uint64_t unit);

// Only the header of the file at path: what it is, and header set when a
// version 5 CHD. For telling a CHD that is not read.
ChdOpen chd_header_of(const char* path, ChdHeader& header);
