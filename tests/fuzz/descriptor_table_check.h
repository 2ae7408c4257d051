// What every table a descriptor decoder accepts must hold, whatever its
// input: tracks inside their files and in address order, names not empty.
// The fuzz targets abort on a breach.
#pragma once
#include <cstdlib>
#include <cstring>

#include "source/medium/sheets/descriptor.h"

// Every data file's size, from 8 bytes of the input (below 2^40 bytes).
inline const uint64_t* fuzz_file_sizes(const uint8_t* input)
{
    static uint64_t sizes[TRACK_MAX];
    uint64_t size;
    memcpy(&size, input, sizeof size);
    size %= uint64_t{1} << 40;
    for (uint64_t& file_size : sizes)
        file_size = size;
    return sizes;
}

inline void check_table(const Descriptor& out, const uint64_t* sizes)
{
    const TrackTable& table = out.table;
    if (table.count > TRACK_MAX || out.file_count > TRACK_MAX)
        abort();
    uint64_t next = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        const Track& track = table.tracks[i];
        if (track.file >= out.file_count || !layout_valid(track.layout) || track.first_sector < next ||
            track.pregap > track.sector_count)
            abort();
        uint64_t end = uint64_t{track.first_sector} + track.sector_count;
        if (end > TRACK_SECTOR_LIMIT || track.file_offset > sizes[track.file] ||
            (sizes[track.file] - track.file_offset) / track.layout.stride < track.sector_count)
            abort();
        next = end;
    }
    for (uint32_t i = 0; i < out.file_count; ++i)
        if (strlen(descriptor_name(out, i)) == 0)
            abort();
}
