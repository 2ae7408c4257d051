// The other copies of the disc a part is read from: images in the same
// folder that hold the same volume (a rescue from another drive, a rip made
// later), found only once the first copy fails a sector.
#pragma once
#include <cstdint>

#include "source/image_files.h"
#include "source/copies/sector_vote.h"
#include "source/medium/medium.h"
#include "source/volume/volume.h"

// Copies of one disc read for a part, the one it is read from included.
constexpr uint32_t COPIES_MAX = 8;
static_assert(COPIES_MAX <= VOTE_MAX_COPIES, "every copy has its say in a vote");

// Owned by whoever reads the part, as its medium is.
struct DiscCopies {
    // The folder's other images, in byte order of their names; filled by
    // the caller before copies_start.
    ImageCandidates candidates;
    bool sought;     // the candidates have been looked into
    uint32_t count;  // copies open in media, in byte order of their names
    Medium media[COPIES_MAX - 1];
    VolumeIdentity first;  // the volume the part was found in
    VolumeIdentity other;  // a candidate's
    SectorVote vote;       // over a sector no copy delivers
};

// Starts over for a part just found: nothing is open or known yet.
void copies_start(DiscCopies& copies);

// The copies of first's volume among the candidates (the same identity,
// volume_identity, read as each copy reads any sector), up to COPIES_MAX - 1
// of them, opened the first time it is asked for a part; their count. A
// candidate whose descriptor cannot be read is no copy, nor is any when
// first's cannot be read.
uint32_t copies_find(DiscCopies& copies, Medium& first);

// Closes the copies opened.
void copies_close(DiscCopies& copies);
