// Reading a part's sectors from several copies of its disc: each sector
// from the first copy that delivers it.
#pragma once
#include <cstdint>

#include "source/copies/disc_copies.h"
#include "source/medium/medium.h"

// Reads up to count bytes of logical sectors from logical byte `position` as
// medium_read reads them from first (the arguments as it takes them). Each
// sector first does not deliver is asked of first alone, then of the other
// copies (copies; nullptr: none) in turn, at the same logical sector, up to
// the first that delivers it; first goes on after it. A run of such sectors
// is asked of each copy in one read. Every copy is asked for a sector once
// at most (first: in the read and alone). A sector no copy delivers is
// voted on where three or more copies store it raw (vote_sector). Returns
// the count delivered: less than count only where no copy, nor a vote,
// delivers a sector; with no copies, what medium_read returns.
uint32_t copies_read(Medium& first, DiscCopies* copies, uint64_t position, unsigned char* buffer, uint32_t count);
