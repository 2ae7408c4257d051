// Writes the sectors a CHD's hunks decode to, track after track without the
// padding between them, as a .bin holds them: each frame's bytes of its
// track's type (2048, 2336, 2324 or 2352), audio in its samples' own byte order: for comparison with what chdman's own
// extraction writes, which checks every codec, the sync and parity the CD
// codecs put back, and where each track lies.
//
//   chd_frames CHD OUT
//
// Exit status: 0 written whole, 1 not read as a CD's CHD, 2 a hunk did not
// decode, 4 usage or I/O error.
#include <cstdio>

#include "source/medium/chd/chd_image.h"
#include "source/medium/chd/chd_metadata.h"

namespace {

// Bytes a frame of each track type holds, in the order of ChdTrackType.
const uint32_t TYPE_BYTES[] = {2048, 2352, 2336, 2048, 2324, 2336, 2352, 2352};

ChdImage image;
ChdDisc disc;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: chd_frames CHD OUT\n");
        return 4;
    }
    if (chd_image_open(argv[1], image) != CHD_OPEN_OK ||
        chd_disc_read(image.file, image.file_size, image.header.meta_offset, disc) != CHD_DISC_CD) {
        fprintf(stderr, "chd_frames: %s is not read as a CD's CHD\n", argv[1]);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr)
        return 4;
    uint64_t frame = 0;
    int status = 0;
    for (uint32_t t = 0; t < disc.track_count && status == 0; ++t) {
        const ChdTrack& track = disc.tracks[t];
        for (uint32_t f = 0; f < track.frames && status == 0; ++f) {
            const unsigned char* bytes = chd_unit(image, frame + f);
            if (bytes == nullptr) {
                fprintf(stderr, "chd_frames: frame %llu does not decode\n", static_cast<unsigned long long>(frame + f));
                status = 2;
                break;
            }
            unsigned char sector[2352];
            for (uint32_t i = 0; i < 2352; ++i)
                sector[i] = track.type == CHD_TRACK_AUDIO ? bytes[i ^ 1] : bytes[i];
            if (fwrite(sector, 1, TYPE_BYTES[track.type], out) != TYPE_BYTES[track.type])
                status = 4;
        }
        frame += (uint64_t{track.frames} + 3) / 4 * 4;
    }
    chd_image_close(image);
    return fclose(out) == 0 ? status : 4;
}
