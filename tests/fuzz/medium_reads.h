// Reads a fuzzed medium across: at its start, sector 16, its session's
// start, its middle and its last sector, a sector, a chunk and a piece of a
// sector at each. A read must deliver no more than asked and keep to the
// buffer's room (a sector past a whole chunk is checked untouched).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "source/medium/medium.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/fuzz/read_budget.h"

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

// Opens path as a medium, reads it across and closes it.
inline void medium_open_and_read_across(Medium& medium, const char* path)
{
    if (!medium_open(path, medium))
        return;
    medium_read_across(medium);
    medium_close(medium);
}

// After an input opened as media `opens` times, each read across: every
// file and listing closed, and the reads within the budget of that many inputs.
inline void medium_fuzz_check(size_t size, uint32_t opens)
{
    if (fake_disc::open_files() != 0 || fake_disc::open_listings() != 0)
        abort();
    read_budget_check(fake_disc::reads.size(), uint64_t{opens} * size);
}
