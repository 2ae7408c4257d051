// A CHD's map: for each hunk, how it is stored and where.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"
#include "source/medium/chd/chd_header.h"

enum ChdHunkKind : uint8_t {
    CHD_HUNK_CODEC0 = 0,  // 0 to 3: compressed by the header's codec of that slot
    CHD_HUNK_STORED = 4,  // as it is, hunk_bytes of them
    CHD_HUNK_SELF = 5,    // the same as an earlier hunk (offset: its number)
    CHD_HUNK_PARENT = 6,  // the parent's bytes from unit `offset` on
    CHD_HUNK_ZEROS = 7,   // an uncompressed CHD's hunk not written, without a parent
};

struct ChdHunk {
    uint64_t offset;  // file offset, hunk number or parent unit, by kind
    uint32_t length;  // bytes in the file
    uint16_t crc;     // CRC16 of the decoded bytes, where checked
    uint8_t kind;
    bool checked;     // crc applies
    bool bad;         // found not to decode: its sectors are unreadable
    uint32_t source;  // the hunk whose bytes these are: itself, or the one a self reference leads to
};

// Reads the map of the CHD in file (file_size bytes) into hunks
// (header.hunk_count of them): a compressed map decoded and checked by its
// CRC, self references followed to the hunk that holds the bytes. False when
// the map does not hold together: its CRC fails, a hunk lies outside the
// file, a reference points forward or nowhere, a parent is named by a CHD
// that has none.
bool chd_map_read(DiscFile* file, uint64_t file_size, const ChdHeader& header, ChdHunk* hunks);
