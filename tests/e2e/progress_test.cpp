// The progress figure of the built tool on a pseudo-terminal, with a part
// whose reads are slowed (and made to fail) by the preloaded read fault shim:
// the figure shows while the part copies, the screen at the end is the one a
// run without it leaves, and through a pipe the output is as it always was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "tests/e2e/run_tool.h"
#include "tests/e2e/tty_driver.h"
#include "tools/image_builder.h"

namespace {

constexpr uint64_t CHUNK = 63488;
constexpr uint64_t SECTOR = 2048;

const std::string COPIES = "\n\nCopying file disc/KORVADIS.IMG to out/disk.IMG..."
                           "\n\nCopying file disc/KORVADIS.001 to out/disk.001...";

struct SlowCase {
    const char* name;
    std::vector<uint64_t> part_sizes;
    std::vector<MarkerPlace> markers;
    std::vector<std::pair<std::string, std::string>> faults;  // the shim's settings for part 1
    int exit_code;
    std::string output;                  // as through a pipe, byte for byte
    std::vector<std::string> figures;    // each shown on the terminal at some point
};

class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = make_temp_dir(TEST_SCRATCH_DIR);
        ASSERT_FALSE(work.empty());
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
    }
    void TearDown() override { remove_tree(work); }

    // The shim's settings, and those a sanitizer build needs to load it.
    std::vector<std::pair<std::string, std::string>> environment(const SlowCase& c)
    {
        std::vector<std::pair<std::string, std::string>> settings = {
            {"LD_PRELOAD", READ_FAULT_SHIM},
            {"FAULT_FILE", "/KORVADIS.001"},
            {"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                                 ":verify_asan_link_order=0"}};
        settings.insert(settings.end(), c.faults.begin(), c.faults.end());
        return settings;
    }

    std::string work;
};

TEST_F(Progress, ShowsOnATerminalAndLeavesTheScreenAsWithout)
{
    const SlowCase cases[] = {
        // A part in a directory on a disk is read 32 chunks a read: 160
        // chunks in five reads of 300 ms, figures from the first second of
        // part 1 on.
        {"a slow part", {200000, 160 * CHUNK}, {{1, 4891 * SECTOR}}, {{"FAULT_DELAY_MS", "300"}}, 0,
         COPIES + "\nCompleted Successfuly\n", {"%  ", " of 9920 KiB  ", "iB/s"}},
        // Every read takes 200 ms, so every report after the first try is
        // drawn (that one may come within 200 ms of the figure before it);
        // sector 1147, the first of chunk 37, in the fifth read (a second
        // into the part), stays bad through that read, the chunk's own and
        // four re-reads.
        {"a bad sector read again", {200000, 40 * CHUNK}, {},
         {{"FAULT_DELAY_MS", "200"}, {"FAULT_OFFSET", std::to_string(1147 * SECTOR)}, {"FAULT_LENGTH", "2048"}},
         4, COPIES + "\nError reading from file disc/KORVADIS.001\n",
         {"  92%  reading sector 1147 again, try 2 of 4", "  92%  reading sector 1147 again, try 3 of 4",
          "  92%  reading sector 1147 again, try 4 of 4"}},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(work + "/disc");
        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((work + "/disc").c_str(), 0755), 0);
        ImageSet set;
        set.part_sizes = c.part_sizes;
        set.markers = c.markers;
        ASSERT_TRUE(write_image_set(set, work + "/disc"));
        const std::vector<std::string> argv = {SPANFETCH_BINARY, "disc", "out/disk"};

        // Through a pipe: the output of today, byte for byte.
        auto settings = environment(c);
        for (const auto& [name, value] : settings)
            setenv(name.c_str(), value.c_str(), 1);
        Outcome piped = run_tool(argv, work);
        for (const auto& [name, value] : settings)
            unsetenv(name.c_str());
        EXPECT_EQ(piped.exit_code, c.exit_code);
        EXPECT_EQ(piped.output, c.output);

        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
        TtyOptions options;
        options.columns = 100;
        options.environment = settings;
        TtyRun run;
        ASSERT_TRUE(tty_start(run, argv, work, options));
        EXPECT_EQ(tty_finish(run, 60000), c.exit_code);
        for (const std::string& figure : c.figures)
            EXPECT_NE(run.shown.find(figure), std::string::npos) << figure << " in " << testing::PrintToString(run.shown);
        EXPECT_EQ(tty_screen(run.shown), tty_screen(c.output)) << testing::PrintToString(run.shown);
        if (c.exit_code == 0) {
            auto wanted = expected_parts(set);
            ASSERT_EQ(wanted.size(), 2u);
            for (uint32_t part = 0; part < wanted.size(); ++part)
                EXPECT_TRUE(read_file(work + "/out/" + part_file_name("disk", part)) == wanted[part]) << part;
        }
    }
}

TEST(TerminalScreen, RendersWhatTheFigureDoes)
{
    const struct { const char* output; const char* screen; } cases[] = {
        {"ab...  45%\b\b\b\b\b     \b\b\b\b\b\ncd", "ab...\ncd\n"},
        {"abc\rX\n", "Xbc\n"},
        {"abcdef\b\b\b\x1b[Kz", "abcz\n"},
        {"a\b\b\bb", "b\n"},
        {"\n\nx  \n", "\n\nx\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tty_screen(c.output), c.screen) << testing::PrintToString(std::string(c.output));
}

} // namespace
