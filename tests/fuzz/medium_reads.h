// Reads a fuzzed medium across: at its start, sector 16, its session's
// start, its middle and its last sector, a sector, a chunk and a piece of a
// sector at each. A read must deliver no more than asked and keep to the
// buffer's room (a sector past a whole chunk is checked untouched).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "source/medium/medium.h"

inline void medium_read_across(const Medium& medium)
{
    alignas(4096) static unsigned char buffer[40 * DISC_SECTOR_SIZE];
    const uint64_t positions[] = {0, 16 * DISC_SECTOR_SIZE, medium.session_offset, medium.size - DISC_SECTOR_SIZE,
                                  medium.size / 2 / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE};
    for (uint64_t position : positions)
        for (uint32_t count : {uint32_t{DISC_SECTOR_SIZE}, uint32_t{31 * DISC_SECTOR_SIZE}, uint32_t{3000}}) {
            memset(buffer + 32 * DISC_SECTOR_SIZE, 0xA5, DISC_SECTOR_SIZE);
            if (medium_read(medium, position, buffer, count) > count)
                abort();
            for (uint32_t i = 0; i < DISC_SECTOR_SIZE; ++i)
                if (buffer[32 * DISC_SECTOR_SIZE + i] != 0xA5)
                    abort();
        }
}
