// The one way the file systems reach a medium: whole logical sectors by their
// byte address, whatever file, device or layout of sectors lies behind them.
#pragma once
#include <cstdint>

#include "platform/disc_sector.h"

// Reads the DISC_SECTOR_SIZE-byte logical sector at byte `offset` (a multiple
// of DISC_SECTOR_SIZE, the whole sector inside `size`) into `sector`, a
// buffer of that size aligned to 4096 bytes that the reader owns. True only
// when the whole sector was delivered.
using SectorRead = bool (*)(void* context, uint64_t offset, unsigned char* sector);

struct SectorInput {
    SectorRead read;
    void* context;
    uint64_t size;            // bytes of logical sectors the medium holds
    uint64_t session_offset;  // where the session whose volume counts starts: 0
                              // on a single-session medium; not checked against size
    uint64_t last_written;    // byte offset of the last sector written, as a drive
                              // reports it; 0 where unknown (then size counts)
};
