// A raw sector's stored bytes as they are, checks or no checks: what copies
// of a sector that fails everywhere are compared by.
#include "source/medium/medium.h"

#include <cstring>

#include "source/medium/medium_internal.h"

bool medium_raw_sector(const Medium& medium, uint32_t sector, unsigned char* frame)
{
    if (medium.layout != LAYOUT_TRACKS || sector >= TRACK_SECTOR_LIMIT)
        return false;
    const Track* track = track_for_sector(medium.tracks, sector);
    if (track == nullptr || track->layout.format != SECTOR_RAW)
        return false;
    uint32_t path = medium.data_path[track->file];
    uint64_t at = track_sector_offset(*track, sector);
    // Zeros where the rescue never read are no copy of the sector.
    if (medium.rescue_mapped[path] &&
        rescue_first_missing(medium.rescued + medium.rescue_first[path], medium.rescue_count[path], at,
                             at + RAW_SECTOR_SIZE) != at + RAW_SECTOR_SIZE)
        return false;
    if (!medium_use_path(medium, path))
        return false;
    const unsigned char* stored = medium_read_bytes(medium.file, at, RAW_SECTOR_SIZE, medium.scratch);
    if (stored == nullptr)
        return false;
    memcpy(frame, stored, RAW_SECTOR_SIZE);
    return true;
}
