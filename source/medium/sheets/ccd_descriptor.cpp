// CloneCD control files: the table of contents entries (track starts,
// sessions, lead-outs) and the tracks' modes; the raw sectors in "*.img",
// track after track with nothing stored between sessions.
#include "source/medium/sheets/descriptor.h"
#include "source/medium/sheets/descriptor_text.h"

namespace {

// An [Entry] whose POINT has this value gives its session's lead-out address rather than a track
// start, and take_entry files its PLBA under that session.
constexpr uint32_t POINT_LEAD_OUT = 0xA2;

// The bracketed section that the following key=value lines belong to; lines under SECTION_OTHER
// are read but ignored.
enum Section { SECTION_OTHER, SECTION_DISC, SECTION_ENTRY, SECTION_TRACK };

// Indexed by POINT (1 to TRACK_MAX). take_entry fills listed, session, start and data from an
// [Entry], and a [TRACK n] section fills mode and index0, in whichever order they appear.
struct CcdTrack {
    bool listed;         // an entry gives its start
    uint32_t session;
    uint32_t start;      // PLBA: its INDEX 1
    bool data;           // from the entry's control field
    bool has_mode;
    // When present, this decides data or audio in place of the entry's control bit.
    uint32_t mode;       // [TRACK n] MODE: 0 audio
    bool has_index0;
    uint32_t index0;
};

// Collected key by key and applied only when the section ends, so SESSION, POINT and PLBA may come
// in any order. A missing CONTROL stays 0, which makes the track audio.
struct CcdEntry {
    uint32_t session;
    uint32_t point;
    uint32_t plba;
    uint32_t control;
    bool has_session, has_point, has_plba;
};

// Filled afresh by each read_ccd and read by ccd_decode right after it. Slot 0 is never filled,
// because take_entry takes only points 1 to TRACK_MAX.
CcdTrack ccd_tracks[TRACK_MAX + 1];
// Slot 0 stays unused, because take_entry rejects session 0.
uint32_t lead_outs[TRACK_MAX + 1];  // by session; 0: none given
// Set by a DataTracksScrambled line in [Disc]; ccd_decode refuses the file when it is set.
bool scrambled;

// A decimal or 0x-prefixed hexadecimal value.
bool ccd_value(const char* text, uint32_t length, uint32_t& value)
{
    value = 0;
    // Needs more than "0x". A bare "0x" falls through to the decimal branch, where text_number
    // fails on the 'x'.
    if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // More than eight hex digits would overflow 32 bits: "0xFFFFFFFF" is exactly 10
        // characters.
        if (length > 10)
            return false;
        for (uint32_t i = 2; i < length; ++i) {
            char c = text[i];
            uint32_t digit = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                             : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                                    : 16;
            if (digit == 16)
                return false;
            value = value << 4 | digit;
        }
        return true;
    }
    TextLine word{text, length, false};
    // Decimal values are capped at 429496729. Text, an empty value or a signed value all fail
    // here.
    return text_number(word, 0xFFFFFFFFu / 10, value);
}

// Applies a finished [Entry] section.
void take_entry(const CcdEntry& entry)
{
    // All three keys are required. The session range also keeps the lead_outs index in bounds.
    if (!entry.has_point || !entry.has_plba || !entry.has_session || entry.session == 0 || entry.session > TRACK_MAX)
        return;
    // Other points, such as 0xA0 and 0xA1, are dropped. A repeated point overwrites the earlier
    // one.
    if (entry.point >= 1 && entry.point <= TRACK_MAX) {
        CcdTrack& track = ccd_tracks[entry.point];
        track.listed = true;
        track.session = entry.session;
        track.start = entry.plba;
        // Bit 0x04 of the control field marks a data track; for example, Control=0x04 gives data
        // and 0x00 gives audio.
        track.data = (entry.control & 0x04) != 0;
    } else if (entry.point == POINT_LEAD_OUT) {
        lead_outs[entry.session] = entry.plba;
    }
}

// Reads the sections; false on a line too long or a value that is no number.
bool read_ccd(const unsigned char* text, uint32_t length)
{
    // Resets the shared state, since a previous call may have left tracks and lead-outs behind.
    for (CcdTrack& track : ccd_tracks)
        track = CcdTrack{};
    for (uint32_t& lead_out : lead_outs)
        lead_out = 0;
    scrambled = false;
    TextCursor cursor{text, length, 0};
    TextLine line;
    Section section = SECTION_OTHER;
    CcdEntry entry{};
    uint32_t track_number = 0;
    while (text_next_line(cursor, line)) {
        if (line.too_long)
            return false;
        if (line.length == 0)
            continue;
        if (line.text[0] == '[') {
            // A new header closes an open [Entry], so the collected entry is applied here, before
            // the header is read.
            if (section == SECTION_ENTRY)
                take_entry(entry);
            entry = CcdEntry{};
            section = SECTION_OTHER;
            TextLine name, number;
            // Drops the '[' and an optional ']', so "[TRACK 3]" leaves "TRACK 3".
            TextLine inner{line.text + 1, line.length - 1, false};
            if (inner.length > 0 && inner.text[inner.length - 1] == ']')
                --inner.length;
            uint32_t at = 0;
            if (!text_word(inner, at, name))
                continue;
            // Names match in any letter case, and any words after DISC or ENTRY are ignored. TRACK
            // needs a number from 1 to TRACK_MAX; otherwise the section stays OTHER, so
            // track_number is valid whenever the section is SECTION_TRACK.
            if (text_is(name, "DISC"))
                section = SECTION_DISC;
            else if (text_is(name, "ENTRY"))
                section = SECTION_ENTRY;
            else if (text_is(name, "TRACK") && text_word(inner, at, number) &&
                     text_number(number, TRACK_MAX, track_number) && track_number >= 1)
                section = SECTION_TRACK;
            continue;
        }
        const char* equals = nullptr;
        for (uint32_t i = 0; i < line.length; ++i)
            if (line.text[i] == '=') {
                equals = line.text + i;
                break;
            }
        // Lines without '=' are skipped.
        if (equals == nullptr)
            continue;
        TextLine key{line.text, static_cast<uint32_t>(equals - line.text), false};
        // Only trailing blanks need removing, because text_next_line already trimmed the line's
        // start. Inner blanks are kept, which is what lets "INDEX 0" match.
        while (key.length > 0 && (key.text[key.length - 1] == ' ' || key.text[key.length - 1] == '\t'))
            --key.length;
        const char* value_text = equals + 1;
        uint32_t value_length = static_cast<uint32_t>(line.text + line.length - value_text);
        while (value_length > 0 && (*value_text == ' ' || *value_text == '\t')) {
            ++value_text;
            --value_length;
        }
        uint32_t value;
        // Parsed before the section is known; number is false for text values.
        bool number = ccd_value(value_text, value_length, value);
        switch (section) {
        case SECTION_DISC:
            // Either a non-zero number or any text value counts as scrambled.
            if (text_is(key, "DATATRACKSSCRAMBLED") && (!number || value != 0))
                scrambled = true;
            break;
        case SECTION_ENTRY:
            // A text value is fatal only for these three keys. Text in any other key is ignored.
            if (!number && (text_is(key, "SESSION") || text_is(key, "POINT") || text_is(key, "PLBA")))
                return false;
            if (!number)
                break;
            if (text_is(key, "SESSION"))
                entry.session = value, entry.has_session = true;
            else if (text_is(key, "POINT"))
                entry.point = value, entry.has_point = true;
            else if (text_is(key, "PLBA"))
                entry.plba = value, entry.has_plba = true;
            else if (text_is(key, "CONTROL"))
                entry.control = value;
            break;
        case SECTION_TRACK:
            // INDEX 0 is read here, while the start itself comes from the entry's PLBA.
            // Non-numeric values are passed over.
            if (text_is(key, "MODE") && number)
                ccd_tracks[track_number].has_mode = true, ccd_tracks[track_number].mode = value;
            else if (text_is(key, "INDEX 0") && number)
                ccd_tracks[track_number].has_index0 = true, ccd_tracks[track_number].index0 = value;
            break;
        case SECTION_OTHER:
            break;
        }
    }
    // The last [Entry] has no header after it to close it, so it is applied here.
    if (section == SECTION_ENTRY)
        take_entry(entry);
    return true;
}

} // namespace

bool ccd_recognised(const unsigned char* bytes, uint32_t length)
{
    if (!text_plain(bytes, length))
        return false;
    // Only the first 512 bytes are looked at, so "[CloneCD]" must be the first non-empty line
    // within them.
    TextCursor cursor{bytes, length < 512 ? length : 512, 0};
    TextLine line;
    while (text_next_line(cursor, line))
        if (line.length > 0)
            return text_is(TextLine{line.text, line.length, false}, "[CLONECD]");
    return false;
}

bool ccd_decode(const unsigned char* text, uint32_t length, const uint64_t* data_size, Descriptor& out)
{
    descriptor_clear(out);
    // The single data file is always file 0.
    if (!read_ccd(text, length) || scrambled || !descriptor_add_name(out, "*.img", 5))
        return false;
    // The image stores tracks back to back at RAW_SECTOR_SIZE each, with nothing stored between
    // sessions, so the offset grows by each track's count.
    uint64_t file_offset = 0;
    for (uint32_t point = 1; point <= TRACK_MAX; ++point) {
        const CcdTrack& track = ccd_tracks[point];
        if (!track.listed)
            continue;
        // The stored pregap counts from INDEX 0 when it is not after the PLBA; for example, PLBA
        // 1000 with INDEX 0 at 850 starts the track at 850. An INDEX 0 beyond the PLBA is ignored.
        uint32_t start = track.has_index0 && track.index0 <= track.start ? track.index0 : track.start;
        // It ends where the next track of its session starts, or at the session's lead-out.
        uint64_t end = TRACK_TO_FILE_END;
        // Only the first listed point after this one is checked. If it belongs to another session,
        // the track ends at its own session's lead-out instead.
        for (uint32_t next = point + 1; next <= TRACK_MAX; ++next)
            if (ccd_tracks[next].listed) {
                if (ccd_tracks[next].session == track.session) {
                    const CcdTrack& following = ccd_tracks[next];
                    end = following.has_index0 && following.index0 <= following.start ? following.index0
                                                                                       : following.start;
                }
                break;
            }
        // A lead-out of 0 means none was given, so the track stays open to the end of the file.
        if (end == TRACK_TO_FILE_END && lead_outs[track.session] != 0)
            end = lead_outs[track.session];
        if (end != TRACK_TO_FILE_END && end < start)
            return false;
        bool data = track.has_mode ? track.mode != 0 : track.data;
        SectorLayout layout{data ? SECTOR_RAW : SECTOR_AUDIO, RAW_SECTOR_SIZE};
        // For example, a start of 850 and an end of 20000 give 19150 sectors.
        uint32_t count = end == TRACK_TO_FILE_END ? TRACK_TO_FILE_END : static_cast<uint32_t>(end - start);
        // The last field is the count of stored sectors before INDEX 01; in the example above,
        // 1000 − 850 = 150.
        Track entry{file_offset, start, count, 0, static_cast<uint8_t>(track.session), layout, track.start - start};
        if (!track_add(out.table, entry))
            return false;
        // An open-ended track leaves no known offset for what follows, so any later points are
        // left out.
        if (count == TRACK_TO_FILE_END)
            break;  // nothing after it can be placed
        file_offset += uint64_t{count} * RAW_SECTOR_SIZE;
    }
    // A file with no listed track holds no table.
    if (out.table.count == 0)
        return false;
    // Without data_size the table is returned unsettled.
    return data_size == nullptr || track_table_finish(out.table, data_size, 1);
}
