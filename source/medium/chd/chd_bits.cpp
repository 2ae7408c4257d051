// Bit streams and the CRC16 of a CHD.
#include "source/medium/chd/chd_bits.h"

namespace {

struct Crc16Table {
    uint16_t entries[256];
};

constexpr Crc16Table make_crc16_table()
{
    Crc16Table table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        table.entries[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr Crc16Table crc16_table = make_crc16_table();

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
    uint32_t crc = 0xFFFF;
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc << 8 ^ crc16_table.entries[(crc >> 8 ^ bytes[i]) & 0xFF]) & 0xFFFF;
    return static_cast<uint16_t>(crc);
}
