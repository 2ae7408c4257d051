// TOC sheets as the Linux disc-at-once writer and reader writes them: a
// header of flags, then TRACK statements whose data comes from files
// (DATAFILE, FILE), from nowhere (ZERO, SILENCE, PREGAP), with START marking
// where the track's INDEX 01 lies. Tracks follow each other on the disc; a
// file run's bytes lie where its own #offset says, not after the previous run.
#include <cstring>

#include "platform/disc_sector.h"
#include "source/medium/sheets/descriptor.h"
#include "source/medium/sheets/descriptor_text.h"

namespace {

constexpr uint32_t FRAMES_PER_SECOND = 75;
constexpr uint32_t SUBCHANNEL_BYTES = 96;
constexpr uint32_t AUDIO_SAMPLE_BYTES = 4;  // 16-bit stereo
// Runs of data in all tracks: a rip names one or two a track.
constexpr uint32_t TOC_RUN_MAX = 4 * TRACK_MAX;
// A run with no data file.
constexpr uint32_t NO_FILE = 0xFFFFFFFFu;

enum TokenKind { TOKEN_END, TOKEN_WORD, TOKEN_STRING, TOKEN_OPEN, TOKEN_CLOSE, TOKEN_BAD };

struct Token {
    TokenKind kind;
    const char* text;  // a string's without its quotes
    uint32_t length;
};

struct Lexer {
    const unsigned char* text;
    uint32_t length;
    uint32_t at;
    Token pending;  // a token looked at and put back
    bool has_pending;
};

// How a track's mode stores its sectors, and whether they carry file data.
enum TrackData { DATA_READ, DATA_NONE, DATA_AUDIO };

struct TocMode {
    const char* name;
    SectorFormat format;
    uint16_t stride;
    TrackData data;
};

// The data of Mode 2 Form 2 and Mode 0 sectors is never a volume's: their
// runs are checked against the files but give the table nothing.
const TocMode toc_modes[] = {
    {"AUDIO", SECTOR_AUDIO, 2352, DATA_AUDIO},
    {"MODE1", SECTOR_COOKED, 2048, DATA_READ},
    {"MODE1_RAW", SECTOR_RAW, 2352, DATA_READ},
    {"MODE2", SECTOR_MODE2_2336, 2336, DATA_READ},
    {"MODE2_FORM1", SECTOR_COOKED, 2048, DATA_READ},
    {"MODE2_FORM2", SECTOR_COOKED, 2324, DATA_NONE},
    {"MODE2_FORM_MIX", SECTOR_MODE2_2336, 2336, DATA_READ},
    {"MODE2_RAW", SECTOR_RAW, 2352, DATA_READ},
    {"MODE0", SECTOR_COOKED, 2336, DATA_NONE},
};

// A length or position as written: frames (MM:SS:FF) or a plain count
// (bytes in a data track, samples in an audio track).
struct TocAmount {
    bool frames;
    uint64_t value;
};

struct TocRun {
    uint32_t file;        // NO_FILE: zeros or silence, not stored, its length in frames
    uint64_t offset;      // byte of its first sector in the file
    bool to_file_end;     // no length given: the rest of the file
    TocAmount length;
};

struct TocTrack {
    const TocMode* mode;
    uint16_t stride;
    uint32_t first_run;
    uint32_t run_count;
    bool has_start;
    bool start_here;     // START without a time: the pregap is the runs before start_run
    uint32_t start_run;
    uint32_t start;      // frames of pregap, when given
};

TocTrack toc_tracks[TRACK_MAX];
TocRun toc_runs[TOC_RUN_MAX];

bool is_word_byte(unsigned char c)
{
    return c > ' ' && c != '"' && c != '{' && c != '}' && c != 0x7F;
}

void skip_blanks_and_comments(Lexer& lexer)
{
    while (lexer.at < lexer.length) {
        unsigned char c = lexer.text[lexer.at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++lexer.at;
        } else if (c == '/' && lexer.at + 1 < lexer.length && lexer.text[lexer.at + 1] == '/') {
            while (lexer.at < lexer.length && lexer.text[lexer.at] != '\n')
                ++lexer.at;
        } else {
            return;
        }
    }
}

Token next_token(Lexer& lexer)
{
    if (lexer.has_pending) {
        lexer.has_pending = false;
        return lexer.pending;
    }
    // A byte-order mark before the first token.
    if (lexer.at == 0 && lexer.length >= 3 && lexer.text[0] == 0xEF && lexer.text[1] == 0xBB && lexer.text[2] == 0xBF)
        lexer.at = 3;
    skip_blanks_and_comments(lexer);
    if (lexer.at >= lexer.length)
        return Token{TOKEN_END, nullptr, 0};
    const char* start = reinterpret_cast<const char*>(lexer.text) + lexer.at;
    unsigned char c = lexer.text[lexer.at];
    if (c == '{' || c == '}') {
        ++lexer.at;
        return Token{c == '{' ? TOKEN_OPEN : TOKEN_CLOSE, start, 1};
    }
    if (c == '"') {
        // A backslash keeps the next byte in the string (an escaped quote).
        uint32_t at = lexer.at + 1;
        while (at < lexer.length && lexer.text[at] != '"' && lexer.text[at] != '\n')
            at += lexer.text[at] == '\\' && at + 1 < lexer.length ? 2 : 1;
        if (at >= lexer.length || lexer.text[at] != '"')
            return Token{TOKEN_BAD, nullptr, 0};
        Token token{TOKEN_STRING, start + 1, at - lexer.at - 1};
        lexer.at = at + 1;
        return token;
    }
    if (!is_word_byte(c))
        return Token{TOKEN_BAD, nullptr, 0};
    uint32_t at = lexer.at;
    // A comment may follow a word without a blank between.
    while (at < lexer.length && is_word_byte(lexer.text[at]) &&
           !(lexer.text[at] == '/' && at + 1 < lexer.length && lexer.text[at + 1] == '/'))
        ++at;
    Token token{TOKEN_WORD, start, at - lexer.at};
    lexer.at = at;
    return token;
}

void put_back(Lexer& lexer, const Token& token)
{
    lexer.pending = token;
    lexer.has_pending = true;
}

bool is(const Token& token, const char* keyword)
{
    return token.kind == TOKEN_WORD && text_is(TextLine{token.text, token.length, false}, keyword);
}

// Skips a { ... } block (CD-Text), braces nested to any depth, strings and all.
bool skip_block(Lexer& lexer)
{
    Token token = next_token(lexer);
    if (token.kind != TOKEN_OPEN)
        return false;
    uint32_t depth = 1;
    while (depth > 0) {
        token = next_token(lexer);
        if (token.kind == TOKEN_END || token.kind == TOKEN_BAD)
            return false;
        if (token.kind == TOKEN_OPEN)
            ++depth;
        else if (token.kind == TOKEN_CLOSE)
            --depth;
    }
    return true;
}

// MM:SS:FF as frames (minutes beyond 99 allowed, as a rip of a DVD-sized
// file may say), or a plain decimal count.
bool amount(const Token& token, TocAmount& out)
{
    if (token.kind != TOKEN_WORD || token.length > 19)
        return false;
    uint32_t fields[3] = {0, 0, 0};
    uint32_t field_count = 0;
    uint64_t value = 0;
    uint32_t digits = 0;
    for (uint32_t i = 0; i <= token.length; ++i) {
        char c = i < token.length ? token.text[i] : ':';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            ++digits;
            continue;
        }
        if (c != ':' || digits == 0 || field_count == 3)
            return false;
        if (i == token.length && field_count == 0) {
            out = TocAmount{false, value};
            return value < (uint64_t{1} << 50);
        }
        if (value > 99999)
            return false;
        fields[field_count++] = static_cast<uint32_t>(value);
        value = 0;
        digits = 0;
    }
    if (field_count != 3 || fields[1] > 59 || fields[2] >= FRAMES_PER_SECOND)
        return false;
    out = TocAmount{true, (uint64_t{fields[0]} * 60 + fields[1]) * FRAMES_PER_SECOND + fields[2]};
    return true;
}

bool frames_only(const Token& token, uint32_t& frames)
{
    TocAmount value;
    if (!amount(token, value) || !value.frames)
        return false;
    frames = static_cast<uint32_t>(value.value);
    return true;
}

// Bytes an amount means in a track (a count: bytes of data, samples of audio).
uint64_t amount_bytes(const TocTrack& track, const TocAmount& value)
{
    if (value.frames)
        return value.value * track.stride;
    return track.mode->data == DATA_AUDIO ? value.value * AUDIO_SAMPLE_BYTES : value.value;
}

// Sectors a run of `bytes` takes on the disc: a last partial sector is padded.
uint64_t sectors_of(const TocTrack& track, uint64_t bytes)
{
    return (bytes + track.stride - 1) / track.stride;
}

// The index of a data file's name, added at its first mention.
bool file_index(Descriptor& out, const Token& name, uint32_t& index)
{
    for (uint32_t i = 0; i < out.file_count; ++i) {
        const char* known = descriptor_name(out, i);
        if (strlen(known) == name.length && memcmp(known, name.text, name.length) == 0) {
            index = i;
            return true;
        }
    }
    if (!descriptor_add_name(out, name.text, name.length))
        return false;
    index = out.file_count - 1;
    return true;
}

bool add_run(uint32_t& runs, TocTrack& track, const TocRun& run)
{
    if (runs == TOC_RUN_MAX)
        return false;
    toc_runs[runs++] = run;
    ++track.run_count;
    return true;
}

// A track's mode and optional sub-channel words after TRACK or ZERO.
bool track_mode(Lexer& lexer, const Token& word, TocTrack& track)
{
    track.mode = nullptr;
    for (const TocMode& mode : toc_modes)
        if (is(word, mode.name))
            track.mode = &mode;
    if (track.mode == nullptr)
        return false;
    track.stride = track.mode->stride;
    Token next = next_token(lexer);
    if (is(next, "RW") || is(next, "RW_RAW"))
        track.stride = static_cast<uint16_t>(track.stride + SUBCHANNEL_BYTES);
    else
        put_back(lexer, next);
    return true;
}

// A file statement after its keyword: "name" [#offset] then, for FILE, a
// start; then an optional length.
bool file_run(Lexer& lexer, Descriptor& out, const TocTrack& track, bool with_start, TocRun& run)
{
    Token name = next_token(lexer);
    if (name.kind != TOKEN_STRING || name.length == 0 || !file_index(out, name, run.file))
        return false;
    run.offset = 0;
    run.to_file_end = true;
    Token token = next_token(lexer);
    if (token.kind == TOKEN_WORD && token.text[0] == '#') {
        TocAmount offset;
        if (!amount(Token{TOKEN_WORD, token.text + 1, token.length - 1}, offset) || offset.frames)
            return false;
        run.offset = offset.value;
        token = next_token(lexer);
    }
    if (with_start) {
        TocAmount start;
        if (!amount(token, start))
            return false;
        run.offset += amount_bytes(track, start);
        token = next_token(lexer);
    }
    TocAmount length;
    if (amount(token, length)) {
        // A FILE length of 0 means the rest of the file, as none does.
        run.to_file_end = with_start && length.value == 0;
        run.length = length;
    } else {
        put_back(lexer, token);
    }
    return true;
}

// Reads the sheet into out's names, toc_tracks and toc_runs; the count of tracks, or -1.
int read_sheet(const unsigned char* text, uint32_t length, Descriptor& out)
{
    Lexer lexer{text, length, 0, Token{TOKEN_END, nullptr, 0}, false};
    uint32_t tracks = 0;
    uint32_t runs = 0;
    TocTrack* track = nullptr;
    for (;;) {
        Token token = next_token(lexer);
        if (token.kind == TOKEN_END)
            break;
        if (token.kind != TOKEN_WORD)
            return -1;
        Token word;
        if (is(token, "TRACK")) {
            if (tracks == TRACK_MAX)
                return -1;
            track = &toc_tracks[tracks++];
            *track = TocTrack{};
            track->first_run = runs;
            if (!track_mode(lexer, next_token(lexer), *track))
                return -1;
        } else if (is(token, "CD_DA") || is(token, "CD_ROM") || is(token, "CD_ROM_XA") || is(token, "CD_I") ||
                   is(token, "COPY") || is(token, "PRE_EMPHASIS") || is(token, "TWO_CHANNEL_AUDIO") ||
                   is(token, "FOUR_CHANNEL_AUDIO")) {
        } else if (is(token, "NO")) {
            word = next_token(lexer);
            if (!is(word, "COPY") && !is(word, "PRE_EMPHASIS"))
                return -1;
        } else if (is(token, "CATALOG") || is(token, "ISRC")) {
            if (next_token(lexer).kind != TOKEN_STRING)
                return -1;
        } else if (is(token, "CD_TEXT")) {
            if (!skip_block(lexer))
                return -1;
        } else if (track == nullptr) {
            return -1;
        } else if (is(token, "SILENCE") || is(token, "ZERO")) {
            // ZERO may name a mode and sub-channel: a length in bytes counts
            // in that mode's sectors (ZERO MODE1 307200 is 150 sectors in any
            // track), else in the track's own.
            word = next_token(lexer);
            TocTrack named{};
            bool has_mode = is(token, "ZERO") && track_mode(lexer, word, named);
            if (has_mode)
                word = next_token(lexer);
            const TocTrack& unit = has_mode ? named : *track;
            TocAmount length;
            if (!amount(word, length))
                return -1;
            uint64_t frames = length.frames ? length.value : sectors_of(unit, amount_bytes(unit, length));
            TocRun run{NO_FILE, 0, false, {true, frames}};
            if (!add_run(runs, *track, run))
                return -1;
        } else if (is(token, "DATAFILE") || is(token, "FILE") || is(token, "AUDIOFILE")) {
            TocRun run{};
            if (!file_run(lexer, out, *track, !is(token, "DATAFILE"), run) || !add_run(runs, *track, run))
                return -1;
        } else if (is(token, "START")) {
            if (track->has_start)
                return -1;
            track->has_start = true;
            word = next_token(lexer);
            if (!frames_only(word, track->start)) {
                put_back(lexer, word);
                track->start_here = true;
                track->start_run = track->run_count;
            }
        } else if (is(token, "PREGAP")) {
            uint32_t frames;
            if (track->has_start || track->run_count > 0 || !frames_only(next_token(lexer), frames))
                return -1;
            TocRun run{NO_FILE, 0, false, {true, frames}};
            if (!add_run(runs, *track, run))
                return -1;
            track->has_start = true;
            track->start = frames;
        } else if (is(token, "INDEX")) {
            uint32_t frames;
            if (!frames_only(next_token(lexer), frames))
                return -1;
        } else {
            return -1;
        }
    }
    return static_cast<int>(tracks);
}

// Sectors of a run on the disc and, for a file's, those stored whole in it;
// false when it starts past its file's end. A length past the end (a rip
// cut short, a length typed by hand) keeps the sectors the file lacks on
// the disc, where they are unreadable.
bool run_extent(const TocTrack& track, const TocRun& run, const uint64_t* sizes, uint64_t& sectors, uint64_t& stored)
{
    if (run.file == NO_FILE) {
        sectors = run.length.value;
        stored = 0;
        return true;
    }
    uint64_t size = sizes[run.file];
    if (run.offset > size)
        return false;
    uint64_t held = size - run.offset;
    uint64_t bytes = run.to_file_end ? held : amount_bytes(track, run.length);
    sectors = sectors_of(track, bytes);
    stored = (bytes < held ? bytes : held) / track.stride;
    return true;
}

} // namespace

bool toc_recognised(const unsigned char* bytes, uint32_t length)
{
    if (!text_plain(bytes, length))
        return false;
    Lexer lexer{bytes, length < 512 ? length : 512, 0, Token{TOKEN_END, nullptr, 0}, false};
    Token first = next_token(lexer);
    // A cue sheet's CATALOG is not quoted.
    if (is(first, "CATALOG"))
        return next_token(lexer).kind == TOKEN_STRING;
    return is(first, "CD_DA") || is(first, "CD_ROM") || is(first, "CD_ROM_XA") || is(first, "CD_I") ||
           is(first, "CD_TEXT") || is(first, "TRACK");
}

bool toc_decode(const unsigned char* text, uint32_t length, const uint64_t* file_sizes, Descriptor& out)
{
    descriptor_clear(out);
    int tracks = read_sheet(text, length, out);
    if (tracks <= 0 || out.file_count == 0)
        return false;
    if (file_sizes == nullptr)
        return true;

    // Addresses are counted here from the first track's first sector, its
    // pregap included; the disc's own start at the first track's INDEX 01
    // (origin), as a drive reports them and the volume is mastered: a pregap
    // before it, stored or not, lies before the disc's address 0.
    uint64_t address = 0;  // of the track's first sector, its pregap included
    uint64_t origin = 0;
    for (int t = 0; t < tracks; ++t) {
        const TocTrack& track = toc_tracks[t];
        SectorLayout layout{track.mode->format, track.stride};
        bool listed = track.mode->data != DATA_NONE && layout_valid(layout);
        uint64_t pregap = track.has_start && !track.start_here ? track.start : 0;
        uint64_t run_address = address;
        for (uint32_t r = 0; r < track.run_count; ++r) {
            const TocRun& run = toc_runs[track.first_run + r];
            if (track.start_here && r == track.start_run)
                pregap = run_address - address;
            uint64_t sectors, stored;
            if (!run_extent(track, run, file_sizes, sectors, stored))
                return false;
            // Only what lies from INDEX 01 on is the track's: a stored pregap is passed over.
            uint64_t index1 = address + pregap;
            uint64_t first = run_address > index1 ? run_address : index1;
            bool in_pregap = track.start_here && r < track.start_run;
            // The first track's INDEX 01 is address 0; a run of it is listed
            // only once its pregap is known.
            if (t == 0)
                origin = index1;
            if (listed && !in_pregap && run.file != NO_FILE && run_address + stored > first) {
                if (first - origin >= TRACK_SECTOR_LIMIT)
                    return false;
                Track entry{run.offset + (first - run_address) * track.stride, static_cast<uint32_t>(first - origin),
                            static_cast<uint32_t>(run_address + stored - first), static_cast<uint16_t>(run.file), 1,
                            layout};
                if (!track_add(out.table, entry))
                    return false;
            }
            run_address += sectors;
            if (run_address >= TRACK_SECTOR_LIMIT)
                return false;
        }
        if (track.start_here && track.start_run == track.run_count)
            pregap = run_address - address;
        if (pregap > run_address - address)
            return false;
        if (t == 0)
            origin = pregap;
        address = run_address;
    }
    return track_table_finish(out.table, file_sizes, out.file_count);
}
