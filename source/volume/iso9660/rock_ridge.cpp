// Walks SUSP entries for the NM pieces of a Rock Ridge name, a CL and a ZF
// entry, following CE entries a bounded number of times. The system use area
// of the record is left untouched: continuation areas are read into the
// cache of the walk through the record's directory.
#include "source/volume/iso9660/rock_ridge.h"

#include <cstring>

namespace {

constexpr uint32_t ENTRY_HEADER = 4;  // signature, length, version
constexpr uint32_t XA_LENGTH = 14;    // an XA record ahead of SUSP in CD-ROM XA discs

// SP: signature check bytes 0xBE 0xEF, then the bytes to skip.
constexpr uint32_t SP_LENGTH = 7;
// NM: flags, then the name's bytes.
constexpr unsigned char NM_CONTINUE = 0x01;
constexpr unsigned char NM_CURRENT = 0x02;
constexpr unsigned char NM_PARENT = 0x04;
// CE: block, offset and length of the continuation area, each both-endian 32-bit.
constexpr uint32_t CE_LENGTH = 28;
// CL: the block of the directory a placeholder record stands for.
constexpr uint32_t CL_LENGTH = 12;
// ZF: algorithm, header size in 4-byte units, log2 of the block size, then
// the uncompressed size (both-endian 32-bit).
constexpr uint32_t ZF_LENGTH = 16;

// Continuation sectors a walk may read: some for every sector of the
// directory, more than any writer's records lead to.
constexpr uint32_t CE_READS_BASE = 16;
constexpr uint32_t CE_READS_PER_SECTOR = 8;

uint32_t le32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool is_entry(const unsigned char* entry, const char* signature)
{
    return entry[0] == static_cast<unsigned char>(signature[0]) && entry[1] == static_cast<unsigned char>(signature[1]);
}

bool sp_at(const unsigned char* system_use, uint32_t length, uint32_t at)
{
    if (length < at + SP_LENGTH)
        return false;
    const unsigned char* entry = system_use + at;
    return is_entry(entry, "SP") && entry[2] >= SP_LENGTH && entry[4] == 0xBE && entry[5] == 0xEF;
}

struct Continuation {
    uint64_t offset;  // of its sector on the medium
    uint32_t start;   // in that sector
    uint32_t length;
};

// Takes the entries of one area into record; a CE entry is left in next
// (length 0: none). False when an entry runs past the area.
bool take_area(const unsigned char* area, uint32_t length, RrRecord& record, bool& name_done, Continuation& next)
{
    next.length = 0;
    uint32_t at = 0;
    while (length - at >= ENTRY_HEADER) {
        const unsigned char* entry = area + at;
        uint32_t entry_length = entry[2];
        // Too short for an entry: padding, where the area's entries end.
        if (entry_length < ENTRY_HEADER)
            break;
        if (entry_length > length - at)
            return false;
        at += entry_length;
        if (is_entry(entry, "ST"))
            break;
        if (is_entry(entry, "CE") && entry_length >= CE_LENGTH) {
            next = {uint64_t{le32(entry + 4)} * DISC_SECTOR_SIZE, le32(entry + 12), le32(entry + 20)};
            if (next.length == 0)
                return false;
        } else if (is_entry(entry, "CL") && entry_length >= CL_LENGTH) {
            record.relocated = true;
            record.child_block = le32(entry + 4);
        } else if (is_entry(entry, "ZF") && entry_length >= ZF_LENGTH && entry[4] == 'p' && entry[5] == 'z') {
            record.zisofs = true;
            record.zisofs_header_size = uint32_t{entry[6]} * 4;
            record.zisofs_block_log2 = entry[7];
            record.zisofs_size = le32(entry + 8);
        } else if (is_entry(entry, "NM") && entry_length > ENTRY_HEADER && !name_done) {
            unsigned char flags = entry[4];
            uint32_t piece = entry_length - ENTRY_HEADER - 1;
            if (piece > RR_NAME_CAPACITY - record.name_length)
                return false;
            memcpy(record.name + record.name_length, entry + 5, piece);
            record.name_length += piece;
            // "." and ".." are no names of a record's own.
            name_done = !(flags & NM_CONTINUE) || (flags & (NM_CURRENT | NM_PARENT));
            record.named = name_done && !(flags & (NM_CURRENT | NM_PARENT));
        }
    }
    return true;
}

// The sector at offset, from the cache or read into it; nullptr when it
// cannot be read or the walk's reads are used up.
const unsigned char* cached_sector(const SectorInput& input, RrCache& cache, uint64_t offset)
{
    for (uint32_t i = 0; i < cache.held; ++i)
        if (cache.offsets[i] == offset)
            return cache.sectors[i].bytes;
    if (cache.reads_left == 0) {
        cache.exhausted = true;
        return nullptr;
    }
    --cache.reads_left;
    uint32_t slot = cache.held < RR_CACHE_SECTORS ? cache.held++ : cache.next;
    cache.next = (slot + 1) % RR_CACHE_SECTORS;
    cache.offsets[slot] = UINT64_MAX;
    if (!input.read(input.context, offset, cache.sectors[slot].bytes))
        return nullptr;
    cache.offsets[slot] = offset;
    return cache.sectors[slot].bytes;
}

}  // namespace

void rr_cache_start(RrCache& cache, uint32_t directory_size)
{
    cache.held = 0;
    cache.next = 0;
    uint32_t sectors = (directory_size + DISC_SECTOR_SIZE - 1) / DISC_SECTOR_SIZE;
    cache.reads_left = CE_READS_BASE + CE_READS_PER_SECTOR * sectors;
    cache.exhausted = false;
}

bool rr_volume_skip(const unsigned char* system_use, uint32_t length, uint32_t& skip)
{
    const uint32_t places[] = {0, XA_LENGTH};
    for (uint32_t at : places)
        if (sp_at(system_use, length, at)) {
            skip = at + system_use[at + 6];
            return true;
        }
    return false;
}

bool rr_read(const SectorInput& input, const unsigned char* system_use, uint32_t length, uint32_t skip,
             RrCache& cache, RrRecord& record)
{
    record.name_length = 0;
    record.named = false;
    record.relocated = false;
    record.child_block = 0;
    record.zisofs = false;
    bool name_done = false;
    if (skip >= length)
        return true;
    const unsigned char* area = system_use + skip;
    uint32_t area_length = length - skip;
    // The areas followed so far: one met again is a loop.
    Continuation followed_areas[RR_MAX_CONTINUATIONS];
    for (uint32_t followed = 0;; ++followed) {
        Continuation next{0, 0, 0};
        if (!take_area(area, area_length, record, name_done, next))
            return false;
        if (next.length == 0)
            return true;
        if (followed == RR_MAX_CONTINUATIONS)
            return false;
        // A continuation area lies within one sector of the medium.
        if (next.start >= DISC_SECTOR_SIZE || next.length > DISC_SECTOR_SIZE - next.start ||
            next.offset > input.size || input.size - next.offset < DISC_SECTOR_SIZE)
            return false;
        for (uint32_t i = 0; i < followed; ++i)
            if (followed_areas[i].offset == next.offset && followed_areas[i].start == next.start)
                return false;
        followed_areas[followed] = next;
        const unsigned char* sector = cached_sector(input, cache, next.offset);
        if (sector == nullptr)
            return false;
        area = sector + next.start;
        area_length = next.length;
    }
}
