// Canonical Huffman decoding: code lengths in, a lookup table by the next
// max_bits bits out.
#include "source/medium/chd/chd_huffman.h"

#include <cstring>

namespace {

// Codes are given from the longest length down, each length's codes in
// symbol order; false when the lengths do not fit a code tree.
bool build_lookup(HuffmanDecoder& decoder)
{
    // Index 0 counts unused symbols. Lengths above max_bits are rejected first, so 33 entries
    // always suffice.
    uint32_t count_of_length[33] = {};
    for (uint32_t symbol = 0; symbol < decoder.codes; ++symbol) {
        if (decoder.lengths[symbol] > decoder.max_bits)
            return false;
        ++count_of_length[decoder.lengths[symbol]];
    }
    uint32_t first_of_length[33] = {};
    uint32_t start = 0;
    // Codes are assigned from the longest length down. Half of each length's total is the first
    // code one bit shorter. For lengths {1,2,2}: at length 2, start is 0 and the total is 2, so
    // the next start is 1. At length 1 the total is 2, so first_of_length[1] is 1. The codes are
    // then 00, 01 and 1.
    for (uint32_t length = 32; length > 0; --length) {
        uint32_t total = start + count_of_length[length];
        // An odd total above length 1 cannot pair into parent nodes. Overfilling at length 1 is
        // caught by the check below.
        if (length != 1 && total % 2 != 0)
            return false;
        first_of_length[length] = start;
        start = total / 2;
    }
    // Entries left at zero mark bit patterns no code starts. A real entry is never zero, because
    // its length is at least 1.
    memset(decoder.lookup, 0, sizeof(uint16_t) << decoder.max_bits);
    for (uint32_t symbol = 0; symbol < decoder.codes; ++symbol) {
        uint32_t length = decoder.lengths[symbol];
        if (length == 0)
            continue;
        // Post-increment gives a length's symbols consecutive codes in symbol order.
        uint32_t code = first_of_length[length]++;
        uint32_t shift = decoder.max_bits - length;
        // A code past the last of its length means the lengths overfill the tree.
        if (code >= 1u << length)
            return false;
        uint16_t entry = static_cast<uint16_t>(symbol << 5 | length);
        // Each code fills every entry that shares its prefix. With max_bits 8, the length-3 code 5
        // fills entries 160 to 191.
        for (uint32_t fill = code << shift; fill < (code + 1) << shift; ++fill)
            decoder.lookup[fill] = entry;
    }
    return true;
}

void start(HuffmanDecoder& decoder, uint32_t codes, uint32_t max_bits)
{
    decoder.codes = codes;
    decoder.max_bits = max_bits;
    memset(decoder.lengths, 0, sizeof decoder.lengths);
}

} // namespace

bool huffman_read_tree_rle(HuffmanDecoder& decoder, uint32_t codes, uint32_t max_bits, BitReader& reader)
{
    start(decoder, codes, max_bits);
    // Length fields are 3, 4 or 5 bits wide, depending on max_bits.
    uint32_t field = max_bits >= 16 ? 5 : max_bits >= 8 ? 4 : 3;
    uint32_t symbol = 0;
    while (symbol < codes) {
        uint32_t length = bits_read(reader, field);
        // A value of 1 is an escape. If the next value is 1 it is a literal length 1. Otherwise a
        // count follows: the sequence 1, 4, 2 gives five lengths of 4.
        if (length != 1) {
            decoder.lengths[symbol++] = static_cast<uint8_t>(length);
            continue;
        }
        length = bits_read(reader, field);
        if (length == 1) {
            decoder.lengths[symbol++] = 1;
            continue;
        }
        uint32_t repeat = bits_read(reader, field) + 3;
        // A run reaching past the last symbol is rejected.
        if (repeat > codes - symbol)
            return false;
        while (repeat-- > 0)
            decoder.lengths[symbol++] = static_cast<uint8_t>(length);
    }
    // Overflow of the reader is checked once, after all lengths are read.
    return !bits_overflowed(reader) && build_lookup(decoder);
}

bool huffman_read_tree_coded(HuffmanDecoder& decoder, HuffmanDecoder& small, uint32_t codes, uint32_t max_bits,
                             BitReader& reader)
{
    // The small tree of 24 symbols coding the lengths: 0 a run, n a length of n - 1.
    start(small, 24, 6);
    // The small tree's slot 0 comes from 3 bits. Slots below first are zero. Each later slot reads
    // 3 bits, and a 7 is stored as zero and makes every later slot zero.
    small.lengths[0] = static_cast<uint8_t>(bits_read(reader, 3));
    uint32_t first = bits_read(reader, 3) + 1;
    uint32_t count = 0;
    for (uint32_t i = 1; i < 24; ++i) {
        if (i < first || count == 7) {
            small.lengths[i] = 0;
        } else {
            count = bits_read(reader, 3);
            small.lengths[i] = static_cast<uint8_t>(count == 7 ? 0 : count);
        }
    }
    if (!build_lookup(small))
        return false;
    uint32_t run_bits = 0;
    // run_bits is the bit width of codes - 9: for 256 codes, 247 needs 8 bits.
    for (uint32_t left = codes - 9; left != 0; left >>= 1)
        ++run_bits;
    start(decoder, codes, max_bits);
    uint32_t last = 0;
    uint32_t symbol = 0;
    while (symbol < codes) {
        int value = huffman_decode(small, reader);
        if (value < 0 || bits_overflowed(reader))
            return false;
        if (value != 0) {
            // A value n gives length n - 1, which a later run repeats.
            last = static_cast<uint32_t>(value) - 1;
            decoder.lengths[symbol++] = static_cast<uint8_t>(last);
            continue;
        }
        // 3 bits give runs of 2 to 8. A 9 is extended by run_bits more bits, and runs stop at the
        // last symbol.
        uint32_t repeat = bits_read(reader, 3) + 2;
        if (repeat == 9)
            repeat += bits_read(reader, run_bits);
        for (; repeat > 0 && symbol < codes; --repeat)
            decoder.lengths[symbol++] = static_cast<uint8_t>(last);
    }
    return !bits_overflowed(reader) && build_lookup(decoder);
}

int huffman_decode(const HuffmanDecoder& decoder, BitReader& reader)
{
    // An unmatched prefix returns -1 without consuming bits.
    uint16_t entry = decoder.lookup[bits_peek(reader, decoder.max_bits)];
    if (entry == 0)
        return -1;
    // The reader advances only by the code's length, stored in the low 5 bits.
    reader.position += entry & 0x1F;
    return entry >> 5;
}
