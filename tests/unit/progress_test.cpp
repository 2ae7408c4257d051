// The progress figure over a fake terminal and a fake clock: what it says and
// how it shrinks to the room left, how often it is redrawn, how it is taken
// back, and that a conversion off a terminal prints not one byte more.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/image_parts.h"
#include "transfer/copy_engine.h"
#include "transfer/progress.h"

namespace {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;
const char* const LINE = "\nCopying file disc/KORVADIS.IMG to out/disk.IMG...";
// The column the output stands at after LINE.
const int AFTER = 49;
// A terminal that leaves n columns between AFTER and its last column.
int room_of(int n) { return AFTER + n + 1; }

std::string backspaces(size_t n) { return std::string(n, '\b'); }

// What taking back a figure of n characters prints.
std::string erase_of(size_t n) { return backspaces(n) + std::string(n, ' ') + backspaces(n); }

struct FigureCase {
    const char* name;
    bool terminal;
    int columns;
    const char* line;
    uint64_t size;
    uint64_t copied;
    uint64_t elapsed_ms;
    const char* figure;  // "" for none
};

TEST(Progress, FigureSaysHowFarAndFitsTheRoomLeft)
{
    const FigureCase cases[] = {
        {"the whole figure", true, 100, LINE, 700 * MIB, 315 * MIB, 45000, "  45%  315 of 700 MiB  7.0 MiB/s"},
        {"exactly the room before the last column", true, room_of(32), LINE, 700 * MIB, 315 * MIB, 45000,
         "  45%  315 of 700 MiB  7.0 MiB/s"},
        {"one column less drops the rate", true, room_of(31), LINE, 700 * MIB, 315 * MIB, 45000, "  45%  315 of 700 MiB"},
        {"then the amounts", true, room_of(20), LINE, 700 * MIB, 315 * MIB, 45000, "  45%"},
        {"then everything", true, room_of(4), LINE, 700 * MIB, 315 * MIB, 45000, ""},
        {"a terminal that does not tell its width", true, 0, LINE, 700 * MIB, 315 * MIB, 45000, ""},
        {"not a terminal", false, 80, LINE, 700 * MIB, 315 * MIB, 45000, ""},
        {"not within the first second", true, 80, LINE, 700 * MIB, 315 * MIB, 999, ""},
        {"a small part in KiB at a slow rate", true, 100, LINE, 3 * MIB, 1536 * KIB, 4000, "  50%  1536 of 3072 KiB  384 KiB/s"},
        {"all of it", true, 100, LINE, 10 * MIB, 10 * MIB, 2000, " 100%  10 of 10 MiB  5.0 MiB/s"},
        {"a wrapped line: the column on its last row", true, 40, LINE, 700 * MIB, 315 * MIB, 45000, "  45%  315 of 700 MiB"},
        {"a line that filled its row: the column is in doubt", true, AFTER, LINE, 700 * MIB, 315 * MIB, 45000, ""},
        {"a tab: the column is unknown", true, 80, "\nCopying file a\tb to c...", 700 * MIB, 315 * MIB, 45000, ""},
        {"UTF-8 on a row that did not wrap", true, 50, "\nCopying file d/\xc3\xa9 to o...", 700 * MIB, 315 * MIB, 45000,
         "  45%  315 of 700 MiB"},
        {"UTF-8 on a wrapped row", true, 20, "\nCopying file d/\xc3\xa9 to o...", 700 * MIB, 315 * MIB, 45000, ""},
    };
    for (const FigureCase& c : cases) {
        fake::reset();
        fake::output_terminal = c.terminal;
        fake::output_columns = c.columns;
        testing::internal::CaptureStdout();
        progress_start(c.size, c.line);
        fake::now_ms += c.elapsed_ms;
        progress_copied(c.copied);
        std::string shown = testing::internal::GetCapturedStdout();
        EXPECT_EQ(shown, c.figure) << c.name;

        testing::internal::CaptureStdout();
        progress_end();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), erase_of(std::string(c.figure).size())) << c.name;
    }
}

TEST(Progress, RereadingSaysWhichSectorAndWhichTry)
{
    struct Case { int columns; const char* figure; } cases[] = {
        {100, "  45%  reading sector 161280 again, try 2 of 4"},
        {room_of(45), " sector 161280, try 2 of 4"},
        {room_of(25), " try 2 of 4"},
        {room_of(10), ""},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::output_terminal = true;
        fake::output_columns = c.columns;
        testing::internal::CaptureStdout();
        progress_start(700 * MIB, LINE);
        fake::now_ms += 5000;
        progress_rereading(315 * MIB, 2, 4);
        progress_end();
        std::string figure = c.figure;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), figure + erase_of(figure.size())) << c.columns;
    }
}

TEST(Progress, RedrawnAtMostFiveTimesASecondOverWhatWasThere)
{
    fake::reset();
    fake::output_terminal = true;
    fake::output_columns = 120;
    testing::internal::CaptureStdout();
    progress_start(100 * MIB, LINE);
    // A report every 50 ms for three seconds.
    std::vector<std::string> draws;
    for (int step = 1; step <= 60; ++step) {
        fake::now_ms += 50;
        std::string before = testing::internal::GetCapturedStdout();
        if (!before.empty())
            draws.push_back(before);
        testing::internal::CaptureStdout();
        progress_copied(static_cast<uint64_t>(step) * MIB);
    }
    std::string last = testing::internal::GetCapturedStdout();
    if (!last.empty())
        draws.push_back(last);
    // At 1000, 1200, ... 3000 ms: eleven draws, each over the one before.
    ASSERT_EQ(draws.size(), 11u);
    EXPECT_EQ(draws[0], "  20%  20 of 100 MiB  20.0 MiB/s");
    EXPECT_EQ(draws[1], backspaces(32) + "  24%  24 of 100 MiB  20.0 MiB/s");
    EXPECT_EQ(draws[10], backspaces(32) + "  60%  60 of 100 MiB  20.0 MiB/s");

    // A shorter figure blanks what is left of the longer one and steps back.
    fake::output_columns = room_of(31);
    fake::now_ms += 200;
    testing::internal::CaptureStdout();
    progress_copied(61 * MIB);
    progress_end();
    std::string shorter = "  61%  61 of 100 MiB";
    // The last figure was 32 characters.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              backspaces(32) + shorter + std::string(32 - shorter.size(), ' ') + backspaces(32 - shorter.size()) +
                  erase_of(shorter.size()));
}

TEST(Progress, NothingIsTakenBackThatWasNotShown)
{
    fake::reset();
    fake::output_terminal = true;
    fake::output_columns = 80;
    testing::internal::CaptureStdout();
    progress_start(100 * MIB, LINE);
    fake::now_ms += 500;
    progress_copied(MIB);
    progress_end();
    // A part of nothing shows nothing, however long it takes.
    progress_start(0, LINE);
    fake::now_ms += 5000;
    progress_copied(0);
    progress_end();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A conversion with a slow source: the figure stands behind each part's line
// and is taken back before the next output; off a terminal the output is
// what it always was.
TEST(Progress, ConversionTakesEachFigureBackBeforeTheNextOutput)
{
    ImageSet set;
    set.part_sizes = {40 * CHUNK_SIZE, 40 * CHUNK_SIZE};
    set.markers = {{1, 622 * 2048}};
    const std::string plain = "\n\nCopying file " + native("disc/KORVADIS.IMG") + " to " + native("out/disk.IMG") +
                              "...\n\nCopying file " + native("disc/KORVADIS.001") + " to " + native("out/disk.001") +
                              "...\nCompleted Successfuly\n";
    for (bool terminal : {false, true}) {
        fake::reset();
        parts::install(set);
        // Sector 620 of part 1, the first of its 21st chunk, fails the chunk
        // read and two re-reads, all after the first second of the part.
        fake::files["disc/KORVADIS.001"].bad_sectors[620 * 2048] = 3;
        fake::output_terminal = terminal;
        fake::output_columns = 100;
        fake::read_ms = 100;
        testing::internal::CaptureStdout();
        int status = parts::convert();
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fake::open_sources(), 0);
        // Good at its third re-read, with the end marker two sectors on in the same chunk.
        EXPECT_EQ(status, 0);
        if (!terminal) {
            EXPECT_EQ(output, plain);
            continue;
        }
        // A read takes 100 ms: the figures come from the 10th chunk on, every second one.
        EXPECT_NE(output.find("  50%  1240 of 2480 KiB  620 KiB/s"), std::string::npos) << output;
        EXPECT_NE(output.find("  50%  reading sector 620 again, try 2 of 4"), std::string::npos) << output;
        // Each part's figure is erased right before the "\n" that follows its line.
        for (const std::string& copy_line : {native("out/disk.IMG..."), native("out/disk.001...")}) {
            size_t start = output.find(copy_line);
            ASSERT_NE(start, std::string::npos);
            start += copy_line.size();
            size_t end = output.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            std::string figures = output.substr(start, end - start);
            size_t n = 0;
            while (n < figures.size() && figures[figures.size() - 1 - n] == '\b')
                ++n;
            ASSERT_GT(n, 0u) << copy_line;
            EXPECT_EQ(figures.substr(figures.size() - 3 * n), erase_of(n)) << copy_line;
        }
    }
}

} // namespace
