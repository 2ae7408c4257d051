// Reading a GNU ddrescue mapfile into the areas it marks rescued, and asking
// them which byte of a read was never rescued.
#include "source/medium/rescue/rescue_map.h"

#include <cstring>

#include "source/medium/sheets/descriptor_text.h"

namespace {

// Keeping every parsed position and size within this limit, with size capped at the limit minus
// position, means position + size can never wrap a uint64_t.
constexpr uint64_t POSITION_LIMIT = 0x7FFFFFFFFFFFFFFFull;  // ddrescue's positions are signed 64-bit

bool starts_with(const unsigned char* text, uint32_t length, const char* prefix)
{
    uint32_t prefix_length = static_cast<uint32_t>(strlen(prefix));
    return length >= prefix_length && memcmp(text, prefix, prefix_length) == 0;
}

// The line without its comment: '#' at its start or after a blank begins one.
TextLine without_comment(const TextLine& line)
{
    // For example, "0x100 0x200 + # note" keeps "0x100 0x200 +". A '#' inside a word, as in "a#b",
    // does not begin a comment.
    TextLine kept = line;
    for (uint32_t i = 0; i < line.length; ++i)
        if (line.text[i] == '#' && (i == 0 || line.text[i - 1] == ' ' || line.text[i - 1] == '\t')) {
            kept.length = i;
            break;
        }
    while (kept.length > 0 && (kept.text[kept.length - 1] == ' ' || kept.text[kept.length - 1] == '\t'))
        --kept.length;
    return kept;
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // 99 is not below any base, so parse_integer rejects the character.
    return 99;
}

// A non-negative integer as C++ writes one (decimal, 0x hex, 0 octal), at most POSITION_LIMIT.
bool parse_integer(const TextLine& word, uint64_t& value)
{
    uint32_t at = 0;
    uint32_t base = 10;
    // "0x" alone has length 2 and takes the octal branch, where 'x' (value 33) fails. "0" alone
    // stays decimal 0, and "010" is octal 8.
    if (word.length > 2 && word.text[0] == '0' && (word.text[1] == 'x' || word.text[1] == 'X')) {
        base = 16;
        at = 2;
    } else if (word.length > 1 && word.text[0] == '0') {
        base = 8;
        at = 1;
    }
    if (at >= word.length)
        return false;
    value = 0;
    for (; at < word.length; ++at) {
        int digit = digit_value(word.text[at]);
        // value * base + digit stays within POSITION_LIMIT exactly when value <= (POSITION_LIMIT -
        // digit) / base, so the check catches overflow before it happens.
        if (digit >= static_cast<int>(base) || value > (POSITION_LIMIT - static_cast<uint64_t>(digit)) / base)
            return false;
        value = value * base + static_cast<uint64_t>(digit);
    }
    return true;
}

bool status_of(const TextLine& word, const char* allowed, char& status)
{
    if (word.length != 1 || strchr(allowed, word.text[0]) == nullptr)
        return false;
    status = word.text[0];
    return true;
}

// "current_pos current_status [current_pass]", the pass a positive decimal number.
bool status_line(const TextLine& line)
{
    uint32_t at = 0;
    TextLine word;
    uint64_t position;
    char status;
    // The status line also admits 'F' and 'G', which area lines do not.
    if (!text_word(line, at, word) || !parse_integer(word, position) || !text_word(line, at, word) ||
        !status_of(word, "?*/-FG+", status))
        return false;
    if (!text_word(line, at, word))
        return true;
    uint32_t pass;
    return text_number(word, 999999999, pass) && pass > 0 && !text_word(line, at, word);
}

// "pos size status".
bool area_line(const TextLine& line, uint64_t& position, uint64_t& size, char& status)
{
    uint32_t at = 0;
    TextLine word;
    // A line with a fourth word fails, as does one whose end would pass POSITION_LIMIT.
    return text_word(line, at, word) && parse_integer(word, position) && text_word(line, at, word) &&
           parse_integer(word, size) && size <= POSITION_LIMIT - position && text_word(line, at, word) &&
           status_of(word, "?*/-+", status) && !text_word(line, at, word);
}

} // namespace

RescueMapKind rescue_map_parse(const unsigned char* text, uint32_t length, bool whole, uint64_t image_size,
                               RescueArea* areas, uint32_t capacity, uint32_t& count)
{
    count = 0;
    // A truncated read may end mid-line. Shortening to the last '\n' drops that partial line, so
    // it is not taken as a damaged area.
    if (!whole)
        while (length > 0 && text[length - 1] != '\n')
            --length;
    // A file that begins with a ddrescue header is committed to being a mapfile. Any bad line then
    // makes it damaged, not other text.
    bool committed = starts_with(text, length, "# Mapfile. Created by GNU ddrescue") ||
                     starts_with(text, length, "# Rescue Logfile.");
    bool status_seen = false;
    bool areas_full = false;
    uint64_t next = 0;  // where the next area must start
    bool first_area = true;
    TextCursor cursor{text, length, 0};
    TextLine full;
    while (text_next_line(cursor, full)) {
        TextLine line = without_comment(full);
        if (line.length == 0)
            continue;
        // The first line left after comments must be the status line, whatever else follows.
        if (!status_seen) {
            if (line.too_long || !status_line(line))
                return committed ? RESCUE_DAMAGED : RESCUE_NOT_A_MAPFILE;
            status_seen = true;
            continue;
        }
        uint64_t position;
        uint64_t size;
        char status;
        // Areas must follow one another with no gap or overlap. For example, "0 0x800 +" must be
        // followed by an area starting at 0x800; one at 0x900 is damaged. This keeps the stored
        // areas sorted and disjoint.
        if (line.too_long || !area_line(line, position, size, status) || (!first_area && position != next))
            return RESCUE_DAMAGED;
        first_area = false;
        next = position + size;
        // Areas of another status, and empty ones, still advance next but are not stored.
        if (status != '+' || size == 0)
            continue;
        // A rescued area ending past the image's size cannot describe this image.
        if (next > image_size)
            return RESCUE_DAMAGED;
        // Once the array is full, later lines are still checked but not stored. Their bytes then
        // count as missing.
        if (areas_full)
            continue;
        // Adjacent rescued areas merge: "0 0x800 +" then "0x800 0x800 +" becomes one area {0,
        // 0x1000}.
        if (count > 0 && areas[count - 1].end == position)
            areas[count - 1].end = next;
        else if (count < capacity)
            areas[count++] = RescueArea{position, next};
        else
            areas_full = true;
    }
    // An empty or comment-only file has no status line.
    if (!status_seen)
        return committed ? RESCUE_DAMAGED : RESCUE_NOT_A_MAPFILE;
    return RESCUE_MAPFILE;
}

uint64_t rescue_first_missing(const RescueArea* areas, uint32_t count, uint64_t from, uint64_t to)
{
    // An empty range has no missing byte.
    if (from >= to)
        return to;
    // The last area starting at or before `from`.
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (areas[middle].start <= from)
            low = middle + 1;
        else
            high = middle;
    }
    // from lies in no rescued area, so from itself is missing.
    if (low == 0 || areas[low - 1].end <= from)
        return from;
    // For example, with areas {0,0x1000} and {0x2000,0x3000}, from 0x800 to 0x1800 gives 0x1000.
    // Merged areas make that end the true first missing byte.
    return areas[low - 1].end < to ? areas[low - 1].end : to;
}
