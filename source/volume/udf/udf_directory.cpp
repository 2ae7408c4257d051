// A UDF directory's File Identifier Descriptors read in order, and a name
// looked up among them without regard to ASCII letter case.
#include "source/volume/udf/udf_volume.h"

#include <cstring>

namespace {

constexpr uint32_t MAX_CHUNKS = 16;

alignas(4096) unsigned char entry_bytes[DISC_SECTOR_SIZE];
alignas(4096) unsigned char block_bytes[DISC_SECTOR_SIZE];

// The directory's bytes not yet parsed, with the logical block each chunk came from.
struct Stream {
    unsigned char bytes[3 * DISC_SECTOR_SIZE];
    uint32_t have;            // bytes in `bytes`
    uint32_t chunk_count;
    uint32_t chunk_start[MAX_CHUNKS];
    uint32_t chunk_block[MAX_CHUNKS];
    uint64_t left;            // bytes of the directory not yet in `bytes`
    bool embedded;
    uint32_t entry_block;     // the directory's entry
    UdfEntry entry;
    VolumeResume resume;
    UdfLongAd extent;         // what is left of the current extent
};

Stream stream;

// Appends the directory's next block (or its embedded bytes) to the stream.
// False when there is nothing more or it cannot be read.
bool load_chunk(const SectorInput& input)
{
    Stream& s = stream;
    if (s.left == 0 || s.chunk_count == MAX_CHUNKS)
        return false;
    uint32_t take;
    uint32_t block;
    if (s.embedded) {
        take = static_cast<uint32_t>(s.left);
        memcpy(s.bytes + s.have, entry_bytes + s.entry.ad_offset, take);
        block = s.entry_block;
    } else {
        while (s.extent.length == 0) {
            if (udf_next_ad(input, s.resume, s.extent) != 1 || s.extent.type != 0)
                return false;
        }
        uint64_t sector, run;
        if (udf_map(input, udf_volume.partitions, s.extent.partition, s.extent.block, 1, false, sector, run) !=
                UDF_MAPPED ||
            !udf_read_sector(input, sector, block_bytes))
            return false;
        take = s.extent.length < DISC_SECTOR_SIZE ? s.extent.length : DISC_SECTOR_SIZE;
        if (take > s.left)
            take = static_cast<uint32_t>(s.left);
        memcpy(s.bytes + s.have, block_bytes, take);
        block = s.extent.block;
        s.extent.length -= take;
        s.extent.block += 1;
    }
    s.chunk_start[s.chunk_count] = s.have;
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
        s.chunk_start[kept] = s.chunk_start[i] > at ? s.chunk_start[i] - at : 0;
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
    s.extent = UdfLongAd{0, 0, 0, 0};
    s.have = 0;
    s.chunk_count = 0;
    s.left = s.entry.length;

    char recorded[3 * 255 + 1];
    uint32_t at = 0;
    while (s.left > 0 || at < s.have) {
        if (!ensure(input, at, FID_FIXED))
            return VOLUME_DAMAGED;
        UdfIdentifier fid;
        if (!udf_decode_identifier(s.bytes + at, fid))
            return VOLUME_DAMAGED;
        // The last descriptor's padding may lie past the directory's end.
        uint32_t unpadded = fid.name_offset + fid.name_length;
        if (!ensure(input, at, unpadded))
            return VOLUME_DAMAGED;
        if (s.have - at < fid.size && s.left > 0 && !ensure(input, at, fid.size))
            return VOLUME_DAMAGED;
        uint32_t room = s.have - at < fid.size ? s.have - at : fid.size;
        const unsigned char* d = s.bytes + at;
        if (!udf_tag_valid(d, room, TAG_IDENTIFIER, block_at(at)))
            return VOLUME_DAMAGED;
        at += room;
        if (fid.characteristics & (FID_DELETED | FID_PARENT | FID_METADATA))
            continue;
        uint32_t recorded_length;
        if (!udf_decode_name(d + fid.name_offset, fid.name_length, recorded, recorded_length))
            return VOLUME_DAMAGED;
        bool folder = (fid.characteristics & FID_DIRECTORY) != 0;
        if (folder == want_folder && same_name(recorded, recorded_length, name, name_length)) {
            found = fid.icb;
            return VOLUME_FOUND;
        }
    }
    return VOLUME_ABSENT;
}
