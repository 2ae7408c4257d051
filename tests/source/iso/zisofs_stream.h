// Writes zisofs streams and ZF entries for tests and fuzz seeds: the header
// with its magic, the block pointers, then each block compressed with zlib
// (an all-zero block recorded as no bytes, as writers do).
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zisofs_test {

constexpr unsigned char MAGIC[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
constexpr uint32_t HEADER = 16;

inline void put_le32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::vector<unsigned char> stream(const std::vector<unsigned char>& plain, unsigned block_log2)
{
    const size_t block = size_t{1} << block_log2;
    const size_t blocks = (plain.size() + block - 1) / block;
    std::vector<unsigned char> out(HEADER + 4 * (blocks + 1), 0);
    std::copy(MAGIC, MAGIC + 8, out.begin());
    put_le32(out, 8, static_cast<uint32_t>(plain.size()));
    out[12] = HEADER / 4;
    out[13] = static_cast<unsigned char>(block_log2);
    put_le32(out, HEADER, static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < blocks; ++i) {
        const unsigned char* from = plain.data() + i * block;
        size_t length = std::min(block, plain.size() - i * block);
        bool zeros = std::all_of(from, from + length, [](unsigned char c) { return c == 0; });
        if (!zeros) {
            uLongf packed_length = compressBound(static_cast<uLong>(length));
            std::vector<unsigned char> packed(packed_length);
            compress2(packed.data(), &packed_length, from, static_cast<uLong>(length), 9);
            out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(packed_length));
        }
        put_le32(out, HEADER + 4 * (i + 1), static_cast<uint32_t>(out.size()));
    }
    return out;
}

// The ZF entry of a file of `size` uncompressed bytes.
inline std::string zf_entry(uint32_t size, unsigned block_log2, const char* algorithm = "pz")
{
    std::vector<unsigned char> entry = {'Z', 'F', 16, 1, static_cast<unsigned char>(algorithm[0]),
                                        static_cast<unsigned char>(algorithm[1]), HEADER / 4,
                                        static_cast<unsigned char>(block_log2), 0, 0, 0, 0, 0, 0, 0, 0};
    put_le32(entry, 8, size);
    for (int i = 0; i < 4; ++i)
        entry[12 + i] = static_cast<unsigned char>(size >> (8 * (3 - i)));
    return std::string(entry.begin(), entry.end());
}

}  // namespace zisofs_test
