// Reading a zisofs part (a file a Rock Ridge ZF entry marks as compressed):
// its uncompressed bytes, block by block, from the recorded stream.
#pragma once
#include <cstdint>

#include "platform/disc_sector.h"
#include "source/volume/volume_file.h"

// Block sizes a zisofs stream may use: 2^15 to 2^17 bytes.
constexpr uint32_t ZISOFS_MIN_BLOCK_LOG2 = 15;
constexpr uint32_t ZISOFS_MAX_BLOCK_LOG2 = 17;
constexpr uint32_t ZISOFS_MAX_BLOCK = 1u << ZISOFS_MAX_BLOCK_LOG2;
// Compressed bytes read from the medium at a time while a block is inflated.
constexpr uint32_t ZISOFS_PACKED_READ = 16 * DISC_SECTOR_SIZE;

// Reads up to count bytes of the recorded stream from stream position
// `position` into buffer (page aligned, with room for count rounded up to a
// whole sector). Returns the count delivered.
using ZisofsStoredRead = uint32_t (*)(void* context, uint64_t position, unsigned char* buffer, uint32_t count);

// What one reader of a zisofs part keeps between reads: the block it last
// unpacked, and its buffers for compressed bytes and block pointers. Belongs
// to the reader of one open part; zisofs_forget before the first read of a part.
struct ZisofsCache {
    alignas(4096) unsigned char plain[ZISOFS_MAX_BLOCK + DISC_SECTOR_SIZE];  // room to see a block run over
    alignas(4096) unsigned char packed[ZISOFS_PACKED_READ];
    alignas(4096) unsigned char pointers[2 * DISC_SECTOR_SIZE];
    uint64_t pointers_at;   // stream position of `pointers`; UINT64_MAX: none held
    uint32_t pointers_held; // bytes of it read
    uint64_t block;         // index of the block in `plain`; UINT64_MAX: none
    bool header_checked;    // the stream's magic was read and is right
};

void zisofs_forget(ZisofsCache& cache);

// Reads up to count bytes of the part's uncompressed data from position into
// buffer (it need not be aligned). Returns the count delivered: less than
// count where the part ends or a block cannot be unpacked (a stream of
// another magic, a block size out of range, block pointers out of order or
// past the stream, a block that inflates to more or less than its size, a
// truncated or broken zlib stream, a short read of the medium): what lies in
// that block is then unreadable, as a bad sector is.
uint32_t zisofs_read(const VolumeFile& part, ZisofsCache& cache, ZisofsStoredRead read, void* context,
                     uint64_t position, unsigned char* buffer, uint32_t count);
