// Decoding one hunk of a CHD into its hunk_bytes bytes, by how the map says
// it is stored.
#pragma once
#include <cstdint>

#include "source/medium/chd/chd_image.h"

// Sets up a decoder of the hunks of the CHD in file (header: its header,
// which outlives the decoder); false when out of memory.
bool chd_decoder_open(ChdDecoder& decoder, DiscFile* file, const ChdHeader& header);
void chd_decoder_close(ChdDecoder& decoder);

// Decodes a hunk whose bytes are in the file itself (compressed, or stored
// as they are) into out. False when it cannot be read, does not decode to
// its size or fails its CRC.
bool chd_hunk_decode_own(ChdDecoder& decoder, const ChdHunk& hunk, unsigned char* out);

// Decodes hunk `index` (one that holds its own bytes: not a self reference)
// into out. False when it cannot be read, does not decode to its size or
// fails its CRC.
bool chd_hunk_decode(ChdImage& image, uint32_t index, unsigned char* out);
