// The canonical Huffman codes of a CHD: the 16 hunk types of its compressed
// map and the 256 byte values of a "huff" hunk, each tree read from the
// stream before the symbols it codes.
#pragma once
#include <cstdint>

#include "source/medium/chd/chd_bits.h"

constexpr uint32_t HUFFMAN_MAX_CODES = 256;
constexpr uint32_t HUFFMAN_MAX_BITS = 16;

struct HuffmanDecoder {
    uint32_t codes;     // symbols 0 .. codes - 1
    uint32_t max_bits;  // longest code
    uint8_t lengths[HUFFMAN_MAX_CODES];
    // By the next max_bits bits: the symbol and its code's length (low 5
    // bits); 0 where no code begins so.
    uint16_t lookup[1u << HUFFMAN_MAX_BITS];
};

// Reads the code lengths as the compressed map stores them (run lengths of
// 4-bit values for up to 8-bit codes) and builds the decoder. False when
// they make no complete code.
bool huffman_read_tree_rle(HuffmanDecoder& decoder, uint32_t codes, uint32_t max_bits, BitReader& reader);

// Reads the code lengths as a "huff" hunk stores them (themselves coded by a
// small tree, built in `small`) and builds the decoder. False when they make
// no valid code.
bool huffman_read_tree_coded(HuffmanDecoder& decoder, HuffmanDecoder& small, uint32_t codes, uint32_t max_bits,
                             BitReader& reader);

// The next symbol, or -1 where no code of the tree begins.
int huffman_decode(const HuffmanDecoder& decoder, BitReader& reader);
