// Where a partition's blocks lie on the medium: physical (type 1), sparable
// (remapped packets), virtual (through the VAT) and metadata (through the
// metadata file or its mirror) partitions.
#include "source/volume/udf/udf_partition.h"

#include <cstring>

#include "source/volume/udf/udf_sector.h"

namespace {

constexpr uint32_t SECTOR_SHIFT = 11;
constexpr uint32_t VAT_UNUSED = 0xFFFFFFFF;
constexpr uint32_t SPARING_FREE = 0xFFFFFFF0;  // this and above: an entry mapping no packet

// The cached copy of sector `number`, read into the oldest slot when it is not kept.
const unsigned char* read_cached(const SectorInput& input, const UdfPartitions& parts, uint64_t number)
{
    UdfSmallCache& cache = parts.cache;
    for (uint32_t i = 0; i < UDF_SMALL_CACHE; ++i)
        if (cache.valid[i] && cache.number[i] == number)
            return cache.slots[i].bytes;
    uint32_t slot = cache.next;
    cache.next = (slot + 1) % UDF_SMALL_CACHE;
    cache.number[slot] = number;
    cache.valid[slot] = udf_read_sector(input, number, cache.slots[slot].bytes);
    return cache.valid[slot] ? cache.slots[slot].bytes : nullptr;
}

bool inside_medium(const SectorInput& input, uint64_t sector, uint64_t blocks)
{
    uint64_t sectors = input.size >> SECTOR_SHIFT;
    return sector <= sectors && blocks <= sectors - sector;
}

// ECMA 167 3/10.7.2: blocks from the partition's start.
UdfMapResult map_physical(const UdfMapState& state, uint64_t block, uint64_t blocks, uint64_t& sector,
                          uint64_t& run)
{
    if (block >= state.length)
        return UDF_MAP_DAMAGED;
    run = blocks < state.length - block ? blocks : state.length - block;
    sector = state.start + block;
    return UDF_MAPPED;
}

// UDF 2.2.9 and 2.2.12: a packet listed in the sparing table lies at its new
// sector. One that maps outside the medium is unreadable, never read from its old place.
UdfMapResult map_sparable(const SectorInput& input, const UdfPartitions& parts, const UdfMapState& state,
                          uint64_t block, uint64_t blocks,
                          uint64_t& sector, uint64_t& run)
{
    UdfMapResult result = map_physical(state, block, blocks, sector, run);
    if (result != UDF_MAPPED)
        return result;
    uint32_t packet_length = state.map.packet_length;
    uint64_t packet = block & ~uint64_t{packet_length - 1};
    uint64_t within = block - packet;
    if (run > packet_length - within)
        run = packet_length - within;
    for (uint32_t i = 0; i < parts.sparing_entries; ++i) {
        uint32_t original, mapped;
        udf_sparing_entry(parts.sparing, i, original, mapped);
        if (original >= SPARING_FREE || original != packet)
            continue;
        sector = uint64_t{mapped} + within;
        return inside_medium(input, mapped, packet_length) ? UDF_MAPPED : UDF_MAP_UNREADABLE;
    }
    return UDF_MAPPED;
}

// The bytes of a small file from byte `offset` on that lie together (in its
// data embedded in the entry, or in one cached sector of one run): a pointer
// to them, and how many (`available`, >= 1). nullptr past the file's end or
// where its sector cannot be read.
const unsigned char* small_bytes(const SectorInput& input, const UdfPartitions& parts, const UdfSmallFile& file,
                                 uint64_t offset, uint32_t& available)
{
    if (offset >= file.length)
        return nullptr;
    uint64_t in_file = file.length - offset;
    if (file.embedded) {
        available = static_cast<uint32_t>(in_file);
        return file.inline_data + offset;
    }
    uint64_t at = offset;
    uint32_t i = 0;
    while (i < file.run_count && at >= file.runs[i].bytes)
        at -= file.runs[i++].bytes;
    if (i == file.run_count)
        return nullptr;
    uint64_t sector, run;
    const unsigned char* cached = nullptr;
    if (udf_map(input, parts, file.partition, file.runs[i].at + (at >> SECTOR_SHIFT), 1, false, sector, run) !=
            UDF_MAPPED ||
        (cached = read_cached(input, parts, sector)) == nullptr)
        return nullptr;
    uint32_t within = static_cast<uint32_t>(at % DISC_SECTOR_SIZE);
    uint64_t left = file.runs[i].bytes - at;
    if (left > in_file)
        left = in_file;
    available = DISC_SECTOR_SIZE - within;
    if (available > left)
        available = static_cast<uint32_t>(left);
    return cached + within;
}

bool vat_entry(const SectorInput& input, const UdfPartitions& parts, uint64_t index, uint32_t& value)
{
    unsigned char bytes[4];
    if (!udf_small_read(input, parts, parts.vat, parts.vat_header + index * 4, bytes, 4))
        return false;
    value = udf_le32(bytes);
    return true;
}

// UDF 2.2.11: each block through its VAT entry into the physical partition;
// blocks whose entries follow on form one run, as far as the entries lie
// together in one VAT sector. An entry unused or outside the partition or
// medium makes its block unreadable.
UdfMapResult map_virtual(const SectorInput& input, const UdfPartitions& parts, const UdfMapState& state,
                         uint64_t block, uint64_t blocks,
                         uint64_t& sector, uint64_t& run)
{
    const UdfPartitions& v = parts;
    if (block >= v.vat_entries)
        return UDF_MAP_DAMAGED;
    run = 1;
    uint32_t available;
    const unsigned char* entries = small_bytes(input, parts, v.vat, v.vat_header + block * 4, available);
    uint32_t entry;
    if (entries == nullptr)
        return UDF_MAP_DAMAGED;
    if (available >= 4) {
        entry = udf_le32(entries);
        if (blocks > available / 4)
            blocks = available / 4;
    } else if (!vat_entry(input, parts, block, entry)) {  // one entry across two sectors
        return UDF_MAP_DAMAGED;
    } else {
        blocks = 1;
    }
    const UdfMapState& base = v.maps[state.base];
    uint64_t ignored;
    if (entry == VAT_UNUSED || map_physical(base, entry, 1, sector, ignored) != UDF_MAPPED ||
        !inside_medium(input, sector, 1))
        return UDF_MAP_UNREADABLE;
    while (run < blocks && block + run < v.vat_entries && entry + run < base.length &&
           inside_medium(input, sector, run + 1) && udf_le32(entries + 4 * run) == entry + run)
        ++run;
    return UDF_MAPPED;
}

UdfMapResult map_base(const SectorInput& input, const UdfPartitions& parts, const UdfMapState& base,
                      uint64_t block, uint64_t blocks,
                      uint64_t& sector, uint64_t& run)
{
    if (base.map.kind == MAP_SPARABLE)
        return map_sparable(input, parts, base, block, blocks, sector, run);
    return map_physical(base, block, blocks, sector, run);
}

// UDF 2.2.13: block n of a metadata partition is block n of the metadata file.
UdfMapResult map_metadata(const SectorInput& input, const UdfPartitions& parts, const UdfMapState& state,
                          uint64_t block, uint64_t blocks,
                          bool mirror, uint64_t& sector, uint64_t& run)
{
    const UdfSmallFile& file = mirror ? parts.mirror : parts.metadata;
    uint64_t offset = block << SECTOR_SHIFT;
    if (file.embedded || block >= file.length >> SECTOR_SHIFT)
        return UDF_MAP_DAMAGED;
    for (uint32_t i = 0; i < file.run_count; ++i) {
        const UdfRun& piece = file.runs[i];
        if (offset >= piece.bytes) {
            offset -= piece.bytes;
            continue;
        }
        uint64_t left = (piece.bytes - offset + DISC_SECTOR_SIZE - 1) >> SECTOR_SHIFT;
        uint64_t wanted = blocks < left ? blocks : left;
        // A piece of the metadata file past its partition is damage of the
        // file, so of the blocks it maps.
        return map_base(input, parts, parts.maps[state.base], piece.at + (offset >> SECTOR_SHIFT), wanted, sector,
                        run);
    }
    return UDF_MAP_DAMAGED;
}

} // namespace

void udf_map_reset(UdfPartitions& parts)
{
    for (bool& valid : parts.cache.valid)
        valid = false;
}

bool udf_extent_inside(const UdfPartitions& parts, uint32_t partition, uint64_t block, uint64_t blocks)
{
    if (partition >= parts.map_count)
        return false;
    const UdfMapState& state = parts.maps[partition];
    uint64_t length;
    switch (state.map.kind) {
    case MAP_PHYSICAL:
    case MAP_SPARABLE:
        length = state.length;
        break;
    case MAP_VIRTUAL:
        length = parts.vat_entries;
        break;
    case MAP_METADATA:
        if (parts.metadata.embedded)
            return false;
        length = parts.metadata.length >> SECTOR_SHIFT;
        break;
    default:
        return false;
    }
    return block < length && blocks <= length - block;
}

UdfMapResult udf_map(const SectorInput& input, const UdfPartitions& parts, uint32_t partition, uint64_t block,
                     uint64_t blocks, bool mirror,
                     uint64_t& sector, uint64_t& run)
{
    sector = 0;
    run = 1;
    if (partition >= parts.map_count || blocks == 0)
        return UDF_MAP_DAMAGED;
    const UdfMapState& state = parts.maps[partition];
    switch (state.map.kind) {
    case MAP_PHYSICAL:
        return map_physical(state, block, blocks, sector, run);
    case MAP_SPARABLE:
        return map_sparable(input, parts, state, block, blocks, sector, run);
    case MAP_VIRTUAL:
        return map_virtual(input, parts, state, block, blocks, sector, run);
    case MAP_METADATA:
        return map_metadata(input, parts, state, block, blocks, mirror, sector, run);
    default:
        return UDF_MAP_DAMAGED;
    }
}

bool udf_read_tagged(const SectorInput& input, const UdfPartitions& parts, uint32_t partition, uint32_t block,
                     uint16_t ident,
                     unsigned char* buffer)
{
    bool metadata = partition < parts.map_count && parts.maps[partition].map.kind == MAP_METADATA;
    for (int pass = 0; pass < (metadata ? 2 : 1); ++pass) {
        uint64_t sector, run;
        if (udf_map(input, parts, partition, block, 1, pass == 1, sector, run) != UDF_MAPPED)
            continue;
        if (udf_read_sector(input, sector, buffer) && udf_tag_valid(buffer, DISC_SECTOR_SIZE, ident, block))
            return true;
    }
    return false;
}

bool udf_small_read(const SectorInput& input, const UdfPartitions& parts, const UdfSmallFile& file,
                    uint64_t offset, unsigned char* out,
                    uint32_t n)
{
    if (offset > file.length || n > file.length - offset)
        return false;
    for (uint32_t done = 0; done < n;) {
        uint32_t available;
        const unsigned char* bytes = small_bytes(input, parts, file, offset + done, available);
        if (bytes == nullptr)
            return false;
        uint32_t take = available < n - done ? available : n - done;
        memcpy(out + done, bytes, take);
        done += take;
    }
    return true;
}
