// Opening a medium (what its content says it is) and reading its logical
// sectors: straight from the file for plain sectors, through the track table
// otherwise, a raw span read at once and its user data gathered.
#include "source/medium/medium.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/path_rules.h"
#include "source/medium/data_files.h"
#include "source/medium/descriptor.h"
#include "source/medium/rescue_file.h"
#include "source/medium/span_prefetch.h"

namespace {

// A descriptor's bytes, read whole while it is opened: a block of the
// opening's own, not kept with the medium.
constexpr uint32_t DESCRIPTOR_BLOCK_BYTES = DESCRIPTOR_MAX_BYTES + 2 * DISC_SECTOR_SIZE;
constexpr std::align_val_t DESCRIPTOR_BLOCK_ALIGN{4096};

unsigned char* descriptor_block_get()
{
    return new (DESCRIPTOR_BLOCK_ALIGN, std::nothrow) unsigned char[DESCRIPTOR_BLOCK_BYTES];
}

void descriptor_block_release(unsigned char* block)
{
    operator delete[](block, DESCRIPTOR_BLOCK_ALIGN);
}

// What a descriptor decodes to; filled and taken while a medium is opened.
Descriptor descriptor;

static_assert(16 * LAYOUT_MAX_STRIDE + LAYOUT_MAX_STRIDE <= MEDIUM_HEAD_BYTES, "the head holds every probed sector 16");

enum DescriptorKind { DESCRIPTOR_NONE, DESCRIPTOR_CUE, DESCRIPTOR_TOC, DESCRIPTOR_MDS, DESCRIPTOR_CCD };

bool read_sector(void* context, uint64_t offset, unsigned char* sector)
{
    const Medium& medium = *static_cast<const Medium*>(context);
    return medium_read(medium, offset, sector, DISC_SECTOR_SIZE) == DISC_SECTOR_SIZE;
}

// Reads count bytes at any position of file into `to` (room for count plus
// two sectors, page aligned), starting the read at a sector boundary. Returns
// where the bytes begin in `to`, or nullptr when fewer than count arrived.
const unsigned char* read_bytes(DiscFile* file, uint64_t position, uint32_t count, unsigned char* to)
{
    uint32_t skip = static_cast<uint32_t>(position % DISC_SECTOR_SIZE);
    uint32_t got = disc_read_at(file, position - skip, to, skip + count);
    return got == skip + count ? to + skip : nullptr;
}

bool add_path(Medium& medium, const char* path)
{
    uint32_t used = 0;
    if (medium.path_count > 0) {
        const char* last = medium.paths + medium.path_at[medium.path_count - 1];
        used = static_cast<uint32_t>(last - medium.paths + strlen(last) + 1);
    }
    uint32_t length = static_cast<uint32_t>(strlen(path));
    if (medium.path_count == MEDIUM_MAX_PATHS || length >= MEDIUM_PATHS_CAPACITY - used)
        return false;
    medium.path_at[medium.path_count++] = used;
    memcpy(medium.paths + used, path, length + 1);
    return true;
}

// No sectors: what a medium whose descriptor does not hold together shows.
void make_empty(Medium& medium)
{
    medium.layout = LAYOUT_TRACKS;
    medium.tracks.count = 0;
    medium.size = 0;
    medium.session_offset = 0;
    medium.last_written = 0;
}

// Takes the descriptor's settled table: where the volume starts, how far the disc goes.
bool take_table(Medium& medium)
{
    const Track* start = track_volume_start(descriptor.table);
    if (start == nullptr)
        return false;
    medium.tracks = descriptor.table;
    medium.layout = LAYOUT_TRACKS;
    medium.size = uint64_t{track_table_end(medium.tracks)} * DISC_SECTOR_SIZE;
    medium.session_offset = (uint64_t{start->first_sector} + start->pregap) * DISC_SECTOR_SIZE;
    medium.last_written = 0;  // a rip ends where its last track does
    return true;
}

// A raw track after the first session lies where its sectors' headers say:
// the gap between sessions is stored by no two tools alike.
void place_by_headers(Medium& medium, uint64_t* sizes)
{
    bool moved = false;
    for (uint32_t i = 0; i < descriptor.table.count; ++i) {
        Track& track = descriptor.table.tracks[i];
        if (track.session < 2 || track.layout.format != SECTOR_RAW || track.sector_count == 0)
            continue;
        const char* path = medium_path(medium, medium.data_path[track.file]);
        DiscFile* file = path == nullptr ? nullptr : disc_open(path);
        if (file == nullptr)
            continue;
        const unsigned char* stored = read_bytes(file, track.file_offset, track.layout.stride, medium.scratch);
        int64_t address = stored == nullptr ? -1 : layout_header_address(stored);
        if (address >= 0 && address < TRACK_SECTOR_LIMIT && static_cast<uint32_t>(address) != track.first_sector) {
            track.first_sector = static_cast<uint32_t>(address);
            moved = true;
        }
        disc_close(file);
    }
    if (moved && !track_table_finish(descriptor.table, sizes, descriptor.file_count))
        descriptor.table.count = 0;
}

// Finds the data files named in descriptor, keeping their paths and sizes.
bool find_data_files(Medium& medium, const char* path, uint64_t* sizes)
{
    char found[PATH_BUFFER_SIZE];
    for (uint32_t i = 0; i < descriptor.file_count; ++i) {
        const char* name = descriptor_name(descriptor, i);
        if (strcmp(name, "*") == 0) {
            medium.data_path[i] = 0;
            sizes[i] = disc_size(medium.file);
            continue;
        }
        if (!find_data_file(path, name, found, sizeof found) || !add_path(medium, found))
            return false;
        medium.data_path[i] = medium.path_count - 1;
        DiscFile* file = disc_open(found);
        if (file == nullptr)
            return false;
        sizes[i] = disc_size(file);
        disc_close(file);
    }
    return true;
}

// Decodes a cue or TOC sheet, .mds or .ccd read whole into bytes (length
// bytes); with sizes nullptr only the names of its data files.
bool decode(DescriptorKind kind, const unsigned char* bytes, uint32_t length, const uint64_t* sizes)
{
    switch (kind) {
    case DESCRIPTOR_CUE:
        return cue_decode(bytes, length, sizes, descriptor);
    case DESCRIPTOR_TOC:
        return toc_decode(bytes, length, sizes, descriptor);
    case DESCRIPTOR_MDS:
        return mds_decode(bytes, length, sizes, descriptor);
    case DESCRIPTOR_CCD:
        return ccd_decode(bytes, length, sizes, descriptor);
    case DESCRIPTOR_NONE:
        break;
    }
    return false;
}

DescriptorKind descriptor_kind(const unsigned char* head, uint32_t length)
{
    if (mds_recognised(head, length))
        return DESCRIPTOR_MDS;
    if (ccd_recognised(head, length))
        return DESCRIPTOR_CCD;
    // Before the cue sheet: a TOC sheet may begin with CATALOG too.
    if (toc_recognised(head, length))
        return DESCRIPTOR_TOC;
    if (cue_recognised(head, length))
        return DESCRIPTOR_CUE;
    return DESCRIPTOR_NONE;
}

// The medium of a descriptor at path (open in medium.file): its data files
// found and its table settled against their sizes; a medium of no sectors
// when it does not hold together.
void open_descriptor(Medium& medium, const char* path, DescriptorKind kind)
{
    make_empty(medium);
    uint64_t length = disc_size(medium.file);
    unsigned char* bytes = length > DESCRIPTOR_MAX_BYTES ? nullptr : descriptor_block_get();
    if (bytes == nullptr)
        return;
    uint32_t count = static_cast<uint32_t>(length);
    // The data files' sizes while the table is settled.
    uint64_t data_sizes[TRACK_MAX];
    bool decoded = disc_read_at(medium.file, 0, bytes, count) == count && decode(kind, bytes, count, nullptr) &&
                   find_data_files(medium, path, data_sizes) && decode(kind, bytes, count, data_sizes);
    descriptor_block_release(bytes);
    if (!decoded)
        return;
    place_by_headers(medium, data_sizes);
    if (!take_table(medium))
        make_empty(medium);
}

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// True when the medium's volume is found where its table places it: a
// volume descriptor at its sector 16 and, for an ISO9660 volume, whose
// addresses count from the disc's start, a root directory whose first
// record names its own sector.
bool volume_found(const Medium& medium)
{
    alignas(4096) unsigned char sector[DISC_SECTOR_SIZE];
    if (medium_read(medium, medium.session_offset + 16 * DISC_SECTOR_SIZE, sector, DISC_SECTOR_SIZE) !=
            DISC_SECTOR_SIZE ||
        !is_volume_descriptor(sector))
        return false;
    if (sector[0] != 1 || memcmp(sector + 1, "CD001", 5) != 0)
        return true;
    uint32_t root = little32(sector + 156 + 2);
    if (uint64_t{root} * DISC_SECTOR_SIZE >= medium.size ||
        medium_read(medium, uint64_t{root} * DISC_SECTOR_SIZE, sector, DISC_SECTOR_SIZE) != DISC_SECTOR_SIZE)
        return false;
    return sector[0] >= 34 && little32(sector + 2) == root;
}

// The medium of a Nero chunk list, its tracks placed so; false, and a medium
// of no sectors, when the list does not hold together.
bool take_nrg(Medium& medium, const unsigned char* chunks, uint32_t length, uint64_t size, NrgPlacement placement)
{
    make_empty(medium);
    if (!nrg_decode(chunks, length, size, placement, descriptor))
        return false;
    place_by_headers(medium, &size);
    if (take_table(medium))
        return true;
    make_empty(medium);
    return false;
}

// A Nero image: its footer, then the chunk list it points to. Track-at-once
// tracks are placed one after another unless their volume is found only
// where the entries' addresses place them.
bool open_nrg(Medium& medium)
{
    uint64_t size = disc_size(medium.file);
    if (size < 12)
        return false;
    const unsigned char* tail = read_bytes(medium.file, size - 12, 12, medium.scratch);
    uint64_t chunks_at;
    if (tail == nullptr || !nrg_footer(tail, 12, size, chunks_at))
        return false;
    make_empty(medium);
    uint64_t length = size - chunks_at;
    unsigned char* block = length > DESCRIPTOR_MAX_BYTES ? nullptr : descriptor_block_get();
    const unsigned char* chunks =
        block == nullptr ? nullptr : read_bytes(medium.file, chunks_at, static_cast<uint32_t>(length), block);
    if (chunks == nullptr) {
        descriptor_block_release(block);
        return true;
    }
    medium.data_path[0] = 0;
    bool found = false;
    for (NrgPlacement placement : {NRG_CUMULATIVE, NRG_RECORDED})
        if (!found && take_nrg(medium, chunks, static_cast<uint32_t>(length), size, placement) && volume_found(medium))
            found = true;
    if (!found)
        take_nrg(medium, chunks, static_cast<uint32_t>(length), size, NRG_CUMULATIVE);
    descriptor_block_release(block);
    return true;
}

bool blank(const unsigned char* bytes, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Raw sectors (or 2048-byte ones after a lead-in) without a descriptor: the
// first probe whose sector 16 fits makes a one-track table of the file.
bool open_headerless(Medium& medium)
{
    uint64_t size = disc_size(medium.file);
    for (uint32_t i = 1; i < LAYOUT_PROBE_COUNT; ++i) {
        const LayoutProbe& probe = layout_probes[i];
        uint64_t at = probe.lead_in + uint64_t{16} * probe.layout.stride;
        // A lead-in is blank: a file that starts otherwise has none, and costs no read for it.
        if (at + probe.layout.stride > size || (probe.lead_in > 0 && !blank(medium.head, medium.head_length)))
            continue;
        const unsigned char* stored = at + probe.layout.stride <= medium.head_length
                                          ? medium.head + at
                                          : read_bytes(medium.file, at, probe.layout.stride, medium.scratch);
        if (stored == nullptr || !layout_fits(probe.layout, stored, 16))
            continue;
        descriptor_clear(descriptor);
        track_add(descriptor.table, Track{probe.lead_in, 0, TRACK_TO_FILE_END, 0, 1, probe.layout});
        descriptor.file_count = 1;
        medium.data_path[0] = 0;
        if (track_table_finish(descriptor.table, &size, 1) && take_table(medium))
            return true;
    }
    return false;
}

// Bytes of the volume whose first descriptor is `sector`: its volume space
// size for an ISO9660 primary descriptor, none known otherwise.
uint64_t volume_space(const unsigned char* sector)
{
    if (sector[0] != 1 || memcmp(sector + 1, "CD001", 5) != 0)
        return UINT64_MAX;
    const unsigned char* blocks = sector + 80;
    return (blocks[0] | uint64_t{blocks[1]} << 8 | uint64_t{blocks[2]} << 16 | uint64_t{blocks[3]} << 24) *
           DISC_SECTOR_SIZE;
}

// Opens path as a plain medium (as a disc device or an .iso is read).
bool open_plain(const char* path, Medium& medium)
{
    medium.file = disc_open(path);
    if (medium.file == nullptr)
        return false;
    medium.layout = LAYOUT_PLAIN;
    medium.size = disc_size(medium.file);
    medium.session_offset = disc_session_offset(medium.file);
    medium.last_written = disc_last_written(medium.file);
    medium.open_path = 0;
    medium.reading_ahead = false;
    medium.wide_scratch = nullptr;
    medium.wide_sectors = 0;
    medium.prefetch = nullptr;
    medium.ahead_end = 0;
    medium.head_length = 0;
    medium.path_count = 0;
    medium.tracks.count = 0;
    medium.rescue_used = 0;
    for (bool& mapped : medium.rescue_mapped)
        mapped = false;
    return add_path(medium, path);
}

// Waits for the spans read ahead and drops them: when the reader reads
// elsewhere, switches files or closes the medium.
void drop_read_ahead(const Medium& medium)
{
    if (medium.prefetch != nullptr)
        span_prefetch_drop(*medium.prefetch);
}

// Switches medium.file to path `index`; false when it cannot be opened.
bool use_path(const Medium& medium, uint32_t index)
{
    if (medium.open_path == index && medium.file != nullptr)
        return true;
    // The file read so far is closed first: files open at once are few.
    drop_read_ahead(medium);
    if (medium.file != nullptr)
        disc_close(medium.file);
    const char* path = medium_path(medium, index);
    medium.file = path == nullptr ? nullptr : disc_open(path);
    medium.open_path = index;
    medium.reading_ahead = false;
    return medium.file != nullptr;
}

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
    return readable == 0 ? 0 : disc_read_at(medium.file, position, buffer, readable);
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
    if (track.layout.format == SECTOR_AUDIO || !use_path(medium, medium.data_path[track.file]))
        return 0;
    uint64_t at = raw.at;
    uint32_t path = medium.data_path[track.file];
    if (track.layout.format == SECTOR_COOKED && track.layout.stride == DISC_SECTOR_SIZE && at % DISC_SECTOR_SIZE == 0) {
        drop_read_ahead(medium);
        return read_rescued(medium, path, at, buffer, count);
    }
    // Checking and gathering the sectors takes time of its own: read a chunk
    // at a time, the system reads the next span meanwhile. A reader with
    // reads in flight has the next spans read ahead by its workers, and a
    // file system's lookup reads single sectors, which leave the file as it is.
    if (medium.wide_scratch == nullptr && count > DISC_SECTOR_SIZE && !medium.reading_ahead) {
        disc_read_ahead(medium.file);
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
        got = disc_read_at(medium.file, at - skip, span_buffer, skip + span);
    uint32_t whole = got > skip ? (got - skip) / track.layout.stride : 0;
    uint32_t rescued = static_cast<uint32_t>(rescued_bytes(medium, path, at, span, track.layout.stride) /
                                             track.layout.stride);
    if (whole > rescued)
        whole = rescued;
    if (medium.prefetch != nullptr && whole == raw.sectors)
        read_next_spans_ahead(medium, track, sector + raw.sectors, count, span_buffer);
    uint32_t delivered = layout_gather(track.layout, span_buffer + skip, whole, buffer, count);
    // Sectors failing their checks end the read; the next span is not asked for.
    if (delivered < count)
        drop_read_ahead(medium);
    return delivered;
}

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

// The mapfiles of the files the medium's sectors lie in: the image file, or
// a descriptor's data files.
bool read_rescue_maps(Medium& medium)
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

// Tells by the file's content how its sectors lie; a file whose sector 16
// begins a volume is read as it is.
void settle_layout(const char* path, Medium& medium)
{
    medium.head_length = disc_read_at(medium.file, 0, medium.head, MEDIUM_HEAD_BYTES);
    const unsigned char* head = medium.head;
    uint32_t head_length = medium.head_length;
    if (head_length >= 17 * DISC_SECTOR_SIZE && is_volume_descriptor(head + 16 * DISC_SECTOR_SIZE)) {
        // Only a file longer than its volume says (a Nero image written track
        // at once, its later sessions and chunk list after the first) is
        // looked at further: a plain .iso is never read past its volume.
        if (disc_size(medium.file) > volume_space(head + 16 * DISC_SECTOR_SIZE))
            open_nrg(medium);
        return;
    }
    DescriptorKind kind = descriptor_kind(head, head_length);
    if (kind != DESCRIPTOR_NONE)
        open_descriptor(medium, path, kind);
    else if (!open_nrg(medium))
        open_headerless(medium);
}

} // namespace

bool medium_open(const char* path, Medium& medium)
{
    if (!open_plain(path, medium))
        return false;
    // A device is read as it is.
    if (disc_path_kind(path) != PATH_FILE)
        return true;
    settle_layout(path, medium);
    if (!read_rescue_maps(medium))
        make_empty(medium);
    return true;
}

bool medium_open_descriptor(const char* path, Medium& medium)
{
    if (disc_path_kind(path) != PATH_FILE || !open_plain(path, medium))
        return false;
    medium.head_length = disc_read_at(medium.file, 0, medium.head, DISC_SECTOR_SIZE);
    DescriptorKind kind = descriptor_kind(medium.head, medium.head_length);
    if (kind == DESCRIPTOR_NONE) {
        medium_close(medium);
        return false;
    }
    open_descriptor(medium, path, kind);
    return true;
}

void medium_close(Medium& medium)
{
    drop_read_ahead(medium);
    if (medium.file != nullptr)
        disc_close(medium.file);
    medium.file = nullptr;
}

uint32_t medium_read(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count)
{
    if (medium.layout == LAYOUT_PLAIN)
        return read_rescued(medium, 0, position, buffer, count);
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

bool medium_is_file(const Medium& medium, const char* path)
{
    if (medium.file != nullptr && disc_same_file(path, medium.file))
        return true;
    if (disc_path_kind(path) == PATH_MISSING)
        return false;
    for (uint32_t i = 0; i < medium.path_count; ++i) {
        if (i == medium.open_path)
            continue;
        DiscFile* file = disc_open(medium_path(medium, i));
        if (file == nullptr)
            continue;
        bool same = disc_same_file(path, file);
        disc_close(file);
        if (same)
            return true;
    }
    return false;
}

const char* medium_path(const Medium& medium, uint32_t i)
{
    return i < medium.path_count ? medium.paths + medium.path_at[i] : nullptr;
}
