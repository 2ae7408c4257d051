// libFuzzer target for the descriptor decoders (cue sheet, .ccd, .mds, Nero
// chunk list): the input's first byte chooses the decoder, the next eight the
// data file's size, the rest is the descriptor. Whatever it says, a table the
// decoder accepts must lie inside its files and in address order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "source/medium/sheets/descriptor.h"
#include "tests/fuzz/descriptor_table_check.h"

namespace {

Descriptor descriptor;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size - 9 > DESCRIPTOR_MAX_BYTES)
        return 0;
    const uint64_t* sizes = fuzz_file_sizes(data + 1);
    uint64_t data_size = sizes[0];
    const unsigned char* bytes = data + 9;
    uint32_t length = static_cast<uint32_t>(size - 9);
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
