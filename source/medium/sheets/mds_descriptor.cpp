// Alcohol media descriptors, version 1: sessions, their track blocks (mode,
// sector size, start sector, start offset in the data file) and the data
// file's name. All fields little-endian, every offset checked against the
// descriptor's length.
#include <cstring>

#include "platform/disc_sector.h"
#include "source/medium/sheets/descriptor.h"

namespace {

constexpr uint32_t HEADER_SIZE = 88;
constexpr uint32_t SESSION_BLOCK_SIZE = 24;
constexpr uint32_t TRACK_BLOCK_SIZE = 80;
constexpr uint32_t EXTRA_BLOCK_SIZE = 8;
constexpr uint32_t FOOTER_SIZE = 16;
constexpr uint32_t NAME_MAX = 1024;

uint16_t little16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint64_t little64(const unsigned char* bytes)
{
    return little32(bytes) | uint64_t{little32(bytes + 4)} << 32;
}

// True when [offset, offset + size) lies inside length bytes.
bool inside(uint64_t offset, uint64_t size, uint32_t length)
{
    return offset <= length && size <= length - offset;
}

// The track's layout from its mode (only the low nibble counts) and sector size.
bool mds_layout(unsigned char mode, uint16_t sector_size, SectorLayout& layout)
{
    switch (mode & 0x0F) {
    case 0x09:
        layout = {SECTOR_AUDIO, sector_size};
        return true;
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
        if (sector_size == DISC_SECTOR_SIZE)
            layout = {SECTOR_COOKED, sector_size};
        else if (sector_size == MODE2_SECTOR_SIZE)
            layout = {SECTOR_MODE2_2336, sector_size};
        else
            layout = {SECTOR_RAW, sector_size};
        return true;
    default:
        return false;
    }
}

// The data file's name from a track's footer; a wide name is taken by its
// low bytes (the names that matter are ASCII, "*.mdf" above all).
bool mds_name(const unsigned char* bytes, uint32_t length, uint32_t footer_offset, Descriptor& out)
{
    if (!inside(footer_offset, FOOTER_SIZE, length))
        return false;
    uint32_t name_offset = little32(bytes + footer_offset);
    bool wide = little32(bytes + footer_offset + 4) != 0;
    uint32_t unit = wide ? 2 : 1;
    char name[NAME_MAX];
    uint32_t name_length = 0;
    for (uint64_t at = name_offset;; at += unit) {
        if (!inside(at, unit, length) || name_length == NAME_MAX)
            return false;
        if (bytes[at] == 0 && (!wide || bytes[at + 1] == 0))
            break;
        name[name_length++] = wide && bytes[at + 1] != 0 ? '?' : static_cast<char>(bytes[at]);
    }
    return descriptor_add_name(out, name, name_length);
}

} // namespace

bool mds_recognised(const unsigned char* bytes, uint32_t length)
{
    return length >= 17 && memcmp(bytes, "MEDIA DESCRIPTOR", 16) == 0 && bytes[16] == 1;
}

bool mds_decode(const unsigned char* bytes, uint32_t length, const uint64_t* data_size, Descriptor& out)
{
    descriptor_clear(out);
    if (!mds_recognised(bytes, length) || length < HEADER_SIZE)
        return false;
    uint32_t sessions = little16(bytes + 20);
    uint32_t sessions_at = little32(bytes + 80);
    if (sessions == 0 || sessions > TRACK_MAX || !inside(sessions_at, uint64_t{sessions} * SESSION_BLOCK_SIZE, length))
        return false;
    for (uint32_t s = 0; s < sessions; ++s) {
        const unsigned char* session = bytes + sessions_at + s * SESSION_BLOCK_SIZE;
        uint32_t session_number = little16(session + 8);
        uint32_t blocks = session[10];
        uint32_t tracks_at = little32(session + 20);
        if (session_number == 0 || session_number > TRACK_MAX ||
            !inside(tracks_at, uint64_t{blocks} * TRACK_BLOCK_SIZE, length))
            return false;
        for (uint32_t b = 0; b < blocks; ++b) {
            const unsigned char* block = bytes + tracks_at + b * TRACK_BLOCK_SIZE;
            unsigned char point = block[4];
            if (point < 1 || point > TRACK_MAX)
                continue;  // lead-in entries (0xA0 to 0xA2), not tracks
            SectorLayout layout;
            if (!mds_layout(block[0], little16(block + 16), layout))
                return false;
            uint32_t extra_at = little32(block + 12);
            uint32_t count = TRACK_TO_FILE_END;
            if (extra_at != 0) {
                if (!inside(extra_at, EXTRA_BLOCK_SIZE, length))
                    return false;
                count = little32(bytes + extra_at + 4);
            }
            if (out.file_count == 0 && !mds_name(bytes, length, little32(block + 52), out))
                return false;
            Track track{little64(block + 40), little32(block + 36), count, 0, static_cast<uint8_t>(session_number),
                        layout};
            if (!track_add(out.table, track))
                return false;
        }
    }
    if (out.table.count == 0)
        return false;
    return data_size == nullptr || track_table_finish(out.table, data_size, 1);
}
