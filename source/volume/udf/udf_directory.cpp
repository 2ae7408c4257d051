// A UDF directory's File Identifier Descriptors read in order, and a name
// looked up among them without regard to ASCII letter case. A metadata
// partition's directory block whose descriptors fail is read again from the mirror.
#include "source/volume/udf/udf_volume.h"

#include <cstring>

namespace {

constexpr uint32_t MAX_CHUNKS = 16;

alignas(4096) unsigned char entry_bytes[DISC_SECTOR_SIZE];
alignas(4096) unsigned char block_bytes[DISC_SECTOR_SIZE];

// The directory's bytes not yet parsed, with the logical block each chunk
// came from (and the byte of that block it starts at).
struct Stream {
    unsigned char bytes[3 * DISC_SECTOR_SIZE];
    uint32_t have;            // bytes in `bytes`
    uint32_t chunk_count;
    uint32_t chunk_start[MAX_CHUNKS];
    uint32_t chunk_block[MAX_CHUNKS];
    uint32_t chunk_partition[MAX_CHUNKS];
    uint32_t chunk_skip[MAX_CHUNKS];
    bool chunk_mirrored[MAX_CHUNKS];  // read from the metadata mirror (or embedded: no other copy)
    uint64_t left;            // bytes of the directory not yet in `bytes`
    bool embedded;
    uint32_t entry_block;     // the directory's entry
    UdfEntry entry;
    VolumeResume resume;
    UdfLongAd extent;         // what is left of the current extent
    UdfChainSeen seen;        // continuation blocks of its allocation read
};

Stream stream;

bool in_metadata(uint32_t partition)
{
    const UdfPartitions& parts = udf_volume.partitions;
    return partition < parts.map_count && parts.maps[partition].map.kind == MAP_METADATA;
}

// Reads block `block` of the directory's partition, from the main copy or the mirror.
bool read_block(const SectorInput& input, uint32_t partition, uint32_t block, bool mirror)
{
    uint64_t sector, run;
    return udf_map(input, udf_volume.partitions, partition, block, 1, mirror, sector, run) == UDF_MAPPED &&
           udf_read_sector(input, sector, block_bytes);
}

// Appends the directory's next block (or its embedded bytes) to the stream.
// False when there is nothing more or it cannot be read.
bool load_chunk(const SectorInput& input)
{
    Stream& s = stream;
    if (s.left == 0 || s.chunk_count == MAX_CHUNKS)
        return false;
    uint32_t take;
    uint32_t block;
    bool mirrored = true;
    if (s.embedded) {
        take = static_cast<uint32_t>(s.left);
        memcpy(s.bytes + s.have, entry_bytes + s.entry.ad_offset, take);
        block = s.entry_block;
    } else {
        while (s.extent.length == 0) {
            if (udf_next_ad(input, s.resume, s.extent, &s.seen) != 1 || s.extent.type != 0)
                return false;
        }
        mirrored = !in_metadata(s.extent.partition);
        if (!read_block(input, s.extent.partition, s.extent.block, false)) {
            if (mirrored || !read_block(input, s.extent.partition, s.extent.block, true))
                return false;
            mirrored = true;
        }
        take = s.extent.length < DISC_SECTOR_SIZE ? s.extent.length : DISC_SECTOR_SIZE;
        if (take > s.left)
            take = static_cast<uint32_t>(s.left);
        memcpy(s.bytes + s.have, block_bytes, take);
        block = s.extent.block;
        s.extent.length -= take;
        s.extent.block += 1;
    }
    s.chunk_start[s.chunk_count] = s.have;
    s.chunk_partition[s.chunk_count] = s.extent.partition;
    s.chunk_skip[s.chunk_count] = 0;
    s.chunk_mirrored[s.chunk_count] = mirrored;
    s.chunk_block[s.chunk_count++] = block;
    s.have += take;
    s.left -= take;
    return true;
}

// Makes `need` bytes (at most a block) from `at` available, moving them to
// the front first. False when the directory ends before them or cannot be read.
bool ensure(const SectorInput& input, uint32_t& at, uint32_t need)
{
    Stream& s = stream;
    if (s.have - at >= need)
        return true;
    memmove(s.bytes, s.bytes + at, s.have - at);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s.chunk_count; ++i) {
        uint32_t end = i + 1 < s.chunk_count ? s.chunk_start[i + 1] : s.have;
        if (end <= at)
            continue;
        s.chunk_skip[kept] = s.chunk_skip[i] + (s.chunk_start[i] < at ? at - s.chunk_start[i] : 0);
        s.chunk_start[kept] = s.chunk_start[i] > at ? s.chunk_start[i] - at : 0;
        s.chunk_partition[kept] = s.chunk_partition[i];
        s.chunk_mirrored[kept] = s.chunk_mirrored[i];
        s.chunk_block[kept++] = s.chunk_block[i];
    }
    s.chunk_count = kept;
    s.have -= at;
    at = 0;
    while (s.have < need)
        if (!load_chunk(input))
            return false;
    return true;
}

uint32_t block_at(uint32_t at)
{
    uint32_t i = 0;
    while (i + 1 < stream.chunk_count && stream.chunk_start[i + 1] <= at)
        ++i;
    return stream.chunk_block[i];
}

unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool same_name(const char* a, uint32_t a_length, const char* b, uint32_t b_length)
{
    if (a_length != b_length)
        return false;
    for (uint32_t i = 0; i < a_length; ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The descriptor at `at`, sound, with its name decoded unless it is one
// the lookup passes by; `at` moves past it.
bool next_identifier(const SectorInput& input, uint32_t& at, UdfIdentifier& fid, char* name, uint32_t& name_length)
{
    Stream& s = stream;
    if (!ensure(input, at, FID_FIXED) || !udf_decode_identifier(s.bytes + at, fid))
        return false;
    // The last descriptor's padding may lie past the directory's end.
    uint32_t unpadded = fid.name_offset + fid.name_length;
    if (!ensure(input, at, unpadded))
        return false;
    if (s.have - at < fid.size && s.left > 0 && !ensure(input, at, fid.size))
        return false;
    uint32_t room = s.have - at < fid.size ? s.have - at : fid.size;
    const unsigned char* d = s.bytes + at;
    if (!udf_tag_valid(d, room, TAG_IDENTIFIER, block_at(at)))
        return false;
    name_length = 0;
    if (!(fid.characteristics & (FID_DELETED | FID_PARENT | FID_METADATA)) &&
        !udf_decode_name(d + fid.name_offset, fid.name_length, name, name_length))
        return false;
    at += room;
    return true;
}

// Replaces the bytes from `at` on that came from a metadata partition's
// main copy with the mirror's. False when there were none or the mirror cannot be read.
bool take_mirror(const SectorInput& input, uint32_t at)
{
    Stream& s = stream;
    bool replaced = false;
    for (uint32_t i = 0; i < s.chunk_count; ++i) {
        uint32_t end = i + 1 < s.chunk_count ? s.chunk_start[i + 1] : s.have;
        if (end <= at || s.chunk_mirrored[i])
            continue;
        if (!read_block(input, s.chunk_partition[i], s.chunk_block[i], true))
            return false;
        memcpy(s.bytes + s.chunk_start[i], block_bytes + s.chunk_skip[i], end - s.chunk_start[i]);
        s.chunk_mirrored[i] = true;
        replaced = true;
    }
    return replaced;
}

} // namespace

VolumeLookup udf_find_in_directory(const SectorInput& input, UdfLongAd directory, const char* name,
                                   uint32_t name_length, bool want_folder, UdfLongAd& found)
{
    Stream& s = stream;
    uint32_t partition = 0;
    if (!udf_read_entry(input, directory, entry_bytes, s.entry, s.entry_block, partition) ||
        s.entry.file_type != 4 || s.entry.length > UDF_MAX_DIRECTORY)
        return VOLUME_DAMAGED;
    s.embedded = s.entry.ad_kind == AD_EMBEDDED;
    if (s.embedded && s.entry.length > s.entry.ad_length)
        return VOLUME_DAMAGED;
    udf_resume_start(s.entry, s.entry_block, partition, s.resume);
    s.seen.blocks.clear();
    s.extent = UdfLongAd{0, 0, 0, partition};
    s.have = 0;
    s.chunk_count = 0;
    s.left = s.entry.length;

    char recorded[3 * 255 + 1];
    uint32_t at = 0;
    while (s.left > 0 || at < s.have) {
        UdfIdentifier fid;
        uint32_t recorded_length;
        // On failure `at` still names the descriptor's start (ensure may have moved it).
        if (!next_identifier(input, at, fid, recorded, recorded_length)) {
            if (!take_mirror(input, at) || !next_identifier(input, at, fid, recorded, recorded_length))
                return VOLUME_DAMAGED;
        }
        if (fid.characteristics & (FID_DELETED | FID_PARENT | FID_METADATA))
            continue;
        bool folder = (fid.characteristics & FID_DIRECTORY) != 0;
        if (folder == want_folder && same_name(recorded, recorded_length, name, name_length)) {
            found = fid.icb;
            return VOLUME_FOUND;
        }
    }
    return VOLUME_ABSENT;
}
