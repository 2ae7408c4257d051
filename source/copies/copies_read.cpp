// A read of the first copy, mended where it comes up short: each run of
// sectors it does not deliver read at once from the next copy, whose own
// gaps go on to the copy after it.
#include "source/copies/copies_read.h"

#include "source/copies/sector_vote.h"

namespace {

uint32_t whole_sectors(uint32_t bytes)
{
    return bytes / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE;
}

// The sector of `bytes` bytes at position, which no copy delivers, as the
// raw copies' vote gives it.
bool voted_sector(Medium& first, DiscCopies& copies, uint64_t position, unsigned char* to, uint32_t bytes)
{
    const Medium* media[COPIES_MAX] = {&first};
    for (uint32_t i = 0; i < copies.count; ++i)
        media[i + 1] = &copies.media[i];
    uint64_t sector = position / DISC_SECTOR_SIZE;
    return sector < UINT32_MAX &&
           vote_sector(media, copies.count + 1, copies.vote, static_cast<uint32_t>(sector), to, bytes);
}

// Reads count bytes at position from copy `index` of copies' media, each
// sector that copy does not deliver from the copies after it, every copy
// asked for a sector once; past the last copy, a sector none delivers is
// voted on. Returns the bytes delivered: short only at a sector no copy, nor
// a vote, delivers.
uint32_t read_run(Medium& first, DiscCopies& copies, uint32_t index, uint64_t position, unsigned char* buffer,
                  uint32_t count)
{
    if (index == copies.count)
        return count <= DISC_SECTOR_SIZE && voted_sector(first, copies, position, buffer, count) ? count : 0;
    Medium& copy = copies.media[index];
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = medium_read(copy, position + done, buffer + done, count - done);
        done += got == count - done ? got : whole_sectors(got);
        if (done == count)
            break;
        uint32_t bytes = count - done < DISC_SECTOR_SIZE ? count - done : DISC_SECTOR_SIZE;
        if (read_run(first, copies, index + 1, position + done, buffer + done, bytes) != bytes)
            return done;
        done += bytes;
    }
    return done;
}

} // namespace

uint32_t copies_read(Medium& first, DiscCopies* copies, uint64_t position, unsigned char* buffer, uint32_t count)
{
    uint32_t got = medium_read(first, position, buffer, count);
    if (got == count || copies == nullptr || position % DISC_SECTOR_SIZE != 0 || copies_find(*copies, first) == 0)
        return got;
    uint32_t done = whole_sectors(got);
    // The bytes up to run_end that the first copy does not deliver, read from
    // the others at once when it delivers again (or the read ends).
    uint32_t run = 0;
    uint32_t run_end = 0;
    // Set once a sector reads alone where a read of several stopped at it:
    // what failed lies further on and would stop such reads again, so the
    // rest is read a sector at a time, each sector once.
    bool one_by_one = false;
    // A read of one sector was that sector's own.
    bool asked_alone = count <= DISC_SECTOR_SIZE;
    while (done < count) {
        // The first copy's last read stopped at `done`: that sector alone.
        uint32_t bytes = count - done < DISC_SECTOR_SIZE ? count - done : DISC_SECTOR_SIZE;
        bool delivered = !asked_alone && medium_read(first, position + done, buffer + done, bytes) == bytes;
        asked_alone = false;
        one_by_one = one_by_one || delivered;
        if (!delivered) {
            run += bytes;
            run_end = done + bytes;
        }
        done += bytes;
        got = 0;
        if (done < count && !one_by_one) {
            got = medium_read(first, position + done, buffer + done, count - done);
            done += got == count - done ? got : whole_sectors(got);
        }
        if (run > 0 && (delivered || got > 0 || done == count)) {
            uint32_t start = run_end - run;
            uint32_t filled = read_run(first, *copies, 0, position + start, buffer + start, run);
            if (filled != run)
                return start + filled;
            run = 0;
        }
    }
    return done;
}
