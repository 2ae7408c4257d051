// Cue sheets: FILE, TRACK, INDEX, PREGAP, POSTGAP and REM SESSION, in any
// letter case; each FILE's tracks walked one by one, as a file may mix sector sizes.
#include <cstring>

#include "platform/disc_sector.h"
#include "source/medium/sheets/descriptor.h"
#include "source/medium/sheets/descriptor_text.h"

namespace {

constexpr uint32_t FRAMES_PER_SECOND = 75;

struct CueTrack {
    uint32_t file;
    SectorLayout layout;
    uint8_t session;
    bool has_index0;
    bool has_index1;
    uint32_t index0;  // frames from the start of its file
    uint32_t index1;
    uint32_t pregap;  // frames on the disc before it that its file does not hold
    uint32_t postgap;
};

CueTrack cue_tracks[TRACK_MAX];

// The frame of its file where track i's stored sectors start: its INDEX 00
// where it has one, the pregap it stores on the disc before INDEX 01. The
// disc's first track starts at INDEX 01, address 0: a pregap stored before
// it lies before the disc's addresses and is left out.
uint32_t stored_from(int i)
{
    const CueTrack& track = cue_tracks[i];
    return track.has_index0 && i > 0 ? track.index0 : track.index1;
}

bool track_layout(const TextLine& word, SectorLayout& layout)
{
    struct Mode {
        const char* name;
        SectorLayout layout;
    };
    static const Mode modes[] = {
        {"MODE1/2048", {SECTOR_COOKED, DISC_SECTOR_SIZE}},   {"MODE2/2048", {SECTOR_COOKED, DISC_SECTOR_SIZE}},
        {"MODE1/2352", {SECTOR_RAW, RAW_SECTOR_SIZE}},       {"MODE2/2352", {SECTOR_RAW, RAW_SECTOR_SIZE}},
        {"CDI/2352", {SECTOR_RAW, RAW_SECTOR_SIZE}},         {"MODE2/2336", {SECTOR_MODE2_2336, MODE2_SECTOR_SIZE}},
        {"CDI/2336", {SECTOR_MODE2_2336, MODE2_SECTOR_SIZE}}, {"AUDIO", {SECTOR_AUDIO, RAW_SECTOR_SIZE}},
    };
    for (const Mode& mode : modes)
        if (text_is(word, mode.name)) {
            layout = mode.layout;
            return true;
        }
    return false;
}

// mm:ss:ff as frames; minutes beyond 99 are allowed (a DVD-sized raw file).
bool cue_time(const TextLine& word, uint32_t& frames)
{
    const char* first = static_cast<const char*>(memchr(word.text, ':', word.length));
    if (first == nullptr)
        return false;
    uint32_t rest = word.length - static_cast<uint32_t>(first - word.text) - 1;
    const char* second = static_cast<const char*>(memchr(first + 1, ':', rest));
    if (second == nullptr)
        return false;
    TextLine minutes{word.text, static_cast<uint32_t>(first - word.text), false};
    TextLine seconds{first + 1, static_cast<uint32_t>(second - first - 1), false};
    TextLine frame{second + 1, static_cast<uint32_t>(word.text + word.length - second - 1), false};
    uint32_t m, s, f;
    if (!text_number(minutes, 9999, m) || !text_number(seconds, 59, s) || !text_number(frame, 74, f))
        return false;
    frames = (m * 60 + s) * FRAMES_PER_SECOND + f;
    return true;
}

// The name of a FILE line (after the keyword at `at`): quoted, or everything
// up to the last word (the file type).
bool file_name(const TextLine& line, uint32_t at, const char*& name, uint32_t& length)
{
    while (at < line.length && (line.text[at] == ' ' || line.text[at] == '\t'))
        ++at;
    if (at < line.length && line.text[at] == '"') {
        const char* close = static_cast<const char*>(memchr(line.text + at + 1, '"', line.length - at - 1));
        if (close == nullptr)
            return false;
        name = line.text + at + 1;
        length = static_cast<uint32_t>(close - name);
        return length > 0;
    }
    uint32_t end = line.length;
    while (end > at && line.text[end - 1] != ' ' && line.text[end - 1] != '\t')
        --end;
    while (end > at && (line.text[end - 1] == ' ' || line.text[end - 1] == '\t'))
        --end;
    name = line.text + at;
    length = end - at;
    return length > 0;
}

// Reads the sheet's lines into out's names and cue_tracks; the count of tracks, or -1.
int read_sheet(const unsigned char* text, uint32_t length, Descriptor& out)
{
    TextCursor cursor{text, length, 0};
    TextLine line;
    uint32_t tracks = 0;
    uint32_t last_number = 0;
    uint32_t session = 1;
    CueTrack* current = nullptr;
    while (text_next_line(cursor, line)) {
        if (line.too_long)
            return -1;
        uint32_t at = 0;
        TextLine keyword, word;
        if (!text_word(line, at, keyword))
            continue;
        if (text_is(keyword, "FILE")) {
            const char* name;
            uint32_t name_length;
            if (!file_name(line, at, name, name_length) || !descriptor_add_name(out, name, name_length))
                return -1;
            current = nullptr;
        } else if (text_is(keyword, "TRACK")) {
            uint32_t number;
            SectorLayout layout;
            if (out.file_count == 0 || tracks == TRACK_MAX || !text_word(line, at, word) ||
                !text_number(word, 99, number) || number <= last_number || !text_word(line, at, word) ||
                !track_layout(word, layout))
                return -1;
            last_number = number;
            current = &cue_tracks[tracks++];
            *current = CueTrack{out.file_count - 1, layout, static_cast<uint8_t>(session), false, false, 0, 0, 0, 0};
        } else if (text_is(keyword, "INDEX")) {
            uint32_t number, frames;
            if (current == nullptr || !text_word(line, at, word) || !text_number(word, 99, number) ||
                !text_word(line, at, word) || !cue_time(word, frames))
                return -1;
            if (number == 0) {
                current->has_index0 = true;
                current->index0 = frames;
            } else if (number == 1) {
                current->has_index1 = true;
                current->index1 = frames;
            }
        } else if (text_is(keyword, "PREGAP") || text_is(keyword, "POSTGAP")) {
            uint32_t frames;
            if (current == nullptr || !text_word(line, at, word) || !cue_time(word, frames))
                return -1;
            (text_is(keyword, "PREGAP") ? current->pregap : current->postgap) = frames;
        } else if (text_is(keyword, "REM")) {
            uint32_t number;
            if (text_word(line, at, word) && text_is(word, "SESSION")) {
                if (!text_word(line, at, word) || !text_number(word, 99, number) || number < session)
                    return -1;
                session = number;
            }
        }
    }
    return static_cast<int>(tracks);
}

} // namespace

bool cue_recognised(const unsigned char* bytes, uint32_t length)
{
    if (!text_plain(bytes, length))
        return false;
    TextCursor cursor{bytes, length < 512 ? length : 512, 0};
    TextLine line;
    while (text_next_line(cursor, line)) {
        uint32_t at = 0;
        TextLine keyword;
        if (!text_word(line, at, keyword))
            continue;
        static const char* const known_keywords[] = {"REM",   "FILE",      "CATALOG",   "CDTEXTFILE",
                                                     "TITLE", "PERFORMER", "SONGWRITER"};
        for (const char* known : known_keywords)
            if (text_is(keyword, known))
                return true;
        return false;
    }
    return false;
}

bool cue_decode(const unsigned char* text, uint32_t length, const uint64_t* file_sizes, Descriptor& out)
{
    descriptor_clear(out);
    int tracks = read_sheet(text, length, out);
    if (tracks <= 0)
        return false;
    if (file_sizes == nullptr)
        return true;

    uint64_t next_free = 0;      // disc address after the previous track
    uint64_t file_offset = 0;    // byte of the previous track's first frame in its file
    uint64_t address = 0;        // disc address of the previous track's first frame
    for (int i = 0; i < tracks; ++i) {
        const CueTrack& track = cue_tracks[i];
        if (!track.has_index1 || (track.has_index0 && track.index0 > track.index1))
            return false;
        uint32_t first = stored_from(i);
        const CueTrack* previous = i > 0 ? &cue_tracks[i - 1] : nullptr;
        uint64_t gap = i > 0 ? track.pregap : 0;
        if (previous != nullptr && track.session != previous->session)
            gap += previous->session == 1 ? FIRST_SESSION_GAP : LATER_SESSION_GAP;
        if (previous != nullptr && previous->file == track.file) {
            uint32_t previous_first = stored_from(i - 1);
            if (first < previous_first)
                return false;
            // The previous track's frames up to this one are stored at its own size.
            file_offset += uint64_t{first - previous_first} * previous->layout.stride;
            address += first - previous_first + gap;
            out.table.tracks[i - 1].sector_count = first - previous_first;
        } else {
            if (previous != nullptr && !track_table_finish(out.table, file_sizes, out.file_count))
                return false;
            if (previous != nullptr)
                next_free = track_table_end(out.table) + uint64_t{previous->postgap};
            file_offset = uint64_t{first} * track.layout.stride;
            address = i == 0 ? 0 : next_free + first + gap;
        }
        if (address >= TRACK_SECTOR_LIMIT)
            return false;
        Track entry{file_offset, static_cast<uint32_t>(address), TRACK_TO_FILE_END,
                    static_cast<uint16_t>(track.file), track.session, track.layout, track.index1 - first};
        if (!track_add(out.table, entry))
            return false;
    }
    return track_table_finish(out.table, file_sizes, out.file_count);
}
