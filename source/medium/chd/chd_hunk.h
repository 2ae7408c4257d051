// Decoding one hunk of a CHD into its hunk_bytes bytes, by how the map says
// it is stored.
#pragma once
#include <cstdint>

#include "source/medium/chd/chd_image.h"

// Decodes hunk `index` (one that holds its own bytes: not a self reference)
// into out. False when it cannot be read, does not decode to its size or
// fails its CRC.
bool chd_hunk_decode(ChdImage& image, uint32_t index, unsigned char* out);
