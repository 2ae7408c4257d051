// The EDC of raw CD sectors, table driven.
#include "source/medium/edc.h"

namespace {

// 0x8001801B with its bits reversed: the CRC runs least significant bit first.
constexpr uint32_t EDC_REVERSED_POLYNOMIAL = 0xD8018001u;

struct EdcTable {
    uint32_t entries[256];
    constexpr EdcTable() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ EDC_REVERSED_POLYNOMIAL : value >> 1;
            entries[i] = value;
        }
    }
};

constexpr EdcTable table;

} // namespace

uint32_t edc_compute(const unsigned char* bytes, uint32_t length)
{
    uint32_t edc = 0;
    for (uint32_t i = 0; i < length; ++i)
        edc = (edc >> 8) ^ table.entries[(edc ^ bytes[i]) & 0xFF];
    return edc;
}
