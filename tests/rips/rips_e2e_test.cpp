// The built binary reading parts from rips of xorriso's images: every layout
// and descriptor as SOURCE, a data track after an audio track, two sessions,
// a folder of rips of three discs, and raw sectors with a wrong EDC before
// and after the end marker. Every destination is compared with what the
// image builder expects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "source/medium/sheets/descriptor.h"
#include "tests/e2e/expected_output.h"
#include "tests/e2e/run_tool.h"
#include "tests/rips/rip_writer.h"
#include "tools/image_builder.h"

namespace {

// Part sizes, marker offsets and the copy's end are all counted in chunks of this size, 31 sectors
// of 2048 bytes each (63488 = 31 × 2048).
constexpr uint64_t CHUNK = 63488;
constexpr uint32_t SECTOR = 2048;

// Appends to files under a directory, each written afresh the first time.
RipSink file_sink(const std::string& directory)
{
    // The list is held by a shared pointer so that every copy of the returned std::function sees
    // the same record. A file is therefore created with "wb" once and appended to with "ab" after
    // that, however often the writers copy the sink.
    auto started = std::make_shared<std::vector<std::string>>();
    return [directory, started](const std::string& file, const unsigned char* bytes, size_t count) {
        bool fresh = std::find(started->begin(), started->end(), file) == started->end();
        if (fresh)
            started->push_back(file);
        FILE* out = fopen((directory + "/" + file).c_str(), fresh ? "wb" : "ab");
        // An ASSERT inside this void lambda ends only the lambda, not the test. A failed open
        // skips this write, and the writer goes on calling.
        ASSERT_NE(out, nullptr) << file;
        EXPECT_EQ(fwrite(bytes, 1, count, out), count);
        EXPECT_EQ(fclose(out), 0);
    };
}

class RipConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = make_temp_dir(TEST_SCRATCH_DIR);
        ASSERT_FALSE(work.empty());
        for (const char* dir : {"/out", "/set", "/rips"})
            ASSERT_EQ(mkdir((work + dir).c_str(), 0755), 0);
        // The three part sizes are chosen off chunk boundaries. For example, part 0 is 3 × 63488 +
        // 1000 = 191464 bytes, so each part's last chunk is partial.
        set.part_sizes = {3 * CHUNK + 1000, 2 * CHUNK + 5000, 2 * CHUNK + 777};
        // Each marker pairs a part index with a byte offset in that part. Part 1 has no marker,
        // which the EDC cases below rely on.
        set.markers = {{0, 8192}, {2, CHUNK + 14336}};
        ASSERT_TRUE(write_image_set(set, work + "/set"));
    }
    void TearDown() override { remove_tree(work); }

    Outcome run(std::vector<std::string> args)
    {
        // The binary under test becomes argv[0]. run_tool runs it in work, so relative sources
        // such as "rips/disc.cue" resolve there.
        args.insert(args.begin(), SPANFETCH_BINARY);
        return run_tool(args, work);
    }

    // An image of the given files of work (options first), by xorriso.
    void make_iso(const std::string& iso, const std::vector<std::string>& files,
                  const std::vector<std::string>& options = {})
    {
        std::string stage = work + "/stage";
        // Clearing the stage first keeps links from an earlier call out of this image.
        remove_tree(stage);
        ASSERT_EQ(mkdir(stage.c_str(), 0755), 0);
        for (const std::string& file : files)
            ASSERT_EQ(link((work + "/" + file).c_str(), (stage + file.substr(file.rfind('/'))).c_str()), 0) << file;
        std::vector<std::string> args = {XORRISO_BINARY, "-as", "mkisofs", "-quiet"};
        args.insert(args.end(), options.begin(), options.end());
        // Caller options come before -o, and the stage directory is the only path given. Files
        // therefore sit at the image's root.
        args.insert(args.end(), {"-o", work + "/" + iso, stage});
        Outcome made = run_tool(args, work);
        ASSERT_EQ(made.exit_code, 0) << made.errors;
        remove_tree(stage);
    }

    std::vector<std::string> all_parts() { return {"set/KORVADIS.IMG", "set/KORVADIS.001", "set/KORVADIS.002"}; }

    // out/disk.* are what converting the set leaves when its copy ends at end.
    void expect_parts(const CopyEnd& end)
    {
        std::vector<std::vector<unsigned char>> expected = expected_parts(set, end);
        for (uint32_t part = 0; part < expected.size(); ++part)
            EXPECT_TRUE(read_file(work + "/out/disk." + part_extension(part)) == expected[part]) << "destination part " << part;
        // Besides matching every expected part, no part one past the expected count may exist.
        EXPECT_FALSE(file_exists(work + "/out/disk." + part_extension(static_cast<uint32_t>(expected.size()))));
    }

    void clear_out()
    {
        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
    }

    // The whole set converts from source, as from its directory.
    void expect_conversion(const std::string& source)
    {
        // The output is emptied so that parts left by an earlier conversion cannot pass
        // expect_parts.
        clear_out();
        Outcome converted = run({source, "out/disk"});
        EXPECT_EQ(converted.exit_code, 0) << converted.output;
        EXPECT_EQ(converted.output, converted_output(source, 3));
        EXPECT_EQ(converted.errors, "");
        expect_parts(conversion_end(set));
    }

    RipTrack iso_track(const std::string& iso, RipMode mode, uint32_t first_sector, uint32_t session = 1)
    {
        // The whole .iso is read into memory. memory_track pads its tail with zeros to a whole
        // sector.
        return memory_track(read_file(work + "/" + iso), mode, first_sector, session);
    }

    std::string work;
    ImageSet set;
};

// One row per rip layout. `opened` is the path passed as SOURCE, which may be one of the written
// files alone (the .bin without its cue, the .mdf without its .mds). `mode` is the data track's
// rip mode.
struct E2eLayout {
    const char* name;
    const char* opened;
    RipMode mode;
    std::function<void(const RipDisc&, const RipSink&)> write;
};

TEST_F(RipConversion, ConvertsFromEveryLayoutAndDescriptor)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    make_iso("cd.iso", all_parts(), {"-J", "-R"});
    // Each factory returns a writer closure that captures its settings, so the table rows differ
    // only in arguments.
    auto cue = [](uint32_t stride) {
        return [stride](const RipDisc& d, const RipSink& s) {
            CueOptions options;
            options.stride = stride;
            write_cue(d, "disc", options, s);
        };
    };
    auto nrg = [](uint32_t stride, bool old_format, bool tao) {
        return [=](const RipDisc& d, const RipSink& s) {
            NrgOptions options;
            options.stride = stride;
            options.old_format = old_format;
            options.track_at_once = tao;
            write_nrg(d, "disc", options, s);
        };
    };
    auto toc = [](uint32_t stride, bool subchannel, bool decorated) {
        return [=](const RipDisc& d, const RipSink& s) {
            TocOptions options;
            options.stride = stride;
            // MODE2_FORM_MIX is chosen only for the 2336 stride. Other strides keep the default
            // mode word.
            options.form_mix = stride == 2336;
            options.subchannel = subchannel;
            options.decorated = decorated;
            write_toc(d, "disc", options, s);
        };
    };
    const E2eLayout layouts[] = {
        {"cue MODE1/2048", "disc.cue", RIP_MODE1, cue(2048)},
        {"cue MODE1/2352", "disc.cue", RIP_MODE1, cue(2352)},
        {"cue MODE2/2352", "disc.cue", RIP_MODE2_FORM1, cue(2352)},
        {"cue MODE2/2336", "disc.cue", RIP_MODE2_FORM1, cue(2336)},
        {"the .bin of a MODE1/2352 cue alone", "disc.bin", RIP_MODE1, cue(2352)},
        {"headerless 2448", "disc.img", RIP_MODE1,
         [](const RipDisc& d, const RipSink& s) { write_raw(d, "disc.img", 2448, 0, s); }},
        {"headerless 2368", "disc.img", RIP_MODE1,
         [](const RipDisc& d, const RipSink& s) { write_raw(d, "disc.img", 2368, 0, s); }},
        {"headerless Mode 2 2336", "disc.img", RIP_MODE2_FORM1,
         [](const RipDisc& d, const RipSink& s) { write_raw(d, "disc.img", 2336, 0, s); }},
        {"2048 after a lead-in, named .iso", "disc.iso", RIP_MODE1,
         [](const RipDisc& d, const RipSink& s) { write_raw(d, "disc.iso", 2048, 150 * SECTOR, s); }},
        {"mds 2352", "disc.mds", RIP_MODE1, [](const RipDisc& d, const RipSink& s) { write_mds(d, "disc", 2352, s); }},
        {"mdf of a 2448 mds alone", "disc.mdf", RIP_MODE1,
         [](const RipDisc& d, const RipSink& s) { write_mds(d, "disc", 2448, s); }},
        {"nrg DAOX 2048", "disc.nrg", RIP_MODE1, nrg(2048, false, false)},
        {"nrg DAOX 2352", "disc.nrg", RIP_MODE1, nrg(2352, false, false)},
        {"nrg DAOI", "disc.nrg", RIP_MODE1, nrg(2048, true, false)},
        {"nrg ETN2", "disc.nrg", RIP_MODE1, nrg(2048, false, true)},
        {"ccd", "disc.ccd", RIP_MODE1, [](const RipDisc& d, const RipSink& s) { write_ccd(d, "disc", s); }},
        {"toc MODE1_RAW", "disc.toc", RIP_MODE1, toc(2352, false, false)},
        {"toc MODE1", "disc.toc", RIP_MODE1, toc(2048, false, false)},
        {"toc MODE2_FORM_MIX RW, with comments and CD-Text", "disc.toc", RIP_MODE2_FORM1, toc(2336, true, true)},
    };
    for (const E2eLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // The rips folder is recreated per layout, so SOURCE sees only this layout's files.
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        RipDisc disc;
        disc.tracks.push_back(iso_track("cd.iso", layout.mode, 0));
        // Each layout gets a fresh sink, so its files are written with "wb" and never appended to
        // files of the layout before.
        layout.write(disc, file_sink(work + "/rips"));
        expect_conversion(std::string("rips/") + layout.opened);
    }
}

TEST_F(RipConversion, DataTrackAfterAudioAndNamesAsWindowsToolsWriteThem)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    // A mixed-mode disc: 2000 sectors of audio, then the data track, its
    // volume made for that start address.
    const uint32_t audio = 2000;
    // xorriso's -C makes the volume's block addresses start at 2000, matching the data track's
    // first_sector below.
    make_iso("cd.iso", all_parts(), {"-C", "0," + std::to_string(audio)});
    RipDisc disc;
    disc.tracks.push_back(audio_track(audio, 0));
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, audio));
    CueOptions windows;
    // The FILE line carries an absolute Windows path and a name in capitals, while the data file
    // is written as disc.bin beside the sheet. Conversion must still find it.
    windows.name_in_sheet = "C:\\Users\\Ann\\Rips\\DISC.BIN";
    windows.crlf = true;
    windows.lower_case = true;
    write_cue(disc, "disc", windows, file_sink(work + "/rips"));
    expect_conversion("rips/disc.cue");

    // The same disc read with a TOC sheet, the last 150 sectors before the
    // data track stored as its pregap: the volume starts after them.
    RipDisc stored = disc;
    // Shortening the audio track by 150 leaves sectors 1850..1999 between the audio's end and the
    // data's start at 2000. With TOC_GAP_STORED these are written as stored sectors before START.
    stored.tracks[0].sectors -= 150;
    TocOptions toc;
    toc.gap = TOC_GAP_STORED;
    // A new sink starts with an empty list, so disc.bin is rewritten afresh for the TOC sheet. The
    // cue sheet is not opened again after this.
    write_toc(stored, "disc", toc, file_sink(work + "/rips"));
    expect_conversion("rips/disc.toc");
}

TEST_F(RipConversion, DataTrackAfterAudioAndAStoredPregapCountsFromIndex01)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    // The data track's 150-sector pregap is kept in the image; its volume
    // counts its addresses from INDEX 01, after the pregap.
    const uint32_t audio = 2000, pregap = 150;
    make_iso("cd.iso", all_parts(), {"-C", "0," + std::to_string(audio + pregap)});
    RipDisc disc;
    disc.tracks.push_back(audio_track(audio, 0));
    // Audio ends at 2000 and data starts at 2150, leaving a 150-sector gap inside session 1. The
    // cue (store_pregap, from INDEX 00), the .ccd and the .nrg (store_pregap) all store it in
    // their data files.
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, audio + pregap));
    CueOptions cue;
    cue.store_pregap = true;
    NrgOptions nrg;
    nrg.stride = 2352;
    nrg.store_pregap = true;
    write_cue(disc, "disc", cue, file_sink(work + "/rips"));
    // Three different names let the cue, .ccd and .nrg rips lie side by side in one folder.
    write_ccd(disc, "clone", file_sink(work + "/rips"));
    write_nrg(disc, "nero", nrg, file_sink(work + "/rips"));
    for (const char* opened : {"rips/disc.cue", "rips/clone.ccd", "rips/nero.nrg"}) {
        SCOPED_TRACE(opened);
        expect_conversion(opened);
    }
}

TEST_F(RipConversion, TwoSessionsInRawSectorsGiveTheLastSessionsVolume)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    // Session 1 holds parts 0 and 1; session 2 adds part 2 and replaces part 1
    // by a file of other contents, which a reader of the first session would copy.
    make_iso("one.iso", {"set/KORVADIS.IMG", "set/KORVADIS.001"});
    ASSERT_EQ(mkdir((work + "/new").c_str(), 0755), 0);
    FILE* decoy = fopen((work + "/new/KORVADIS.002").c_str(), "wb");
    ASSERT_NE(decoy, nullptr);
    // random_bytes with seed 77 gives bytes of part 2's size but other contents.
    std::vector<unsigned char> other = random_bytes(set.part_sizes[2], 77);
    fwrite(other.data(), 1, other.size(), decoy);
    fclose(decoy);
    make_iso("decoy.iso", {"new/KORVADIS.002"});
    // The second session starts 7000 sectors past the end of one.iso. The division is exact
    // because xorriso writes whole 2048-byte blocks.
    uint32_t second = static_cast<uint32_t>(read_file(work + "/one.iso").size() / SECTOR) + 7000;
    // -M brings in session 1's tree from one.iso, and -C puts the new session's addresses at
    // `second`. two.iso therefore holds all three parts.
    make_iso("two.iso", {"set/KORVADIS.002"}, {"-C", "0," + std::to_string(second), "-M", work + "/one.iso"});
    RipDisc disc;
    disc.tracks.push_back(iso_track("one.iso", RIP_MODE1, 0, 1));
    disc.tracks.push_back(iso_track("two.iso", RIP_MODE1, second, 2));
    // With default options both sessions go into one disc.bin, and the cue marks them with REM
    // SESSION.
    write_cue(disc, "disc", CueOptions{}, file_sink(work + "/rips"));
    write_ccd(disc, "clone", file_sink(work + "/rips"));
    expect_conversion("rips/disc.cue");
    expect_conversion("rips/clone.ccd");
    // The .bin alone shows the first session, which lacks part 2.
    clear_out();
    Outcome alone = run({"rips/disc.bin", "out/disk"});
    // Exit code 3 with the insert-disc prompt is what a missing part gives. The .bin read alone
    // yields only session 1, which holds parts 0 and 1.
    EXPECT_EQ(alone.exit_code, 3);
    EXPECT_NE(alone.output.find("Please insert disc for file rips/disc.bin/KORVADIS.002"), std::string::npos)
        << alone.output;
}

TEST_F(RipConversion, FolderOfRipsOfThreeDiscs)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    make_iso("a.iso", {"set/KORVADIS.IMG"});
    make_iso("b.iso", {"set/KORVADIS.001"}, {"-J"});
    make_iso("c.iso", {"set/KORVADIS.002"});
    RipDisc a, b, c;
    a.tracks.push_back(iso_track("a.iso", RIP_MODE1, 0));
    b.tracks.push_back(iso_track("b.iso", RIP_MODE1, 0));
    c.tracks.push_back(iso_track("c.iso", RIP_MODE1, 0));
    write_cue(a, "disc1", CueOptions{}, file_sink(work + "/rips"));
    // The capitalised name and 2448 stride test that the folder scan finds an .mds whose .mdf
    // carries subchannel data.
    write_mds(b, "Disc2", 2448, file_sink(work + "/rips"));
    NrgOptions nrg;
    nrg.stride = 2352;
    write_nrg(c, "disc3", nrg, file_sink(work + "/rips"));
    // A text file named like an image, and a folder so named.
    FILE* notes = fopen((work + "/rips/notes.img").c_str(), "wb");
    ASSERT_NE(notes, nullptr);
    fputs("not an image\n", notes);
    fclose(notes);
    ASSERT_EQ(mkdir((work + "/rips/more.cue").c_str(), 0755), 0);
    expect_conversion("rips");
}

TEST_F(RipConversion, FolderOfTocAndCueRipsBesideAnImageNotRead)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    // disc1: a .toc as cdrdao reads a mixed-mode disc (audio, the data
    // track's pregap stored, then its volume); disc2: a cue sheet; and an
    // ECM image of another disc, never needed, so never named.
    const uint32_t audio = 1500;
    make_iso("a.iso", {"set/KORVADIS.IMG", "set/KORVADIS.001"}, {"-C", "0," + std::to_string(audio)});
    make_iso("b.iso", {"set/KORVADIS.002"});
    RipDisc a, b;
    // Audio takes 1350 sectors, so sectors 1350..1499 form the gap that the TOC sheet stores
    // before the data track's START at 1500.
    a.tracks.push_back(audio_track(audio - 150, 0));
    a.tracks.push_back(iso_track("a.iso", RIP_MODE1, audio));
    b.tracks.push_back(iso_track("b.iso", RIP_MODE1, 0));
    // The comma expression sets both fields inside one statement of the lambda.
    write_toc(a, "disc1", toc_options([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.decorated = true; }),
              file_sink(work + "/rips"));
    write_cue(b, "disc2", CueOptions{}, file_sink(work + "/rips"));
    // The ECM image is written under its own name beside the two rips. The expected output is
    // unchanged, so the folder conversion never asks for that disc.
    std::vector<unsigned char> ecm = unread_image("ecm", read_file(work + "/b.iso"));
    FILE* out = fopen((work + "/rips/disc0.bin.ecm").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(ecm.data(), 1, ecm.size(), out);
    fclose(out);
    expect_conversion("rips");
}

struct EdcCase {
    const char* name;
    // Part index as in the set's part list.
    uint32_t part;         // the part hit
    uint64_t offset;       // the damaged sector's offset in that part
    uint32_t bytes;        // of its user data changed
    int exit_code;
};

// A raw sector whose EDC fails is mended by its parity where a drive would
// mend it; past the parity's reach it is a bad sector.
TEST_F(RipConversion, RawSectorWithAWrongEdcBeforeAndAfterTheEndMarker)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    make_iso("cd.iso", all_parts());
    std::vector<unsigned char> iso = read_file(work + "/cd.iso");
    const EdcCase cases[] = {
        // The marker chunk of part 2 ends the copy; damage after it (in the
        // part's last sector) is never read.
        {"after the end marker", 2, 2 * CHUNK, 300, 0},
        // Part 1 holds no marker: its bad sector fails the run there.
        {"before the end marker", 1, CHUNK + 6 * SECTOR, 300, 4},
        {"within the parity's reach", 1, CHUNK + 6 * SECTOR, 12, 0},
    };
    for (const EdcCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the part lies in the image: its first sector's bytes.
        std::vector<unsigned char> part = part_bytes(set, c.part);
        // The part is found in the image by matching its first 2048 bytes against every whole
        // sector in order. This assumes the part begins on a sector boundary.
        uint64_t at = 0;
        for (; at + SECTOR <= iso.size(); at += SECTOR)
            if (memcmp(iso.data() + at, part.data(), SECTOR) == 0)
                break;
        // The loop leaves `at` past the end when no sector matched, so this assertion also checks
        // that the part was found.
        ASSERT_LT(at + SECTOR, iso.size());
        // Example: case two's offset is CHUNK + 6 × SECTOR = 75776, which is sector 37 of part 1.
        // The bad sector is that many sectors after the part's first.
        uint64_t bad = at / SECTOR + c.offset / SECTOR;
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        RipDisc disc;
        disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, 0));
        write_cue(disc, "disc", CueOptions{}, file_sink(work + "/rips"));
        FILE* bin = fopen((work + "/rips/disc.bin").c_str(), "r+b");
        ASSERT_NE(bin, nullptr);
        // The cue's default stride is 2352. In a Mode 1 raw sector, user data starts after 16
        // bytes of sync and header, so raw byte 500 is user byte 484. The EDC and parity written
        // by write_cue are left untouched.
        ASSERT_EQ(fseeko(bin, static_cast<off_t>(bad * 2352 + 500), SEEK_SET), 0);
        for (uint32_t i = 0; i < c.bytes; ++i)
            fputc(0x5A ^ part[c.offset + 484 + i], bin);
        fclose(bin);
        clear_out();
        Outcome converted = run({"rips/disc.cue", "out/disk"});
        EXPECT_EQ(converted.exit_code, c.exit_code) << converted.output;
        if (c.exit_code == 0) {
            EXPECT_EQ(converted.output, converted_output("rips/disc.cue", 3));
            expect_parts(conversion_end(set));
        } else {
            std::string tail = "\nError reading from file rips/disc.cue/KORVADIS.00" + std::to_string(c.part) + "\n";
            const std::string& output = converted.output;
            // The output's suffix is compared with the expected last line. std::min keeps substr
            // in range when the output is shorter than the tail.
            EXPECT_EQ(output.substr(output.size() - std::min(output.size(), tail.size())), tail) << output;
            // The copy ends at the start of the chunk holding the bad sector. Example: 75776 /
            // 63488 × 63488 = 63488, so part 1's first chunk is the last one written.
            expect_parts(CopyEnd{c.part, c.offset / CHUNK * CHUNK, false});
        }
    }
}

// Per track of a cue sheet with one FILE: its INDEX 01 as a disc address and
// as a byte offset in the file, walked as the sheet's sectors lie (each
// track at its own size, or at `stride` when not 0).
std::vector<std::pair<uint64_t, uint64_t>> cue_index01(const std::string& sheet, uint32_t stride)
{
    // `stride` is the track's sector size in the file. `first` is where its stored sectors begin
    // (INDEX 00, or INDEX 01 without one). `pregap` counts frames that a PREGAP line leaves out of
    // the file.
    struct Entry {
        uint32_t stride;
        uint64_t first = 0, index1 = 0, pregap = 0;
        bool has_index0 = false;
    };
    // MM:SS:FF becomes frames at 75 a second, so "00:02:00" is 150 sectors.
    auto frames = [](const std::string& msf) {
        unsigned m = 0, s = 0, f = 0;
        sscanf(msf.c_str(), "%u:%u:%u", &m, &s, &f);
        return uint64_t{(m * 60 + s) * 75 + f};
    };
    std::vector<Entry> tracks;
    char line[512];
    // fmemopen takes a char* even when only reading, hence the const_cast. A failed open leaves
    // `tracks` empty.
    FILE* in = fmemopen(const_cast<char*>(sheet.data()), sheet.size(), "r");
    while (in && fgets(line, sizeof line, in)) {
        char word[64] = "", second[64] = "", third[64] = "";
        sscanf(line, "%63s %63s %63s", word, second, third);
        std::string keyword = word;
        if (keyword == "TRACK") {
            std::string mode = third;
            // The size after the slash of "MODE1/2352" or "MODE2/2336" is the track's own stride.
            // AUDIO is always 2352.
            uint32_t own = mode == "AUDIO" ? 2352 : static_cast<uint32_t>(atoi(mode.c_str() + mode.find('/') + 1));
            tracks.push_back(Entry{stride != 0 ? stride : own});
        } else if (keyword == "INDEX" && !tracks.empty()) {
            if (atoi(second) == 0)
                tracks.back().has_index0 = true, tracks.back().first = frames(third);
            else if (atoi(second) == 1)
                tracks.back().index1 = frames(third);
        } else if (keyword == "PREGAP" && !tracks.empty()) {
            tracks.back().pregap = frames(second);
        }
    }
    if (in)
        fclose(in);
    std::vector<std::pair<uint64_t, uint64_t>> result;
    uint64_t offset = 0, gaps = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        Entry& track = tracks[i];
        // Without INDEX 00, the track's stored sectors begin at INDEX 01.
        if (!track.has_index0)
            track.first = track.index1;
        if (i > 0)
            offset += (track.first - tracks[i - 1].first) * tracks[i - 1].stride;
        // PREGAP sectors are not in the file. Their running total shifts the disc addresses of
        // this and all later tracks but never the byte offsets.
        gaps += track.pregap;
        // Example: INDEX 00 at 300, INDEX 01 at 450 and stride 2048 put INDEX 01 at 705600 + 150 ×
        // 2048 = 1012800 bytes.
        result.push_back({track.index1 + gaps, offset + (track.index1 - track.first) * track.stride});
    }
    return result;
}

struct Toc2cueCase {
    const char* name;
    bool audio_first;
    TocOptions options;
    // Where toc2cue is known to differ from the writer and reader of TOC sheets themselves:
    uint64_t offset_shift = 0;   // it ignores a DATAFILE's #offset and lays the tracks back to back
    uint32_t cue_stride = 0;     // it drops the 96 bytes of sub-channel data from the tracks' size
    bool refused = false;        // it converts no sheet of several data files
};

TEST_F(RipConversion, TocArithmeticAgreesWithToc2cue)
{
    if (!have_program(TOC2CUE_BINARY))
        GTEST_SKIP() << "toc2cue is not installed";
    // A plain alias, so each table row reads as the default options changed by its lambda.
    auto with = toc_options;
    const Toc2cueCase cases[] = {
        {"MODE1_RAW", false, with([](TocOptions&) {})},
        {"MODE1", false, with([](TocOptions& o) { o.stride = 2048; })},
        {"MODE2", true, with([](TocOptions& o) { o.stride = 2336; })},
        {"MODE2_FORM_MIX", true, with([](TocOptions& o) { o.stride = 2336, o.form_mix = true; })},
        {"audio first, ZERO then START", true, with([](TocOptions&) {})},
        {"audio first, stored pregap then START", true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED; })},
        {"audio first, MODE1, stored pregap",
         true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.stride = 2048; })},
        {"audio first, PREGAP", true, with([](TocOptions& o) { o.gap = TOC_GAP_PREGAP; })},
        {"data first, audio after SILENCE then START", false, with([](TocOptions&) {})},
        {"data first, audio after a stored pregap", false, with([](TocOptions& o) { o.gap = TOC_GAP_STORED; })},
        {"lengths in bytes and samples", true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.counts = true; })},
        {"comments, CATALOG, ISRC, CD_TEXT", true, with([](TocOptions& o) { o.decorated = true; })},
        {"DATAFILE #offset past a header (toc2cue ignores #offset)", false,
         with([](TocOptions& o) { o.data_offset = 4000; }), 4000},
        {"MODE1_RAW RW (toc2cue drops the sub-channel from the size)", true,
         with([](TocOptions& o) { o.subchannel = true; }), 0, 2448},
        {"two data files (toc2cue refuses them)", true, with([](TocOptions& o) { o.file_per_track = true; }), 0, 0,
         true},
    };
    // One Descriptor is reused across all cases. Both toc_decode calls below write into it.
    static Descriptor decoded;
    for (const Toc2cueCase& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        RipDisc disc;
        RipMode mode = c.options.stride == 2336 ? RIP_MODE2_FORM1 : RIP_MODE1;
        std::vector<unsigned char> data(40 * SECTOR, 0x33);
        if (c.audio_first)
            disc.tracks.push_back(audio_track(300, 0));
        disc.tracks.push_back(memory_track(data, mode, c.audio_first ? 450 : 0));
        if (!c.audio_first)
            disc.tracks.push_back(audio_track(300, 40 + 150));
        write_toc(disc, "disc", c.options, file_sink(work + "/rips"));
        Outcome converted = run_tool({TOC2CUE_BINARY, "rips/disc.toc", "rips/disc.cue"}, work);
        // In the refused case toc2cue must exit with 1, and no cue is compared.
        ASSERT_EQ(converted.exit_code, c.refused ? 1 : 0) << converted.output << converted.errors;

        std::vector<unsigned char> sheet = read_file(work + "/rips/disc.toc");
        std::vector<uint64_t> sizes;
        // The sizes are gathered in sheet order: the single file, then the per-track files that
        // exist.
        for (const char* file : {"disc.bin", "disc-01.bin", "disc-02.bin"})
            if (file_exists(work + "/rips/" + file))
                sizes.push_back(read_file(work + "/rips/" + file).size());
        // The first decode, without sizes, reports how many data files the sheet names. The second
        // decode takes one size for each of them.
        ASSERT_TRUE(toc_decode(sheet.data(), static_cast<uint32_t>(sheet.size()), nullptr, decoded));
        ASSERT_EQ(decoded.file_count, sizes.size());
        ASSERT_TRUE(toc_decode(sheet.data(), static_cast<uint32_t>(sheet.size()), sizes.data(), decoded));
        if (c.refused)
            continue;
        std::vector<unsigned char> cue = read_file(work + "/rips/disc.cue");
        // cue_stride overrides each track's size from the sheet. In the RW case this walks the
        // file at 2448 bytes a sector, which the cue's own sizes do not reflect.
        auto expected = cue_index01(std::string(cue.begin(), cue.end()), c.cue_stride);
        ASSERT_EQ(decoded.table.count, expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(decoded.table.tracks[i].first_sector, expected[i].first) << "track " << i + 1;
            // A DATAFILE #offset shifts every reader's offset by the header's bytes, but not
            // toc2cue's, so the shift is added to what the cue gives.
            EXPECT_EQ(decoded.table.tracks[i].file_offset, expected[i].second + c.offset_shift) << "track " << i + 1;
        }
    }

    // toc2cue takes a hundredth track; a disc has at most 99.
    std::string sheet = "CD_DA\n";
    for (int i = 0; i < 100; ++i)
        sheet += "TRACK AUDIO\nFILE \"disc.bin\" #" + std::to_string(i * 2352) + " 0 00:00:01\n";
    FILE* out = fopen((work + "/rips/hundred.toc").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs(sheet.c_str(), out);
    fclose(out);
    Outcome converted = run_tool({TOC2CUE_BINARY, "rips/hundred.toc", "rips/hundred.cue"}, work);
    EXPECT_EQ(converted.exit_code, 0);
    // The size given for the one data file holds exactly the 100 frames, so only the track count
    // can make the decode fail.
    uint64_t size = 100 * 2352;
    EXPECT_FALSE(toc_decode(reinterpret_cast<const unsigned char*>(sheet.data()),
                            static_cast<uint32_t>(sheet.size()), &size, decoded));
}

struct UnreadE2e {
    const char* format;  // as unread_image names it
    const char* file;
    const char* line;    // what is printed, after the image's path
};

TEST_F(RipConversion, ImagesInFormatsNotReadAreNamedWithoutAPromptAndNothingIsWritten)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    make_iso("cd.iso", all_parts());
    std::vector<unsigned char> volume = read_file(work + "/cd.iso");
    const UnreadE2e cases[] = {
        {"chd", "disc.chd", " is a CHD (MAME compressed) image, which spanfetch does not read; convert it first: "
                            "chdman extractcd -i IMAGE -o disc.cue\n"},
        {"ecm", "disc.bin.ecm", " is an ECM image, which spanfetch does not read; convert it first: unecm IMAGE "
                                "(it gives back the .bin or .img it was made from)\n"},
        {"cdi-raw", "disc.cdi", " is a DiscJuggler (.cdi) image, which spanfetch does not read; convert it first: "
                                "iat IMAGE disc.iso\n"},
        {"isz", "disc.isz", " is an UltraISO compressed image (.isz), which spanfetch does not read; convert it "
                            "first: UltraISO, Tools > Convert, to .iso\n"},
        {"daa", "disc.daa", " is a PowerISO image (.daa), which spanfetch does not read; convert it first: "
                            "poweriso convert IMAGE -o disc.iso -ot iso\n"},
        {"b6t", "disc.b6t", " is a BlindWrite image (.b5t/.b6t), which spanfetch does not read; convert it first: "
                            "iat on its .b5i/.b6i data file, or BlindWrite, to .iso\n"},
    };
    for (const UnreadE2e& c : cases) {
        SCOPED_TRACE(c.format);
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        std::vector<unsigned char> bytes = unread_image(c.format, volume);
        FILE* out = fopen((work + "/rips/" + c.file).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);
        // As SOURCE, and as the one image of a folder.
        std::string image = std::string("rips/") + c.file;
        std::string line = image + c.line;
        // Only the first "IMAGE" is replaced with the image's path. Messages without it stay as
        // written.
        size_t placeholder = line.find("IMAGE");
        if (placeholder != std::string::npos)
            line.replace(placeholder, 5, image);
        // Each image is tried both as SOURCE itself and as the only image in the rips folder.
        for (const std::string& source : {image, std::string("rips")}) {
            clear_out();
            Outcome outcome = run({source, "out/disk"});
            EXPECT_EQ(outcome.exit_code, 3) << source;
            // The whole output must be two blank lines then the message, with no prompt. Exit code
            // 3 and the missing disk.IMG show that nothing was converted.
            EXPECT_EQ(outcome.output, "\n\n" + line) << source;
            EXPECT_FALSE(file_exists(work + "/out/disk.IMG")) << "nothing written";
        }
    }
}

} // namespace
