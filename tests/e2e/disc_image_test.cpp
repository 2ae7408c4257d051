// The built binary reading parts from ISO9660 images: images written by
// xorriso in each flavour, a folder of images, folders inside an image by the
// names each flavour records, crafted and damaged images (a folder loop
// among them), and disc changes at the terminal. Every conversion is compared byte for
// byte with the same set converted from a directory, which itself must be what
// the image builder expects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/run_tool.h"
#include "tests/e2e/tty_driver.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/iso/zisofs_stream.h"
#include "tools/image_builder.h"

namespace {

constexpr uint64_t CHUNK = 63488;
constexpr uint32_t SECTOR = 2048;

class DiscImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = make_temp_dir(TEST_SCRATCH_DIR);
        ASSERT_FALSE(work.empty());
        for (const char* dir : {"/out", "/set", "/ref"})
            ASSERT_EQ(mkdir((work + dir).c_str(), 0755), 0);
    }
    void TearDown() override
    {
        if (session.pid > 0)
            tty_finish(session, 1000);
        remove_tree(work);
    }

    Outcome run(std::vector<std::string> args)
    {
        args.insert(args.begin(), SPANFETCH_BINARY);
        return run_tool(args, work);
    }

    // The set in set/, and its conversion from there into ref/disk.*.
    void write_set(const ImageSet& image_set)
    {
        set = image_set;
        ASSERT_TRUE(write_image_set(set, work + "/set"));
        Outcome reference = run({"set", "ref/disk"});
        ASSERT_EQ(reference.exit_code, 0) << reference.output;
        for (reference_parts = 0; file_exists(work + "/ref/disk." + part_extension(reference_parts)); ++reference_parts) {
        }
        std::vector<std::vector<unsigned char>> expected = expected_parts(set);
        ASSERT_EQ(reference_parts, expected.size());
        for (uint32_t part = 0; part < reference_parts; ++part)
            ASSERT_TRUE(read_file(work + "/ref/disk." + part_extension(part)) == expected[part]) << "reference part " << part;
    }

    // The usual three parts, the end marker in the last.
    void write_three_parts()
    {
        ImageSet three;
        three.part_sizes = {3 * CHUNK + 1000, 2 * CHUNK + 5000, 2 * CHUNK + 777};
        three.markers = {{0, 8192}, {2, CHUNK + 14336}};
        write_set(three);
    }

    std::vector<unsigned char> set_part(uint32_t part, const std::string& dir = "/set")
    {
        return read_file(work + dir + "/" + part_file_name("KORVADIS", part));
    }

    // An image written by xorriso (options first) of files in work, each
    // placed in its root under its own file name.
    void make_iso(const std::string& iso, const std::vector<std::string>& files,
                  const std::vector<std::string>& options = {})
    {
        std::string stage = work + "/stage";
        remove_tree(stage);
        ASSERT_EQ(mkdir(stage.c_str(), 0755), 0);
        for (const std::string& file : files) {
            std::string name = file.substr(file.rfind('/') + 1);
            ASSERT_EQ(link((work + "/" + file).c_str(), (stage + "/" + name).c_str()), 0) << file;
        }
        std::vector<std::string> args = {XORRISO_BINARY, "-as", "mkisofs", "-quiet"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", work + "/" + iso, stage});
        Outcome made = run_tool(args, work);
        ASSERT_EQ(made.exit_code, 0) << made.errors;
        remove_tree(stage);
    }

    // out/disk.* are the reference conversion, part for part.
    void expect_reference_output()
    {
        for (uint32_t part = 0; part < reference_parts; ++part)
            EXPECT_TRUE(read_file(work + "/out/disk." + part_extension(part)) == read_file(work + "/ref/disk." + part_extension(part)))
                << "destination part " << part;
        EXPECT_FALSE(file_exists(work + "/out/disk." + part_extension(reference_parts)));
    }

    std::string work;
    ImageSet set;
    uint32_t reference_parts = 0;
    TtyRun session;
};

struct Flavour {
    const char* name;
    std::vector<std::string> options;
};

TEST_F(DiscImage, ConvertsFromAnImageOfEachFlavourAsFromTheDirectory)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    const Flavour flavours[] = {
        {"ISO9660 level 1", {"-iso-level", "1"}},
        {"Joliet", {"-J"}},
        {"Rock Ridge", {"-R"}},
        {"level 3 with Rock Ridge and Joliet", {"-iso-level", "3", "-R", "-J"}},
    };
    for (const Flavour& flavour : flavours) {
        SCOPED_TRACE(flavour.name);
        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
        make_iso("cd.iso", {"set/KORVADIS.IMG", "set/KORVADIS.001", "set/KORVADIS.002"}, flavour.options);
        if (flavour.options[0] == "-iso-level" && flavour.options[1] == "1") {
            std::vector<unsigned char> iso = read_file(work + "/cd.iso");
            const std::string recorded = "KORVADIS.IMG;1";
            EXPECT_NE(std::search(iso.begin(), iso.end(), recorded.begin(), recorded.end()), iso.end())
                << "level 1 records names with a version";
        }
        Outcome converted = run({"cd.iso", "out/disk"});
        EXPECT_EQ(converted.exit_code, 0);
        EXPECT_EQ(converted.output, converted_output("cd.iso", 3));
        EXPECT_EQ(converted.errors, "");
        expect_reference_output();
    }
}

TEST_F(DiscImage, FolderOfImagesSuppliesEachPartFromTheFirstImageHoldingIt)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    // Another set's part 1, in an image that sorts after the right one.
    ImageSet other;
    other.seed = 7;
    other.part_sizes = {CHUNK, 2 * CHUNK + 5000};
    ASSERT_EQ(mkdir((work + "/other").c_str(), 0755), 0);
    ASSERT_TRUE(write_image_set(other, work + "/other"));
    ASSERT_TRUE(write_bytes(work + "/README.TXT", {'h', 'i', '\n'}));

    ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
    make_iso("rips/disc1.iso", {"set/KORVADIS.IMG"});
    make_iso("rips/disc2.ISO", {"set/KORVADIS.001"});
    make_iso("rips/disc3.iso", {"set/KORVADIS.002"}, {"-J", "-R"});
    make_iso("rips/disc9.iso", {"other/KORVADIS.001"});
    make_iso("rips/unrelated.iso", {"README.TXT"});
    ASSERT_TRUE(write_bytes(work + "/rips/notes.iso", std::vector<unsigned char>(64 * SECTOR, 'n')));
    ASSERT_EQ(mkdir((work + "/rips/more.iso").c_str(), 0755), 0);

    Outcome converted = run({"rips", "out/disk"});
    EXPECT_EQ(converted.exit_code, 0);
    EXPECT_EQ(converted.output, converted_output("rips", 3));
    EXPECT_EQ(converted.errors, "");
    expect_reference_output();
}

TEST_F(DiscImage, FileThatIsNoImageHoldsNoParts)
{
    ASSERT_TRUE(write_bytes(work + "/notes.txt", std::vector<unsigned char>(64 * SECTOR, 'n')));
    Outcome run_on_text = run({"notes.txt", "out/disk"});
    EXPECT_EQ(run_on_text.exit_code, 3);
    EXPECT_EQ(run_on_text.output, absent_output("notes.txt", "IMG"));
    EXPECT_EQ(run_on_text.errors, "");
}

TEST_F(DiscImage, DestinationPartThatIsTheImageBeingReadIsRefused)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    make_iso("out/disk.001", {"set/KORVADIS.IMG", "set/KORVADIS.001", "set/KORVADIS.002"});
    std::vector<unsigned char> image = read_file(work + "/out/disk.001");
    Outcome refused = run({"out/disk.001", "out/disk"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.output, "\n\nCopying file out/disk.001/KORVADIS.IMG to out/disk.IMG..."
                              "\n\nCopying file out/disk.001/KORVADIS.001 to out/disk.001..."
                              "\nUnable to open out/disk.001\n");
    EXPECT_TRUE(read_file(work + "/out/disk.001") == image) << "the image is left as it was";
}

// A single-part image, its end marker in its third chunk, laid out by shape
// and then damaged (where damage is given; the image converts without it).
struct DamageCase {
    const char* name;
    std::function<void(IsoLayout&, const std::vector<unsigned char>& part)> shape;
    std::function<void(IsoImage&)> damage;
    int exit_code;
};

IsoRecordLayout record(const std::string& name, std::vector<unsigned char> contents, unsigned char flags = 0)
{
    IsoRecordLayout entry;
    entry.name = name;
    entry.contents = std::move(contents);
    entry.flags = flags;
    return entry;
}

std::vector<unsigned char> slice(const std::vector<unsigned char>& bytes, size_t from, size_t to)
{
    return std::vector<unsigned char>(bytes.begin() + from, bytes.begin() + to);
}

// The part compressed with zisofs in blocks of 32 KiB, by its Rock Ridge name.
void zisofs_compressed(IsoLayout& layout, const std::vector<unsigned char>& part)
{
    layout.rock_ridge = true;
    layout.records.push_back(record("KORVADIS.IMG;1", zisofs_test::stream(part, 15)));
    layout.records.back().rock_ridge_name = "KORVADIS.IMG";
    layout.records.back().rock_ridge_extra = zisofs_test::zf_entry(static_cast<uint32_t>(part.size()), 15);
}

// Breaks the zlib stream of block `index` of the zisofs part (the last file).
std::function<void(IsoImage&)> break_zisofs_block(uint32_t index)
{
    return [index](IsoImage& image) {
        uint64_t table = image.contents_at.back() + zisofs_test::HEADER + 4 * index;
        uint32_t from = 0;
        for (int i = 0; i < 4; ++i)
            from |= uint32_t{image.bytes[table + i]} << (8 * i);
        image.bytes[image.contents_at.back() + from + 8] ^= 0x55;
    };
}

// The part in extents of the given lengths, the last taking the rest.
void in_extents(IsoLayout& layout, const std::vector<unsigned char>& part, std::vector<size_t> lengths)
{
    size_t at = 0;
    for (size_t length : lengths) {
        layout.records.push_back(record("KORVADIS.IMG;1", slice(part, at, at + length), ISO_FLAG_MORE_EXTENTS));
        at += length;
    }
    layout.records.push_back(record("KORVADIS.IMG;1", slice(part, at, part.size())));
}

TEST_F(DiscImage, DamagedImagesEndWithTheirExitCode)
{
    ImageSet one;
    one.part_sizes = {4 * CHUNK};
    one.markers = {{0, 2 * CHUNK + 4096}};
    write_set(one);
    const std::vector<unsigned char> part0 = set_part(0);

    auto plain = [](IsoLayout& layout, const std::vector<unsigned char>& part) {
        layout.records.push_back(record("KORVADIS.IMG;1", part));
    };
    auto filler_first = [](IsoLayout& layout, const std::vector<unsigned char>& part) {
        layout.records.push_back(record("README.TXT;1", {'h', 'i'}));
        layout.records.push_back(record("KORVADIS.IMG;1", part));
    };
    const std::function<void(IsoImage&)> nothing;
    // The part's data up to `kept` bytes, the image cut there.
    auto cut_part_at = [](uint64_t kept) {
        return [kept](IsoImage& image) { image.bytes.resize(image.contents_at.back() + kept); };
    };

    const DamageCase cases[] = {
        {"root directory beyond the image", plain,
         [](IsoImage& image) {
             put_both32(image.bytes, image.pvd + ISO_PVD_ROOT_RECORD + ISO_REC_LBA,
                        static_cast<uint32_t>(image.bytes.size() / SECTOR + 10));
         },
         3},
        {"record shorter than 34 bytes", filler_first, [](IsoImage& image) { image.bytes[image.record_at[0]] = 33; },
         3},
        {"record running past its sector",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) {
             // Seven records of 255 bytes after "." and "..", then a short one near the sector's end.
             for (int i = 0; i < 7; ++i) {
                 layout.records.push_back(record("F" + std::to_string(i) + ".BIN;1", {}));
                 layout.records.back().system_use = 255 - 33 - 8 - 1;
             }
             layout.records.push_back(record("G.BIN;1", {}));
             layout.records.push_back(record("KORVADIS.IMG;1", part));
         },
         [](IsoImage& image) {
             uint64_t at = image.record_at[7] % SECTOR;
             ASSERT_GE(at, SECTOR - 255 + 1u) << "the short record lies near the sector's end";
             image.bytes[image.record_at[7]] = static_cast<unsigned char>(SECTOR - at + 1);
         },
         3},
        {"name running past its record", filler_first,
         [](IsoImage& image) {
             uint64_t at = image.record_at[0];
             image.bytes[at + ISO_REC_NAME_LENGTH] = static_cast<unsigned char>(image.bytes[at] - 33 + 1);
         },
         3},
        {"multi-extent chain meeting another name",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) {
             layout.records.push_back(record("KORVADIS.IMG;1", slice(part, 0, 2 * CHUNK), ISO_FLAG_MORE_EXTENTS));
             layout.records.push_back(record("KORVADIS.IMH;1", slice(part, 2 * CHUNK, part.size())));
         },
         nothing, 3},
        {"multi-extent chain ending with the directory",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) {
             layout.records.push_back(record("KORVADIS.IMG;1", part, ISO_FLAG_MORE_EXTENTS));
         },
         nothing, 3},
        {"no terminator among the descriptors",
         [plain](IsoLayout& layout, const std::vector<unsigned char>& part) {
             plain(layout, part);
             layout.descriptors.assign(40, 2);
             layout.descriptors[0] = 1;
         },
         nothing, 3},
        {"image cut inside its root directory",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) {
             layout.records.push_back(record("README.TXT;1", {'h', 'i'}));
             layout.records.push_back(record("KORVADIS.IMG;1", part));
             layout.records.back().new_sector = true;
         },
         [](IsoImage& image) { image.bytes.resize(image.root + SECTOR + 100); }, 3},
        {"part cut after its end marker", plain, cut_part_at(2 * CHUNK + 8192 + 100), 0},
        {"part cut before its end marker", plain, cut_part_at(2 * CHUNK + 2048), 4},
        {"root directory of two sectors, the first ending in zeros",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) {
             layout.records.push_back(record("README.TXT;1", {'h', 'i'}));
             layout.records.push_back(record("KORVADIS.IMG;1", part));
             layout.records.back().new_sector = true;
         },
         nothing, 0},
        {"part in three extents",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) {
             in_extents(layout, part, {CHUNK + 3 * SECTOR, CHUNK});
         },
         nothing, 0},
        // Blocks of 32 KiB: the marker lies in block 4, in the third chunk.
        {"part compressed with zisofs", zisofs_compressed, nothing, 0},
        {"zisofs block after the end marker broken", zisofs_compressed, break_zisofs_block(5), 0},
        {"zisofs block of the end marker broken", zisofs_compressed, break_zisofs_block(4), 4},
        {"part in extents that end inside a sector",
         [](IsoLayout& layout, const std::vector<unsigned char>& part) { in_extents(layout, part, {CHUNK + 1000, 5001}); },
         nothing, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
        IsoLayout layout;
        c.shape(layout, part0);
        IsoImage image = build_iso(layout);
        if (c.damage) {
            ASSERT_TRUE(write_bytes(work + "/cd.iso", image.bytes));
            ASSERT_EQ(run({"cd.iso", "out/disk"}).exit_code, 0) << "converts before the damage";
            remove_tree(work + "/out");
            ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
            c.damage(image);
        }
        ASSERT_TRUE(write_bytes(work + "/cd.iso", image.bytes));

        Outcome converted = run({"cd.iso", "out/disk"});
        EXPECT_EQ(converted.exit_code, c.exit_code);
        EXPECT_EQ(converted.errors, "") << "no fault";
        const std::string copying = "\n\nCopying file cd.iso/KORVADIS.IMG to out/disk.IMG...";
        switch (c.exit_code) {
        case 0:
            EXPECT_EQ(converted.output, converted_output("cd.iso", 1));
            expect_reference_output();
            break;
        case 3:
            EXPECT_EQ(converted.output, absent_output("cd.iso", "IMG"));
            EXPECT_FALSE(file_exists(work + "/out/disk.IMG"));
            break;
        default:
            EXPECT_EQ(converted.output, copying + "\nError reading from file cd.iso/KORVADIS.IMG\n");
            EXPECT_TRUE(read_file(work + "/out/disk.IMG") == slice(part0, 0, 2 * CHUNK)) << "the chunks read are kept";
            break;
        }
    }
}

// The disc prompt for part 1 is up (times over) and its key read is under way,
// having taken what was typed last.
void wait_for_prompt(TtyRun& session, const std::string& source, int times = 1, int taken = 0)
{
    ASSERT_TRUE(tty_wait_for_read(session, ReadKind::KEY, taken)) << session.shown;
    std::string prompt = "Please insert disc for file " + source + "/KORVADIS.001 and press enter.";
    size_t shown = 0;
    for (size_t at = session.shown.find(prompt); at != std::string::npos; at = session.shown.find(prompt, at + 1))
        ++shown;
    ASSERT_EQ(shown, static_cast<size_t>(times)) << session.shown;
}

TEST_F(DiscImage, ImageAddedToTheFolderDuringTheDiscWaitIsUsed)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
    make_iso("rips/disc1.iso", {"set/KORVADIS.IMG"});
    make_iso("rips/disc3.iso", {"set/KORVADIS.002"});
    make_iso("disc2.iso", {"set/KORVADIS.001"});

    ASSERT_TRUE(tty_start(session, {SPANFETCH_BINARY, "rips", "out/disk"}, work));
    wait_for_prompt(session, "rips");
    ASSERT_EQ(rename((work + "/disc2.iso").c_str(), (work + "/rips/disc2.iso").c_str()), 0);
    tty_type(session, "\r");
    EXPECT_EQ(tty_finish(session), 0) << session.shown;
    EXPECT_EQ(session.shown, "\n\nCopying file rips/KORVADIS.IMG to out/disk.IMG...\n"
                                   "Please insert disc for file rips/KORVADIS.001 and press enter.\n"
                                   "\nCopying file rips/KORVADIS.001 to out/disk.001...\n"
                                   "\nCopying file rips/KORVADIS.002 to out/disk.002...\nCompleted Successfuly\n");
    expect_reference_output();
}

TEST_F(DiscImage, ImageFileReplacedDuringTheDiscWaitIsReadAfresh)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    make_iso("disc1.iso", {"set/KORVADIS.IMG"});
    make_iso("disc2.iso", {"set/KORVADIS.001", "set/KORVADIS.002"}, {"-J"});
    ASSERT_EQ(symlink("disc1.iso", (work + "/cd.iso").c_str()), 0);

    ASSERT_TRUE(tty_start(session, {SPANFETCH_BINARY, "cd.iso", "out/disk"}, work));
    wait_for_prompt(session, "cd.iso");
    // Enter with the same image asks again.
    tty_type(session, "\r");
    wait_for_prompt(session, "cd.iso", 2, 1);
    ASSERT_EQ(symlink("disc2.iso", (work + "/cd.new").c_str()), 0);
    ASSERT_EQ(rename((work + "/cd.new").c_str(), (work + "/cd.iso").c_str()), 0);
    tty_type(session, "\r");
    EXPECT_EQ(tty_finish(session), 0) << session.shown;
    EXPECT_EQ(session.shown, "\n\nCopying file cd.iso/KORVADIS.IMG to out/disk.IMG...\n"
                                   "Please insert disc for file cd.iso/KORVADIS.001 and press enter.\n"
                                   "Please insert disc for file cd.iso/KORVADIS.001 and press enter.\n"
                                   "\nCopying file cd.iso/KORVADIS.001 to out/disk.001...\n"
                                   "\nCopying file cd.iso/KORVADIS.002 to out/disk.002...\nCompleted Successfuly\n");
    expect_reference_output();
}

// The set's parts in folders of an image, a decoy part 0 in its root.
TEST_F(DiscImage, FolderInsideAnImageIsFoundByTheNamesEachFlavourRecords)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    ImageSet other;
    other.seed = 7;
    other.part_sizes = {CHUNK + 100};
    ASSERT_EQ(mkdir((work + "/other").c_str(), 0755), 0);
    ASSERT_TRUE(write_image_set(other, work + "/other"));

    // Joliet keeps 64 characters of a name: the longest folder's is Rock Ridge's alone.
    const std::string both_names = "My Backup 2004";
    const std::string rock_ridge_only = std::string(70, 'r') + " Backup";
    const std::string tree = work + "/tree";
    for (const std::string& dir : {std::string(), std::string("/BACKUP"), std::string("/a"), std::string("/a/b"),
                                   std::string("/a/b/c"), "/" + both_names, "/" + rock_ridge_only})
        ASSERT_EQ(mkdir((tree + dir).c_str(), 0755), 0) << dir;
    for (const std::string& dir : {std::string("/BACKUP"), std::string("/a/b/c"), "/" + both_names, "/" + rock_ridge_only})
        for (uint32_t part = 0; part < 3; ++part) {
            std::string name = part_file_name("KORVADIS", part);
            ASSERT_EQ(link((work + "/set/" + name).c_str(), (tree + dir + "/" + name).c_str()), 0);
        }
    ASSERT_EQ(link((work + "/other/KORVADIS.IMG").c_str(), (tree + "/KORVADIS.IMG").c_str()), 0);
    ASSERT_TRUE(write_bytes(tree + "/NOTDIR", {'n'}));

    struct Case {
        const char* folder;
        bool found[3];  // per flavour: Joliet only, Rock Ridge only, both
    };
    const Case cases[] = {
        {"BACKUP", {true, true, true}},
        {"backup", {true, true, true}},
        {"a/b/c", {true, true, true}},
        {"A//B/C", {true, true, true}},
        {"MY_BACKU", {true, true, true}},  // the primary name
        {"my backup 2004", {true, true, true}},
        {"RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR BACKUP", {false, true, true}},
        {"a/b", {false, false, false}},
        {"NOTDIR", {false, false, false}},
        {"NOSUCH", {false, false, false}},
    };
    const Flavour flavours[] = {
        {"Joliet only", {"--norock", "-J"}},
        {"Rock Ridge only", {"-R"}},
        {"Joliet and Rock Ridge", {"-J", "-R"}},
    };
    for (size_t f = 0; f < 3; ++f) {
        std::vector<std::string> args = {XORRISO_BINARY, "-as", "mkisofs", "-quiet"};
        args.insert(args.end(), flavours[f].options.begin(), flavours[f].options.end());
        args.insert(args.end(), {"-o", work + "/cd.iso", tree});
        Outcome made = run_tool(args, work);
        ASSERT_EQ(made.exit_code, 0) << made.errors;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(flavours[f].name) + ": " + c.folder);
            remove_tree(work + "/out");
            ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
            const std::string source = std::string("cd.iso/") + c.folder;
            Outcome converted = run({source, "out/disk"});
            EXPECT_EQ(converted.errors, "");
            if (c.found[f]) {
                EXPECT_EQ(converted.exit_code, 0);
                EXPECT_EQ(converted.output, converted_output(source, 3));
                expect_reference_output();
            } else {
                EXPECT_EQ(converted.exit_code, 3);
                EXPECT_EQ(converted.output, absent_output(source, "IMG"));
                EXPECT_FALSE(file_exists(work + "/out/disk.IMG"));
            }
        }
    }
}

// On Linux a name is its bytes, UTF-8 here: a source folder, an image file,
// a folder inside an image (by its Joliet and by its Rock Ridge name) and a
// destination named in any script convert, and messages spell them as typed.
TEST_F(DiscImage, NamesInAnyScriptConvertAndPrintAsTyped)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    const Flavour flavours[] = {{"Joliet", {"--norock", "-J"}}, {"Rock Ridge", {"-R"}}};
    for (const ScriptName& script : SCRIPT_NAMES) {
        SCOPED_TRACE(script.script);
        const std::string name = script.name;
        const std::string tree = work + "/tree";
        remove_tree(tree);
        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
        for (const std::string& dir : {work + "/" + name, tree, tree + "/" + name})
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
        for (uint32_t part = 0; part < 3; ++part) {
            std::string part_name = part_file_name("KORVADIS", part);
            ASSERT_EQ(link((work + "/set/" + part_name).c_str(), (work + "/" + name + "/" + part_name).c_str()), 0);
            ASSERT_EQ(link((work + "/set/" + part_name).c_str(), (tree + "/" + name + "/" + part_name).c_str()), 0);
        }

        // A source folder and a destination folder and name so named.
        ASSERT_EQ(mkdir((work + "/out/" + name).c_str(), 0755), 0);
        const std::string dest = "out/" + name + "/" + name;
        Outcome converted = run({name, dest});
        EXPECT_EQ(converted.exit_code, 0);
        EXPECT_EQ(converted.output, converted_output(name, 3, dest));
        for (uint32_t part = 0; part < reference_parts; ++part)
            EXPECT_TRUE(read_file(work + "/" + dest + "." + part_extension(part)) ==
                        read_file(work + "/ref/disk." + part_extension(part))) << "destination part " << part;

        // An image file so named.
        make_iso(name + ".iso", {"set/KORVADIS.IMG", "set/KORVADIS.001", "set/KORVADIS.002"}, {"-J", "-R"});
        converted = run({name + ".iso", "out/disk"});
        EXPECT_EQ(converted.exit_code, 0);
        EXPECT_EQ(converted.output, converted_output(name + ".iso", 3));
        expect_reference_output();

        // A folder so named inside an image, by each name it records.
        for (const Flavour& flavour : flavours) {
            SCOPED_TRACE(flavour.name);
            // xorriso's Joliet is UCS-2: it writes "_" for a character beyond it
            // (Joliet's surrogate pairs are decoded in the unit tests).
            bool beyond_ucs2 = name.find_first_of("\xF0\xF1\xF2\xF3\xF4") != std::string::npos;
            if (beyond_ucs2 && flavour.options[0] == "--norock")
                continue;
            std::vector<std::string> args = {XORRISO_BINARY, "-as", "mkisofs", "-quiet"};
            args.insert(args.end(), flavour.options.begin(), flavour.options.end());
            args.insert(args.end(), {"-o", work + "/cd.iso", tree});
            Outcome made = run_tool(args, work);
            ASSERT_EQ(made.exit_code, 0) << made.errors;
            remove_tree(work + "/out");
            ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
            converted = run({"cd.iso/" + name, "out/disk"});
            EXPECT_EQ(converted.exit_code, 0);
            EXPECT_EQ(converted.output, converted_output("cd.iso/" + name, 3));
            expect_reference_output();
        }
    }
}

TEST_F(DiscImage, FolderLoopInAnImageEndsAsAbsent)
{
    ImageSet one;
    one.part_sizes = {3 * CHUNK};
    one.markers = {{0, 2 * CHUNK + 4096}};
    write_set(one);
    IsoRecordLayout loop;
    loop.name = "LOOP";
    loop.folder = true;
    IsoRecordLayout backup;
    backup.name = "BACKUP";
    backup.folder = true;
    backup.children = {record("KORVADIS.IMG;1", set_part(0)), loop};
    IsoLayout layout;
    layout.records = {backup};
    IsoImage image = build_iso(layout);
    ASSERT_TRUE(write_bytes(work + "/cd.iso", image.bytes));
    ASSERT_EQ(run({"cd.iso/BACKUP", "out/disk"}).exit_code, 0) << "converts from the folder itself";
    remove_tree(work + "/out");
    ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);

    // BACKUP/LOOP (the third record in depth-first order) leads back to BACKUP.
    put_both32(image.bytes, image.record_at[2] + ISO_REC_LBA, static_cast<uint32_t>(image.contents_at[0] / SECTOR));
    ASSERT_TRUE(write_bytes(work + "/cd.iso", image.bytes));
    for (const char* source : {"cd.iso/BACKUP/LOOP", "cd.iso/BACKUP/LOOP/LOOP/LOOP/LOOP"}) {
        SCOPED_TRACE(source);
        Outcome converted = run({source, "out/disk"});
        EXPECT_EQ(converted.exit_code, 3);
        EXPECT_EQ(converted.output, absent_output(source, "IMG"));
        EXPECT_EQ(converted.errors, "");
    }
}

TEST_F(DiscImage, FolderInAnImageReplacedDuringTheDiscWaitIsLookedUpAfresh)
{
    if (!have_program(XORRISO_BINARY))
        GTEST_SKIP() << "xorriso is not installed";
    write_three_parts();
    // Disc 1 holds part 0 in BACKUP; disc 2 parts 1 and 2 in a folder of the same name.
    for (const char* dir : {"/disc1", "/disc1/BACKUP", "/disc2", "/disc2/backup"})
        ASSERT_EQ(mkdir((work + dir).c_str(), 0755), 0);
    ASSERT_EQ(link((work + "/set/KORVADIS.IMG").c_str(), (work + "/disc1/BACKUP/KORVADIS.IMG").c_str()), 0);
    for (const char* part : {"KORVADIS.001", "KORVADIS.002"})
        ASSERT_EQ(link((work + "/set/" + part).c_str(), (work + "/disc2/backup/" + part).c_str()), 0);
    ASSERT_EQ(link((work + "/set/KORVADIS.001").c_str(), (work + "/disc1/KORVADIS.001").c_str()), 0);  // not in the folder
    for (const char* disc : {"disc1", "disc2"}) {
        Outcome made = run_tool({XORRISO_BINARY, "-as", "mkisofs", "-quiet", "-J", "-R", "-o",
                                 work + "/" + disc + ".iso", work + "/" + disc},
                                work);
        ASSERT_EQ(made.exit_code, 0) << made.errors;
    }
    ASSERT_EQ(symlink("disc1.iso", (work + "/cd.iso").c_str()), 0);

    ASSERT_TRUE(tty_start(session, {SPANFETCH_BINARY, "cd.iso/BACKUP", "out/disk"}, work));
    wait_for_prompt(session, "cd.iso/BACKUP");
    ASSERT_EQ(symlink("disc2.iso", (work + "/cd.new").c_str()), 0);
    ASSERT_EQ(rename((work + "/cd.new").c_str(), (work + "/cd.iso").c_str()), 0);
    tty_type(session, "\r");
    EXPECT_EQ(tty_finish(session), 0) << session.shown;
    EXPECT_EQ(session.shown, "\n\nCopying file cd.iso/BACKUP/KORVADIS.IMG to out/disk.IMG...\n"
                             "Please insert disc for file cd.iso/BACKUP/KORVADIS.001 and press enter.\n"
                             "\nCopying file cd.iso/BACKUP/KORVADIS.001 to out/disk.001...\n"
                             "\nCopying file cd.iso/BACKUP/KORVADIS.002 to out/disk.002...\nCompleted Successfuly\n");
    expect_reference_output();
}

} // namespace
