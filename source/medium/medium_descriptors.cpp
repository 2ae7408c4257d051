// A medium from what describes its tracks: a descriptor and its data files,
// a Nero image's chunk list, or raw sectors without either.
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/path_rules.h"
#include "source/medium/medium.h"
#include "source/medium/medium_internal.h"
#include "source/medium/sheets/descriptor.h"
#include "source/medium/tracks/data_files.h"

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
        MediumFile* file = path == nullptr ? nullptr : medium_file_open(path);
        if (file == nullptr)
            continue;
        const unsigned char* stored = medium_read_bytes(file, track.file_offset, track.layout.stride, medium.scratch);
        int64_t address = stored == nullptr ? -1 : layout_header_address(stored);
        if (address >= 0 && address < TRACK_SECTOR_LIMIT && static_cast<uint32_t>(address) != track.first_sector) {
            track.first_sector = static_cast<uint32_t>(address);
            moved = true;
        }
        medium_file_close(file);
    }
    if (moved && !track_table_finish(descriptor.table, sizes, descriptor.file_count))
        descriptor.table.count = 0;
}

// The data file a descriptor names, or where it is absent the ECM file of
// it beside it (NAME.ecm), which is read as the file it encodes.
bool find_data_file_or_ecm(const char* path, const char* name, char* found, uint32_t capacity)
{
    if (find_data_file(path, name, found, capacity))
        return true;
    char ecm_name[PATH_BUFFER_SIZE];
    size_t length = strlen(name);
    if (length + 5 > sizeof ecm_name)
        return false;
    memcpy(ecm_name, name, length);
    memcpy(ecm_name + length, ".ecm", 5);
    return find_data_file(path, ecm_name, found, capacity);
}

// Finds the data files named in descriptor, keeping their paths and sizes.
bool find_data_files(Medium& medium, const char* path, uint64_t* sizes)
{
    char found[PATH_BUFFER_SIZE];
    for (uint32_t i = 0; i < descriptor.file_count; ++i) {
        const char* name = descriptor_name(descriptor, i);
        if (strcmp(name, "*") == 0) {
            medium.data_path[i] = 0;
            sizes[i] = medium_file_size(medium.file);
            continue;
        }
        if (!find_data_file_or_ecm(path, name, found, sizeof found) || !medium_add_path(medium, found))
            return false;
        medium.data_path[i] = medium.path_count - 1;
        MediumFile* file = medium_file_open(found);
        if (file == nullptr)
            return false;
        sizes[i] = medium_file_size(file);
        medium_file_close(file);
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
    medium_make_empty(medium);
    if (!nrg_decode(chunks, length, size, placement, descriptor))
        return false;
    place_by_headers(medium, &size);
    if (take_table(medium))
        return true;
    medium_make_empty(medium);
    return false;
}

bool blank(const unsigned char* bytes, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

DescriptorKind medium_descriptor_kind(const unsigned char* head, uint32_t length)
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

void medium_from_descriptor(Medium& medium, const char* path, DescriptorKind kind)
{
    medium_make_empty(medium);
    uint64_t length = medium_file_size(medium.file);
    unsigned char* bytes = length > DESCRIPTOR_MAX_BYTES ? nullptr : descriptor_block_get();
    if (bytes == nullptr)
        return;
    uint32_t count = static_cast<uint32_t>(length);
    // The data files' sizes while the table is settled.
    uint64_t data_sizes[TRACK_MAX];
    bool decoded = medium_file_read_at(medium.file, 0, bytes, count) == count && decode(kind, bytes, count, nullptr) &&
                   find_data_files(medium, path, data_sizes) && decode(kind, bytes, count, data_sizes);
    descriptor_block_release(bytes);
    if (!decoded)
        return;
    place_by_headers(medium, data_sizes);
    if (!take_table(medium))
        medium_make_empty(medium);
}

bool medium_from_nrg(Medium& medium)
{
    uint64_t size = medium_file_size(medium.file);
    if (size < 12)
        return false;
    const unsigned char* tail = medium_read_bytes(medium.file, size - 12, 12, medium.scratch);
    uint64_t chunks_at;
    if (tail == nullptr || !nrg_footer(tail, 12, size, chunks_at))
        return false;
    medium_make_empty(medium);
    uint64_t length = size - chunks_at;
    unsigned char* block = length > DESCRIPTOR_MAX_BYTES ? nullptr : descriptor_block_get();
    const unsigned char* chunks =
        block == nullptr ? nullptr : medium_read_bytes(medium.file, chunks_at, static_cast<uint32_t>(length), block);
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

bool medium_from_raw_sectors(Medium& medium)
{
    uint64_t size = medium_file_size(medium.file);
    for (uint32_t i = 1; i < LAYOUT_PROBE_COUNT; ++i) {
        const LayoutProbe& probe = layout_probes[i];
        uint64_t at = probe.lead_in + uint64_t{16} * probe.layout.stride;
        // A lead-in is blank: a file that starts otherwise has none, and costs no read for it.
        if (at + probe.layout.stride > size || (probe.lead_in > 0 && !blank(medium.head, medium.head_length)))
            continue;
        const unsigned char* stored = at + probe.layout.stride <= medium.head_length
                                          ? medium.head + at
                                          : medium_read_bytes(medium.file, at, probe.layout.stride, medium.scratch);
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

