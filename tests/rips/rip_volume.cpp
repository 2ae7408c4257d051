// Writes the volume the medium reader finds in an image file (a rip, a
// descriptor, an .iso) as plain 2048-byte sectors: from where the volume
// starts to the end of its track, for comparison with what other tools turn
// the same file into.
//
//   rip_volume IMAGE OUT
//
// Exit status: 0 written whole, 1 no volume found, 2 a sector of it
// unreadable (OUT then holds the sectors before it), 4 usage or I/O error.
#include <cstdio>

#include "source/medium/medium.h"
#include "source/medium/sector/sector_layout.h"

namespace {

constexpr uint32_t CHUNK = 31 * DISC_SECTOR_SIZE;
alignas(4096) unsigned char buffer[CHUNK + DISC_SECTOR_SIZE];

// The address after the volume's track: where its sectors end.
uint64_t volume_end(const Medium& medium)
{
    if (medium.layout == LAYOUT_PLAIN)
        return medium.size;
    const Track* start = track_volume_start(medium.tracks);
    return start == nullptr ? 0 : (uint64_t{start->first_sector} + start->sector_count) * DISC_SECTOR_SIZE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rip_volume IMAGE OUT\n");
        return 4;
    }
    Medium medium;
    if (!medium_open(argv[1], medium)) {
        fprintf(stderr, "rip_volume: cannot open %s\n", argv[1]);
        return 4;
    }
    uint64_t end = volume_end(medium);
    if (end <= medium.session_offset + 16 * DISC_SECTOR_SIZE ||
        medium_read(medium, medium.session_offset + 16 * DISC_SECTOR_SIZE, buffer, DISC_SECTOR_SIZE) !=
            DISC_SECTOR_SIZE ||
        !is_volume_descriptor(buffer)) {
        medium_close(medium);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr) {
        medium_close(medium);
        fprintf(stderr, "rip_volume: cannot write %s\n", argv[2]);
        return 4;
    }
    int status = 0;
    for (uint64_t at = medium.session_offset; at < end && status == 0;) {
        uint32_t count = end - at < CHUNK ? static_cast<uint32_t>(end - at) : CHUNK;
        uint32_t got = medium_read(medium, at, buffer, count);
        if (fwrite(buffer, 1, got, out) != got)
            status = 4;
        else if (got < count)
            status = 2;
        at += count;
    }
    if (fclose(out) != 0 && status == 0)
        status = 4;
    medium_close(medium);
    return status;
}
