// Aligned blocks and reads at any position.
#include "source/medium/chd/chd_file.h"

#include <new>

namespace {

// Allocation and release must pass this same alignment, so blocks come only from chd_block_get and
// go only to chd_block_release.
constexpr std::align_val_t BLOCK_ALIGN{4096};

} // namespace

unsigned char* chd_block_get(uint32_t count)
{
    // The sum is widened to 64 bits, so a count near the 32-bit limit cannot wrap. The first extra
    // sector covers the lead-in that chd_read_bytes reads before the position.
    return new (BLOCK_ALIGN, std::nothrow) unsigned char[uint64_t{count} + 2 * DISC_SECTOR_SIZE];
}

void chd_block_release(unsigned char* block)
{
    if (block != nullptr)
        operator delete[](block, BLOCK_ALIGN);
}

const unsigned char* chd_read_bytes(DiscFile* file, uint64_t position, uint32_t count, unsigned char* block)
{
    // The read starts at the sector boundary at or before position. If DISC_SECTOR_SIZE were 2048
    // and position 5000, skip is 904: the read starts at 4096, and the result is block + 904.
    uint32_t skip = static_cast<uint32_t>(position % DISC_SECTOR_SIZE);
    uint32_t got = disc_read_at(file, position - skip, block, skip + count);
    // A short read gives nullptr rather than a partial buffer.
    return got == skip + count ? block + skip : nullptr;
}
