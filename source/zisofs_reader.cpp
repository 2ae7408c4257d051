// Unpacks zisofs blocks with zlib. The stream starts with a header (an
// 8-byte magic, then the uncompressed size, the header size in 4-byte units
// and the block size's log2), then n + 1 little-endian 32-bit pointers for n
// blocks: block i's zlib stream lies from pointer i to pointer i + 1, and a
// block whose pointers are equal holds zeros.
#include "source/zisofs_reader.h"

#include <zlib.h>

#include <cstring>

namespace {

const unsigned char MAGIC[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
constexpr uint32_t HEADER_MIN = 16;
constexpr uint64_t NONE = UINT64_MAX;

uint32_t le32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Stream {
    const VolumeFile& part;
    ZisofsCache& cache;
    ZisofsStoredRead read;
    void* context;
};

bool check_header(const Stream& s)
{
    if (s.cache.header_checked)
        return true;
    if (s.part.stored_size < HEADER_MIN || s.read(s.context, 0, s.cache.pointers, HEADER_MIN) != HEADER_MIN)
        return false;
    s.cache.pointers_at = NONE;
    s.cache.header_checked = memcmp(s.cache.pointers, MAGIC, sizeof MAGIC) == 0;
    return s.cache.header_checked;
}

// The block pointer at stream position `at`, through the two sectors of the
// table the cache holds.
bool pointer_at(const Stream& s, uint64_t at, uint32_t& value)
{
    if (at > s.part.stored_size || s.part.stored_size - at < 4)
        return false;
    ZisofsCache& cache = s.cache;
    if (cache.pointers_at == NONE || at < cache.pointers_at || at + 4 > cache.pointers_at + cache.pointers_held) {
        uint64_t start = at - at % DISC_SECTOR_SIZE;
        uint64_t left = s.part.stored_size - start;
        uint32_t count = left < sizeof cache.pointers ? static_cast<uint32_t>(left) : sizeof cache.pointers;
        cache.pointers_at = NONE;
        if (s.read(s.context, start, cache.pointers, count) != count)
            return false;
        cache.pointers_at = start;
        cache.pointers_held = count;
    }
    value = le32(cache.pointers + (at - cache.pointers_at));
    return true;
}

// Inflates the zlib stream in [from, to) of the recorded stream into plain;
// true when it ends having given exactly `length` bytes.
bool inflate_block(const Stream& s, uint64_t from, uint64_t to, uint32_t length)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_out = s.cache.plain;
    z.avail_out = length + 1;  // a byte more shows a block that runs over
    int status = Z_OK;
    for (uint64_t at = from; status == Z_OK && at < to;) {
        uint64_t start = at - at % DISC_SECTOR_SIZE;
        uint32_t count = to - start < ZISOFS_PACKED_READ ? static_cast<uint32_t>(to - start) : ZISOFS_PACKED_READ;
        if (s.read(s.context, start, s.cache.packed, count) != count) {
            status = Z_DATA_ERROR;
            break;
        }
        uint32_t skip = static_cast<uint32_t>(at - start);
        z.next_in = s.cache.packed + skip;
        z.avail_in = count - skip;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            status = Z_OK;  // wants more input than this read held
        at = start + count - z.avail_in;
        if (status == Z_OK && z.avail_out == 0)
            break;  // more than the block holds
    }
    bool whole = status == Z_STREAM_END && z.total_out == length;
    inflateEnd(&z);
    return whole;
}

// Brings block `index` into the cache.
bool unpack(const Stream& s, uint64_t index)
{
    ZisofsCache& cache = s.cache;
    if (cache.block == index)
        return true;
    cache.block = NONE;
    const VolumeFile& part = s.part;
    if (part.zisofs_header_size < HEADER_MIN || !check_header(s))
        return false;
    uint64_t table = part.zisofs_header_size + 4 * index;
    uint32_t from = 0;
    uint32_t to = 0;
    if (!pointer_at(s, table, from) || !pointer_at(s, table + 4, to) || from > to || to > part.stored_size)
        return false;
    uint64_t block_start = index << part.zisofs_block_log2;
    uint64_t left = part.size - block_start;
    uint32_t block_size = 1u << part.zisofs_block_log2;
    uint32_t length = left < block_size ? static_cast<uint32_t>(left) : block_size;
    if (from == to)
        memset(cache.plain, 0, length);
    else if (!inflate_block(s, from, to, length))
        return false;
    cache.block = index;
    return true;
}

}  // namespace

void zisofs_forget(ZisofsCache& cache)
{
    cache.pointers_at = NONE;
    cache.pointers_held = 0;
    cache.block = NONE;
    cache.header_checked = false;
}

uint32_t zisofs_read(const VolumeFile& part, ZisofsCache& cache, ZisofsStoredRead read, void* context,
                     uint64_t position, unsigned char* buffer, uint32_t count)
{
    const Stream s{part, cache, read, context};
    uint32_t delivered = 0;
    if (part.zisofs_block_log2 < ZISOFS_MIN_BLOCK_LOG2 || part.zisofs_block_log2 > ZISOFS_MAX_BLOCK_LOG2)
        return 0;
    while (delivered < count && position + delivered < part.size) {
        uint64_t at = position + delivered;
        uint64_t index = at >> part.zisofs_block_log2;
        if (!unpack(s, index))
            break;
        uint64_t within = at - (index << part.zisofs_block_log2);
        uint64_t block_end = (index + 1) << part.zisofs_block_log2;
        uint64_t available = (block_end < part.size ? block_end : part.size) - at;
        uint32_t take = count - delivered < available ? count - delivered : static_cast<uint32_t>(available);
        memcpy(buffer + delivered, cache.plain + within, take);
        delivered += take;
    }
    return delivered;
}
