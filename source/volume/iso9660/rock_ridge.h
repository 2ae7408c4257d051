// Rock Ridge entries of a record: its name (NM), for a directory moved away
// to keep the tree shallow where it now lies (CL), and for a compressed file
// how it is compressed (ZF), from the record's system use area (SUSP) and
// the continuation areas (CE) it leads to.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"

// Continuation areas followed for one record; a longer chain is taken for
// damage (a hostile image may make it a loop).
constexpr uint32_t RR_MAX_CONTINUATIONS = 16;

// A name as long as a POSIX one may be.
constexpr uint32_t RR_NAME_CAPACITY = 255;

// Whether the system use area of the root directory's first record (".")
// starts with an SP entry, at its start or after an XA entry of 14 bytes.
// On true, skip is the bytes to skip at the start of every other record's
// system use area.
bool rr_volume_skip(const unsigned char* system_use, uint32_t length, uint32_t& skip);

struct RrRecord {
    unsigned char name[RR_NAME_CAPACITY];
    uint32_t name_length;
    bool named;              // an NM name, whole (not "." or "..")
    bool relocated;          // a CL entry: the record stands for a directory moved elsewhere
    uint32_t child_block;    // where that directory lies
    bool zisofs;             // a ZF entry of algorithm "pz": the file's data is compressed
    uint32_t zisofs_header_size;  // bytes before its block pointers
    uint32_t zisofs_block_log2;
    uint32_t zisofs_size;         // the uncompressed size
};

// Sectors of continuation areas a directory walk keeps: records of one
// directory mostly lead to the same few.
constexpr uint32_t RR_CACHE_SECTORS = 4;

// The continuation sectors read during one walk through a directory, owned
// by the walk. Reads of the medium are bounded per walk: a directory whose
// records lead to more continuation sectors than a writer makes is damaged.
struct RrCacheSector {
    alignas(4096) unsigned char bytes[DISC_SECTOR_SIZE];  // each aligned for direct reads
};
struct RrCache {
    RrCacheSector sectors[RR_CACHE_SECTORS];
    uint64_t offsets[RR_CACHE_SECTORS];
    uint32_t held;        // sectors filled
    uint32_t next;        // the one filled next once all are
    uint32_t reads_left;  // medium reads the walk may still make
    bool exhausted;       // a read was refused for want of them
};

// Starts a cache for a walk through a directory of directory_size bytes.
void rr_cache_start(RrCache& cache, uint32_t directory_size);

// Reads the record's Rock Ridge entries from its system use area (skip bytes
// in) and the continuation areas it leads to, each read through input into
// the walk's cache. An entry too short to be one (padding) ends its area.
// False when they are broken: an entry running past its area, an area not
// within one sector of the medium, an area met twice (a chain that loops),
// more than RR_MAX_CONTINUATIONS areas, a name over RR_NAME_CAPACITY bytes,
// or the walk's reads used up (cache.exhausted then tells).
bool rr_read(const SectorInput& input, const unsigned char* system_use, uint32_t length, uint32_t skip,
             RrCache& cache, RrRecord& record);
