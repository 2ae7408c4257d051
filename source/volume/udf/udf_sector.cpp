#include "source/volume/udf/udf_sector.h"

#include "platform/disc_sector.h"

namespace {
constexpr uint32_t SECTOR_SHIFT = 11;
}

bool udf_read_sector(const SectorInput& input, uint64_t number, unsigned char* buffer)
{
    if (number >= (uint64_t{1} << 40) || (number + 1) << SECTOR_SHIFT > input.size)
        return false;
    return input.read(input.context, number << SECTOR_SHIFT, buffer);
}
