// libFuzzer target for the ISO9660 reader: the input is the image. Each name,
// in the root and in folders by primary, Joliet and Rock Ridge names, is
// looked up on the medium as it is, on a device that reports more sectors
// than it delivers, and in a session the input's first bytes choose; the
// reader is held to its promises on every call, and each lookup to a budget
// of medium reads that grows with the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "source/volume/iso9660/iso9660.h"
#include "tests/fuzz/read_budget.h"

namespace {

struct Image {
    const uint8_t* data;
    size_t size;
    uint64_t medium_size;
    ReadBudget budget;
};

// Serves sectors from the input; past its end the read fails. A request
// outside the medium, unaligned, or into a misaligned buffer is a fault.
bool read_image(void* context, uint64_t offset, unsigned char* sector)
{
    Image& image = *static_cast<Image*>(context);
    if (offset % DISC_SECTOR_SIZE != 0 || reinterpret_cast<uintptr_t>(sector) % 4096 != 0 ||
        offset > image.medium_size || image.medium_size - offset < DISC_SECTOR_SIZE)
        abort();
    read_budget_count(image.budget);
    if (offset > image.size || image.size - offset < DISC_SECTOR_SIZE)
        return false;
    memcpy(sector, image.data + offset, DISC_SECTOR_SIZE);
    return true;
}

void check_lookup(Image& image, uint64_t session, const char* folder, const char* name)
{
    VolumeFile file;
    read_budget_start(image.budget, image.size);
    VolumeLookup result = iso_find(SectorInput{read_image, &image, image.medium_size, session, 0}, folder, name, file);
    if (result != VOLUME_FOUND && result != VOLUME_ABSENT && result != VOLUME_NOT_A_VOLUME && result != VOLUME_DAMAGED)
        abort();
    if (iso_is_volume(SectorInput{read_image, &image, image.medium_size, session, 0}) != (result != VOLUME_NOT_A_VOLUME))
        abort();
    if (result != VOLUME_FOUND)
        return;
    if (file.extent_count == 0 || file.extent_count > VOLUME_MAX_EXTENTS)
        abort();
    uint64_t total = 0;
    for (uint32_t i = 0; i < file.extent_count; ++i) {
        const VolumeExtent& extent = file.extents[i];
        if (extent.offset % DISC_SECTOR_SIZE != 0 || extent.offset >> 44 != 0 || extent.length >> 32 != 0)
            abort();
        total += extent.length;
    }
    if (total != (file.encoding == ENCODING_ZISOFS ? file.stored_size : file.size))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The folders and names the seeds hold, and a path that runs round a loop.
    static const char* const paths[][2] = {
        {"", "KORVADIS.IMG"}, {"", "korvadis.001"}, {"", "FOO."}, {"", "BIG"},
        {"BACKUP", "KORVADIS.001"}, {"My Backup 2004", "Part of a long name.bin"},
        {"a/b/c", "DEEP.BIN"}, {"Rock Ridge Only Folder", "KORVADIS.IMG"}, {"BACKUP/LOOP/LOOP/LOOP", "KORVADIS.IMG"},
        {"Moved Folder", "KORVADIS.IMG"},
    };
    uint64_t chosen_session = 0;
    if (size >= sizeof chosen_session)
        memcpy(&chosen_session, data, sizeof chosen_session);

    Image image{data, size, size, {}};
    for (const auto& path : paths)
        check_lookup(image, 0, path[0], path[1]);
    check_lookup(image, chosen_session, "", paths[0][1]);

    image.medium_size = uint64_t{size} + 64 * DISC_SECTOR_SIZE;
    check_lookup(image, 0, "BACKUP", paths[1][1]);
    return 0;
}
