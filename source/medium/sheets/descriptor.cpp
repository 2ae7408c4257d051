// What the descriptor decoders share: the names of data files, and walking a text descriptor line by line.
#include "source/medium/sheets/descriptor.h"

#include <cstring>

#include "source/medium/sheets/descriptor_text.h"

// Only the counts are reset; the old names and tracks are left in place but lie beyond the counts,
// so nothing reads them.
void descriptor_clear(Descriptor& out)
{
    out.table.count = 0;
    out.file_count = 0;
    out.names_used = 0;
}

bool descriptor_add_name(Descriptor& out, const char* name, uint32_t length)
{
    // The name needs room for its bytes plus a terminator. For example, with 16380 of 16384 bytes
    // used, a 3-byte name fits (its terminator lands at 16383), while a 4-byte name is refused.
    if (out.file_count >= TRACK_MAX || length == 0 || length >= DESCRIPTOR_NAMES_CAPACITY - out.names_used)
        return false;
    // Names are read back as NUL-terminated strings, so an embedded NUL would cut the name short.
    for (uint32_t i = 0; i < length; ++i)
        if (name[i] == '\0')
            return false;
    // Records the offset before names_used advances past the new name.
    out.name_at[out.file_count++] = out.names_used;
    memcpy(out.names + out.names_used, name, length);
    out.names[out.names_used + length] = '\0';
    out.names_used += length + 1;
    return true;
}

const char* descriptor_name(const Descriptor& descriptor, uint32_t file)
{
    // An index past the names added gives nullptr.
    return file < descriptor.file_count ? descriptor.names + descriptor.name_at[file] : nullptr;
}

bool text_next_line(TextCursor& cursor, TextLine& line)
{
    // A UTF-8 byte-order mark is skipped only at the very start of the text.
    if (cursor.at == 0 && cursor.length >= 3 && cursor.text[0] == 0xEF && cursor.text[1] == 0xBB &&
        cursor.text[2] == 0xBF)
        cursor.at = 3;
    if (cursor.at >= cursor.length)
        return false;
    uint32_t start = cursor.at;
    while (cursor.at < cursor.length && cursor.text[cursor.at] != '\n')
        ++cursor.at;
    uint32_t end = cursor.at;
    if (cursor.at < cursor.length)
        ++cursor.at;
    // A CR is dropped only when it is the last byte before the LF or the end of the text.
    if (end > start && cursor.text[end - 1] == '\r')
        --end;
    while (start < end && (cursor.text[start] == ' ' || cursor.text[start] == '\t'))
        ++start;
    while (end > start && (cursor.text[end - 1] == ' ' || cursor.text[end - 1] == '\t'))
        --end;
    line.text = reinterpret_cast<const char*>(cursor.text) + start;
    line.length = end - start;
    // Measured after trimming. The line is still returned, and the caller decides whether an
    // overlong line is fatal. A blank line comes back with length 0.
    line.too_long = line.length > TEXT_LINE_MAX;
    return true;
}

bool text_word(const TextLine& line, uint32_t& at, TextLine& word)
{
    while (at < line.length && (line.text[at] == ' ' || line.text[at] == '\t'))
        ++at;
    uint32_t start = at;
    while (at < line.length && line.text[at] != ' ' && line.text[at] != '\t')
        ++at;
    word.text = line.text + start;
    word.length = at - start;
    word.too_long = false;
    return word.length > 0;
}

bool text_is(const TextLine& word, const char* keyword)
{
    // Only the word's letters are upper-cased, so the keyword must already be in upper case.
    uint32_t length = static_cast<uint32_t>(strlen(keyword));
    if (word.length != length)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        char c = word.text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != keyword[i])
            return false;
    }
    return true;
}

bool text_number(const TextLine& word, uint32_t limit, uint32_t& value)
{
    // At most nine digits (999999999 at most) keeps value * 10 within 32 bits.
    if (word.length == 0 || word.length > 9)
        return false;
    value = 0;
    for (uint32_t i = 0; i < word.length; ++i) {
        if (word.text[i] < '0' || word.text[i] > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(word.text[i] - '0');
    }
    return value <= limit;
}

bool text_plain(const unsigned char* bytes, uint32_t length)
{
    // Like text_next_line, this skips a leading byte-order mark before checking.
    uint32_t start = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    uint32_t checked = length < 512 ? length : 512;
    for (uint32_t i = start; i < checked; ++i)
        if (bytes[i] < 0x20 && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\t')
            return false;
    // False when nothing is left to check, as with an empty text or a byte-order mark alone.
    return checked > start;
}
