// libFuzzer target for the mapfile parser: the input's first byte says
// whether the text was read whole, the next eight the image's size, the rest
// is the mapfile. Whatever it says, the areas it accepts are in order, apart,
// inside the image and no more than there is room for, and the lookup agrees
// with them byte for byte at their edges.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "source/medium/rescue/rescue_map.h"

namespace {

constexpr uint32_t CAPACITY = 64;
RescueArea areas[CAPACITY];

bool rescued(uint32_t count, uint64_t byte)
{
    for (uint32_t i = 0; i < count; ++i)
        if (byte >= areas[i].start && byte < areas[i].end)
            return true;
    return false;
}

void check(uint32_t count, uint64_t image_size)
{
    if (count > CAPACITY)
        abort();
    for (uint32_t i = 0; i < count; ++i) {
        if (areas[i].start >= areas[i].end || areas[i].end > image_size)
            abort();
        if (i > 0 && areas[i].start <= areas[i - 1].end)
            abort();
    }
    for (uint32_t i = 0; i < count; ++i)
        for (uint64_t from :
             {areas[i].start, areas[i].end - 1, areas[i].end, areas[i].start > 0 ? areas[i].start - 1 : 0}) {
            uint64_t to = from + 4096;
            uint64_t missing = rescue_first_missing(areas, count, from, to);
            if (missing < from || missing > to || (missing < to && rescued(count, missing)))
                abort();
            for (uint64_t byte = from; byte < missing && byte < from + 64; ++byte)
                if (!rescued(count, byte))
                    abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9 || size - 9 > RESCUE_MAP_MAX_BYTES)
        return 0;
    bool whole = (data[0] & 1) == 0;
    uint64_t image_size;
    memcpy(&image_size, data + 1, sizeof image_size);
    uint32_t count = 0;
    RescueMapKind kind =
        rescue_map_parse(data + 9, static_cast<uint32_t>(size - 9), whole, image_size, areas, CAPACITY, count);
    // Text that is no mapfile gives no areas.
    if (kind == RESCUE_NOT_A_MAPFILE && count != 0)
        abort();
    if (kind == RESCUE_MAPFILE)
        check(count, image_size);
    return 0;
}
