// The table of tracks: settling it against the files, and finding a sector's bytes.
#include "source/medium/tracks/track_table.h"

namespace {

bool holds_data(const Track& track)
{
    return track.layout.format != SECTOR_AUDIO;
}

} // namespace

bool track_add(TrackTable& table, const Track& track)
{
    if (table.count >= TRACK_MAX)
        return false;
    table.tracks[table.count++] = track;
    return true;
}

bool track_table_finish(TrackTable& table, const uint64_t* file_sizes, uint32_t file_count)
{
    uint64_t next_free = 0;  // first address after the previous track
    for (uint32_t i = 0; i < table.count; ++i) {
        Track& track = table.tracks[i];
        if (!layout_valid(track.layout) || track.file >= file_count || track.session == 0)
            return false;
        if (i > 0 && track.session < table.tracks[i - 1].session)
            return false;
        uint64_t size = file_sizes[track.file];
        if (track.file_offset > size)
            return false;
        uint64_t room = (size - track.file_offset) / track.layout.stride;
        if (track.sector_count == TRACK_TO_FILE_END)
            track.sector_count = room > TRACK_SECTOR_LIMIT ? TRACK_SECTOR_LIMIT : static_cast<uint32_t>(room);
        if (track.sector_count > room)
            return false;
        if (track.pregap > track.sector_count)
            track.pregap = track.sector_count;
        uint64_t end = uint64_t{track.first_sector} + track.sector_count;
        if (track.first_sector < next_free || end > TRACK_SECTOR_LIMIT)
            return false;
        next_free = end;
    }
    return true;
}

const Track* track_for_sector(const TrackTable& table, uint32_t sector)
{
    // Tracks are in address order and few: a binary search is not worth it.
    for (uint32_t i = 0; i < table.count; ++i) {
        const Track& track = table.tracks[i];
        if (sector >= track.first_sector && sector - track.first_sector < track.sector_count)
            return &track;
    }
    return nullptr;
}

const Track* track_volume_start(const TrackTable& table)
{
    const Track* start = nullptr;
    for (uint32_t i = 0; i < table.count; ++i) {
        const Track& track = table.tracks[i];
        if (!holds_data(track) || track.sector_count <= track.pregap)
            continue;
        if (start == nullptr || track.session > start->session)
            start = &track;
    }
    return start;
}

uint32_t track_table_end(const TrackTable& table)
{
    if (table.count == 0)
        return 0;
    const Track& last = table.tracks[table.count - 1];
    return last.first_sector + last.sector_count;
}

uint64_t track_sector_offset(const Track& track, uint32_t sector)
{
    return track.file_offset + uint64_t{sector - track.first_sector} * track.layout.stride;
}
