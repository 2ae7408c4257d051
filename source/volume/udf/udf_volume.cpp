// A UDF volume found and loaded: volume recognition, anchors, the volume
// descriptor sequence (main, else reserve), partitions and their maps, the
// sparing table, the newest VAT, the metadata file and its mirror, the file
// set; and the primary descriptor that tells the volume from others.
#include "source/volume/udf/udf_volume.h"

#include <cstring>

#include "source/volume/udf/udf.h"

UdfVolume udf_volume;

namespace {

alignas(4096) unsigned char sector[DISC_SECTOR_SIZE];

constexpr uint32_t SECTOR_SHIFT = 11;
static_assert(DISC_SECTOR_SIZE == 1u << SECTOR_SHIFT, "sectors of 2048 bytes");

// The prevailing descriptors of one sequence (ECMA 167 3/8.4.3: highest sequence number).
struct Sequence {
    bool have_volume;
    UdfLogicalVolume volume;
    uint32_t partition_count;
    UdfPartition partitions[UDF_MAX_PARTITIONS];
};

Sequence sequence;
uint32_t next_serial = 1;

uint64_t session_sector(const SectorInput& input)
{
    return input.session_offset >> SECTOR_SHIFT;
}

// Adds a partition descriptor, the newer of two of one number prevailing.
bool add_partition(const UdfPartition& partition)
{
    for (uint32_t i = 0; i < sequence.partition_count; ++i)
        if (sequence.partitions[i].number == partition.number) {
            if (partition.sequence >= sequence.partitions[i].sequence)
                sequence.partitions[i] = partition;
            return true;
        }
    if (sequence.partition_count == UDF_MAX_PARTITIONS)
        return false;
    sequence.partitions[sequence.partition_count++] = partition;
    return true;
}

// What a walk over a volume descriptor sequence does with each descriptor
// (left in `sector`); false ends the walk as a failure.
using TakeDescriptor = bool (*)(uint16_t ident, void* context);

// ECMA 167 3/8.4.2: walks a volume descriptor sequence from extent, through
// its pointers, up to its terminator (or the extent's end, or a block that
// holds no sound descriptor), handing every other descriptor to take. False
// when a block cannot be read, too many pointers lead on or take fails.
bool walk_sequence(const SectorInput& input, UdfExtentAd extent, TakeDescriptor take, void* context)
{
    uint32_t pointers = 0;
    uint64_t location = extent.location;
    uint64_t left = extent.length >> SECTOR_SHIFT;
    for (uint32_t read = 0; read < UDF_MAX_SEQUENCE && left > 0; ++read, ++location, --left) {
        if (!udf_read_sector(input, location, sector))
            return false;
        uint16_t ident = udf_tag_ident(sector);
        if (!udf_tag_valid(sector, DISC_SECTOR_SIZE, ident, static_cast<uint32_t>(location)))
            break;
        if (ident == TAG_TERMINATING)
            break;
        if (ident == TAG_POINTER) {
            if (++pointers > UDF_MAX_POINTERS)
                return false;
            UdfExtentAd next = udf_decode_pointer(sector);
            location = uint64_t{next.location} - 1;
            left = (next.length >> SECTOR_SHIFT) + 1;
        } else if (!take(ident, context)) {
            return false;
        }
    }
    return true;
}

// Keeps the partitions and the logical volume of a sequence.
bool take_for_volume(uint16_t ident, void*)
{
    if (ident == TAG_PARTITION) {
        UdfPartition partition;
        return udf_decode_partition(sector, partition) && add_partition(partition);
    }
    if (ident == TAG_LOGICAL_VOLUME) {
        UdfLogicalVolume volume;
        if (!udf_decode_logical_volume(sector, volume))
            return false;
        if (!sequence.have_volume || volume.sequence >= sequence.volume.sequence)
            sequence.volume = volume;
        sequence.have_volume = true;
    }
    return true;
}

// True when the sequence at extent held a logical volume and a partition.
bool read_sequence(const SectorInput& input, UdfExtentAd extent)
{
    memset(&sequence, 0, sizeof sequence);
    return walk_sequence(input, extent, take_for_volume, nullptr) && sequence.have_volume &&
           sequence.partition_count > 0;
}

// The prevailing primary volume descriptor of a sequence (the highest
// sequence number), copied whole.
struct PrimaryFound {
    unsigned char* descriptor;
    bool found;
    uint32_t sequence;
};

bool take_primary(uint16_t ident, void* context)
{
    PrimaryFound& primary = *static_cast<PrimaryFound*>(context);
    uint32_t number = udf_le32(sector + 16);
    if (ident == TAG_PRIMARY && (!primary.found || number >= primary.sequence)) {
        memcpy(primary.descriptor, sector, DISC_SECTOR_SIZE);
        primary.found = true;
        primary.sequence = number;
    }
    return true;
}

const UdfPartition* partition_numbered(uint32_t number)
{
    for (uint32_t i = 0; i < sequence.partition_count; ++i)
        if (sequence.partitions[i].number == number)
            return &sequence.partitions[i];
    return nullptr;
}

// Gives each map its partition and, for virtual and metadata maps, the
// physical or sparable map their blocks lie in. A map without them is unusable.
void resolve_maps()
{
    UdfVolume& v = udf_volume;
    v.partitions.map_count = sequence.volume.map_count;
    for (uint32_t i = 0; i < v.partitions.map_count; ++i) {
        UdfMapState& state = v.partitions.maps[i];
        state.map = sequence.volume.maps[i];
        state.base = i;
        const UdfPartition* partition = partition_numbered(state.map.number);
        if (partition == nullptr) {
            state.map.kind = MAP_UNKNOWN;
            continue;
        }
        state.start = partition->start;
        state.length = partition->length;
    }
    for (uint32_t i = 0; i < v.partitions.map_count; ++i) {
        UdfMapState& state = v.partitions.maps[i];
        if (state.map.kind != MAP_VIRTUAL && state.map.kind != MAP_METADATA)
            continue;
        uint32_t base = v.partitions.map_count;
        for (uint32_t j = 0; j < v.partitions.map_count && base == v.partitions.map_count; ++j)
            if ((v.partitions.maps[j].map.kind == MAP_PHYSICAL || v.partitions.maps[j].map.kind == MAP_SPARABLE) &&
                v.partitions.maps[j].map.number == state.map.number)
                base = j;
        if (base == v.partitions.map_count)
            state.map.kind = MAP_UNKNOWN;
        else
            state.base = base;
    }
}

// Reads `sectors` sectors from `first` into out, through the sector buffer
// (out need not be aligned for the medium).
bool read_sectors(const SectorInput& input, uint64_t first, uint32_t sectors, unsigned char* out)
{
    for (uint32_t i = 0; i < sectors; ++i) {
        if (!udf_read_sector(input, first + i, sector))
            return false;
        memcpy(out + uint64_t{i} * DISC_SECTOR_SIZE, sector, DISC_SECTOR_SIZE);
    }
    return true;
}

// UDF 2.2.12: the first sound one of the sparable map's tables, each over
// as many sectors as the map's table size takes (up to UDF_MAX_SPARING bytes).
bool load_sparing_table(const SectorInput& input, const UdfMap& map)
{
    UdfPartitions& parts = udf_volume.partitions;
    if (map.table_size == 0 || map.table_size > UDF_MAX_SPARING)
        return false;
    uint32_t sectors = (map.table_size + DISC_SECTOR_SIZE - 1) >> SECTOR_SHIFT;
    for (uint32_t i = 0; i < map.table_count; ++i) {
        if (!read_sectors(input, map.tables[i], sectors, parts.sparing))
            continue;
        if (udf_tag_valid(parts.sparing, sectors * DISC_SECTOR_SIZE, TAG_SPARING_TABLE, map.tables[i]) &&
            udf_decode_sparing_table(parts.sparing, map.table_size, parts.sparing_entries))
            return true;
    }
    return false;
}

// UDF 2.2.11 (2.x, file type 248): the header's length; 2.2.10 of UDF 1.50
// (file type 0): the entries come first and an identifying trailer ends them.
bool take_vat(const SectorInput& input, uint32_t file_type)
{
    UdfVolume& v = udf_volume;
    unsigned char bytes[36];
    uint64_t length = v.partitions.vat.length;
    if (file_type == 248) {
        if (length < 152 || !udf_small_read(input, v.partitions, v.partitions.vat, 0, bytes, 4))
            return false;
        v.partitions.vat_header = udf_le16(bytes);
        if (v.partitions.vat_header < 152 || v.partitions.vat_header > length)
            return false;
        v.partitions.vat_entries = (length - v.partitions.vat_header) / 4;
        return true;
    }
    if (length < 36 || !udf_small_read(input, v.partitions, v.partitions.vat, length - 36, bytes, 36) ||
        memcmp(bytes + 1, "*UDF Virtual Alloc Tbl", 22) != 0)
        return false;
    v.partitions.vat_header = 0;
    v.partitions.vat_entries = (length - 36) / 4;
    return true;
}

// UDF 2.2.11: the VAT's entry lies in the last sector written; looking back
// a few sectors finds it behind the run-out blocks of a track written at once.
// Searched down from `last`, so the newest VAT of a disc written in several
// sessions is the one found.
bool find_vat_from(const SectorInput& input, uint32_t base, uint64_t last)
{
    UdfVolume& v = udf_volume;
    uint64_t start = v.partitions.maps[base].start;
    for (uint32_t back = 0; back <= UDF_VAT_SEARCH && back <= last; ++back) {
        uint64_t at = last - back;
        if (at < start || at - start >= v.partitions.maps[base].length)
            continue;
        if (!udf_read_sector(input, at, sector))
            continue;
        uint16_t ident = udf_tag_ident(sector);
        uint32_t block = static_cast<uint32_t>(at - start);
        if ((ident != TAG_FILE_ENTRY && ident != TAG_EXTENDED_FILE_ENTRY) ||
            !udf_tag_valid(sector, DISC_SECTOR_SIZE, ident, block))
            continue;
        UdfEntry entry;
        if (!udf_decode_entry(sector, entry) || (entry.file_type != 0 && entry.file_type != 248))
            continue;
        if (udf_load_small_file(input, entry, sector, block, base, v.partitions.vat) &&
            take_vat(input, entry.file_type))
            return true;
    }
    return false;
}

uint64_t last_sector(const SectorInput& input)
{
    if (input.last_written != 0 && input.last_written < input.size)
        return input.last_written >> SECTOR_SHIFT;
    return (input.size >> SECTOR_SHIFT) - 1;
}

bool find_vat(const SectorInput& input, uint32_t base)
{
    uint64_t last = last_sector(input);
    if (find_vat_from(input, base, last))
        return true;
    // A drive may report the last written sector short of the VAT.
    uint64_t end = (input.size >> SECTOR_SHIFT) - 1;
    return end != last && find_vat_from(input, base, end);
}

// UDF 2.2.13: the metadata file (or its mirror) of the metadata map.
bool load_metadata_file(const SectorInput& input, uint32_t base, uint32_t block, uint32_t file_type,
                        UdfSmallFile& file)
{
    file.present = false;
    UdfEntry entry;
    uint32_t at_block = 0, at_partition = 0;
    if (!udf_read_entry(input, UdfLongAd{DISC_SECTOR_SIZE, 0, block, base}, sector, entry, at_block, at_partition) ||
        entry.file_type != file_type)
        return false;
    return udf_load_small_file(input, entry, sector, at_block, at_partition, file);
}

// Loads what the maps need beyond their partitions: the sparing table
// first, as the VAT and metadata files may lie in a sparable partition.
// False when a map the volume relies on cannot be made usable; a second map
// of a kind is left unusable (one table of each is kept).
bool load_maps(const SectorInput& input)
{
    UdfVolume& v = udf_volume;
    bool sparing = false, virtual_map = false, metadata = false;
    v.partitions.sparing_entries = 0;
    v.partitions.vat.present = v.partitions.metadata.present = v.partitions.mirror.present = false;
    for (uint32_t i = 0; i < v.partitions.map_count; ++i) {
        UdfMapState& state = v.partitions.maps[i];
        if (state.map.kind != MAP_SPARABLE)
            continue;
        if (sparing)
            state.map.kind = MAP_UNKNOWN;
        else if (!load_sparing_table(input, state.map))
            return false;
        sparing = true;
    }
    for (uint32_t i = 0; i < v.partitions.map_count; ++i) {
        UdfMapState& state = v.partitions.maps[i];
        if (state.map.kind == MAP_VIRTUAL) {
            if (virtual_map)
                state.map.kind = MAP_UNKNOWN;
            else if (!find_vat(input, state.base))
                return false;
            virtual_map = true;
        } else if (state.map.kind == MAP_METADATA) {
            if (metadata) {
                state.map.kind = MAP_UNKNOWN;
                continue;
            }
            metadata = true;
            bool main = load_metadata_file(input, state.base, state.map.metadata_file, 250, v.partitions.metadata);
            bool mirror = load_metadata_file(input, state.base, state.map.mirror_file, 251, v.partitions.mirror);
            if (!main && !mirror)
                return false;
            if (!main)
                v.partitions.metadata = v.partitions.mirror;
            if (!mirror)
                v.partitions.mirror = v.partitions.metadata;
        }
    }
    return true;
}

// The sectors an anchor may be at, in the order tried (ECMA 167 3/8.4.2.1:
// 256, N-256, N). A disc still open for writing has it at 512 only. Drives
// misreport N: one or two short for the run-out blocks ending a track
// written at once, 150 and 152 short where they count the two-second gap
// before the track; the anchor at N-256 moves with it.
uint32_t anchor_candidates(const SectorInput& input, uint64_t* out)
{
    static const uint32_t short_by[] = {0, 1, 2, 150, 152};
    uint32_t count = 0;
    uint64_t session = session_sector(input);
    out[count++] = session + 256;
    uint64_t lasts[2] = {last_sector(input), (input.size >> SECTOR_SHIFT) - 1};
    for (uint32_t l = 0; l < 2; ++l) {
        if (l == 1 && lasts[1] == lasts[0])
            break;
        for (uint32_t by : short_by)
            for (uint32_t minus = 0; minus <= 256; minus += 256)
                if (lasts[l] >= by + minus + 256)
                    out[count++] = lasts[l] - by - minus;
    }
    out[count++] = session + 512;
    return count;
}

// The volume from an anchor's sequences: main, then reserve.
bool load_from_anchor(const SectorInput& input)
{
    UdfAnchor anchor;
    udf_decode_anchor(sector, anchor);
    if (!read_sequence(input, anchor.main) && !read_sequence(input, anchor.reserve))
        return false;
    resolve_maps();
    return true;
}

// The sectors an anchor may be at; 32 is room for every one.
constexpr uint32_t MAX_ANCHORS = 32;

} // namespace

bool udf_recognised(const SectorInput& input)
{
    if (input.session_offset % DISC_SECTOR_SIZE != 0 || input.session_offset > input.size)
        return false;
    uint64_t first = session_sector(input) + 16;
    bool extended_area = false;
    for (uint32_t i = 0; i < UDF_MAX_VRS; ++i) {
        if (!udf_read_sector(input, first + i, sector))
            return false;
        const unsigned char* id = sector + 1;
        if (memcmp(id, "BEA01", 5) == 0)
            extended_area = true;
        else if (memcmp(id, "NSR02", 5) == 0 || memcmp(id, "NSR03", 5) == 0)
            return extended_area;
        else if (memcmp(id, "TEA01", 5) == 0)
            extended_area = false;
        else if (memcmp(id, "CD001", 5) != 0 && memcmp(id, "CDW02", 5) != 0 && memcmp(id, "BOOT2", 5) != 0)
            return false;
    }
    return false;
}

VolumeLookup udf_load_volume(const SectorInput& input)
{
    UdfVolume& v = udf_volume;
    v.context = nullptr;
    // A fresh serial first: what the reads kept of an earlier volume is not taken for this one's.
    v.serial = next_serial++;
    udf_map_reset(v.partitions);
    if (!udf_recognised(input))
        return VOLUME_NOT_A_VOLUME;
    uint64_t candidates[MAX_ANCHORS];
    uint32_t count = anchor_candidates(input, candidates);
    bool loaded = false;
    for (uint32_t i = 0; i < count && !loaded; ++i) {
        if (udf_read_sector(input, candidates[i], sector) &&
            udf_tag_valid(sector, DISC_SECTOR_SIZE, TAG_ANCHOR, static_cast<uint32_t>(candidates[i])))
            loaded = load_from_anchor(input);
    }
    if (!loaded || !load_maps(input))
        return VOLUME_DAMAGED;
    const UdfLogicalVolume& logical = sequence.volume;
    if (!udf_read_tagged(input, udf_volume.partitions, logical.fileset_partition, logical.fileset_block,
        TAG_FILE_SET, sector))
        return VOLUME_DAMAGED;
    v.root = udf_decode_file_set(sector);
    v.context = input.context;
    v.size = input.size;
    v.session_offset = input.session_offset;
    v.last_written = input.last_written;
    return VOLUME_FOUND;
}

bool udf_primary_descriptor(const SectorInput& input, unsigned char* descriptor)
{
    if (!udf_recognised(input))
        return false;
    uint64_t candidates[MAX_ANCHORS];
    uint32_t count = anchor_candidates(input, candidates);
    for (uint32_t i = 0; i < count; ++i) {
        if (!udf_read_sector(input, candidates[i], sector) ||
            !udf_tag_valid(sector, DISC_SECTOR_SIZE, TAG_ANCHOR, static_cast<uint32_t>(candidates[i])))
            continue;
        UdfAnchor anchor;
        udf_decode_anchor(sector, anchor);
        // The reserve sequence only where the main one cannot be read.
        for (UdfExtentAd extent : {anchor.main, anchor.reserve}) {
            PrimaryFound primary{descriptor, false, 0};
            walk_sequence(input, extent, take_primary, &primary);
            if (primary.found)
                return true;
        }
    }
    return false;
}
