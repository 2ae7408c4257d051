// Telling an image of a format the tool does not read by its magic bytes.
#include "source/medium/sheets/unread_format.h"

#include <cstring>

#include "platform/disc_file.h"
#include "platform/disc_sector.h"
#include "source/medium/chd/chd_verdict.h"
#include "source/medium/sector/sector_layout.h"

namespace {

constexpr uint32_t TAIL_BYTES = 8;
constexpr uint32_t CDI_VERSION_2 = 0x80000004u;
constexpr uint32_t CDI_VERSION_35 = 0x80000006u;

// Up to sector 16 and its first bytes, and the sector holding the file's last bytes.
constexpr uint32_t HEAD_BYTES = 17 * DISC_SECTOR_SIZE;
alignas(4096) unsigned char head[HEAD_BYTES];
alignas(4096) unsigned char tail_sectors[2 * DISC_SECTOR_SIZE];

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

bool starts_with(const unsigned char* head, uint32_t length, const char* magic, uint32_t magic_length)
{
    return length >= magic_length && memcmp(head, magic, magic_length) == 0;
}

// The 16-byte signature field, its text padded with NULs.
bool padded_signature(const unsigned char* head, uint32_t length, const char* text)
{
    if (length < 16)
        return false;
    uint32_t text_length = static_cast<uint32_t>(strlen(text));
    if (memcmp(head, text, text_length) != 0)
        return false;
    for (uint32_t i = text_length; i < 16; ++i)
        if (head[i] != 0)
            return false;
    return true;
}

// The last 8 bytes: a version id, then where the descriptor lies (an
// absolute offset for versions 2 and 3, a distance back from the end for 3.5).
bool cdi_tail(const unsigned char* tail, uint64_t size)
{
    uint32_t version = little32(tail);
    uint32_t offset = little32(tail + 4);
    if (version < CDI_VERSION_2 || version > CDI_VERSION_35)
        return false;
    if (version == CDI_VERSION_35)
        return offset > TAIL_BYTES && offset <= size;
    return offset < size - TAIL_BYTES;
}

} // namespace

UnreadFormat unread_format_of(const unsigned char* head, uint32_t head_length, const unsigned char* tail,
                              uint64_t size)
{
    if (head_length >= 17 * DISC_SECTOR_SIZE && is_volume_descriptor(head + 16 * DISC_SECTOR_SIZE))
        return UNREAD_NONE;
    if (starts_with(head, head_length, "MComprHD", 8))
        return UNREAD_CHD;
    if (starts_with(head, head_length, "IsZ!", 4))
        return UNREAD_ISZ;
    if (padded_signature(head, head_length, "DAA") || padded_signature(head, head_length, "DAA VOL"))
        return UNREAD_DAA;
    if (starts_with(head, head_length, "BWT5 STREAM SIGN", 16))
        return UNREAD_BLINDWRITE;
    if (tail != nullptr && size >= 2 * TAIL_BYTES && cdi_tail(tail, size))
        return UNREAD_CDI;
    return UNREAD_NONE;
}

UnreadFormat file_unread_format(const char* path)
{
    if (disc_path_kind(path) != PATH_FILE)
        return UNREAD_NONE;
    DiscFile* file = disc_open(path);
    if (file == nullptr)
        return UNREAD_NONE;
    uint64_t size = disc_size(file);
    uint32_t head_length = disc_read_at(file, 0, head, HEAD_BYTES);
    bool volume = head_length >= 17 * DISC_SECTOR_SIZE && is_volume_descriptor(head + 16 * DISC_SECTOR_SIZE);
    const unsigned char* tail = nullptr;
    // The tail is read only when neither a volume at sector 16 nor a magic at
    // the start tells: an .iso is never read at its end.
    if (!volume && size >= 2 * TAIL_BYTES && unread_format_of(head, head_length, nullptr, size) == UNREAD_NONE) {
        uint64_t at = size - TAIL_BYTES;
        uint64_t start = at / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE;
        uint32_t wanted = static_cast<uint32_t>(size - start);
        if (disc_read_at(file, start, tail_sectors, wanted) == wanted)
            tail = tail_sectors + (at - start);
    }
    disc_close(file);
    UnreadFormat format = unread_format_of(head, head_length, tail, size);
    if (format != UNREAD_CHD)
        return format;
    switch (chd_verdict(path)) {
    case CHD_VERDICT_OLD: return UNREAD_CHD_OLD;
    case CHD_VERDICT_GDROM: return UNREAD_CHD_GDROM;
    case CHD_VERDICT_NOT_DISC: return UNREAD_CHD_NOT_DISC;
    case CHD_VERDICT_NO_PARENT: return UNREAD_CHD_NO_PARENT;
    case CHD_VERDICT_READ: break;
    }
    return UNREAD_NONE;
}
