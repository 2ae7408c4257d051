// Reading a part from its extents, one after the other, aligned for direct reads.
#include "source/part_reader.h"

#include <cstring>

namespace {

// Whole sectors for reads that do not start on a sector of the medium or
// of the caller's buffer.
alignas(4096) unsigned char bounce[DISC_SECTOR_SIZE];

// Reads from the extent at byte `within` of it, up to the end of that sector
// of the extent, through the bounce buffer. `wanted` is cut to what this
// sector holds. Returns the count delivered.
uint32_t read_through_bounce(const Medium& medium, const VolumeExtent& extent, uint64_t within, unsigned char* to,
                             uint32_t& wanted)
{
    uint32_t skip = static_cast<uint32_t>(within % DISC_SECTOR_SIZE);
    uint64_t sector_start = within - skip;
    if (wanted > DISC_SECTOR_SIZE - skip)
        wanted = DISC_SECTOR_SIZE - skip;
    uint64_t in_sector = extent.length - sector_start;
    uint32_t count = in_sector < DISC_SECTOR_SIZE ? static_cast<uint32_t>(in_sector) : DISC_SECTOR_SIZE;
    uint32_t got = medium_read(medium, extent.offset + sector_start, bounce, count);
    uint32_t usable = got > skip ? got - skip : 0;
    if (usable > wanted)
        usable = wanted;
    memcpy(to, bounce + skip, usable);
    return usable;
}

} // namespace

uint32_t read_part_extents(const Medium& medium, const VolumeFile& part, uint64_t position, unsigned char* buffer,
                           uint32_t count)
{
    uint32_t delivered = 0;
    uint32_t index = 0;
    uint64_t extent_start = 0;  // part position of extent `index`
    while (delivered < count) {
        uint64_t at = position + delivered;
        while (index < part.extent_count && at - extent_start >= part.extents[index].length) {
            extent_start += part.extents[index].length;
            ++index;
        }
        if (index == part.extent_count)
            break;
        const VolumeExtent& extent = part.extents[index];
        uint64_t within = at - extent_start;
        uint64_t left = extent.length - within;
        uint32_t wanted = count - delivered;
        if (wanted > left)
            wanted = static_cast<uint32_t>(left);
        uint32_t got;
        if (delivered % DISC_SECTOR_SIZE == 0 && within % DISC_SECTOR_SIZE == 0) {
            // Rounded up to whole sectors this ends inside both the extent's
            // last sector and the caller's buffer (room for count rounded up).
            got = medium_read(medium, extent.offset + within, buffer + delivered, wanted);
        } else {
            got = read_through_bounce(medium, extent, within, buffer + delivered, wanted);
        }
        delivered += got;
        if (got < wanted)
            break;
    }
    return delivered;
}
