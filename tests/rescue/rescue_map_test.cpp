// The mapfile parser on its own: what is a mapfile and what is not, what
// holds together, the areas marked rescued in every way ddrescue and an
// editor write numbers, the bounds; and the lookup of the first byte a read
// may not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/medium/rescue/rescue_map.h"

namespace {

const char* const HEADING = "# Mapfile. Created by GNU ddrescue version 1.27\n"
                            "# Command line: ddrescue -b 2048 /dev/sr0 disc1.iso disc1.map\n"
                            "# Start time:   2026-12-13 12:00:00\n"
                            "# Current time: 2026-12-13 12:30:00\n"
                            "# Finished\n"
                            "# current_pos  current_status  current_pass\n";

struct ParseCase {
    const char* name;
    std::string text;
    RescueMapKind kind;
    std::vector<RescueArea> areas;  // when a mapfile
    uint64_t image_size = 1 << 20;
};

std::vector<ParseCase> parse_cases()
{
    std::string h = HEADING;
    const RescueMapKind MAP = RESCUE_MAPFILE;
    const RescueMapKind DAMAGED = RESCUE_DAMAGED;
    const RescueMapKind OTHER = RESCUE_NOT_A_MAPFILE;
    return {
        {"every status, hex as ddrescue writes it",
         h + "0x00004000     ?               1\n#      pos        size  status\n"
             "0x00000000  0x00001000  +\n0x00001000  0x00000200  -\n0x00001200  0x00001000  /\n"
             "0x00002200  0x00000E00  *\n0x00003000  0x00001000  ?\n0x00004000  0x00002000  +\n",
         MAP, {{0, 0x1000}, {0x4000, 0x6000}}},
        {"decimal, octal and upper-case hex, as an editor may write them",
         h + "0 +\n0 4096 +\n4096 010 -\n4104 0X1000 +\n", MAP, {{0, 4096}, {4104, 8200}}},
        {"older logfile, status line without a pass",
         "# Rescue Logfile. Created by GNU ddrescue version 1.11\n# current_pos  current_status\n0x00120000     ?\n"
         "0x00000000  0x00117000  +\n0x00117000  0x00000200  -\n",
         MAP, {{0, 0x117000}}, 0x117200},
        {"no heading, the first line that is no comment a status line",
         "0 + 1\n0 2048 -\n2048 2048 +\n", MAP, {{2048, 4096}}},
        {"comments after blanks, blank lines, CRLF line ends, a filling and a generating status",
         h + "\r\n  0x10 F 3   # filling\r\n\r\n0 100 +\t# first\r\n100 0 -\r\n100 50 +\r\n", MAP, {{0, 150}}},
        {"generating status", h + "0 G 1\n0 10 +\n", MAP, {{0, 10}}},
        {"rescued areas side by side joined, empty ones left out",
         h + "0 + 1\n0 10 +\n10 0 +\n10 20 +\n30 5 ?\n35 0 +\n35 5 +\n", MAP, {{0, 30}, {35, 40}}},
        {"first area past 0: the bytes before it not rescued", h + "0 + 1\n4096 4096 +\n", MAP, {{4096, 8192}}},
        {"status line alone: nothing rescued", h + "0 ? 1\n", MAP, {}},
        {"a rescued area ending at the image's end", h + "0 + 1\n0 1048576 +\n", MAP, {{0, 1048576}}},
        {"non-tried past the image's end", h + "0 + 1\n0 1048576 +\n1048576 999999 ?\n", MAP, {{0, 1048576}}},
        {"plain text", "Burn log of disc1\nWrote 776192 bytes\n", OTHER, {}},
        {"empty file", "", OTHER, {}},
        {"comments only, without the heading", "# notes\n# more\n", OTHER, {}},
        {"binary bytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), OTHER, {}},
        {"numbers but no status character", "12 34\n", OTHER, {}},
        {"heading without a status line", h, DAMAGED, {}},
        {"heading and a bad status line", h + "0 X 1\n0 10 +\n", DAMAGED, {}},
        {"pass 0", h + "0 + 0\n0 10 +\n", DAMAGED, {}},
        {"status line with a word after the pass", h + "0 + 1 x\n0 10 +\n", DAMAGED, {}},
        {"unknown area status", "0 + 1\n0 10 +\n10 10 x\n", DAMAGED, {}},
        {"area line of two words", h + "0 + 1\n0 10\n", DAMAGED, {}},
        {"area line with a word after its status", h + "0 + 1\n0 10 + extra\n", DAMAGED, {}},
        {"status glued to a comment", h + "0 + 1\n0 10 +#c\n", DAMAGED, {}},
        {"areas with a gap", h + "0 + 1\n0 10 +\n20 10 +\n", DAMAGED, {}},
        {"areas overlapping", h + "0 + 1\n0 10 +\n5 10 -\n", DAMAGED, {}},
        {"areas out of order", h + "0 + 1\n10 10 +\n0 10 -\n", DAMAGED, {}},
        {"negative size", h + "0 + 1\n0 -5 +\n", DAMAGED, {}},
        {"8 is no octal digit", h + "0 + 1\n0 08 +\n", DAMAGED, {}},
        {"0x without digits", h + "0 + 1\n0 0x +\n", DAMAGED, {}},
        {"number past 63 bits", h + "0 + 1\n0 0x8000000000000000 ?\n", DAMAGED, {}},
        {"area running past 63 bits", h + "0 + 1\n0x7FFFFFFFFFFFFFFF 1 ?\n", DAMAGED, {}},
        {"rescued area past the image's end", h + "0 + 1\n0 1048577 +\n", DAMAGED, {}},
        {"rescued area past the image's end after a bad one", h + "0 + 1\n0 1048576 -\n1048576 1 +\n", DAMAGED, {}},
        {"area line too long", h + "0 + 1\n0 10" + std::string(3000, ' ') + "+\n", DAMAGED, {}},
    };
}

TEST(RescueMapParse, TellsMapfilesFromOtherFilesAndTakesTheirRescuedAreas)
{
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<RescueArea> areas(16, RescueArea{99, 99});
        uint32_t count = 99;
        RescueMapKind kind = rescue_map_parse(reinterpret_cast<const unsigned char*>(c.text.data()),
                                              static_cast<uint32_t>(c.text.size()), true, c.image_size,
                                              areas.data(), static_cast<uint32_t>(areas.size()), count);
        EXPECT_EQ(kind, c.kind);
        if (kind != RESCUE_MAPFILE)
            continue;
        ASSERT_EQ(count, c.areas.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(areas[i].start, c.areas[i].start) << "area " << i;
            EXPECT_EQ(areas[i].end, c.areas[i].end) << "area " << i;
        }
    }
}

TEST(RescueMapParse, KeepsNoMoreAreasThanItHasRoomFor)
{
    std::string text = std::string(HEADING) + "0 + 1\n";
    for (uint64_t i = 0; i < 6; ++i)
        text += std::to_string(i * 100) + " 50 +\n" + std::to_string(i * 100 + 50) + " 50 -\n";
    for (uint32_t capacity : {0u, 1u, 3u, 6u}) {
        RescueArea areas[6];
        uint32_t count = 99;
        EXPECT_EQ(rescue_map_parse(reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<uint32_t>(text.size()), true, 1000, areas, capacity, count),
                  RESCUE_MAPFILE);
        ASSERT_EQ(count, capacity);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(areas[i].start, i * 100u);
    }
}

TEST(RescueMapParse, LeavesOutTheLastPartialLineOfAMapfileReadInPart)
{
    std::string text = std::string(HEADING) + "0 + 1\n0 100 +\n100 100 -\n200 100 +\n";
    RescueArea areas[4];
    uint32_t count = 0;
    // Cut inside the last line: as read, its "200 10" would be an area of the wrong size.
    uint32_t cut = static_cast<uint32_t>(text.size() - 4);
    EXPECT_EQ(rescue_map_parse(reinterpret_cast<const unsigned char*>(text.data()), cut, false, 1000, areas, 4, count),
              RESCUE_MAPFILE);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(areas[0].end, 100u);
    // Read whole, the same cut is a damaged line.
    EXPECT_EQ(rescue_map_parse(reinterpret_cast<const unsigned char*>(text.data()), cut - 1, true, 1000, areas, 4,
                               count),
              RESCUE_DAMAGED);
}

TEST(RescueFirstMissing, FindsTheFirstByteNoAreaHolds)
{
    const RescueArea areas[] = {{100, 200}, {300, 400}, {1000, 5000}};
    struct Case {
        uint64_t from, to, expected;
    } cases[] = {
        {0, 50, 0},        {0, 150, 0},       {100, 200, 200},   {100, 150, 150},  {150, 250, 200},
        {199, 200, 200},   {200, 300, 200},   {250, 350, 250},   {300, 399, 399},  {300, 500, 400},
        {1000, 5000, 5000}, {4999, 6000, 5000}, {5000, 6000, 5000}, {7000, 7000, 7000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rescue_first_missing(areas, 3, c.from, c.to), c.expected) << c.from << ".." << c.to;
    EXPECT_EQ(rescue_first_missing(areas, 0, 10, 20), 10u) << "no areas: nothing rescued";
}

} // namespace
