// Reading a CHD's bytes at any position into page-aligned blocks of its own.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"

// A page-aligned block with room for `count` bytes read at any position
// (count plus two sectors); nullptr when out of memory.
unsigned char* chd_block_get(uint32_t count);
void chd_block_release(unsigned char* block);

// Reads count bytes of file at position into block (from chd_block_get with
// room for count). Returns where they begin in it, or nullptr when fewer arrived.
const unsigned char* chd_read_bytes(DiscFile* file, uint64_t position, uint32_t count, unsigned char* block);
