// Reading a text descriptor (cue sheet, .ccd): lines, words, keywords in any
// letter case, bounded numbers.
#pragma once
#include <cstdint>

// Longer lines make a descriptor that does not hold together.
constexpr uint32_t TEXT_LINE_MAX = 2048;

struct TextCursor {
    const unsigned char* text;
    uint32_t length;
    uint32_t at;
};

// One line without its end (LF or CRLF) and the blanks around it; a UTF-8
// byte-order mark before the first is skipped.
struct TextLine {
    const char* text;
    uint32_t length;
    bool too_long;
};

bool text_next_line(TextCursor& cursor, TextLine& line);

// The next blank-separated word of line from at (advanced past it); false when none is left.
bool text_word(const TextLine& line, uint32_t& at, TextLine& word);

// True when word is keyword (upper case) in any letter case.
bool text_is(const TextLine& word, const char* keyword);

// A decimal number of at most limit.
bool text_number(const TextLine& word, uint32_t limit, uint32_t& value);

// True when the first 512 bytes hold text: no control bytes but CR, LF and tab.
bool text_plain(const unsigned char* bytes, uint32_t length);
