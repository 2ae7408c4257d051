// The EDC of raw CD sectors, eight bytes a step (every sector a part's read
// touches is checked, so this runs over every byte copied from a raw image).
#include "source/medium/edc.h"

namespace {

// 0x8001801B with its bits reversed: the CRC runs least significant bit first.
constexpr uint32_t EDC_REVERSED_POLYNOMIAL = 0xD8018001u;

// entries[0] is the byte-wise table; entries[k] advances a byte k more steps.
struct EdcTables {
    uint32_t entries[8][256];
    constexpr EdcTables() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ EDC_REVERSED_POLYNOMIAL : value >> 1;
            entries[0][i] = value;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                entries[k][i] = (entries[k - 1][i] >> 8) ^ entries[0][entries[k - 1][i] & 0xFF];
    }
};

constexpr EdcTables tables;

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

} // namespace

uint32_t edc_compute(const unsigned char* bytes, uint32_t length)
{
    const auto& t = tables.entries;
    uint32_t edc = 0;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint32_t low = edc ^ little32(bytes + i);
        uint32_t high = little32(bytes + i + 4);
        edc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; i < length; ++i)
        edc = (edc >> 8) ^ t[0][(edc ^ bytes[i]) & 0xFF];
    return edc;
}
