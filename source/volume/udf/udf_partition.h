// Where a partition's blocks lie on the medium: the maps of a loaded volume
// (physical, sparable, virtual, metadata), their tables, and the small files
// (VAT, metadata file and mirror) that virtual and metadata maps go through.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"
#include "source/volume/udf/udf_descriptors.h"

constexpr uint32_t UDF_MAX_SMALL_PIECES = 64;    // pieces of a VAT, metadata or mirror file
constexpr uint32_t UDF_MAX_SPARING = 64 * 1024;  // bytes of a sparing table read
constexpr uint32_t UDF_SMALL_CACHE = 4;          // sectors of small files (VAT entries) kept

// Results of mapping a partition's blocks to sectors.
enum UdfMapResult { UDF_MAPPED, UDF_MAP_UNREADABLE, UDF_MAP_DAMAGED };

// A run of a small file (VAT, metadata file, mirror) in the partition the
// file lies in: its first block there and its bytes.
struct UdfRun {
    uint64_t at;
    uint64_t bytes;
};

struct UdfSmallFile {
    bool present;
    bool embedded;          // the data lies in `inline_data`
    uint32_t partition;     // the map its runs are in
    uint64_t length;
    uint32_t run_count;
    UdfRun runs[UDF_MAX_SMALL_PIECES];  // bytes from a block of `partition`
    unsigned char inline_data[DISC_SECTOR_SIZE];
};

struct UdfMapState {
    UdfMap map;
    uint32_t start;   // the partition's first sector
    uint32_t length;  // and its blocks
    uint32_t base;    // virtual and metadata maps: the map their blocks lie in
};

// Sectors the small-file reads went through last, so that mapping a virtual
// partition's blocks one after another reads each VAT sector once.
struct UdfSmallCache {
    struct Slot {
        alignas(4096) unsigned char bytes[DISC_SECTOR_SIZE];
    };
    Slot slots[UDF_SMALL_CACHE];
    uint64_t number[UDF_SMALL_CACHE];
    bool valid[UDF_SMALL_CACHE];
    uint32_t next;  // the slot taken next
};

struct UdfPartitions {
    uint32_t map_count;
    UdfMapState maps[UDF_MAX_MAPS];
    // The one sparable map's table.
    uint32_t sparing_entries;
    alignas(4096) unsigned char sparing[UDF_MAX_SPARING];

    // The newest VAT: entries from byte vat_header of its file.
    uint64_t vat_header;
    uint64_t vat_entries;
    UdfSmallFile vat;

    // The metadata file and its mirror, by the metadata map.
    UdfSmallFile metadata;
    UdfSmallFile mirror;

    // What the reads through the maps keep; a cache, so reads of a const map may fill it.
    mutable UdfSmallCache cache;
};

// Maps up to `blocks` blocks from `block` of partition reference `partition`
// to sectors: the first `sector`, and how many follow it in order (`run`, >= 1).
// A virtual partition maps no further than the VAT sector its first entry is in.
// `mirror` reads a metadata partition through its mirror file.
UdfMapResult udf_map(const SectorInput& input, const UdfPartitions& parts, uint32_t partition, uint64_t block,
                     uint64_t blocks, bool mirror,
                     uint64_t& sector, uint64_t& run);

// Reads n bytes from byte `offset` of a small file; false past its length
// or where a sector of it cannot be read.
bool udf_small_read(const SectorInput& input, const UdfPartitions& parts, const UdfSmallFile& file,
                    uint64_t offset, unsigned char* out,
                    uint32_t n);

// True when `blocks` blocks from `block` of partition reference `partition`
// all lie in it (its partition, VAT or metadata file); reads nothing.
bool udf_extent_inside(const UdfPartitions& parts, uint32_t partition, uint64_t block, uint64_t blocks);

// Forgets the sectors the small-file reads keep, before a volume is loaded afresh.
void udf_map_reset(UdfPartitions& parts);

// Reads block `block` of partition reference `partition` into buffer and
// checks its tag (identifier `ident`, location `block`); a metadata
// partition's block comes from the mirror file where the main one fails.
bool udf_read_tagged(const SectorInput& input, const UdfPartitions& parts, uint32_t partition, uint32_t block,
                     uint16_t ident,
                     unsigned char* buffer);
