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

constexpr uint64_t CHUNK = 63488;
constexpr uint32_t SECTOR = 2048;

// Appends to files under a directory, each written afresh the first time.
RipSink file_sink(const std::string& directory)
{
    auto started = std::make_shared<std::vector<std::string>>();
    return [directory, started](const std::string& file, const unsigned char* bytes, size_t count) {
        bool fresh = std::find(started->begin(), started->end(), file) == started->end();
        if (fresh)
            started->push_back(file);
        FILE* out = fopen((directory + "/" + file).c_str(), fresh ? "wb" : "ab");
        ASSERT_NE(out, nullptr) << file;
        EXPECT_EQ(fwrite(bytes, 1, count, out), count);
        EXPECT_EQ(fclose(out), 0);
    };
}

// The sector of the volume where the part's first sector lies; the volume's
// sector count when it holds none.
uint64_t part_sector(const std::vector<unsigned char>& volume, const std::vector<unsigned char>& part)
{
    uint64_t at = 0;
    for (; (at + 1) * SECTOR <= volume.size(); ++at)
        if (memcmp(volume.data() + at * SECTOR, part.data(), SECTOR) == 0)
            break;
    return at;
}

class RipConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = make_temp_dir(TEST_SCRATCH_DIR);
        ASSERT_FALSE(work.empty());
        for (const char* dir : {"/out", "/set", "/rips"})
            ASSERT_EQ(mkdir((work + dir).c_str(), 0755), 0);
        set.part_sizes = {3 * CHUNK + 1000, 2 * CHUNK + 5000, 2 * CHUNK + 777};
        set.markers = {{0, 8192}, {2, CHUNK + 14336}};
        ASSERT_TRUE(write_image_set(set, work + "/set"));
    }
    void TearDown() override { remove_tree(work); }

    Outcome run(std::vector<std::string> args)
    {
        args.insert(args.begin(), SPANFETCH_BINARY);
        return run_tool(args, work);
    }

    // An image of the given files of work (options first), by xorriso.
    void make_iso(const std::string& iso, const std::vector<std::string>& files,
                  const std::vector<std::string>& options = {})
    {
        std::string stage = work + "/stage";
        remove_tree(stage);
        ASSERT_EQ(mkdir(stage.c_str(), 0755), 0);
        for (const std::string& file : files)
            ASSERT_EQ(link((work + "/" + file).c_str(), (stage + file.substr(file.rfind('/'))).c_str()), 0) << file;
        std::vector<std::string> args = {XORRISO_BINARY, "-as", "mkisofs", "-quiet"};
        args.insert(args.end(), options.begin(), options.end());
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
        clear_out();
        Outcome converted = run({source, "out/disk"});
        EXPECT_EQ(converted.exit_code, 0) << converted.output;
        EXPECT_EQ(converted.output, converted_output(source, 3));
        EXPECT_EQ(converted.errors, "");
        expect_parts(conversion_end(set));
    }

    RipTrack iso_track(const std::string& iso, RipMode mode, uint32_t first_sector, uint32_t session = 1)
    {
        return memory_track(read_file(work + "/" + iso), mode, first_sector, session);
    }

    std::string work;
    ImageSet set;
};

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
        {"toc MODE1_RAW, its own pregap stored then START", "disc.toc", RIP_MODE1,
         [](const RipDisc& d, const RipSink& s) {
             write_toc(d, "disc", toc_options([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.first_pregap = 150; }), s);
         }},
        {"toc MODE1", "disc.toc", RIP_MODE1, toc(2048, false, false)},
        {"toc MODE2_FORM_MIX RW, with comments and CD-Text", "disc.toc", RIP_MODE2_FORM1, toc(2336, true, true)},
    };
    for (const E2eLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        RipDisc disc;
        disc.tracks.push_back(iso_track("cd.iso", layout.mode, 0));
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
    make_iso("cd.iso", all_parts(), {"-C", "0," + std::to_string(audio)});
    RipDisc disc;
    disc.tracks.push_back(audio_track(audio, 0));
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, audio));
    CueOptions windows;
    windows.name_in_sheet = "C:\\Users\\Ann\\Rips\\DISC.BIN";
    windows.crlf = true;
    windows.lower_case = true;
    write_cue(disc, "disc", windows, file_sink(work + "/rips"));
    expect_conversion("rips/disc.cue");

    // The same disc read with a TOC sheet, the last 150 sectors before the
    // data track stored as its pregap: the volume starts after them.
    RipDisc stored = disc;
    stored.tracks[0].sectors -= 150;
    TocOptions toc;
    toc.gap = TOC_GAP_STORED;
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
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, audio + pregap));
    CueOptions cue;
    cue.store_pregap = true;
    NrgOptions nrg;
    nrg.stride = 2352;
    nrg.store_pregap = true;
    write_cue(disc, "disc", cue, file_sink(work + "/rips"));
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
    std::vector<unsigned char> other = random_bytes(set.part_sizes[2], 77);
    fwrite(other.data(), 1, other.size(), decoy);
    fclose(decoy);
    make_iso("decoy.iso", {"new/KORVADIS.002"});
    uint32_t second = static_cast<uint32_t>(read_file(work + "/one.iso").size() / SECTOR) + 7000;
    make_iso("two.iso", {"set/KORVADIS.002"}, {"-C", "0," + std::to_string(second), "-M", work + "/one.iso"});
    RipDisc disc;
    disc.tracks.push_back(iso_track("one.iso", RIP_MODE1, 0, 1));
    disc.tracks.push_back(iso_track("two.iso", RIP_MODE1, second, 2));
    write_cue(disc, "disc", CueOptions{}, file_sink(work + "/rips"));
    write_ccd(disc, "clone", file_sink(work + "/rips"));
    expect_conversion("rips/disc.cue");
    expect_conversion("rips/clone.ccd");
    // The .bin alone shows the first session, which lacks part 2.
    clear_out();
    Outcome alone = run({"rips/disc.bin", "out/disk"});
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
    // track's pregap stored, then its volume); disc2: a cue sheet; and a
    // CHD image of another disc, never needed, so never named.
    const uint32_t audio = 1500;
    make_iso("a.iso", {"set/KORVADIS.IMG", "set/KORVADIS.001"}, {"-C", "0," + std::to_string(audio)});
    make_iso("b.iso", {"set/KORVADIS.002"});
    RipDisc a, b;
    a.tracks.push_back(audio_track(audio - 150, 0));
    a.tracks.push_back(iso_track("a.iso", RIP_MODE1, audio));
    b.tracks.push_back(iso_track("b.iso", RIP_MODE1, 0));
    write_toc(a, "disc1", toc_options([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.decorated = true; }),
              file_sink(work + "/rips"));
    write_cue(b, "disc2", CueOptions{}, file_sink(work + "/rips"));
    std::vector<unsigned char> chd = unread_image("chd", read_file(work + "/b.iso"));
    FILE* out = fopen((work + "/rips/disc0.chd").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(chd.data(), 1, chd.size(), out);
    fclose(out);
    expect_conversion("rips");
}

// ECM files of an .iso and of its MODE1/2352 rip convert as those files do;
// one whose decoded file does not match its checksum, or whose records break
// off, never completes, and what it wrote stays.
TEST_F(RipConversion, EcmFilesConvertAndADamagedOneNeverCompletes)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    // Parts of many raw spans: their next spans are read ahead by workers
    // that open the ECM file too, while its check reads it whole.
    set.part_sizes = {40 * CHUNK + 1000, 12 * CHUNK + 5000, 10 * CHUNK + 777};
    ASSERT_TRUE(write_image_set(set, work + "/set"));
    make_iso("cd.iso", all_parts());
    std::vector<unsigned char> iso = read_file(work + "/cd.iso");
    RipDisc disc;
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, 0));
    RipFiles raw;
    write_raw(disc, "disc.bin", 2352, 0, raw.sink());
    std::vector<unsigned char> bin_ecm = ecm_encode(raw.files["disc.bin"]);
    ASSERT_TRUE(write_bytes(work + "/rips/disc.iso.ecm", ecm_encode(iso)));
    ASSERT_TRUE(write_bytes(work + "/rips/disc.bin.ecm", bin_ecm));
    expect_conversion("rips/disc.iso.ecm");
    expect_conversion("rips/disc.bin.ecm");
    // A cue sheet whose .bin is kept as .bin.ecm.
    RipFiles cue;
    write_cue(disc, "sheet", CueOptions{}, cue.sink());
    ASSERT_TRUE(write_bytes(work + "/rips/sheet.cue", cue.files["sheet.cue"]));
    ASSERT_TRUE(write_bytes(work + "/rips/sheet.bin.ecm", ecm_encode(cue.files["sheet.bin"])));
    expect_conversion("rips/sheet.cue");

    struct Damage {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> damage;
    };
    const Damage damages[] = {
        {"a stored byte changed", [](std::vector<unsigned char>& e) { e[e.size() / 2] ^= 0x10; }},
        {"the checksum changed", [](std::vector<unsigned char>& e) { e.back() ^= 0x10; }},
        {"the records breaking off", [](std::vector<unsigned char>& e) { e.resize(e.size() * 3 / 4); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<unsigned char> damaged = bin_ecm;
        d.damage(damaged);
        ASSERT_TRUE(write_bytes(work + "/rips/bad.bin.ecm", damaged));
        clear_out();
        Outcome converted = run({"rips/bad.bin.ecm", "out/disk"});
        EXPECT_EQ(converted.exit_code, 4) << converted.output << converted.errors;
        EXPECT_EQ(converted.output.find("Completed"), std::string::npos) << converted.output;
        std::string tail = "\nError reading from file rips/bad.bin.ecm";
        EXPECT_NE(converted.output.find(tail), std::string::npos) << converted.output;
        EXPECT_TRUE(file_exists(work + "/out/disk.IMG")) << "what was written stays";
    }
}

struct EdcCase {
    const char* name;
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
        std::vector<unsigned char> part = part_bytes(set, c.part);
        uint64_t at = part_sector(iso, part);
        ASSERT_LT((at + 1) * SECTOR, iso.size());
        uint64_t bad = at + c.offset / SECTOR;
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        RipDisc disc;
        disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, 0));
        write_cue(disc, "disc", CueOptions{}, file_sink(work + "/rips"));
        FILE* bin = fopen((work + "/rips/disc.bin").c_str(), "r+b");
        ASSERT_NE(bin, nullptr);
        ASSERT_EQ(fseeko(bin, static_cast<off_t>(bad * 2352 + 500), SEEK_SET), 0);
        for (uint32_t i = 0; i < c.bytes; ++i)
            fputc(0x5A ^ iso[bad * SECTOR + 484 + i], bin);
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
            EXPECT_EQ(output.substr(output.size() - std::min(output.size(), tail.size())), tail) << output;
            expect_parts(CopyEnd{c.part, c.offset / CHUNK * CHUNK, false});
        }
    }
}

TEST_F(RipConversion, TocDataFileShorterThanItsSheetSays)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    make_iso("cd.iso", all_parts());
    std::vector<unsigned char> iso = read_file(work + "/cd.iso");
    // The sectors the copy needs: every part whole, but the last only up to
    // the end of the chunk holding its end marker. The part lying last in the
    // volume is the one a cut reaches first.
    CopyEnd end = conversion_end(set);
    uint64_t needed = 0, at[3];
    uint32_t last = 0;
    for (uint32_t part = 0; part < 3; ++part) {
        at[part] = part_sector(iso, part_bytes(set, part));
        ASSERT_LT((at[part] + 1) * SECTOR, iso.size());
        uint64_t bytes = part == end.part ? std::min(set.part_sizes[part], (end.offset / CHUNK + 1) * CHUNK)
                                          : set.part_sizes[part];
        needed = std::max(needed, at[part] + (bytes + SECTOR - 1) / SECTOR);
        if (at[part] > at[last])
            last = part;
    }
    ASSERT_LT(needed * SECTOR, iso.size());
    struct Cut {
        const char* name;
        uint64_t sectors;  // the data file's length
        int exit_code;
    };
    const Cut cuts[] = {
        {"after what the copy needs", needed, 0},
        {"inside the part lying last", at[last] + 6, 4},
    };
    RipDisc disc;
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, 0));
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        write_toc(disc, "disc", TocOptions{}, file_sink(work + "/rips"));
        ASSERT_EQ(truncate((work + "/rips/disc.bin").c_str(), static_cast<off_t>(c.sectors * 2352)), 0);
        if (c.exit_code == 0) {
            expect_conversion("rips/disc.toc");
            continue;
        }
        clear_out();
        Outcome converted = run({"rips/disc.toc", "out/disk"});
        EXPECT_EQ(converted.exit_code, c.exit_code) << converted.output;
        std::string tail = "\nError reading from file rips/disc.toc/KORVADIS." + part_extension(last) + "\n";
        const std::string& output = converted.output;
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), tail.size())), tail) << output;
        expect_parts(CopyEnd{last, 0, false});
    }
}

// Per track of a cue sheet with one FILE: its INDEX 01 as a disc address and
// as a byte offset in the file, walked as the sheet's sectors lie (each
// track at its own size, or at `stride` when not 0). The disc's address 0 is
// the first track's INDEX 01: its own pregap, stored or not, lies before it.
std::vector<std::pair<uint64_t, uint64_t>> cue_index01(const std::string& sheet, uint32_t stride)
{
    struct Entry {
        uint32_t stride;
        uint64_t first = 0, index1 = 0, pregap = 0;
        bool has_index0 = false;
    };
    auto frames = [](const std::string& msf) {
        unsigned m = 0, s = 0, f = 0;
        sscanf(msf.c_str(), "%u:%u:%u", &m, &s, &f);
        return uint64_t{(m * 60 + s) * 75 + f};
    };
    std::vector<Entry> tracks;
    char line[512];
    FILE* in = fmemopen(const_cast<char*>(sheet.data()), sheet.size(), "r");
    while (in && fgets(line, sizeof line, in)) {
        char word[64] = "", second[64] = "", third[64] = "";
        sscanf(line, "%63s %63s %63s", word, second, third);
        std::string keyword = word;
        if (keyword == "TRACK") {
            std::string mode = third;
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
        if (!track.has_index0)
            track.first = track.index1;
        if (i > 0) {
            offset += (track.first - tracks[i - 1].first) * tracks[i - 1].stride;
            gaps += track.pregap;
        }
        result.push_back(
            {track.index1 - tracks[0].index1 + gaps, offset + (track.index1 - track.first) * track.stride});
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
    uint32_t cut = 0;            // sectors cut from the data file's end: its sheet claims more than it holds
};

TEST_F(RipConversion, TocArithmeticAgreesWithToc2cue)
{
    if (!have_program(TOC2CUE_BINARY))
        GTEST_SKIP() << "toc2cue is not installed";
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
        {"data first, its own pregap stored then START", false,
         with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.first_pregap = 150; })},
        {"data first, its own pregap as ZERO then START", false, with([](TocOptions& o) { o.first_pregap = 150; })},
        {"audio first with its own pregap stored", true,
         with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.first_pregap = 150; })},
        {"audio first, ZERO MODE1 in bytes in a MODE1_RAW track", true,
         with([](TocOptions& o) { o.counts = true, o.zero_stride = 2048; })},
        {"a data file shorter than its sheet says", true, with([](TocOptions&) {}), 0, 0, false, 10},
    };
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
        if (c.cut > 0) {
            std::string bin = work + "/rips/disc.bin";
            ASSERT_EQ(truncate(bin.c_str(), static_cast<off_t>(read_file(bin).size() - uint64_t{c.cut} * 2352)), 0);
        }
        Outcome converted = run_tool({TOC2CUE_BINARY, "rips/disc.toc", "rips/disc.cue"}, work);
        ASSERT_EQ(converted.exit_code, c.refused ? 1 : 0) << converted.output << converted.errors;

        std::vector<unsigned char> sheet = read_file(work + "/rips/disc.toc");
        std::vector<uint64_t> sizes;
        for (const char* file : {"disc.bin", "disc-01.bin", "disc-02.bin"})
            if (file_exists(work + "/rips/" + file))
                sizes.push_back(read_file(work + "/rips/" + file).size());
        ASSERT_TRUE(toc_decode(sheet.data(), static_cast<uint32_t>(sheet.size()), nullptr, decoded));
        ASSERT_EQ(decoded.file_count, sizes.size());
        ASSERT_TRUE(toc_decode(sheet.data(), static_cast<uint32_t>(sheet.size()), sizes.data(), decoded));
        if (c.refused)
            continue;
        std::vector<unsigned char> cue = read_file(work + "/rips/disc.cue");
        auto expected = cue_index01(std::string(cue.begin(), cue.end()), c.cue_stride);
        ASSERT_EQ(decoded.table.count, expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(decoded.table.tracks[i].first_sector, expected[i].first) << "track " << i + 1;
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
        {"chd", "disc.chd", " is a CHD (MAME compressed) image older than version 5, which spanfetch does not read; "
                            "convert it first: chdman copy -i IMAGE -o disc.chd\n"},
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
        size_t placeholder = line.find("IMAGE");
        if (placeholder != std::string::npos)
            line.replace(placeholder, 5, image);
        for (const std::string& source : {image, std::string("rips")}) {
            clear_out();
            Outcome outcome = run({source, "out/disk"});
            EXPECT_EQ(outcome.exit_code, 3) << source;
            EXPECT_EQ(outcome.output, "\n\n" + line) << source;
            EXPECT_FALSE(file_exists(work + "/out/disk.IMG")) << "nothing written";
        }
    }
}


// CHDs that chdman makes of rips, read by the built binary: each is first
// checked by chdman itself (it writes a map failing its own CRC for some
// small discs), then converted, and the frames its hunks decode to are held
// against chdman's own extraction.
class ChdConversion : public RipConversion {
protected:
    void SetUp() override
    {
        RipConversion::SetUp();
        for (const char* dir : {"/chd", "/rips", "/gd"})
            mkdir((work + dir).c_str(), 0755);
    }

    // work/chd/NAME.chd made by chdman createcd of rips/disc.cue with options
    // (by the chdman named, Debian's by default).
    void make_chd(const std::string& name, const std::vector<std::string>& options,
                  const std::string& chdman = CHDMAN_BINARY, const std::string& command = "createcd",
                  const std::string& input = "rips/disc.cue")
    {
        std::string chd = "chd/" + name + ".chd";
        std::vector<std::string> args = {chdman, command, "-i", input, "-o", chd, "-f"};
        args.insert(args.end(), options.begin(), options.end());
        Outcome made = run_tool(args, work, 300);
        ASSERT_EQ(made.exit_code, 0) << made.output << made.errors;
        std::vector<std::string> verify = {chdman, "verify", "-i", chd};
        for (size_t i = 0; i + 1 < options.size(); ++i)
            if (options[i] == "-op")
                verify.insert(verify.end(), {"-ip", options[i + 1]});
        Outcome verified = run_tool(verify, work, 300);
        ASSERT_EQ(verified.exit_code, 0) << "chdman cannot read back the fixture it made: " << verified.output;
    }

    // The frames chd_frames decodes equal the .bin chdman extracts.
    void expect_frames_as_chdman_extracts(const std::string& chd, const std::string& chdman = CHDMAN_BINARY)
    {
        remove_tree(work + "/x");
        ASSERT_EQ(mkdir((work + "/x").c_str(), 0755), 0);
        Outcome extracted = run_tool({chdman, "extractcd", "-i", chd, "-o", "x/disc.cue"}, work, 300);
        ASSERT_EQ(extracted.exit_code, 0) << extracted.output << extracted.errors;
        Outcome decoded = run_tool({CHD_FRAMES_BINARY, chd, "x/frames.bin"}, work, 300);
        ASSERT_EQ(decoded.exit_code, 0) << decoded.errors;
        EXPECT_TRUE(read_file(work + "/x/frames.bin") == read_file(work + "/x/disc.bin"));
    }

    void write_rip(const RipDisc& disc, uint32_t stride)
    {
        remove_tree(work + "/rips");
        ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
        CueOptions cue;
        cue.stride = stride;
        cue.store_pregap = true;
        write_cue(disc, "disc", cue, file_sink(work + "/rips"));
    }

    // Offsets in a CHD: its map's, and where the first hunk's bytes start.
    void chd_places(const std::string& chd, uint64_t& map, uint64_t& first)
    {
        std::vector<unsigned char> bytes = read_file(work + "/" + chd);
        ASSERT_GT(bytes.size(), 124u);
        map = 0;
        for (int i = 0; i < 8; ++i)
            map = map << 8 | bytes[40 + i];
        ASSERT_LT(map + 16, bytes.size());
        first = 0;
        for (int i = 0; i < 6; ++i)
            first = first << 8 | bytes[map + 4 + i];
    }
};

struct ChdCase {
    const char* name;
    std::vector<std::string> options;  // of chdman createcd
    RipMode mode;
    uint32_t stride;                   // of the rip's data track
    uint32_t audio_before;             // sectors of audio before the data track (its pregap stored after them)
    uint32_t audio_after;
};

TEST_F(ChdConversion, EveryCodecHunkSizeAndTrackLayoutConvertsAsChdmanExtractsIt)
{
    if (!have_program(XORRISO_BINARY) || !have_program(CHDMAN_BINARY))
        GTEST_SKIP() << "xorriso or chdman (mame-tools) is not installed";
    const ChdCase cases[] = {
        {"chdman's default CD codecs", {}, RIP_MODE1, 2352, 0, 0},
        {"cdlz", {"-c", "cdlz"}, RIP_MODE1, 2352, 0, 0},
        {"cdzl", {"-c", "cdzl"}, RIP_MODE1, 2352, 0, 0},
        {"cdfl", {"-c", "cdfl"}, RIP_MODE1, 2352, 0, 0},
        {"lzma", {"-c", "lzma"}, RIP_MODE1, 2352, 0, 0},
        {"zlib", {"-c", "zlib"}, RIP_MODE1, 2352, 0, 0},
        {"huff", {"-c", "huff"}, RIP_MODE1, 2352, 0, 0},
        {"flac", {"-c", "flac"}, RIP_MODE1, 2352, 0, 0},
        {"every codec at once", {"-c", "cdlz,cdzl,lzma,huff"}, RIP_MODE1, 2352, 0, 0},
        {"uncompressed", {"-c", "none"}, RIP_MODE1, 2352, 0, 0},
        {"one-frame hunks", {"-hs", "2448"}, RIP_MODE1, 2352, 0, 0},
        {"27-frame hunks (3-byte lengths)", {"-hs", "66096"}, RIP_MODE1, 2352, 0, 0},
        {"Mode 1 2048-byte track, zero hunks as self references", {}, RIP_MODE1, 2048, 0, 0},
        {"Mode 2 Form 1 raw", {}, RIP_MODE2_FORM1, 2352, 0, 0},
        {"audio first, the data track's pregap stored", {}, RIP_MODE1, 2352, 1001, 0},
        {"audio, data, audio, odd track lengths", {"-hs", "9792"}, RIP_MODE1, 2352, 333, 77},
    };
    for (const ChdCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t start = c.audio_before == 0 ? 0 : c.audio_before + 150;
        make_iso("cd.iso", all_parts(), {"-J", "-C", "0," + std::to_string(start)});
        RipDisc disc;
        if (c.audio_before != 0)
            disc.tracks.push_back(audio_track(c.audio_before, 0));
        disc.tracks.push_back(iso_track("cd.iso", c.mode, start));
        if (c.audio_after != 0)
            disc.tracks.push_back(audio_track(c.audio_after, start + disc.tracks.back().sectors));
        ASSERT_NO_FATAL_FAILURE(write_rip(disc, c.stride));
        ASSERT_NO_FATAL_FAILURE(make_chd("disc", c.options));
        remove_tree(work + "/rips");
        expect_conversion("chd/disc.chd");
        expect_conversion("chd");
        expect_frames_as_chdman_extracts("chd/disc.chd");
    }
}

TEST_F(ChdConversion, ChildReadsItsParentFromTheSameFolderAndNamesItWhenMissing)
{
    if (!have_program(XORRISO_BINARY) || !have_program(CHDMAN_BINARY))
        GTEST_SKIP() << "xorriso or chdman (mame-tools) is not installed";
    // The parent: a disc of parts 0 and 1; the child: the whole set, which
    // shares the parent's hunks up to where part 2 begins.
    make_iso("parent.iso", {"set/KORVADIS.IMG", "set/KORVADIS.001"});
    make_iso("child.iso", all_parts());
    RipDisc parent, child;
    parent.tracks.push_back(iso_track("parent.iso", RIP_MODE1, 0));
    child.tracks.push_back(iso_track("child.iso", RIP_MODE1, 0));
    ASSERT_NO_FATAL_FAILURE(write_rip(parent, 2352));
    ASSERT_NO_FATAL_FAILURE(make_chd("parent", {}));
    ASSERT_NO_FATAL_FAILURE(write_rip(child, 2352));
    ASSERT_NO_FATAL_FAILURE(make_chd("child", {"-op", "chd/parent.chd"}));
    Outcome info = run_tool({CHDMAN_BINARY, "info", "-v", "-i", "chd/child.chd"}, work);
    EXPECT_NE(info.output.find("Copy from parent"), std::string::npos) << "the child refers to its parent";
    remove_tree(work + "/rips");
    expect_conversion("chd/child.chd");

    // Without its parent beside it: one line naming the child, nothing written.
    ASSERT_EQ(rename((work + "/chd/parent.chd").c_str(), (work + "/parent.chd").c_str()), 0);
    clear_out();
    Outcome orphan = run({"chd/child.chd", "out/disk"});
    EXPECT_EQ(orphan.exit_code, 3);
    EXPECT_EQ(orphan.output, "\n\nchd/child.chd is a CHD made against a parent CHD, which is not in its folder\n");
    EXPECT_FALSE(file_exists(work + "/out/disk.IMG"));
}

// A newer chdman (the npm package's build, installed by .ci/run into a cache
// outside the checkout) also makes zstd hunks, cdzs (its subcode packed with
// zstd too) and DVD CHDs.
TEST_F(ChdConversion, ZstdAndDvdChdsOfANewerChdman)
{
    const std::string newer = NEWER_CHDMAN_BINARY;
    if (!have_program(XORRISO_BINARY) || newer.empty() || !have_program(newer))
        GTEST_SKIP() << "no newer chdman: .ci/run installs the npm package chdman (needs npm and its registry)";
    make_iso("cd.iso", all_parts(), {"-J"});
    RipDisc disc;
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, 0));
    ASSERT_NO_FATAL_FAILURE(write_rip(disc, 2352));
    for (const char* codecs : {"cdzs", "zstd", "cdzs,cdlz,cdzl,cdfl"}) {
        SCOPED_TRACE(codecs);
        ASSERT_NO_FATAL_FAILURE(make_chd("disc", {"-c", codecs}, newer));
        expect_conversion("chd/disc.chd");
        expect_frames_as_chdman_extracts("chd/disc.chd", newer);
    }
    ASSERT_EQ(unlink((work + "/chd/disc.chd").c_str()), 0);
    // A DVD's 2048-byte sectors, with the newer chdman's default codecs.
    ASSERT_NO_FATAL_FAILURE(make_chd("dvd", {}, newer, "createdvd", "cd.iso"));
    expect_conversion("chd/dvd.chd");
    expect_conversion("chd");
}

// A hard disk's CHD and a GD-ROM's hold no CD volume: each named on one
// line, nothing written.
TEST_F(ChdConversion, HardDiskAndGdromChdsAreNamedInOneLine)
{
    if (!have_program(CHDMAN_BINARY))
        GTEST_SKIP() << "chdman (mame-tools) is not installed";
    Outcome disk = run_tool({CHDMAN_BINARY, "createhd", "-o", "chd/disk.chd", "-s", "1048576", "-f"}, work, 300);
    ASSERT_EQ(disk.exit_code, 0) << disk.output << disk.errors;
    // A GD-ROM's tracks as a .gdi lists them: an audio track, then data in the high-density area.
    ASSERT_TRUE(write_bytes(work + "/rips/track01.bin", std::vector<unsigned char>(300 * 2352, 0)));
    ASSERT_TRUE(write_bytes(work + "/rips/track02.bin", std::vector<unsigned char>(600 * 2352, 0)));
    const std::string gdi = "2\n1 0 4 2352 track01.bin 0\n2 45000 4 2352 track02.bin 0\n";
    ASSERT_TRUE(write_bytes(work + "/rips/disc.gdi", std::vector<unsigned char>(gdi.begin(), gdi.end())));
    Outcome gd = run_tool({CHDMAN_BINARY, "createcd", "-i", "rips/disc.gdi", "-o", "gd/gdrom.chd", "-f"}, work, 300);
    ASSERT_EQ(gd.exit_code, 0) << gd.output << gd.errors;
    const std::pair<const char*, const char*> cases[] = {
        {"chd/disk.chd", " is a CHD of a hard disk or other media, which holds no CD or DVD volume\n"},
        {"gd/gdrom.chd", " is a CHD of a GD-ROM, which holds no CD volume\n"},
    };
    for (const auto& [chd, line] : cases) {
        SCOPED_TRACE(chd);
        clear_out();
        Outcome named = run({chd, "out/disk"});
        EXPECT_EQ(named.exit_code, 3);
        EXPECT_EQ(named.output, "\n\n" + std::string(chd) + line);
        EXPECT_FALSE(file_exists(work + "/out/disk.IMG"));
    }
}

struct ChdDamage {
    const char* name;
    int exit_code;
    // Damages the CHD's bytes, given where its map and its first hunk's bytes lie.
    std::function<void(std::vector<unsigned char>&, uint64_t map, uint64_t first)> damage;
};

TEST_F(ChdConversion, DamageIsABadSectorNeverWrongBytes)
{
    if (!have_program(XORRISO_BINARY) || !have_program(CHDMAN_BINARY))
        GTEST_SKIP() << "xorriso or chdman (mame-tools) is not installed";
    make_iso("cd.iso", all_parts());
    RipDisc disc;
    disc.tracks.push_back(iso_track("cd.iso", RIP_MODE1, 0));
    ASSERT_NO_FATAL_FAILURE(write_rip(disc, 2352));
    ASSERT_NO_FATAL_FAILURE(make_chd("good", {}));
    const ChdDamage cases[] = {
        // Hunk 0 holds the system area, which no part needs.
        {"a hunk outside every part", 0, [](std::vector<unsigned char>& b, uint64_t, uint64_t first) { b[first + 40] ^= 0x10; }},
        // The volume's files lie in the order of their names: part 1 first,
        // in about the first third of the hunks' bytes, and read whole.
        {"a hunk inside a part", 4,
         [](std::vector<unsigned char>& b, uint64_t map, uint64_t first) { b[first + (map - first) / 8] ^= 0x10; }},
        {"the map", 3, [](std::vector<unsigned char>& b, uint64_t map, uint64_t) { b[map + 16 + 3] ^= 0x01; }},
        {"a truncated file", 3, [](std::vector<unsigned char>& b, uint64_t, uint64_t) { b.resize(b.size() * 2 / 3); }},
    };
    uint64_t map = 0, first = 0;
    ASSERT_NO_FATAL_FAILURE(chd_places("chd/good.chd", map, first));
    std::vector<unsigned char> good = read_file(work + "/chd/good.chd");
    ASSERT_EQ(unlink((work + "/chd/good.chd").c_str()), 0);
    for (const ChdDamage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = good;
        c.damage(bytes, map, first);
        ASSERT_TRUE(write_bytes(work + "/chd/disc.chd", bytes));
        clear_out();
        Outcome converted = run({"chd/disc.chd", "out/disk"});
        EXPECT_EQ(converted.exit_code, c.exit_code) << converted.output;
        if (c.exit_code == 0)
            expect_parts(conversion_end(set));
        else
            EXPECT_EQ(converted.output.find("Completed"), std::string::npos) << converted.output;
    }
}

} // namespace
