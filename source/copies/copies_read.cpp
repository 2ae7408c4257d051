// A read of the first copy, mended sector by sector from the others where
// it comes up short.
#include "source/copies/copies_read.h"

#include <cstring>

namespace {

// The sector of `bytes` bytes at position from the other copies, the first
// that delivers it; false when none does.
bool sector_from_others(DiscCopies& copies, Medium& first, uint64_t position, unsigned char* to, uint32_t bytes)
{
    uint32_t count = copies_find(copies, first);
    for (uint32_t i = 0; i < count; ++i) {
        // Read into the copy's own aligned buffer: `to` is aligned for the
        // first copy's reads only as far as a sector.
        Medium& copy = copies.media[i];
        if (medium_read(copy, position, copy.bounce, bytes) == bytes) {
            memcpy(to, copy.bounce, bytes);
            return true;
        }
    }
    return false;
}

} // namespace

uint32_t copies_read(Medium& first, DiscCopies* copies, uint64_t position, unsigned char* buffer, uint32_t count)
{
    uint32_t got = medium_read(first, position, buffer, count);
    if (got == count || copies == nullptr || copies->candidates.count == 0 || position % DISC_SECTOR_SIZE != 0)
        return got;
    uint32_t done = got / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE;
    // Set once a sector reads alone where a read of several stopped at it:
    // what failed lies further on and would stop such reads again, so the
    // rest is read a sector at a time, each sector once.
    bool one_by_one = false;
    // A read of one sector was that sector's own.
    bool asked_alone = count <= DISC_SECTOR_SIZE;
    while (done < count) {
        uint32_t bytes = count - done < DISC_SECTOR_SIZE ? count - done : DISC_SECTOR_SIZE;
        bool alone = !asked_alone && medium_read(first, position + done, buffer + done, bytes) == bytes;
        asked_alone = false;
        if (!alone && !sector_from_others(*copies, first, position + done, buffer + done, bytes))
            return done;
        one_by_one = one_by_one || alone;
        done += bytes;
        if (done < count && !one_by_one) {
            got = medium_read(first, position + done, buffer + done, count - done);
            done += got == count - done ? got : got / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE;
        }
    }
    return done;
}
