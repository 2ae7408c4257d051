// Joliet: the supplementary volume descriptor that carries a second
// directory tree with names in UCS-2, as a user sees them.
#pragma once
#include <cstdint>

// True when the volume descriptor in sector (2048 bytes, "CD001" already
// checked) is a Joliet one: a supplementary descriptor of version 1 whose
// escape sequences name UCS-2 level 1, 2 or 3 ("%/@", "%/C", "%/E").
bool joliet_descriptor(const unsigned char* sector);

// Room for a Joliet name of up to 255 bytes in UTF-8: 127 characters of at
// most 3 bytes, or pairs of surrogates of 4.
constexpr uint32_t JOLIET_NAME_CAPACITY = 384;

// Decodes a recorded Joliet name (big-endian UCS-2, surrogate pairs taken as
// UTF-16) into UTF-8 in out, which holds JOLIET_NAME_CAPACITY bytes. Returns
// its length; 0 for a name of odd length, one holding a NUL or a lone
// surrogate: such a name matches nothing.
uint32_t joliet_name_utf8(const unsigned char* name, uint32_t length, unsigned char* out);
