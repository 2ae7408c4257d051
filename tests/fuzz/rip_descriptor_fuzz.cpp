// libFuzzer target for the descriptor decoders (cue sheet, .ccd, .mds, Nero
// chunk list): the input's first byte chooses the decoder, the next eight the
// data file's size, the rest is the descriptor. Whatever it says, a table the
// decoder accepts must lie inside its files and in address order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "source/medium/descriptor.h"

namespace {

Descriptor descriptor;

void check_table(const Descriptor& out, const uint64_t* sizes)
{
    const TrackTable& table = out.table;
    if (table.count > TRACK_MAX || out.file_count > TRACK_MAX)
        abort();
    uint64_t next = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        const Track& track = table.tracks[i];
        if (track.file >= out.file_count || !layout_valid(track.layout) || track.first_sector < next ||
            track.pregap > track.sector_count)
            abort();
        uint64_t end = uint64_t{track.first_sector} + track.sector_count;
        if (end > TRACK_SECTOR_LIMIT || track.file_offset > sizes[track.file] ||
            (sizes[track.file] - track.file_offset) / track.layout.stride < track.sector_count)
            abort();
        next = end;
    }
    for (uint32_t i = 0; i < out.file_count; ++i)
        if (strlen(descriptor_name(out, i)) == 0)
            abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size - 9 > DESCRIPTOR_MAX_BYTES)
        return 0;
    uint64_t data_size;
    memcpy(&data_size, data + 1, sizeof data_size);
    data_size %= uint64_t{1} << 40;
    const unsigned char* bytes = data + 9;
    uint32_t length = static_cast<uint32_t>(size - 9);
    static uint64_t sizes[TRACK_MAX];
    for (uint64_t& file_size : sizes)
        file_size = data_size;
    switch (data[0] % 4) {
    case 0:
        cue_recognised(bytes, length);
        if (cue_decode(bytes, length, nullptr, descriptor) && cue_decode(bytes, length, sizes, descriptor))
            check_table(descriptor, sizes);
        break;
    case 1:
        ccd_recognised(bytes, length);
        if (ccd_decode(bytes, length, &data_size, descriptor))
            check_table(descriptor, sizes);
        break;
    case 2:
        if (mds_decode(bytes, length, &data_size, descriptor))
            check_table(descriptor, sizes);
        break;
    case 3: {
        uint64_t chunks_at;
        nrg_footer(bytes, length, data_size, chunks_at);
        for (NrgPlacement placement : {NRG_CUMULATIVE, NRG_RECORDED})
            if (nrg_decode(bytes, length, data_size, placement, descriptor))
                check_table(descriptor, sizes);
        break;
    }
    }
    return 0;
}
