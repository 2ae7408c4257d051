// The EDC of raw CD sectors by tables, sixteen bytes a step, and the choice
// of the way a read takes (every sector a part's read touches is checked, so
// this runs over every byte copied from a raw image).
#include "source/medium/sector/edc.h"

namespace {

// 0x8001801B with its bits reversed: the CRC runs least significant bit first.
constexpr uint32_t EDC_REVERSED_POLYNOMIAL = 0xD8018001u;

// entries[0] is the byte-wise table; entries[k] advances a byte k more steps.
struct EdcTables {
    uint32_t entries[16][256];
    constexpr EdcTables() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ EDC_REVERSED_POLYNOMIAL : value >> 1;
            entries[0][i] = value;
        }
        for (int k = 1; k < 16; ++k)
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

uint32_t edc_compute_by_tables(const unsigned char* bytes, uint32_t length)
{
    const auto& t = tables.entries;
    uint32_t edc = 0;
    uint32_t i = 0;
    for (; i + 16 <= length; i += 16) {
        uint32_t first = edc ^ little32(bytes + i);
        uint32_t second = little32(bytes + i + 4);
        uint32_t third = little32(bytes + i + 8);
        uint32_t fourth = little32(bytes + i + 12);
        edc = t[15][first & 0xFF] ^ t[14][(first >> 8) & 0xFF] ^ t[13][(first >> 16) & 0xFF] ^ t[12][first >> 24] ^
              t[11][second & 0xFF] ^ t[10][(second >> 8) & 0xFF] ^ t[9][(second >> 16) & 0xFF] ^ t[8][second >> 24] ^
              t[7][third & 0xFF] ^ t[6][(third >> 8) & 0xFF] ^ t[5][(third >> 16) & 0xFF] ^ t[4][third >> 24] ^
              t[3][fourth & 0xFF] ^ t[2][(fourth >> 8) & 0xFF] ^ t[1][(fourth >> 16) & 0xFF] ^ t[0][fourth >> 24];
    }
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

uint32_t edc_compute(const unsigned char* bytes, uint32_t length)
{
    // Asked once: the answer does not change while the process runs.
    static const bool folding = edc_folding_available();
    return folding ? edc_compute_by_folding(bytes, length) : edc_compute_by_tables(bytes, length);
}
