// A sector that no copy of a disc delivers, taken from what three or more raw
// copies stored for it: byte by byte, the value most of them hold.
#pragma once
#include <cstdint>

#include "source/medium/medium.h"
#include "source/medium/sector/sector_layout.h"

// Copies a sector is voted from at most.
constexpr uint32_t VOTE_MAX_COPIES = 8;
// Raw copies of the sector a vote needs.
constexpr uint32_t VOTE_MIN_COPIES = 3;

// What a vote works in; owned by whoever reads the copies.
struct SectorVote {
    unsigned char frames[VOTE_MAX_COPIES][RAW_SECTOR_SIZE];
    unsigned char voted[RAW_SECTOR_SIZE];
    unsigned char mended[RAW_SECTOR_SIZE];
};

// For logical sector `sector` (its disc address), which none of the `count`
// media (copies of one disc, earliest first) delivers: the stored bytes of
// every one that holds it raw and delivers them (medium_raw_sector), when
// there are at least VOTE_MIN_COPIES, voted byte by byte (the value most of
// them hold; of values held equally often, the earliest copy's), mended by
// its parity where its EDC fails, and taken when its EDC then matches and its
// header names the sector. Writes `bytes` (up to DISC_SECTOR_SIZE) of its
// user data to `to`; false when the vote gives no sound sector.
bool vote_sector(const Medium* const* media, uint32_t count, SectorVote& vote, uint32_t sector, unsigned char* to,
                 uint32_t bytes);
