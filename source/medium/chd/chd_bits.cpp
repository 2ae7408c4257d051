// Bit streams and the CRC16 of a CHD.
#include "source/medium/chd/chd_bits.h"

namespace {

// tables[k][b]: the CRC of byte b followed by k zero bytes, from a zero
// state. Eight bytes are then taken at once, the state folded into the
// first two: a hunk's CRC costs a table look-up a byte without a chain
// through every byte.
struct Crc16Tables {
    uint16_t entries[8][256];
};

constexpr Crc16Tables make_crc16_tables()
{
    Crc16Tables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        tables.entries[0][byte] = static_cast<uint16_t>(crc);
    }
    for (uint32_t k = 1; k < 8; ++k)
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t before = tables.entries[k - 1][byte];
            tables.entries[k][byte] = static_cast<uint16_t>((before << 8 ^ tables.entries[0][before >> 8]) & 0xFFFF);
        }
    return tables;
}

constexpr Crc16Tables crc16_tables = make_crc16_tables();

} // namespace

uint32_t bits_peek(const BitReader& reader, uint32_t count)
{
    if (count == 0)
        return 0;
    // Gathers the bytes holding the bits, at most five, into a 64-bit window.
    uint64_t byte = reader.position / 8;
    uint32_t shift = static_cast<uint32_t>(reader.position % 8);
    uint64_t window = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        window <<= 8;
        if (byte + i < reader.length)
            window |= reader.bytes[byte + i];
    }
    return static_cast<uint32_t>((window << shift) >> (40 - count)) & (count == 32 ? 0xFFFFFFFFu : (1u << count) - 1);
}

uint32_t bits_read(BitReader& reader, uint32_t count)
{
    uint32_t value = bits_peek(reader, count);
    reader.position += count;
    return value;
}

uint16_t chd_crc16(const unsigned char* bytes, uint32_t length)
{
    const auto& t = crc16_tables.entries;
    uint32_t crc = 0xFFFF;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const unsigned char* at = bytes + i;
        crc = t[7][at[0] ^ crc >> 8] ^ t[6][at[1] ^ (crc & 0xFF)] ^ t[5][at[2]] ^ t[4][at[3]] ^ t[3][at[4]] ^
              t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]];
    }
    for (; i < length; ++i)
        crc = (crc << 8 ^ t[0][(crc >> 8 ^ bytes[i]) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}
