// Rock Ridge names: the NM entries of a record's system use area (SUSP),
// continued in continuation areas (CE) elsewhere on the medium.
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

struct RrName {
    unsigned char bytes[RR_NAME_CAPACITY];
    uint32_t length;
};

// Gathers the record's Rock Ridge name from its system use area (skip bytes
// in) and the continuation areas it leads to, each read through input into a
// buffer of this file's own. False when the record holds no name, names "."
// or "..", or its entries or continuation chain are broken (an entry running
// past its area, an area not within one sector of the medium, more than
// RR_MAX_CONTINUATIONS areas, a name over RR_NAME_CAPACITY bytes).
bool rr_name(const SectorInput& input, const unsigned char* system_use, uint32_t length, uint32_t skip,
             RrName& name);
