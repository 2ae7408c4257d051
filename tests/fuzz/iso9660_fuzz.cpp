// libFuzzer target for the ISO9660 reader: the input is the image. Each name,
// in the root and in folders by primary, Joliet and Rock Ridge names, is
// looked up on the medium as it is, on a device that reports more sectors
// than it delivers, and in a session the input's first bytes choose; the
// reader is held to its promises on every call, and each lookup to a budget
// of medium reads that grows with the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "source/volume/iso9660/iso9660.h"
#include "source/zisofs_reader.h"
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

struct Found {
    Image& image;
    const VolumeFile& file;
};

// The recorded stream of a file found, from its extents in the input.
uint32_t read_stream(void* context, uint64_t position, unsigned char* buffer, uint32_t count)
{
    Found& found = *static_cast<Found*>(context);
    read_budget_count(found.image.budget);
    uint32_t delivered = 0;
    uint64_t extent_start = 0;
    for (uint32_t i = 0; i < found.file.extent_count && delivered < count; ++i) {
        const VolumeExtent& extent = found.file.extents[i];
        uint64_t at = position + delivered;
        if (at >= extent_start + extent.length) {
            extent_start += extent.length;
            continue;
        }
        uint64_t from = extent.offset + (at - extent_start);
        uint64_t take = std::min<uint64_t>(count - delivered, extent_start + extent.length - at);
        if (from > found.image.size || found.image.size - from < take)
            break;
        memcpy(buffer + delivered, found.image.data + from, take);
        delivered += static_cast<uint32_t>(take);
        extent_start += extent.length;
    }
    return delivered;
}

// Reads the head of a compressed file found: every read within the part
// and no more than asked.
void check_zisofs(Image& image, const VolumeFile& file)
{
    static ZisofsCache cache;
    alignas(4096) static unsigned char buffer[64 * 1024 + DISC_SECTOR_SIZE];
    zisofs_forget(cache);
    Found found{image, file};
    for (uint64_t at = 0; at < file.size && at < 4 * sizeof buffer;) {
        uint32_t got = zisofs_read(file, cache, read_stream, &found, at, buffer, 64 * 1024);
        if (got > 64 * 1024 || got > file.size - at)
            abort();
        if (got == 0)
            break;
        at += got;
    }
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
    if (file.encoding == ENCODING_ZISOFS)
        check_zisofs(image, file);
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
