// Opening a medium: what its content says it is, and the pool of its paths.
#include "source/medium/medium.h"

#include <cstring>

#include "platform/path_rules.h"
#include "source/medium/medium_internal.h"
#include "source/medium/sector/sector_layout.h"

namespace {

// Bytes of the volume whose first descriptor is `sector`: its volume space
// size for an ISO9660 primary descriptor, none known otherwise.
uint64_t volume_space(const unsigned char* sector)
{
    if (sector[0] != 1 || memcmp(sector + 1, "CD001", 5) != 0)
        return UINT64_MAX;
    const unsigned char* blocks = sector + 80;
    return (blocks[0] | uint64_t{blocks[1]} << 8 | uint64_t{blocks[2]} << 16 | uint64_t{blocks[3]} << 24) *
           DISC_SECTOR_SIZE;
}

// Opens path as a plain medium (as a disc device or an .iso is read).
bool open_plain(const char* path, Medium& medium)
{
    medium.file = medium_file_open(path);
    if (medium.file == nullptr)
        return false;
    medium.layout = LAYOUT_PLAIN;
    medium.size = medium_file_size(medium.file);
    medium.session_offset = disc_session_offset(medium_file_disc(medium.file));
    medium.last_written = disc_last_written(medium_file_disc(medium.file));
    medium.open_path = 0;
    medium.reading_ahead = false;
    medium.wide_scratch = nullptr;
    medium.wide_sectors = 0;
    medium.prefetch = nullptr;
    medium.ahead_end = 0;
    medium.head_length = 0;
    medium.path_count = 0;
    medium.tracks.count = 0;
    medium.rescue_used = 0;
    medium.chd = nullptr;
    for (bool& mapped : medium.rescue_mapped)
        mapped = false;
    return medium_add_path(medium, path);
}

// Tells by the file's content how its sectors lie; a file whose sector 16
// begins a volume is read as it is.
void settle_layout(const char* path, Medium& medium)
{
    medium.head_length = medium_file_read_at(medium.file, 0, medium.head, MEDIUM_HEAD_BYTES);
    const unsigned char* head = medium.head;
    uint32_t head_length = medium.head_length;
    if (head_length >= 17 * DISC_SECTOR_SIZE && is_volume_descriptor(head + 16 * DISC_SECTOR_SIZE)) {
        // Only a file longer than its volume says (a Nero image written track
        // at once, its later sessions and chunk list after the first) is
        // looked at further: a plain .iso is never read past its volume.
        if (medium_file_size(medium.file) > volume_space(head + 16 * DISC_SECTOR_SIZE))
            medium_from_nrg(medium);
        return;
    }
    if (head_length >= 8 && memcmp(head, "MComprHD", 8) == 0) {
        medium_from_chd(medium, path);
        return;
    }
    DescriptorKind kind = medium_descriptor_kind(head, head_length);
    if (kind != DESCRIPTOR_NONE)
        medium_from_descriptor(medium, path, kind);
    else if (!medium_from_nrg(medium))
        medium_from_raw_sectors(medium);
}

} // namespace

const unsigned char* medium_read_bytes(MediumFile* file, uint64_t position, uint32_t count, unsigned char* to)
{
    uint32_t skip = static_cast<uint32_t>(position % DISC_SECTOR_SIZE);
    uint32_t got = medium_file_read_at(file, position - skip, to, skip + count);
    return got == skip + count ? to + skip : nullptr;
}

bool medium_add_path(Medium& medium, const char* path)
{
    uint32_t used = 0;
    if (medium.path_count > 0) {
        const char* last = medium.paths + medium.path_at[medium.path_count - 1];
        used = static_cast<uint32_t>(last - medium.paths + strlen(last) + 1);
    }
    uint32_t length = static_cast<uint32_t>(strlen(path));
    if (medium.path_count == MEDIUM_MAX_PATHS || length >= MEDIUM_PATHS_CAPACITY - used)
        return false;
    medium.path_at[medium.path_count++] = used;
    memcpy(medium.paths + used, path, length + 1);
    return true;
}

void medium_make_empty(Medium& medium)
{
    medium.layout = LAYOUT_TRACKS;
    medium.tracks.count = 0;
    medium.size = 0;
    medium.session_offset = 0;
    medium.last_written = 0;
}

bool medium_open(const char* path, Medium& medium)
{
    if (!open_plain(path, medium))
        return false;
    // A device is read as it is.
    if (disc_path_kind(path) != PATH_FILE)
        return true;
    settle_layout(path, medium);
    // A CHD checks its own hunks: no mapfile applies to it.
    if (medium.chd == nullptr && !medium_read_rescue_maps(medium))
        medium_make_empty(medium);
    return true;
}

bool medium_open_descriptor(const char* path, Medium& medium)
{
    if (disc_path_kind(path) != PATH_FILE || !open_plain(path, medium))
        return false;
    medium.head_length = medium_file_read_at(medium.file, 0, medium.head, DISC_SECTOR_SIZE);
    DescriptorKind kind = medium_descriptor_kind(medium.head, medium.head_length);
    if (kind == DESCRIPTOR_NONE) {
        medium_close(medium);
        return false;
    }
    medium_from_descriptor(medium, path, kind);
    return true;
}

void medium_close(Medium& medium)
{
    medium_drop_read_ahead(medium);
    if (medium.file != nullptr)
        medium_file_close(medium.file);
    medium.file = nullptr;
    medium_drop_chd(medium);
}

bool medium_is_file(const Medium& medium, const char* path)
{
    if (medium.file != nullptr && disc_same_file(path, medium_file_disc(medium.file)))
        return true;
    if (disc_path_kind(path) == PATH_MISSING)
        return false;
    for (uint32_t i = 0; i < medium.path_count; ++i) {
        if (i == medium.open_path)
            continue;
        DiscFile* file = disc_open(medium_path(medium, i));
        if (file == nullptr)
            continue;
        bool same = disc_same_file(path, file);
        disc_close(file);
        if (same)
            return true;
    }
    return false;
}

const char* medium_path(const Medium& medium, uint32_t i)
{
    return i < medium.path_count ? medium.paths + medium.path_at[i] : nullptr;
}
