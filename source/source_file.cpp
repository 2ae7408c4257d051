// The source services the copy engine calls, over the part's own file or the
// volume that holds it. Written once for every platform: each file is
// reached through disc_file.h.
#include "source/source_file.h"

#include "platform/disc_file.h"
#include "source/copies/disc_copies.h"
#include "source/medium/medium.h"
#include "source/medium/span_prefetch.h"
#include "source/part_locator.h"
#include "source/part_reader.h"

struct SourceFile {
    // Raw spans of a part read in flight, lent to its medium.
    alignas(4096) unsigned char wide_scratch[medium_span_bytes(SOURCE_WIDE_READ_SECTORS)];
    // The spans read ahead while the one before them is checked, and their workers.
    alignas(4096) unsigned char ahead_scratch[SPAN_AHEAD][medium_span_bytes(SOURCE_WIDE_READ_SECTORS)];
    SpanPrefetch prefetch;
    bool open;
    ReadPattern pattern;
    DiscFile* own;      // the part's own file, when not in a volume
    Medium medium;      // the image or device holding the part, when in one
    VolumeFile part;    // where the part lies in that volume
    PartReading reading;  // what reading that part keeps between reads
    DiscCopies copies;    // the other copies of the disc in a folder of images
    uint64_t position;  // of the next read, from the start of the part
};

namespace {

// Only one part is open at a time; two slots leave room to spare without allocating.
SourceFile slots[2];

// The medium and extents of a part while an existence test looks into a volume.
Medium probed_medium;
VolumeFile probed_part;

bool in_volume(const SourceFile* file)
{
    return file->own == nullptr;
}

// The one decision of how a part is read (own_path: the part's own file, or
// nullptr for a part in a volume, whose medium's files all count).
ReadPattern decide_read_pattern(const SourceFile* file, const char* own_path)
{
    if (own_path != nullptr)
        return disc_path_on_drive(own_path) ? READ_ONE_CHUNK : READ_IN_FLIGHT;
    for (uint32_t i = 0; const char* path = medium_path(file->medium, i); ++i)
        if (disc_path_on_drive(path))
            return READ_ONE_CHUNK;
    return READ_IN_FLIGHT;
}

} // namespace

bool source_exists(const char* path)
{
    const char* file_name = nullptr;
    Place place = locate_part(path, &file_name, probed_medium, probed_part);
    if (place == PLACE_IMAGE)
        medium_close(probed_medium);
    return place != PLACE_NONE;
}

SourceFile* source_open(const char* path)
{
    SourceFile* file = nullptr;
    for (SourceFile& slot : slots)
        if (!slot.open) {
            file = &slot;
            break;
        }
    if (file == nullptr)
        return nullptr;

    const char* file_name = nullptr;
    file->own = nullptr;
    file->medium.file = nullptr;
    file->position = 0;
    switch (locate_part(path, &file_name, file->medium, file->part)) {
    case PLACE_FILE:
        file->own = disc_open(file_name);
        file->open = file->own != nullptr;
        if (file->open)
            file->pattern = decide_read_pattern(file, file_name);
        break;
    case PLACE_IMAGE:
        located_other_images(file->copies.candidates);
        copies_start(file->copies);
        part_reading_start(file->reading, &file->copies);
        file->open = true;
        file->pattern = decide_read_pattern(file, nullptr);
        if (file->pattern == READ_IN_FLIGHT) {
            file->medium.wide_scratch = file->wide_scratch;
            file->medium.wide_sectors = SOURCE_WIDE_READ_SECTORS;
            unsigned char* buffers[SPAN_AHEAD + 1] = {file->wide_scratch};
            for (uint32_t i = 0; i < SPAN_AHEAD; ++i)
                buffers[i + 1] = file->ahead_scratch[i];
            span_prefetch_init(file->prefetch, buffers, sizeof file->wide_scratch);
            file->medium.prefetch = &file->prefetch;
        }
        break;
    case PLACE_NONE:
    case PLACE_UNOPENED:
    case PLACE_UNREAD:
        break;
    }
    return file->open ? file : nullptr;
}

UnreadFormat source_unread_image(const char** image_path)
{
    *image_path = located_unread().path;
    return located_unread().format;
}

uint64_t source_size(SourceFile* file)
{
    return in_volume(file) ? file->part.size : disc_size(file->own);
}

void source_seek(SourceFile* file, uint64_t offset)
{
    file->position = offset;
}

uint32_t source_read(SourceFile* file, void* buffer, uint32_t count)
{
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    uint32_t delivered = in_volume(file) ? read_part(file->medium, file->part, file->reading, file->position, bytes, count)
                                         : disc_read_at(file->own, file->position, bytes, count);
    file->position += delivered;
    return delivered;
}

uint32_t source_single_read_limit(SourceFile* file)
{
    if (!in_volume(file) || (file->medium.layout == LAYOUT_PLAIN && file->part.encoding != ENCODING_ZISOFS))
        return UINT32_MAX;
    return SOURCE_WIDE_READ_SECTORS * DISC_SECTOR_SIZE;
}

ReadPattern source_read_pattern(SourceFile* file)
{
    return file->pattern;
}

void source_close(SourceFile* file)
{
    if (in_volume(file)) {
        copies_close(file->copies);
        medium_close(file->medium);
        span_prefetch_stop(file->prefetch);
    } else {
        disc_close(file->own);
    }
    file->own = nullptr;
    file->open = false;
}

bool dest_is_source(const char* path, SourceFile* source)
{
    // For a part in an image this is the image file: creating a destination
    // under its name would truncate the parts still to be read from it.
    return in_volume(source) ? medium_is_file(source->medium, path) : disc_same_file(path, source->own);
}

bool source_confirm(const char** image_path)
{
    return medium_files_confirm(image_path);
}
