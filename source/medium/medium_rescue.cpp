// The mapfiles beside the files a medium's sectors lie in.
#include "source/medium/medium.h"
#include "source/medium/medium_internal.h"
#include "source/medium/rescue/rescue_file.h"

namespace {

// Reads the mapfile beside the data file that is path `index` of the medium,
// if there is one. False when it does not hold together.
bool read_rescue_map(Medium& medium, uint32_t index)
{
    const char* path = medium_path(medium, index);
    DiscFile* file = path == nullptr ? nullptr : disc_open(path);
    if (file == nullptr)
        return true;  // reads of it fail all the same
    uint64_t size = disc_size(file);
    disc_close(file);
    uint32_t count = 0;
    switch (rescue_file_read(path, size, medium.rescued + medium.rescue_used, MEDIUM_RESCUE_AREAS - medium.rescue_used,
                             count)) {
    case RESCUE_NOT_A_MAPFILE:
        return true;
    case RESCUE_DAMAGED:
        return false;
    case RESCUE_MAPFILE:
        break;
    }
    medium.rescue_mapped[index] = true;
    medium.rescue_first[index] = medium.rescue_used;
    medium.rescue_count[index] = count;
    medium.rescue_used += count;
    return true;
}

} // namespace

bool medium_read_rescue_maps(Medium& medium)
{
    if (medium.layout == LAYOUT_PLAIN)
        return read_rescue_map(medium, 0);
    bool looked[MEDIUM_MAX_PATHS] = {};
    for (uint32_t i = 0; i < medium.tracks.count; ++i) {
        uint32_t index = medium.data_path[medium.tracks.tracks[i].file];
        if (looked[index])
            continue;
        looked[index] = true;
        if (!read_rescue_map(medium, index))
            return false;
    }
    return true;
}

