// A UDF file's entry and the pieces its allocation descriptors give: File
// Entry or Extended File Entry (newest by indirect entries), short, long and
// extended descriptors, continuation blocks, embedded data, unrecorded extents.
#include "source/volume/udf/udf_volume.h"

#include <cstring>

namespace {

constexpr uint32_t SECTOR_SHIFT = 11;
constexpr uint32_t UDF_SYSTEM = 1;
constexpr uint32_t AED_HEADER = 24;

// The copy engine's recovery seeks back at most one chunk (31 sectors): a
// window refilled further on keeps the pieces of that much before.
constexpr uint64_t KEEP_BEHIND = 64 * 1024;

// Descriptors and pieces one fill of the window lists past the position
// asked for, so that a refill costs reads in proportion to what it gives.
constexpr uint32_t FILL_STEPS = VOLUME_MAX_EXTENTS;

alignas(4096) unsigned char area[DISC_SECTOR_SIZE];  // the descriptors being read
uint32_t area_serial, area_block, area_partition, area_hops;
uint64_t area_sector;  // where the copy of an entry whose tag was checked lies
bool area_valid;

alignas(4096) unsigned char next_entry[DISC_SECTOR_SIZE];

bool is_entry(uint16_t ident)
{
    return ident == TAG_FILE_ENTRY || ident == TAG_EXTENDED_FILE_ENTRY;
}

// Reads a block holding a file entry or an indirect entry, sound, from
// `sector`; a metadata partition's from its mirror where the main copy fails.
bool read_icb_block(const SectorInput& input, uint32_t partition, uint32_t block, unsigned char* buffer,
                    uint64_t& sector)
{
    const UdfPartitions& parts = udf_volume.partitions;
    bool metadata = partition < parts.map_count && parts.maps[partition].map.kind == MAP_METADATA;
    for (int pass = 0; pass < (metadata ? 2 : 1); ++pass) {
        uint64_t run;
        if (udf_map(input, udf_volume.partitions, partition, block, 1, pass == 1, sector, run) != UDF_MAPPED ||
            !udf_read_sector(input, sector, buffer))
            continue;
        uint16_t ident = udf_tag_ident(buffer);
        if ((is_entry(ident) || ident == TAG_INDIRECT) && udf_tag_valid(buffer, DISC_SECTOR_SIZE, ident, block))
            return true;
    }
    return false;
}

// The block the descriptors being read lie in: the file's entry or a continuation block.
bool read_area(const SectorInput& input, const VolumeResume& resume)
{
    if (area_valid && area_serial == udf_volume.serial && area_block == resume.area_block &&
        area_partition == resume.area_partition && area_hops == resume.area_hops)
        return true;
    area_valid = false;
    if (resume.area_hops == 0) {
        if (!read_icb_block(input, resume.area_partition, resume.area_block, area, area_sector) ||
            !is_entry(udf_tag_ident(area)))
            return false;
    } else if (!udf_read_tagged(input, udf_volume.partitions, resume.area_partition, resume.area_block, TAG_EXTENT,
               area)) {
        return false;
    }
    area_valid = true;
    area_serial = udf_volume.serial;
    area_block = resume.area_block;
    area_partition = resume.area_partition;
    area_hops = resume.area_hops;
    return true;
}

// Follows a continuation descriptor (ECMA 167 4/12.3) to its block. A chain
// that comes back to a block it passed counts as damage: at once where the
// walk keeps the blocks it saw, else a few turns on (Brent's method: the
// block seen at each power of two of hops is kept).
bool follow_continuation(const SectorInput& input, VolumeResume& resume, const UdfLongAd& ad, UdfChainSeen* seen)
{
    if (++resume.area_hops > UDF_MAX_PIECES)
        return false;
    resume.area_block = ad.block;
    resume.area_partition = ad.partition;
    if (seen != nullptr && !seen->blocks.insert(uint64_t{ad.partition} << 32 | ad.block).second)
        return false;
    if (resume.area_block == resume.loop_block && resume.area_partition == resume.loop_partition)
        return false;
    if (resume.area_hops == resume.loop_power) {
        resume.loop_power *= 2;
        resume.loop_block = resume.area_block;
        resume.loop_partition = resume.area_partition;
    }
    if (!read_area(input, resume))
        return false;
    uint32_t length;
    if (!udf_decode_extent_block(area, length))
        return false;
    resume.area_at = AED_HEADER;
    resume.area_end = AED_HEADER + length;
    return true;
}

// Appends piece to the window, merged with the last one where it continues
// it. A full window first gives up its leading pieces that end at or before
// keep_from, or, while the window does not reach `from`, its first piece.
// False when the window is full still.
bool push_piece(VolumeFile& file, const VolumeExtent& piece, uint64_t keep_from, uint64_t from)
{
    if (file.extent_count > 0) {
        VolumeExtent& last = file.extents[file.extent_count - 1];
        if (last.kind == piece.kind && (piece.kind == EXTENT_ZEROS || last.offset + last.length == piece.offset)) {
            last.length += piece.length;
            return true;
        }
    }
    if (file.extent_count == VOLUME_MAX_EXTENTS) {
        uint32_t dropped = 0;
        uint64_t start = file.window_start;
        while (dropped < file.extent_count && start + file.extents[dropped].length <= keep_from)
            start += file.extents[dropped++].length;
        if (dropped == 0 && file.resume.position <= from) {
            start += file.extents[0].length;
            dropped = 1;
        }
        if (dropped == 0)
            return false;
        memmove(file.extents, file.extents + dropped, (file.extent_count - dropped) * sizeof file.extents[0]);
        file.extent_count -= dropped;
        file.window_start = start;
    }
    file.extents[file.extent_count++] = piece;
    return true;
}

// The piece of the current extent at the resume point: its sectors as far as
// they run on, or zeros for an extent not recorded.
bool next_piece(const SectorInput& input, const VolumeResume& resume, VolumeExtent& piece, uint64_t& blocks)
{
    uint64_t left = resume.extent_left;
    if (resume.extent_type != 0) {
        piece = {0, left, EXTENT_ZEROS};
        blocks = (left + DISC_SECTOR_SIZE - 1) >> SECTOR_SHIFT;
        return true;
    }
    uint64_t sector, run;
    UdfMapResult mapped = udf_map(input, udf_volume.partitions, resume.extent_partition, resume.extent_block,
                                  (left + DISC_SECTOR_SIZE - 1) >> SECTOR_SHIFT, false, sector, run);
    if (mapped == UDF_MAP_DAMAGED)
        return false;
    uint64_t bytes = run << SECTOR_SHIFT;
    piece = {sector << SECTOR_SHIFT, bytes < left ? bytes : left,
             mapped == UDF_MAPPED ? EXTENT_RECORDED : EXTENT_UNREADABLE};
    blocks = run;
    return true;
}

// Data embedded in the entry (ECMA 167 4/14.6.8): one piece inside the
// entry's own sector, in the copy (metadata file or mirror) whose tag was checked.
bool embedded_piece(const SectorInput& input, VolumeFile& file)
{
    VolumeResume& resume = file.resume;
    if (!read_area(input, resume))
        return false;
    UdfEntry entry;
    if (!udf_decode_entry(area, entry) || entry.length > entry.ad_length)
        return false;
    file.extent_count = 0;
    file.window_start = 0;
    if (file.size > 0)
        file.extents[file.extent_count++] = {(area_sector << SECTOR_SHIFT) + entry.ad_offset, file.size,
                                             EXTENT_RECORDED};
    resume.position = file.size;
    return true;
}

} // namespace

bool udf_read_entry(const SectorInput& input, UdfLongAd icb, unsigned char* buffer, UdfEntry& entry,
                    uint32_t& block, uint32_t& partition)
{
    block = icb.block;
    partition = icb.partition;
    // The blocks passed on the way: one visited again is a loop.
    uint64_t passed[UDF_MAX_INDIRECT + 1];
    for (uint32_t hops = 0; hops <= UDF_MAX_INDIRECT; ++hops) {
        uint64_t place = uint64_t{partition} << 32 | block;
        for (uint32_t i = 0; i < hops; ++i)
            if (passed[i] == place)
                return false;
        passed[hops] = place;
        uint64_t sector;
        if (!read_icb_block(input, partition, block, buffer, sector))
            return false;
        if (udf_tag_ident(buffer) == TAG_INDIRECT) {
            UdfLongAd next = udf_decode_indirect(buffer);
            block = next.block;
            partition = next.partition;
            continue;
        }
        if (!udf_decode_entry(buffer, entry))
            return false;
        // ECMA 167 4/A.6 strategy 4096: the entry may be followed by an
        // indirect entry to a newer one.
        uint64_t next_sector;
        if (entry.strategy == 4096 && block < UINT32_MAX &&
            read_icb_block(input, partition, block + 1, next_entry, next_sector) &&
            udf_tag_ident(next_entry) == TAG_INDIRECT) {
            UdfLongAd next = udf_decode_indirect(next_entry);
            if (next.length != 0) {
                block = next.block;
                partition = next.partition;
                continue;
            }
        }
        return true;
    }
    return false;
}

void udf_resume_start(const UdfEntry& entry, uint32_t block, uint32_t partition, VolumeResume& resume)
{
    resume = VolumeResume{};
    resume.system = UDF_SYSTEM;
    resume.serial = udf_volume.serial;
    resume.area_block = resume.icb_block = resume.loop_block = block;
    resume.area_partition = resume.icb_partition = resume.loop_partition = partition;
    resume.area_at = entry.ad_offset;
    resume.area_end = entry.ad_offset + entry.ad_length;
    resume.ad_kind = entry.ad_kind;
}

int udf_next_ad(const SectorInput& input, VolumeResume& resume, UdfLongAd& ad, UdfChainSeen* seen)
{
    if (resume.ad_kind == AD_EMBEDDED)
        return 0;
    uint32_t size = udf_ad_size(resume.ad_kind);
    for (;;) {
        if (resume.area_end < resume.area_at || resume.area_end - resume.area_at < size)
            return 0;
        if (++resume.steps > 2 * UDF_MAX_PIECES || !read_area(input, resume))
            return -1;
        ad = udf_decode_ad(area + resume.area_at, resume.ad_kind, resume.area_partition);
        resume.area_at += size;
        // ECMA 167 4/12.1: a descriptor of length 0 ends the list.
        if (ad.length == 0)
            return 0;
        if (ad.type != 3)
            return 1;
        if (!follow_continuation(input, resume, ad, seen))
            return -1;
    }
}

bool udf_fill_window(const SectorInput& input, VolumeFile& file, uint64_t from)
{
    VolumeResume& resume = file.resume;
    if (resume.ad_kind == AD_EMBEDDED)
        return resume.position >= file.size || embedded_piece(input, file);
    uint64_t keep_from = from > KEEP_BEHIND ? from - KEEP_BEHIND : 0;
    uint32_t steps = 0;
    while (resume.position < file.size) {
        if (resume.position > from && ++steps > FILL_STEPS)
            return true;
        if (resume.extent_left == 0) {
            UdfLongAd ad;
            if (udf_next_ad(input, resume, ad) != 1)
                return false;  // damaged, or the extents end before the file does
            resume.extent_block = ad.block;
            resume.extent_partition = ad.partition;
            resume.extent_type = ad.type;
            resume.extent_left = ad.length;
            continue;
        }
        if (resume.extent_left <= keep_from - resume.position && resume.position < keep_from) {
            // Wholly before what the window keeps: passed without mapping its blocks.
            uint64_t left = file.size - resume.position;
            resume.position += resume.extent_left < left ? resume.extent_left : left;
            resume.extent_left = 0;
            file.extent_count = 0;
            file.window_start = resume.position;
            continue;
        }
        VolumeExtent piece;
        uint64_t blocks;
        if (!next_piece(input, resume, piece, blocks))
            return false;
        uint64_t consumed = piece.length;
        if (piece.length > file.size - resume.position)
            piece.length = file.size - resume.position;
        if (!push_piece(file, piece, keep_from, from))
            return true;
        if (++resume.steps > 2 * UDF_MAX_PIECES)
            return false;
        resume.position += piece.length;
        resume.extent_left -= consumed;
        resume.extent_block += blocks;
    }
    return true;
}

bool udf_load_small_file(const SectorInput& input, const UdfEntry& entry, const unsigned char* entry_bytes,
                         uint32_t block, uint32_t partition, UdfSmallFile& small)
{
    small.present = false;
    small.embedded = entry.ad_kind == AD_EMBEDDED;
    small.partition = partition;
    small.length = entry.length;
    small.run_count = 0;
    if (small.embedded) {
        if (entry.length > entry.ad_length)
            return false;
        memcpy(small.inline_data, entry_bytes + entry.ad_offset, entry.length);
        small.present = true;
        return true;
    }
    VolumeResume resume;
    udf_resume_start(entry, block, partition, resume);
    UdfChainSeen seen;
    uint64_t total = 0;
    while (total < entry.length) {
        UdfLongAd ad;
        if (udf_next_ad(input, resume, ad, &seen) != 1 || ad.type != 0 || ad.partition != partition ||
            small.run_count == UDF_MAX_SMALL_PIECES)
            return false;
        small.runs[small.run_count++] = {ad.block, ad.length};
        total += ad.length;
    }
    small.present = true;
    return true;
}
