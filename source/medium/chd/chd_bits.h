// Reading a CHD's bit streams (most significant bit first) and the CRC16
// that checks its map and hunks.
#pragma once
#include <cstdint>

struct BitReader {
    const unsigned char* bytes;
    uint32_t length;    // bytes
    uint64_t position;  // bits read so far
};

inline BitReader bit_reader(const unsigned char* bytes, uint32_t length)
{
    return BitReader{bytes, length, 0};
}

// The next `count` bits (up to 32); bits past the end read as zeros.
uint32_t bits_read(BitReader& reader, uint32_t count);

// The next `count` bits (up to 32) without taking them.
uint32_t bits_peek(const BitReader& reader, uint32_t count);

// True once more bits were taken than the stream holds.
inline bool bits_overflowed(const BitReader& reader)
{
    return reader.position > uint64_t{reader.length} * 8;
}

// CRC16-CCITT (polynomial 0x1021, from 0xFFFF, no final inversion).
uint16_t chd_crc16(const unsigned char* bytes, uint32_t length);

// Big-endian fields of a CHD's headers and map.
inline uint32_t chd_be16(const unsigned char* at)
{
    return uint32_t{at[0]} << 8 | at[1];
}
inline uint32_t chd_be24(const unsigned char* at)
{
    return uint32_t{at[0]} << 16 | uint32_t{at[1]} << 8 | at[2];
}
inline uint32_t chd_be32(const unsigned char* at)
{
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}
inline uint64_t chd_be48(const unsigned char* at)
{
    return uint64_t{chd_be16(at)} << 32 | chd_be32(at + 2);
}
inline uint64_t chd_be64(const unsigned char* at)
{
    return uint64_t{chd_be32(at)} << 32 | chd_be32(at + 4);
}
