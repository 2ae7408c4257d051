// A CHD as a medium: its metadata's tracks laid out as the disc held them,
// and its logical sectors taken from the units its hunks decode to.
#include <new>

#include "source/medium/chd/chd_image.h"
#include "source/medium/chd/chd_metadata.h"
#include "source/medium/medium.h"
#include "source/medium/medium_internal.h"

namespace {

constexpr uint32_t CD_FRAME_BYTES = 2448;
// A CHD pads each track to a whole number of these frames.
constexpr uint32_t CD_TRACK_PADDING = 4;

// How a track type's frame holds its sector (the frame's subcode after it).
SectorLayout chd_layout(ChdTrackType type)
{
    switch (type) {
    case CHD_TRACK_MODE1:
    case CHD_TRACK_MODE2_FORM1: return {SECTOR_COOKED, DISC_SECTOR_SIZE + 96};
    case CHD_TRACK_MODE1_RAW:
    case CHD_TRACK_MODE2_RAW: return {SECTOR_RAW, RAW_SECTOR_SIZE + 96};
    case CHD_TRACK_MODE2:
    case CHD_TRACK_MODE2_FORM_MIX: return {SECTOR_MODE2_2336, MODE2_SECTOR_SIZE + 96};
    case CHD_TRACK_MODE2_FORM2:
    case CHD_TRACK_AUDIO: break;
    }
    return {SECTOR_AUDIO, RAW_SECTOR_SIZE + 96};
}

// The CD's tracks one after the other on the disc, each from its first
// stored frame in the CHD: a pregap not stored still takes its addresses,
// and a stored pregap of the first track lies before address 0 and is left out.
bool cd_tracks(const ChdDisc& disc, const ChdHeader& header, TrackTable& table)
{
    if (header.unit_bytes != CD_FRAME_BYTES)
        return false;
    uint64_t frame = 0;
    uint64_t address = 0;
    table.count = 0;
    for (uint32_t i = 0; i < disc.track_count; ++i) {
        const ChdTrack& track = disc.tracks[i];
        if (track.frames > header.logical_bytes / CD_FRAME_BYTES)
            return false;
        uint32_t stored_pregap = track.pregap_stored ? track.pregap : 0;
        if (i > 0 && !track.pregap_stored)
            address += track.pregap;
        uint32_t skipped = i == 0 ? stored_pregap : 0;
        Track entry{(frame + skipped) * CD_FRAME_BYTES, static_cast<uint32_t>(address), track.frames - skipped, 0, 1,
                    chd_layout(track.type), i == 0 ? 0 : stored_pregap};
        if (address >= TRACK_SECTOR_LIMIT || !track_add(table, entry))
            return false;
        address += uint64_t{track.frames - skipped} + track.postgap;
        frame += (uint64_t{track.frames} + CD_TRACK_PADDING - 1) / CD_TRACK_PADDING * CD_TRACK_PADDING;
    }
    // The last track's padding may be cut off the logical size.
    const Track& last = table.tracks[table.count - 1];
    uint64_t last_end = last.file_offset + uint64_t{last.sector_count} * CD_FRAME_BYTES;
    return last_end <= header.logical_bytes;
}

// A DVD: its 2048-byte sectors one after the other.
bool dvd_track(const ChdHeader& header, TrackTable& table)
{
    if (header.unit_bytes != DISC_SECTOR_SIZE || header.logical_bytes / DISC_SECTOR_SIZE >= TRACK_SECTOR_LIMIT)
        return false;
    table.count = 0;
    Track entry{0, 0, static_cast<uint32_t>(header.logical_bytes / DISC_SECTOR_SIZE), 0, 1,
                {SECTOR_COOKED, DISC_SECTOR_SIZE}, 0};
    return track_add(table, entry);
}

// The tracks taken by the medium; false when none holds data.
bool take_tracks(Medium& medium, const ChdImage& image, TrackTable& table)
{
    uint64_t sizes[1] = {image.header.logical_bytes};
    if (!track_table_finish(table, sizes, 1))
        return false;
    const Track* start = track_volume_start(table);
    if (start == nullptr)
        return false;
    medium.tracks = table;
    medium.layout = LAYOUT_TRACKS;
    medium.size = uint64_t{track_table_end(medium.tracks)} * DISC_SECTOR_SIZE;
    medium.session_offset = (uint64_t{start->first_sector} + start->pregap) * DISC_SECTOR_SIZE;
    medium.last_written = 0;
    for (uint32_t i = 0; i < medium.tracks.count; ++i)
        medium.data_path[i] = 0;
    return true;
}

// What the disc's metadata and tracks are read into while a CHD is opened.
ChdDisc disc;
TrackTable table;

} // namespace

void medium_from_chd(Medium& medium, const char* path)
{
    medium_make_empty(medium);
    ChdImage* image = new (std::nothrow) ChdImage;
    if (image == nullptr)
        return;
    bool taken = false;
    if (chd_image_open(path, *image) == CHD_OPEN_OK) {
        switch (chd_disc_read(image->file, image->file_size, image->header.meta_offset, disc)) {
        case CHD_DISC_CD: taken = cd_tracks(disc, image->header, table) && take_tracks(medium, *image, table); break;
        case CHD_DISC_DVD: taken = dvd_track(image->header, table) && take_tracks(medium, *image, table); break;
        default: break;
        }
    }
    if (!taken) {
        chd_image_close(*image);
        delete image;
        medium_make_empty(medium);
        return;
    }
    medium.chd = image;
}

void medium_drop_chd(Medium& medium)
{
    if (medium.chd == nullptr)
        return;
    chd_image_close(*medium.chd);
    delete medium.chd;
    medium.chd = nullptr;
}

uint32_t medium_read_chd(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count)
{
    if (position % DISC_SECTOR_SIZE != 0)
        return 0;
    ChdImage& image = *medium.chd;
    // A reader with reads in flight has the next hunk decoded on another core.
    image.ahead_allowed = medium.prefetch != nullptr;
    uint32_t delivered = 0;
    // A sector at a time: each is its own unit, its payload checked as it lies there.
    while (delivered < count && (position + delivered) / DISC_SECTOR_SIZE < TRACK_SECTOR_LIMIT) {
        uint32_t sector = static_cast<uint32_t>((position + delivered) / DISC_SECTOR_SIZE);
        const Track* track = track_for_sector(medium.tracks, sector);
        const unsigned char* stored =
            track == nullptr ? nullptr
                             : chd_unit(image, track->file_offset / image.header.unit_bytes + (sector - track->first_sector));
        uint32_t got = stored == nullptr ? 0 : layout_gather(track->layout, stored, 1, sector, buffer + delivered, count - delivered);
        if (got == 0)
            break;
        delivered += got;
    }
    return delivered;
}
