// The metadata chain of a CHD and its CD track entries: the text ones of
// two generations and the older binary table.
#include "source/medium/chd/chd_metadata.h"

#include <cstdio>
#include <cstring>

#include "source/medium/chd/chd_bits.h"
#include "source/medium/chd/chd_file.h"

namespace {

constexpr uint32_t ENTRY_HEAD_BYTES = 16;
// Longer entries are read only as far as this: a track's text is far shorter.
constexpr uint32_t ENTRY_READ_MAX = 1024;
// Entries followed at most: a real CHD has one per track and a few more.
constexpr uint32_t ENTRY_MAX = 256;
// Entries lie one after the other: they are read a window at a time.
constexpr uint32_t WINDOW_BYTES = 16 * 1024;
// The binary table: a count, then six 32-bit fields for each of 99 tracks.
constexpr uint32_t BINARY_TRACK_BYTES = 24;

uint32_t tag(const char* name)
{
    return chd_be32(reinterpret_cast<const unsigned char*>(name));
}

bool type_named(const char* name, ChdTrackType& type)
{
    static const char* const names[] = {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1", "MODE2_FORM2",
                                        "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    for (uint32_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(name, names[i]) == 0) {
            type = static_cast<ChdTrackType>(i);
            return true;
        }
    return false;
}

// One track's text entry, the later form with its pregap or the older one
// without; false when it does not read as the next track.
bool text_track(const unsigned char* data, uint32_t length, bool with_gaps, ChdDisc& disc)
{
    char text[ENTRY_READ_MAX + 1];
    memcpy(text, data, length);
    text[length] = '\0';
    unsigned number = 0, frames = 0, pregap = 0, postgap = 0;
    char type_name[32] = "", subtype[32] = "", pregap_type[32] = "", pregap_sub[32] = "";
    int fields = with_gaps ? sscanf(text, "TRACK:%u TYPE:%31s SUBTYPE:%31s FRAMES:%u PREGAP:%u PGTYPE:%31s PGSUB:%31s "
                                          "POSTGAP:%u",
                                    &number, type_name, subtype, &frames, &pregap, pregap_type, pregap_sub, &postgap)
                           : sscanf(text, "TRACK:%u TYPE:%31s SUBTYPE:%31s FRAMES:%u", &number, type_name, subtype,
                                    &frames);
    if (fields != (with_gaps ? 8 : 4) || disc.track_count == CHD_TRACK_MAX || number != disc.track_count + 1)
        return false;
    ChdTrack& track = disc.tracks[disc.track_count];
    if (!type_named(type_name, track.type))
        return false;
    track.frames = frames;
    track.pregap = pregap;
    track.pregap_stored = pregap_type[0] == 'V';
    track.postgap = postgap;
    if (track.pregap_stored && track.pregap > track.frames)
        return false;
    ++disc.track_count;
    return true;
}

// The older binary table of all tracks at once.
bool binary_tracks(const unsigned char* data, uint32_t length, ChdDisc& disc)
{
    if (length < 4)
        return false;
    uint32_t count = chd_be32(data);
    if (count == 0 || count > CHD_TRACK_MAX || length < 4 + count * BINARY_TRACK_BYTES)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + 4 + i * BINARY_TRACK_BYTES;
        uint32_t type = chd_be32(entry);
        if (type > CHD_TRACK_AUDIO)
            return false;
        disc.tracks[i] = ChdTrack{static_cast<ChdTrackType>(type), chd_be32(entry + 16), 0, false, 0};
    }
    disc.track_count = count;
    return true;
}

} // namespace

ChdDiscKind chd_disc_read(DiscFile* file, uint64_t file_size, uint64_t meta_offset, ChdDisc& disc)
{
    disc.kind = CHD_DISC_OTHER;
    disc.track_count = 0;
    unsigned char* block = chd_block_get(WINDOW_BYTES);
    if (block == nullptr)
        return disc.kind = CHD_DISC_DAMAGED;
    const unsigned char* window = nullptr;  // the file's bytes from window_at, window_length of them
    uint64_t window_at = 0;
    uint32_t window_length = 0;
    bool binary_seen = false;
    uint64_t at = meta_offset;
    for (uint32_t entries = 0; at != 0 && disc.kind != CHD_DISC_DAMAGED; ++entries) {
        if (entries == ENTRY_MAX || at > file_size || file_size - at < ENTRY_HEAD_BYTES) {
            disc.kind = CHD_DISC_DAMAGED;
            break;
        }
        uint64_t room = file_size - at - ENTRY_HEAD_BYTES;
        uint32_t wanted = room < ENTRY_READ_MAX ? static_cast<uint32_t>(room) : ENTRY_READ_MAX;
        if (window == nullptr || at < window_at || at + ENTRY_HEAD_BYTES + wanted > window_at + window_length) {
            window_at = at;
            window_length = file_size - at < WINDOW_BYTES ? static_cast<uint32_t>(file_size - at) : WINDOW_BYTES;
            window = chd_read_bytes(file, at, window_length, block);
        }
        if (window == nullptr) {
            disc.kind = CHD_DISC_DAMAGED;
            break;
        }
        const unsigned char* entry = window + (at - window_at);
        uint32_t name = chd_be32(entry);
        uint32_t length = chd_be24(entry + 5);
        uint64_t next = chd_be64(entry + 8);
        bool cd_entry = name == tag("CHT2") || name == tag("CHTR") || name == tag("CHCD");
        // The next entry lies after this one: a chain that turns back is no CHD's.
        if (length > room || (cd_entry && length > wanted) || (next != 0 && next < at + ENTRY_HEAD_BYTES + length)) {
            disc.kind = CHD_DISC_DAMAGED;
            break;
        }
        const unsigned char* data = entry + ENTRY_HEAD_BYTES;
        if (cd_entry) {
            bool read = name == tag("CHCD") ? !binary_seen && disc.track_count == 0 && binary_tracks(data, length, disc)
                                            : !binary_seen && text_track(data, length, name == tag("CHT2"), disc);
            binary_seen = binary_seen || name == tag("CHCD");
            disc.kind = read && (disc.kind == CHD_DISC_OTHER || disc.kind == CHD_DISC_CD) ? CHD_DISC_CD
                                                                                          : CHD_DISC_DAMAGED;
        } else if (name == tag("DVD ")) {
            disc.kind = disc.kind == CHD_DISC_OTHER ? CHD_DISC_DVD : CHD_DISC_DAMAGED;
        } else if (name == tag("CHGD") || name == tag("CHGT")) {
            // A GD-ROM's tracks: whatever else is there, it is no CD's.
            chd_block_release(block);
            return disc.kind = CHD_DISC_GDROM;
        }
        at = next;
    }
    chd_block_release(block);
    if (disc.kind == CHD_DISC_CD && disc.track_count == 0)
        disc.kind = CHD_DISC_DAMAGED;
    return disc.kind;
}
