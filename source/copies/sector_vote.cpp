// The majority of several damaged raw copies of a sector, checked as a
// drive checks a sector it read.
#include "source/copies/sector_vote.h"

#include <cstring>

namespace {

// Byte by byte, the value most of the frames hold; of values held equally
// often, the one of the earliest frame.
void majority(const unsigned char (*frames)[RAW_SECTOR_SIZE], uint32_t count, unsigned char* voted)
{
    for (uint32_t at = 0; at < RAW_SECTOR_SIZE; ++at) {
        uint32_t best = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t held = 0;
            for (uint32_t j = 0; j < count; ++j)
                held += frames[j][at] == frames[i][at];
            if (held > best) {
                best = held;
                voted[at] = frames[i][at];
            }
        }
    }
}

// True when the frame whose user data begins at payload carries an EDC: a
// sector stored without one is taken unchecked from a single copy, never
// from a vote, whose bytes no check would then confirm.
bool carries_edc(const unsigned char* payload)
{
    // Mode 1 data at 16, its EDC after it; Form 1 data at 24, its EDC after it.
    const unsigned char* edc = payload + DISC_SECTOR_SIZE;
    return (edc[0] | edc[1] | edc[2] | edc[3]) != 0;
}

} // namespace

bool vote_sector(const Medium* const* media, uint32_t count, SectorVote& vote, uint32_t sector, unsigned char* to,
                 uint32_t bytes)
{
    uint32_t stored = 0;
    for (uint32_t i = 0; i < count && stored < VOTE_MAX_COPIES; ++i)
        if (medium_raw_sector(*media[i], sector, vote.frames[stored]))
            ++stored;
    if (stored < VOTE_MIN_COPIES)
        return false;
    majority(vote.frames, stored, vote.voted);
    const SectorLayout raw{SECTOR_RAW, RAW_SECTOR_SIZE};
    const unsigned char* payload = layout_payload(raw, vote.voted, sector);
    if (payload == nullptr)
        payload = layout_mended_payload(raw, vote.voted, sector, vote.mended);
    if (payload == nullptr || !carries_edc(payload))
        return false;
    memcpy(to, payload, bytes);
    return true;
}
