// Rock Ridge entries of a record: its name (NM) and, for a directory moved
// away to keep the tree shallow, where it now lies (CL), from the record's
// system use area (SUSP) and the continuation areas (CE) it leads to.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"

// Continuation areas followed for one record; a longer chain is taken for
// damage (a hostile image may make it a loop).
constexpr uint32_t RR_MAX_CONTINUATIONS = 16;

// A name as long as a POSIX one may be.
constexpr uint32_t RR_NAME_CAPACITY = 255;

// Whether the system use area of the root directory's first record (".")
// starts with an SP entry, at its start or after an XA entry of 14 bytes.
// On true, skip is the bytes to skip at the start of every other record's
// system use area.
bool rr_volume_skip(const unsigned char* system_use, uint32_t length, uint32_t& skip);

struct RrRecord {
    unsigned char name[RR_NAME_CAPACITY];
    uint32_t name_length;
    bool named;              // an NM name, whole (not "." or "..")
    bool relocated;          // a CL entry: the record stands for a directory moved elsewhere
    uint32_t child_block;    // where that directory lies
};

// Reads the record's Rock Ridge entries from its system use area (skip bytes
// in) and the continuation areas it leads to, each read through input into a
// buffer of this file's own. An entry too short to be one (padding) ends its
// area. False when they are broken: an entry running past its area, an area
// not within one sector of the medium, more than RR_MAX_CONTINUATIONS areas,
// a name over RR_NAME_CAPACITY bytes.
bool rr_read(const SectorInput& input, const unsigned char* system_use, uint32_t length, uint32_t skip,
             RrRecord& record);
