// Reading a medium's logical sectors: straight from the file for plain
// sectors, through the track table otherwise, a raw span read at once and
// its user data gathered; never a byte its mapfile does not mark rescued.
#include "source/medium/medium.h"

#include "source/medium/medium_internal.h"
#include "source/medium/span_prefetch.h"

namespace {

bool read_sector(void* context, uint64_t offset, unsigned char* sector)
{
    const Medium& medium = *static_cast<const Medium*>(context);
    return medium_read(medium, offset, sector, DISC_SECTOR_SIZE) == DISC_SECTOR_SIZE;
}

} // namespace

bool medium_use_path(const Medium& medium, uint32_t index)
{
    if (medium.open_path == index && medium.file != nullptr)
        return true;
    // The file read so far is closed first: files open at once are few.
    medium_drop_read_ahead(medium);
    if (medium.file != nullptr)
        medium_file_close(medium.file);
    const char* path = medium_path(medium, index);
    medium.file = path == nullptr ? nullptr : medium_file_open(path);
    medium.open_path = index;
    medium.reading_ahead = false;
    return medium.file != nullptr;
}

namespace {

// Stored sectors one read of raw sectors may span.
uint32_t span_sectors(const Medium& medium)
{
    return medium.wide_scratch != nullptr ? medium.wide_sectors : MEDIUM_SPAN_SECTORS;
}

// Of `length` bytes of path's file from `at`, those before the first stored
// sector (of `stride` bytes from `at`) that holds a byte its mapfile does not
// mark rescued: length when there is none.
uint64_t rescued_bytes(const Medium& medium, uint32_t path, uint64_t at, uint64_t length, uint32_t stride)
{
    if (!medium.rescue_mapped[path])
        return length;
    uint64_t missing = rescue_first_missing(medium.rescued + medium.rescue_first[path], medium.rescue_count[path], at,
                                            at + length);
    return missing == at + length ? length : (missing - at) / stride * stride;
}

// Reads count bytes of path's file (open in medium.file) at position, short
// before the first sector that was never rescued.
uint32_t read_rescued(const Medium& medium, uint32_t path, uint64_t position, unsigned char* buffer, uint32_t count)
{
    uint32_t readable = static_cast<uint32_t>(rescued_bytes(medium, path, position, count, DISC_SECTOR_SIZE));
    return readable == 0 ? 0 : medium_file_read_at(medium.file, position, buffer, readable);
}

// The raw span one read of a track covers: up to `count` bytes of logical
// sectors from `sector`, cut at the track's end and the span buffer's size,
// read from the sector boundary before its first stored sector.
struct RawSpan {
    uint32_t sectors;
    uint32_t count;    // bytes of logical sectors delivered when all read
    uint64_t at;       // file offset of the first stored sector
    uint32_t skip;     // bytes read before it
    uint32_t span;     // bytes of its stored sectors
};

RawSpan raw_span(const Medium& medium, const Track& track, uint32_t sector, uint32_t count)
{
    RawSpan raw;
    uint32_t in_track = track.first_sector + track.sector_count - sector;
    raw.sectors = (count + DISC_SECTOR_SIZE - 1) / DISC_SECTOR_SIZE;
    if (raw.sectors > in_track)
        raw.sectors = in_track;
    if (raw.sectors > span_sectors(medium))
        raw.sectors = span_sectors(medium);
    raw.count = count > raw.sectors * DISC_SECTOR_SIZE ? raw.sectors * DISC_SECTOR_SIZE : count;
    raw.at = track_sector_offset(track, sector);
    raw.skip = static_cast<uint32_t>(raw.at % DISC_SECTOR_SIZE);
    raw.span = raw.sectors * track.layout.stride;
    return raw;
}

// After a whole read of the span before `sector`, of count bytes, has the
// spans the reader asks for next read ahead, as far as it reads on in the
// track and in the piece of the part it reads: the same count, cut where the
// piece ends. in_use is the span buffer the sectors are gathered from.
void read_next_spans_ahead(const Medium& medium, const Track& track, uint32_t sector, uint32_t count,
                           const unsigned char* in_use)
{
    const char* path = medium_path(medium, medium.data_path[track.file]);
    for (uint32_t ahead = 0; ahead < SPAN_AHEAD; ++ahead) {
        uint64_t next = uint64_t{sector} * DISC_SECTOR_SIZE;
        if (sector >= track.first_sector + track.sector_count || next >= medium.ahead_end)
            return;
        if (count > medium.ahead_end - next)
            count = static_cast<uint32_t>(medium.ahead_end - next);
        RawSpan raw = raw_span(medium, track, sector, count);
        span_prefetch_issue(*medium.prefetch, path, raw.at - raw.skip, raw.skip + raw.span, in_use);
        sector += raw.sectors;
        count = raw.count;
    }
}

// Reads logical sectors of one track from sector `sector` on, at most
// `count` bytes, in one read of the file. Returns the bytes delivered.
uint32_t read_track(const Medium& medium, const Track& track, uint32_t sector, unsigned char* buffer, uint32_t count)
{
    RawSpan raw = raw_span(medium, track, sector, count);
    count = raw.count;
    if (track.layout.format == SECTOR_AUDIO || !medium_use_path(medium, medium.data_path[track.file]))
        return 0;
    uint64_t at = raw.at;
    uint32_t path = medium.data_path[track.file];
    if (track.layout.format == SECTOR_COOKED && track.layout.stride == DISC_SECTOR_SIZE && at % DISC_SECTOR_SIZE == 0) {
        medium_drop_read_ahead(medium);
        return read_rescued(medium, path, at, buffer, count);
    }
    // Checking and gathering the sectors takes time of its own: read a chunk
    // at a time, the system reads the next span meanwhile. A reader with
    // reads in flight has the next spans read ahead by its workers, and a
    // file system's lookup reads single sectors, which leave the file as it is.
    if (medium.wide_scratch == nullptr && count > DISC_SECTOR_SIZE && !medium.reading_ahead) {
        medium_file_read_ahead(medium.file);
        medium.reading_ahead = true;
    }
    // The raw span behind the sectors, from the sector boundary before it;
    // only whole stored sectors count. A span read ahead counts only when it
    // is this very read, with what that read returned.
    unsigned char* span_buffer = medium.wide_scratch != nullptr ? medium.wide_scratch : medium.scratch;
    uint32_t skip = raw.skip;
    uint32_t span = raw.span;
    uint32_t got = 0;
    unsigned char* fetched = medium.prefetch == nullptr ? nullptr
                                                        : span_prefetch_take(*medium.prefetch, medium_path(medium, path),
                                                                             at - skip, skip + span, got);
    if (fetched != nullptr)
        span_buffer = fetched;
    else
        got = medium_file_read_at(medium.file, at - skip, span_buffer, skip + span);
    uint32_t whole = got > skip ? (got - skip) / track.layout.stride : 0;
    uint32_t rescued = static_cast<uint32_t>(rescued_bytes(medium, path, at, span, track.layout.stride) /
                                             track.layout.stride);
    if (whole > rescued)
        whole = rescued;
    if (medium.prefetch != nullptr && whole == raw.sectors)
        read_next_spans_ahead(medium, track, sector + raw.sectors, count, span_buffer);
    uint32_t delivered = layout_gather(track.layout, span_buffer + skip, whole, sector, buffer, count);
    // Sectors failing their checks end the read; the next span is not asked for.
    if (delivered < count)
        medium_drop_read_ahead(medium);
    return delivered;
}

} // namespace

void medium_drop_read_ahead(const Medium& medium)
{
    if (medium.prefetch != nullptr)
        span_prefetch_drop(*medium.prefetch);
}

uint32_t medium_read(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count)
{
    if (medium.layout == LAYOUT_PLAIN)
        return read_rescued(medium, 0, position, buffer, count);
    if (medium.chd != nullptr)
        return medium_read_chd(medium, position, buffer, count);
    if (position % DISC_SECTOR_SIZE != 0)
        return 0;
    uint32_t delivered = 0;
    while (delivered < count) {
        uint64_t sector = (position + delivered) / DISC_SECTOR_SIZE;
        const Track* track =
            sector < TRACK_SECTOR_LIMIT ? track_for_sector(medium.tracks, static_cast<uint32_t>(sector)) : nullptr;
        if (track == nullptr)
            break;
        uint32_t wanted = count - delivered;
        uint32_t got = read_track(medium, *track, static_cast<uint32_t>(sector), buffer + delivered, wanted);
        delivered += got;
        // A read cut short by the track's end goes on in the next; one cut
        // short by the file or a sector's checks ends here.
        if (got == 0 || got % DISC_SECTOR_SIZE != 0)
            break;
        uint32_t left_in_track = track->first_sector + track->sector_count - static_cast<uint32_t>(sector);
        if (got < wanted && got / DISC_SECTOR_SIZE < left_in_track && got / DISC_SECTOR_SIZE < span_sectors(medium))
            break;
    }
    return delivered;
}

SectorInput medium_input(Medium& medium)
{
    return SectorInput{read_sector, &medium, medium.size, medium.session_offset, medium.last_written};
}

