// Opening a CHD with its parent, and its units through the cache of decoded hunks.
#include "source/medium/chd/chd_image.h"

#include <cstring>
#include <new>

#include "platform/path_rules.h"
#include "source/medium/chd/chd_ahead.h"
#include "source/medium/chd/chd_file.h"
#include "source/medium/chd/chd_hunk.h"
#include "source/medium/chd/chd_parent.h"

namespace {

constexpr uint32_t NO_HUNK = 0xFFFFFFFFu;

ChdOpen read_header(DiscFile* file, ChdHeader& header)
{
    alignas(4096) unsigned char block[3 * DISC_SECTOR_SIZE];
    uint64_t size = disc_size(file);
    uint32_t length = size < CHD_HEADER_BYTES ? static_cast<uint32_t>(size) : CHD_HEADER_BYTES;
    const unsigned char* bytes = chd_read_bytes(file, 0, length, block);
    if (bytes == nullptr)
        return CHD_OPEN_NONE;
    switch (chd_header_read(bytes, length, header)) {
    case CHD_HEADER_OK: return CHD_OPEN_OK;
    case CHD_HEADER_NONE: return CHD_OPEN_NONE;
    case CHD_HEADER_OLD_VERSION: return CHD_OPEN_OLD;
    case CHD_HEADER_DAMAGED: break;
    }
    return CHD_OPEN_DAMAGED;
}

// The cache and the decoders' buffers, sized by the hunk.
bool make_buffers(ChdImage& image)
{
    uint32_t hunk_bytes = image.header.hunk_bytes;
    uint32_t slots = CHD_CACHE_BYTES / hunk_bytes;
    image.slots = slots < CHD_CACHE_MIN ? CHD_CACHE_MIN : slots > CHD_CACHE_MAX ? CHD_CACHE_MAX : slots;
    image.slot_next = 0;
    for (uint32_t& hunk : image.slot_hunk)
        hunk = NO_HUNK;
    image.cache = new (std::nothrow) unsigned char[uint64_t{image.slots} * hunk_bytes];
    return image.cache != nullptr && chd_decoder_open(image.decoder, image.file, image.header);
}

// Every parent reference inside the parent's units, the units alike in size.
bool parent_fits(const ChdImage& image)
{
    const ChdHeader& parent = image.parent->header;
    if (parent.unit_bytes != image.header.unit_bytes)
        return false;
    uint64_t units = (parent.logical_bytes + parent.unit_bytes - 1) / parent.unit_bytes;
    uint64_t per_hunk = image.header.hunk_bytes / image.header.unit_bytes;
    for (uint32_t i = 0; i < image.header.hunk_count; ++i) {
        const ChdHunk& hunk = image.hunks[i];
        if (hunk.kind == CHD_HUNK_PARENT && (hunk.offset > units || per_hunk > units - hunk.offset))
            return false;
    }
    return true;
}

ChdOpen open_parent(const char* path, ChdImage& image, uint32_t depth)
{
    if (depth >= CHD_PARENT_DEPTH)
        return CHD_OPEN_DAMAGED;
    char parent_path[PATH_BUFFER_SIZE];
    if (!chd_find_parent(path, image.header.parent_sha1, parent_path, sizeof parent_path))
        return CHD_OPEN_NO_PARENT;
    image.parent = new (std::nothrow) ChdImage;
    if (image.parent == nullptr)
        return CHD_OPEN_NO_MEMORY;
    ChdOpen opened = chd_image_open(parent_path, *image.parent, depth + 1);
    if (opened != CHD_OPEN_OK) {
        delete image.parent;
        image.parent = nullptr;
        // A parent that is there but not read makes the child unreadable all the same.
        return opened == CHD_OPEN_NO_PARENT || opened == CHD_OPEN_NO_MEMORY ? opened : CHD_OPEN_DAMAGED;
    }
    return parent_fits(image) ? CHD_OPEN_OK : CHD_OPEN_DAMAGED;
}

// The cache's slot holding hunk `source`, or NO_HUNK.
uint32_t slot_of(const ChdImage& image, uint32_t source)
{
    for (uint32_t slot = 0; slot < image.slots; ++slot)
        if (image.slot_hunk[slot] == source)
            return slot;
    return NO_HUNK;
}

// The next hunk after `source` the worker may decode: one whose bytes are
// its own and in the file, not decoded yet, within a few hunks.
uint32_t next_for_worker(const ChdImage& image, uint32_t source)
{
    for (uint32_t next = source + 1; next < image.header.hunk_count && next <= source + 4; ++next) {
        const ChdHunk& hunk = image.hunks[next];
        if (hunk.source == next && hunk.kind <= CHD_HUNK_STORED && !hunk.bad && slot_of(image, next) == NO_HUNK)
            return next;
    }
    return NO_HUNK;
}

// Decodes hunk `source` into bytes: taken from the worker when it decoded
// that one; otherwise decoded here while the worker decodes the next.
bool decode_into(ChdImage& image, uint32_t source, unsigned char* bytes)
{
    if (!image.ahead_allowed)
        return chd_hunk_decode(image, source, bytes);
    if (image.ahead == nullptr && image.path != nullptr)
        image.ahead = chd_ahead_start(image.path, image.header);
    if (image.ahead == nullptr)
        return chd_hunk_decode(image, source, bytes);
    int taken = chd_ahead_take(*image.ahead, source, bytes);
    if (taken >= 0)
        return taken == 1;
    uint32_t next = next_for_worker(image, source);
    if (next != NO_HUNK)
        chd_ahead_issue(*image.ahead, next, image.hunks[next]);
    return chd_hunk_decode(image, source, bytes);
}

} // namespace

ChdOpen chd_image_open(const char* path, ChdImage& image, uint32_t depth)
{
    image = ChdImage{};
    image.file = disc_open(path);
    if (image.file == nullptr)
        return CHD_OPEN_NONE;
    // Hunks are small reads one after another: through the system's cache,
    // which reads ahead of them, rather than each waiting for the disk.
    disc_read_ahead(image.file);
    image.file_size = disc_size(image.file);
    size_t path_length = strlen(path);
    image.path = new (std::nothrow) char[path_length + 1];
    if (image.path != nullptr)
        memcpy(image.path, path, path_length + 1);
    ChdOpen opened = read_header(image.file, image.header);
    if (opened == CHD_OPEN_OK) {
        image.hunks = new (std::nothrow) ChdHunk[image.header.hunk_count];
        if (image.hunks == nullptr || !make_buffers(image))
            opened = CHD_OPEN_NO_MEMORY;
        else if (!chd_map_read(image.file, image.file_size, image.header, image.hunks))
            opened = CHD_OPEN_DAMAGED;
        else if (image.header.has_parent)
            opened = open_parent(path, image, depth);
    }
    if (opened != CHD_OPEN_OK)
        chd_image_close(image);
    return opened;
}

void chd_image_close(ChdImage& image)
{
    if (image.parent != nullptr) {
        chd_image_close(*image.parent);
        delete image.parent;
    }
    chd_ahead_stop(image.ahead);
    image.ahead = nullptr;
    if (image.file != nullptr)
        disc_close(image.file);
    delete[] image.hunks;
    delete[] image.cache;
    chd_decoder_close(image.decoder);
    delete[] image.path;
    image = ChdImage{};
}

const unsigned char* chd_unit(ChdImage& image, uint64_t unit)
{
    uint32_t hunk_bytes = image.header.hunk_bytes;
    uint64_t byte = unit * image.header.unit_bytes;
    if (image.hunks == nullptr || byte / hunk_bytes >= image.header.hunk_count)
        return nullptr;
    uint32_t source = image.hunks[byte / hunk_bytes].source;
    uint32_t within = static_cast<uint32_t>(byte % hunk_bytes);
    if (image.hunks[source].bad)
        return nullptr;
    uint32_t held = slot_of(image, source);
    if (held != NO_HUNK)
        return image.cache + uint64_t{held} * hunk_bytes + within;
    // Hunks are read in order: the one decoded longest ago makes room.
    uint32_t slot = image.slot_next;
    image.slot_next = (slot + 1) % image.slots;
    unsigned char* bytes = image.cache + uint64_t{slot} * hunk_bytes;
    image.slot_hunk[slot] = NO_HUNK;
    if (!decode_into(image, source, bytes)) {
        // Never tried again: a damaged hunk costs one decoding.
        image.hunks[source].bad = true;
        return nullptr;
    }
    image.slot_hunk[slot] = source;
    return bytes + within;
}

ChdOpen chd_header_of(const char* path, ChdHeader& header)
{
    DiscFile* file = disc_open(path);
    if (file == nullptr)
        return CHD_OPEN_NONE;
    ChdOpen opened = read_header(file, header);
    disc_close(file);
    return opened;
}
