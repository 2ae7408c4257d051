// Reading a part from its pieces, one after the other, aligned for direct
// reads; pieces past the window the file system listed are asked for as the
// read comes to them.
#include "source/part_reader.h"

#include <cstring>

#include "source/copies/copies_read.h"
#include "source/volume/volume.h"

namespace {

// Reads from the extent at byte `within` of it, up to the end of that sector
// of the medium, through the medium's bounce buffer (whole sectors for reads
// that do not start on a sector of the medium or of the caller's buffer); nothing of the sector past the
// extent's end is read. `wanted` is cut to what this sector holds. Returns
// the count delivered.
uint32_t read_through_bounce(Medium& medium, DiscCopies* copies, const VolumeExtent& extent, uint64_t within,
                             unsigned char* to, uint32_t& wanted)
{
    uint64_t at = extent.offset + within;
    uint32_t skip = static_cast<uint32_t>(at % DISC_SECTOR_SIZE);
    uint64_t sector_start = at - skip;
    if (wanted > DISC_SECTOR_SIZE - skip)
        wanted = DISC_SECTOR_SIZE - skip;
    uint64_t in_sector = extent.offset + extent.length - sector_start;
    uint32_t count = in_sector < DISC_SECTOR_SIZE ? static_cast<uint32_t>(in_sector) : DISC_SECTOR_SIZE;
    unsigned char* bounce = medium.bounce;
    uint32_t got = copies_read(medium, copies, sector_start, bounce, count);
    uint32_t usable = got > skip ? got - skip : 0;
    if (usable > wanted)
        usable = wanted;
    memcpy(to, bounce + skip, usable);
    return usable;
}

// The recorded bytes of a compressed part, for its unpacking.
struct StoredPart {
    Medium& medium;
    DiscCopies* copies;
    VolumeFile& part;
};

uint32_t read_extents(Medium& medium, DiscCopies* copies, VolumeFile& part, uint64_t position,
                      unsigned char* buffer, uint32_t count);

uint32_t read_stored(void* context, uint64_t position, unsigned char* buffer, uint32_t count)
{
    StoredPart& stored = *static_cast<StoredPart*>(context);
    return read_extents(stored.medium, stored.copies, stored.part, position, buffer, count);
}

// Brings the piece holding part position `at` into the window; false when
// the part ends before it or its pieces cannot be listed.
bool window_holds(Medium& medium, VolumeFile& part, uint64_t at, uint32_t& index, uint64_t& extent_start)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (at >= part.window_start) {
            index = 0;
            extent_start = part.window_start;
            while (index < part.extent_count && at - extent_start >= part.extents[index].length) {
                extent_start += part.extents[index].length;
                ++index;
            }
            if (index < part.extent_count)
                return true;
        }
        if (attempt == 1 || at >= part.size || !volume_refill(medium_input(medium), part, at))
            return false;
    }
    return false;
}

// read_part_extents, each sector the medium does not deliver from copies.
uint32_t read_extents(Medium& medium, DiscCopies* copies, VolumeFile& part, uint64_t position,
                      unsigned char* buffer, uint32_t count)
{
    uint32_t delivered = 0;
    uint32_t index = 0;
    uint64_t extent_start = 0;  // part position of extent `index`
    while (delivered < count) {
        uint64_t at = position + delivered;
        if (!window_holds(medium, part, at, index, extent_start))
            break;
        const VolumeExtent& extent = part.extents[index];
        uint64_t within = at - extent_start;
        uint64_t left = extent.length - within;
        uint32_t wanted = count - delivered;
        if (wanted > left)
            wanted = static_cast<uint32_t>(left);
        uint32_t got;
        if (extent.kind == EXTENT_UNREADABLE) {
            got = 0;
        } else if (extent.kind == EXTENT_ZEROS) {
            memset(buffer + delivered, 0, wanted);
            got = wanted;
        } else if (delivered % DISC_SECTOR_SIZE == 0 && (extent.offset + within) % DISC_SECTOR_SIZE == 0) {
            // Rounded up to whole sectors this ends inside both the extent's
            // last sector and the caller's buffer (room for count rounded up).
            // What the medium reads ahead stays inside this piece.
            medium.ahead_end = extent.offset + extent.length;
            got = copies_read(medium, copies, extent.offset + within, buffer + delivered, wanted);
            medium.ahead_end = 0;
        } else {
            got = read_through_bounce(medium, copies, extent, within, buffer + delivered, wanted);
        }
        delivered += got;
        if (got < wanted)
            break;
    }
    return delivered;
}

} // namespace

uint32_t read_part_extents(Medium& medium, VolumeFile& part, uint64_t position, unsigned char* buffer,
                           uint32_t count)
{
    return read_extents(medium, nullptr, part, position, buffer, count);
}

void part_reading_start(PartReading& reading, DiscCopies* copies)
{
    zisofs_forget(reading.zisofs);
    reading.copies = copies;
}

uint32_t read_part(Medium& medium, VolumeFile& part, PartReading& reading, uint64_t position,
                   unsigned char* buffer, uint32_t count)
{
    if (part.encoding != ENCODING_ZISOFS)
        return read_extents(medium, reading.copies, part, position, buffer, count);
    StoredPart stored{medium, reading.copies, part};
    return zisofs_read(part, reading.zisofs, read_stored, &stored, position, buffer, count);
}
