// Mapfiles as GNU ddrescue writes them, for the tests that read rescued images.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Area {
    uint64_t position;
    uint64_t size;
    char status;
};

// A mapfile of the areas given, "+" around them up to `size`.
inline std::string mapfile(const std::vector<Area>& bad, uint64_t size, bool hex = true)
{
    auto number = [hex](uint64_t value) {
        char text[32];
        snprintf(text, sizeof text, hex ? "0x%08llX" : "%llu", static_cast<unsigned long long>(value));
        return std::string(text);
    };
    std::string text = "# Mapfile. Created by GNU ddrescue version 1.27\n# current_pos  current_status  current_pass\n" +
                       number(0) + "     +               1\n#      pos        size  status\n";
    uint64_t at = 0;
    for (const Area& area : bad) {
        if (area.position > at)
            text += number(at) + "  " + number(area.position - at) + "  +\n";
        text += number(area.position) + "  " + number(area.size) + "  " + area.status + "\n";
        at = area.position + area.size;
    }
    if (size > at)
        text += number(at) + "  " + number(size - at) + "  +\n";
    return text;
}

inline std::vector<unsigned char> bytes_of(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}
