// Looking a file up in a UDF volume, folder by folder, and listing its pieces.
//
// What counts as damage (VOLUME_DAMAGED), once the session's recognition
// sequence names a UDF volume:
// - no sound anchor at any place tried, no descriptor sequence (main or
//   reserve) with a logical volume and a partition, a logical volume with
//   blocks other than 2048 bytes or maps that overrun their table;
// - a sparable map without a sound sparing table, a virtual map without a
//   VAT in the last sectors written, a metadata map whose metadata file and
//   mirror are both unreadable;
// - a descriptor on the way (file set, file entries, continuation blocks,
//   identifiers) whose tag checksum, identifier, version, location or CRC is
//   wrong, or whose lengths run past its block;
// - a block mapped past its partition or VAT, an allocation chain that loops,
//   that ends before the file does, or with over UDF_MAX_PIECES pieces; a
//   directory over UDF_MAX_DIRECTORY bytes, an identifier running past it,
//   a name not in 8- or 16-bit OSTA compressed Unicode, an entry named as a
//   file that is none.
// A block a sparing or VAT entry maps outside the medium is no damage of the
// volume: the piece it lies in reads as unreadable.
#include "source/volume/udf/udf.h"

#include <cstring>

#include "source/volume/udf/udf_volume.h"

namespace {

constexpr uint32_t SECTOR_SHIFT = 11;

alignas(4096) unsigned char file_entry[DISC_SECTOR_SIZE];

bool same_medium(const SectorInput& input)
{
    const UdfVolume& v = udf_volume;
    return v.context == input.context && v.size == input.size && v.session_offset == input.session_offset &&
           v.last_written == input.last_written;
}

// Walks the file's allocation descriptors from its first to the one that
// covers its size, before any piece is read: a chain that comes back to a
// block it passed, an extent outside its partition, too few extents are
// found here. One step per descriptor: the blocks are mapped as they are read.
bool allocation_sound(const SectorInput& input, const VolumeFile& file)
{
    if (file.resume.ad_kind == AD_EMBEDDED)
        return true;
    VolumeResume resume = file.resume;
    UdfChainSeen seen;
    uint64_t covered = 0;
    while (covered < file.size) {
        UdfLongAd ad;
        if (udf_next_ad(input, resume, ad, &seen) != 1)
            return false;
        uint64_t blocks = (uint64_t{ad.length} + DISC_SECTOR_SIZE - 1) >> SECTOR_SHIFT;
        if (ad.type == 0 && !udf_extent_inside(udf_volume.partitions, ad.partition, ad.block, blocks))
            return false;
        covered += ad.length;
    }
    return true;
}

bool start_file(const SectorInput& input, UdfLongAd icb, VolumeFile& file)
{
    UdfEntry entry;
    uint32_t block, partition;
    if (!udf_read_entry(input, icb, file_entry, entry, block, partition) ||
        (entry.file_type != 5 && entry.file_type != 249))
        return false;
    file.size = entry.length;
    file.extent_count = 0;
    file.window_start = 0;
    udf_resume_start(entry, block, partition, file.resume);
    return true;
}

} // namespace

VolumeLookup udf_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file)
{
    file = VolumeFile{};
    VolumeLookup loaded = udf_load_volume(input);
    if (loaded != VOLUME_FOUND)
        return loaded;
    UdfLongAd directory = udf_volume.root;
    uint32_t depth = 0;
    for (const char* at = folder; at != nullptr && *at != '\0';) {
        const char* end = strchr(at, '/');
        uint32_t length = static_cast<uint32_t>(end ? end - at : strlen(at));
        if (length > 0) {
            if (++depth > UDF_MAX_FOLDER_DEPTH)
                return VOLUME_ABSENT;
            UdfLongAd next;
            VolumeLookup step = udf_find_in_directory(input, directory, at, length, true, next);
            if (step != VOLUME_FOUND)
                return step;
            directory = next;
        }
        at = end ? end + 1 : nullptr;
    }
    if (name == nullptr || name[0] == '\0' || strlen(name) > 3 * 255)
        return VOLUME_ABSENT;
    UdfLongAd icb;
    VolumeLookup found =
        udf_find_in_directory(input, directory, name, static_cast<uint32_t>(strlen(name)), false, icb);
    if (found != VOLUME_FOUND)
        return found;
    if (!start_file(input, icb, file) || !allocation_sound(input, file) || !udf_fill_window(input, file, 0)) {
        file = VolumeFile{};
        return VOLUME_DAMAGED;
    }
    return VOLUME_FOUND;
}

bool udf_refill(const SectorInput& input, VolumeFile& file, uint64_t position)
{
    if (file.resume.system == 0 || position >= file.size)
        return false;
    if (!same_medium(input) || udf_volume.serial != file.resume.serial) {
        if (udf_load_volume(input) != VOLUME_FOUND)
            return false;
        file.resume.serial = udf_volume.serial;
    }
    if (position < file.window_start) {
        // Back before the window: listed again from the file's entry.
        UdfLongAd icb{DISC_SECTOR_SIZE, 0, file.resume.icb_block, file.resume.icb_partition};
        if (!start_file(input, icb, file))
            return false;
    }
    while (file.resume.position <= position && file.resume.position < file.size)
        if (!udf_fill_window(input, file, position))
            return false;
    return position >= file.window_start;
}

bool udf_is_volume(const SectorInput& input)
{
    return udf_recognised(input);
}
