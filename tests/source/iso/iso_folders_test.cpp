// Files in folders of built ISO9660 volumes, by the names a user sees: the
// same tree with and without Joliet and Rock Ridge, folder loops and broken
// folders, and the Joliet and Rock Ridge name decoders on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "source/volume/iso9660/iso9660.h"
#include "source/volume/iso9660/joliet.h"
#include "source/volume/iso9660/rock_ridge.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/iso/iso_medium.h"
#include "tools/image_builder.h"

namespace {

using namespace iso_test;

constexpr size_t FILE_SIZE = 3000;

IsoRecordLayout file(const std::string& name, uint32_t seed, const std::string& long_name = "")
{
    IsoRecordLayout record;
    record.name = name;
    record.contents = random_bytes(FILE_SIZE, seed);
    record.rock_ridge_name = long_name;
    record.joliet_name = long_name;
    return record;
}

IsoRecordLayout folder(const std::string& name, std::vector<IsoRecordLayout> children,
                       const std::string& rock_ridge_name = "", const std::string& joliet_name = "")
{
    IsoRecordLayout record;
    record.name = name;
    record.folder = true;
    record.children = std::move(children);
    record.rock_ridge_name = rock_ridge_name;
    record.joliet_name = joliet_name;
    return record;
}

// The tree every flavour of volume holds; files are told apart by the seed of their contents.
IsoLayout tree(bool joliet, bool rock_ridge)
{
    IsoLayout layout;
    layout.joliet = joliet;
    layout.rock_ridge = rock_ridge;
    IsoRecordLayout rock_ridge_only = folder("ROCK_RID", {file("KORVADIS.IMG;1", 7, "KORVADIS.IMG")},
                                             "Rock Ridge Only Folder", "ROCK_RID");
    rock_ridge_only.name_continued = true;
    IsoRecordLayout moved = folder("MOVED", {file("KORVADIS.IMG;1", 11, "KORVADIS.IMG")}, "Moved Folder", "Moved Folder");
    moved.moved = true;
    IsoRecordLayout priority = folder("PRIORITY", {file("ZZZ.;1", 9, "KORVADIS.001"), file("KORVADIS.001;1", 10, "other.bin")});
    layout.records = {
        file("KORVADIS.IMG;1", 1, "KORVADIS.IMG"),  // the decoy in the root
        folder("BACKUP",
               {file("KORVADIS.IMG;1", 2, "KORVADIS.IMG"), file("KORVADIS.001;1", 3, "KORVADIS.001"),
                folder("LOOP", {}, "LOOP", "LOOP")},
               "BACKUP", "BACKUP"),
        folder("A", {folder("B", {folder("C", {file("DEEP.BIN;1", 4, "DEEP.BIN")}, "c", "c")}, "b", "b")}, "a", "a"),
        folder("MY_BACKU", {file("PART_OF_.BIN;1", 5, "Part of a long name.bin")}, "My Backup 2004", "My Backup 2004"),
        folder("JOLIET_O", {file("KORVADIS.IMG;1", 6, "KORVADIS.IMG")}, "", "Joliet Only Folder"),
        rock_ridge_only,
        file("NOTDIR.;1", 8, "NOTDIR"),
        folder("EMPTY", {}, "EMPTY", "EMPTY"),
        priority,
        moved,
    };
    return layout;
}

struct Flavour {
    const char* name;
    bool joliet;
    bool rock_ridge;
};
const Flavour FLAVOURS[] = {{"plain", false, false}, {"Joliet", true, false}, {"Rock Ridge", false, true},
                            {"Joliet and Rock Ridge", true, true}};

VolumeLookup find(Medium& medium, const char* folder, const char* name, VolumeFile& file)
{
    VolumeLookup result = iso_find(input_of(medium), folder, name, file);
    EXPECT_EQ(medium.misuse, 0) << "reads outside the medium or unaligned";
    return result;
}

// The seed of the file found, 0 when absent; a damaged volume fails the test.
uint32_t seed_found(Medium& medium, const char* folder, const char* name)
{
    VolumeFile found;
    VolumeLookup result = find(medium, folder, name, found);
    EXPECT_NE(result, VOLUME_DAMAGED);
    if (result != VOLUME_FOUND)
        return 0;
    std::vector<unsigned char> data = gather(medium.bytes, found);
    for (uint32_t seed = 1; seed <= 11; ++seed)
        if (data == random_bytes(FILE_SIZE, seed))
            return seed;
    ADD_FAILURE() << "found bytes of no file";
    return 0;
}

TEST(IsoFolders, FilesAreFoundByTheNamesEachFlavourRecords)
{
    struct Case {
        const char* folder;
        const char* name;
        uint32_t seed[4];  // per flavour: plain, Joliet, Rock Ridge, both; 0 absent
    };
    const Case cases[] = {
        {"", "KORVADIS.IMG", {1, 1, 1, 1}},
        {"BACKUP", "KORVADIS.IMG", {2, 2, 2, 2}},
        {"backup", "korvadis.001", {3, 3, 3, 3}},
        {"/BACKUP/", "KORVADIS.IMG", {2, 2, 2, 2}},
        {"a/b/c", "deep.bin", {4, 4, 4, 4}},
        {"A//B/C", "DEEP.BIN;1", {4, 4, 4, 4}},
        {"MY_BACKU", "part_of_.bin", {5, 5, 5, 5}},
        {"My Backup 2004", "Part of a long name.bin", {0, 5, 5, 5}},
        {"MY BACKUP 2004", "part of a long name.BIN", {0, 5, 5, 5}},
        {"Joliet Only Folder", "KORVADIS.IMG", {0, 6, 0, 6}},
        {"JOLIET_O", "KORVADIS.IMG", {6, 6, 6, 6}},
        {"Rock Ridge Only Folder", "KORVADIS.IMG", {0, 0, 7, 7}},
        {"ROCK_RID", "KORVADIS.IMG", {7, 7, 7, 7}},
        // A Rock Ridge name comes before another record's primary name.
        {"PRIORITY", "KORVADIS.001", {10, 9, 9, 9}},
        {"PRIORITY", "ZZZ", {9, 9, 9, 9}},
        {"PRIORITY", "other.bin", {0, 10, 10, 10}},
        // A folder moved away by the writer: with Rock Ridge only its CL entry leads there.
        {"Moved Folder", "KORVADIS.IMG", {0, 11, 11, 11}},
        {"moved", "KORVADIS.IMG", {11, 11, 11, 11}},
        {"", "MOVED", {0, 0, 0, 0}},
        // Absent: a folder missing, a file taken for a folder, a folder for a
        // file, the part a level up or down, "." and "..".
        {"NOSUCH", "KORVADIS.IMG", {0, 0, 0, 0}},
        {"NOTDIR", "KORVADIS.IMG", {0, 0, 0, 0}},
        {"", "BACKUP", {0, 0, 0, 0}},
        {"EMPTY", "KORVADIS.IMG", {0, 0, 0, 0}},
        {"BACKUP/LOOP", "KORVADIS.IMG", {0, 0, 0, 0}},
        {"a/b", "DEEP.BIN", {0, 0, 0, 0}},
        {"a/b/c/d", "DEEP.BIN", {0, 0, 0, 0}},
        {"BACKUP/..", "KORVADIS.001", {0, 0, 0, 0}},
        {".", "KORVADIS.IMG", {0, 0, 0, 0}},
        {"BACKU", "KORVADIS.IMG", {0, 0, 0, 0}},
    };
    for (size_t f = 0; f < 4; ++f) {
        const Flavour& flavour = FLAVOURS[f];
        Medium medium{build_iso(tree(flavour.joliet, flavour.rock_ridge)).bytes};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(flavour.name) + ": " + c.folder + " / " + c.name);
            EXPECT_EQ(seed_found(medium, c.folder, c.name), c.seed[f]);
        }
    }
}

// Index in depth-first order of the record of the folder at path, in tree().
size_t record_index(const IsoLayout& layout, const std::vector<std::string>& path)
{
    size_t index = 0;
    const std::vector<IsoRecordLayout>* records = &layout.records;
    for (size_t depth = 0; depth < path.size(); ++depth) {
        for (const IsoRecordLayout& record : *records) {
            if (record.name == path[depth]) {
                if (depth + 1 < path.size())
                    ++index;  // into its children
                records = &record.children;
                break;
            }
            // Past this record and everything below it.
            std::vector<const IsoRecordLayout*> stack = {&record};
            while (!stack.empty()) {
                const IsoRecordLayout* top = stack.back();
                stack.pop_back();
                ++index;
                for (const IsoRecordLayout& child : top->children)
                    stack.push_back(&child);
            }
        }
    }
    return index;
}

// Points the record of the folder at `from` at the directory of the folder at `to` (empty: the root).
void point_folder(IsoImage& image, const IsoLayout& layout, const std::vector<std::string>& from,
                  const std::vector<std::string>& to, bool joliet = false)
{
    uint64_t target = to.empty() ? (joliet ? image.joliet_root : image.root)
                                 : image.contents_at[record_index(layout, to)];
    uint64_t record = (joliet ? image.joliet_record_at : image.record_at)[record_index(layout, from)];
    if (joliet && !to.empty()) {
        // The Joliet tree's own directory of that folder: where its record points.
        uint64_t at = image.joliet_record_at[record_index(layout, to)];
        target = uint64_t{image.bytes[at + ISO_REC_LBA]} | uint64_t{image.bytes[at + ISO_REC_LBA + 1]} << 8 |
                 uint64_t{image.bytes[at + ISO_REC_LBA + 2]} << 16;
        target *= S;
    }
    put_both32(image.bytes, record + ISO_REC_LBA, static_cast<uint32_t>(target / S));
}

// Where the root's CL entry lies (the moved folder's record).
uint64_t cl_entry(const IsoImage& image)
{
    const unsigned char cl[] = {'C', 'L', 12, 1};
    auto begin = image.bytes.begin() + static_cast<std::ptrdiff_t>(image.root);
    auto at = std::search(begin, begin + static_cast<std::ptrdiff_t>(image.root_size), cl, cl + 4);
    EXPECT_NE(at, begin + static_cast<std::ptrdiff_t>(image.root_size));
    return static_cast<uint64_t>(at - image.bytes.begin());
}

TEST(IsoFolders, DamagedFoldersAndLoopsEndTheLookup)
{
    struct Case {
        const char* what;
        void (*damage)(IsoImage& image, const IsoLayout& layout, Medium& medium);
        const char* folder;
        const char* name;
        VolumeLookup expected;
        bool joliet = false;  // a Joliet tree beside the damaged primary one
    };
    const Case cases[] = {
        {"whole", nullptr, "a/b/c", "DEEP.BIN", VOLUME_FOUND},
        {"folder pointing at the root",
         [](IsoImage& m, const IsoLayout& l, Medium&) { point_folder(m, l, {"A", "B"}, {}); }, "a/b/BACKUP",
         "KORVADIS.IMG", VOLUME_ABSENT},
        {"folder pointing at the directory holding it",
         [](IsoImage& m, const IsoLayout& l, Medium&) { point_folder(m, l, {"BACKUP", "LOOP"}, {"BACKUP"}); },
         "BACKUP/LOOP", "KORVADIS.IMG", VOLUME_ABSENT},
        {"folder in the Joliet tree pointing at the directory holding it",
         [](IsoImage& m, const IsoLayout& l, Medium&) { point_folder(m, l, {"BACKUP", "LOOP"}, {"BACKUP"}, true); },
         "BACKUP/LOOP", "KORVADIS.IMG", VOLUME_ABSENT, true},
        {"the rest of a tree with a loop still served",
         [](IsoImage& m, const IsoLayout& l, Medium&) { point_folder(m, l, {"BACKUP", "LOOP"}, {"BACKUP"}, true); },
         "BACKUP", "KORVADIS.001", VOLUME_FOUND, true},
        {"a damaged primary tree left aside by the Joliet one",
         [](IsoImage& m, const IsoLayout& l, Medium&) {
             put_both32(m.bytes, m.record_at[record_index(l, {"A"})] + ISO_REC_LBA, 0x7FFFFFFF);
         },
         "a/b/c", "DEEP.BIN", VOLUME_FOUND, true},
        {"folder beyond the medium",
         [](IsoImage& m, const IsoLayout& l, Medium&) {
             put_both32(m.bytes, m.record_at[record_index(l, {"A"})] + ISO_REC_LBA, 0x7FFFFFFF);
         },
         "a/b/c", "DEEP.BIN", VOLUME_DAMAGED},
        {"folder in the system area",
         [](IsoImage& m, const IsoLayout& l, Medium&) {
             put_both32(m.bytes, m.record_at[record_index(l, {"A"})] + ISO_REC_LBA, 15);
         },
         "A", "B", VOLUME_DAMAGED},
        {"folder of size 0",
         [](IsoImage& m, const IsoLayout& l, Medium&) {
             put_both32(m.bytes, m.record_at[record_index(l, {"A"})] + ISO_REC_DATA_LENGTH, 0);
         },
         "a/b/c", "DEEP.BIN", VOLUME_DAMAGED},
        {"folder over the size bound",
         [](IsoImage& m, const IsoLayout& l, Medium&) {
             m.bytes.resize(m.bytes.size() + ISO_MAX_DIRECTORY_SIZE);
             put_both32(m.bytes, m.record_at[record_index(l, {"A"})] + ISO_REC_DATA_LENGTH, ISO_MAX_DIRECTORY_SIZE + 1);
         },
         "a/b/c", "DEEP.BIN", VOLUME_DAMAGED},
        {"folder sector unreadable",
         [](IsoImage& m, const IsoLayout& l, Medium& d) { d.fail_from = m.contents_at[record_index(l, {"A", "B", "C"})]; },
         "a/b/c", "DEEP.BIN", VOLUME_DAMAGED},
        {"folder sector unreadable, a folder not on the way", 
         [](IsoImage& m, const IsoLayout& l, Medium& d) { d.fail_from = m.contents_at[record_index(l, {"A", "B", "C"})]; },
         "BACKUP", "KORVADIS.IMG", VOLUME_FOUND},
        {"moved folder leading to the root",
         [](IsoImage& m, const IsoLayout&, Medium&) { put_both32(m.bytes, cl_entry(m) + 4, static_cast<uint32_t>(m.root / S)); },
         "Moved Folder/BACKUP", "KORVADIS.IMG", VOLUME_ABSENT},
        {"moved folder leading to a file's data",
         [](IsoImage& m, const IsoLayout&, Medium&) {
             put_both32(m.bytes, cl_entry(m) + 4, static_cast<uint32_t>(m.contents_at[0] / S));
         },
         "Moved Folder", "KORVADIS.IMG", VOLUME_DAMAGED},
        {"moved folder leading past the medium",
         [](IsoImage& m, const IsoLayout&, Medium&) { put_both32(m.bytes, cl_entry(m) + 4, 0x7FFFFFFF); },
         "Moved Folder", "KORVADIS.IMG", VOLUME_DAMAGED},
        {"record in a folder shorter than 34 bytes",
         [](IsoImage& m, const IsoLayout& l, Medium&) { m.bytes[m.record_at[record_index(l, {"BACKUP", "KORVADIS.IMG;1"})]] = 20; },
         "BACKUP", "KORVADIS.001", VOLUME_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsoLayout layout = tree(c.joliet, true);
        IsoImage image = build_iso(layout);
        Medium medium;
        if (c.damage)
            c.damage(image, layout, medium);
        medium.bytes = image.bytes;
        VolumeFile found;
        EXPECT_EQ(find(medium, c.folder, c.name, found), c.expected);
        EXPECT_LT(medium.reads, 200) << "a loop is cut, not followed";
    }
}

TEST(IsoFolders, BrokenRockRidgeNamesLeaveThePrimaryNames)
{
    struct Case {
        const char* what;
        void (*damage)(IsoImage& image);
        bool rock_ridge_name;  // the folder's Rock Ridge name still found
    };
    // The continuation area holds the second half of "Rock Ridge Only Folder".
    const Case cases[] = {
        {"whole", nullptr, true},
        {"continuation area pointing at itself",
         [](IsoImage& m) {
             // A CE and an NM that goes on, over and over.
             std::vector<unsigned char> area = {'N', 'M', 6, 1, 1, 'x', 'C', 'E', 28, 1};
             area.resize(34, 0);
             put_both32(area, 10, static_cast<uint32_t>(m.continuation_at[0] / S));
             put_both32(area, 26, 34);
             std::copy(area.begin(), area.end(), m.bytes.begin() + m.continuation_at[0]);
         },
         false},
        {"continuation area past the medium",
         [](IsoImage& m) { m.bytes.resize(m.continuation_at[0]); }, false},
        {"continuation area crossing its sector's end",
         [](IsoImage& m) {
             // The CE's offset field, in the folder's record: 2040 bytes in.
             const unsigned char ce[] = {'C', 'E', 28, 1};
             auto at = std::search(m.bytes.begin() + m.root, m.bytes.begin() + m.root + S, ce, ce + 4);
             ASSERT_NE(at, m.bytes.begin() + m.root + S);
             put_both32(m.bytes, static_cast<uint64_t>(at - m.bytes.begin()) + 12, 2040);
         },
         false},
        {"name entry of length 2",
         [](IsoImage& m) { m.bytes[m.continuation_at[0] + 2] = 2; }, false},
        {"name entry running past its area",
         [](IsoImage& m) { m.bytes[m.continuation_at[0] + 2] = 200; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsoImage image = build_iso(tree(false, true));
        if (c.damage)
            c.damage(image);
        Medium medium{image.bytes};
        EXPECT_EQ(seed_found(medium, "Rock Ridge Only Folder", "KORVADIS.IMG"), c.rock_ridge_name ? 7u : 0u);
        EXPECT_EQ(seed_found(medium, "ROCK_RID", "KORVADIS.IMG"), 7u);
        EXPECT_EQ(seed_found(medium, "My Backup 2004", "Part of a long name.bin"), 5u) << "other names unharmed";
    }
}

TEST(IsoFolders, DamagedJolietDescriptorLeavesThePrimaryTree)
{
    IsoLayout layout = tree(true, false);
    IsoImage image = build_iso(layout);
    const uint64_t svd = image.pvd + S;
    ASSERT_EQ(image.bytes[svd], 2);
    struct Case {
        const char* what;
        uint64_t at;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {"root beyond the medium", svd + ISO_PVD_ROOT_RECORD + ISO_REC_LBA, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"escape sequence of no UCS-2 level", svd + 88 + 2, {'F'}},
        {"block size 512", svd + ISO_PVD_BLOCK_SIZE, {0x00, 0x02}},
        {"version 2 (an enhanced descriptor)", svd + ISO_PVD_VERSION, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Medium medium{image.bytes};
        std::copy(c.bytes.begin(), c.bytes.end(), medium.bytes.begin() + c.at);
        EXPECT_EQ(seed_found(medium, "Joliet Only Folder", "KORVADIS.IMG"), 0u);
        EXPECT_EQ(seed_found(medium, "JOLIET_O", "KORVADIS.IMG"), 6u);
    }
}

TEST(IsoNames, JolietNamesDecodeToUtf8)
{
    struct Case {
        std::string recorded;  // big-endian UCS-2
        std::string utf8;      // "": matches nothing
    };
    const Case cases[] = {
        {std::string("\0M\0y\0 \0B", 8), "My B"},
        {std::string("\0\xE9\x20\xAC", 4), "\xC3\xA9\xE2\x82\xAC"},             // é €
        {std::string("\xD8\x3D\xDE\x00\0x", 6), "\xF0\x9F\x98\x80x"},           // a surrogate pair
        {std::string("\xD8\x3D\0x", 4), ""},                                    // high surrogate alone
        {std::string("\xDE\x00\0x", 4), ""},                                    // low surrogate first
        {std::string("\0a\0", 3), ""},                                          // odd length
        {std::string("\0a\0\0", 4), ""},                                        // NUL
        {std::string(254, '\x7F'), std::string(127 * 3, '\0')},                 // the longest, all 3-byte
    };
    for (const Case& c : cases) {
        unsigned char out[JOLIET_NAME_CAPACITY];
        uint32_t length = joliet_name_utf8(reinterpret_cast<const unsigned char*>(c.recorded.data()),
                                           static_cast<uint32_t>(c.recorded.size()), out);
        if (c.utf8.size() == 127 * 3) {
            EXPECT_EQ(length, 127u * 3);
            continue;
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.utf8);
    }
}

TEST(IsoNames, RockRidgeNamesFromEntriesAndContinuations)
{
    // One continuation sector at block 20 of a medium of 22 blocks.
    auto nm = [](const std::string& piece, unsigned char flags) {
        std::string entry = "NM";
        entry += static_cast<char>(5 + piece.size());
        entry += '\1';
        entry += static_cast<char>(flags);
        return entry + piece;
    };
    auto ce = [](uint32_t block, uint32_t offset, uint32_t length) {
        std::vector<unsigned char> entry(28, 0);
        entry[0] = 'C';
        entry[1] = 'E';
        entry[2] = 28;
        entry[3] = 1;
        put_both32(entry, 4, block);
        put_both32(entry, 12, offset);
        put_both32(entry, 20, length);
        return std::string(entry.begin(), entry.end());
    };
    struct Case {
        const char* what;
        std::string area;
        std::string continuation;  // at block 20, offset 100
        uint32_t skip;
        const char* name;          // nullptr: none taken
    };
    const std::string px = "PX" + std::string(1, 44) + "\1" + std::string(40, '\0');
    const Case cases[] = {
        {"one entry", px + nm("My Backup 2004", 0), "", 0, "My Backup 2004"},
        {"two entries", nm("My Back", 1) + px + nm("up 2004", 0), "", 0, "My Backup 2004"},
        {"after bytes skipped", "ab" + nm("x", 0), "", 2, "x"},
        {"continued in a continuation area", nm("My ", 1) + ce(20, 100, 20), nm("Backup", 0), 0, "My Backup"},
        {"whole in a continuation area", ce(20, 100, 20) + px, nm("Backup", 0), 0, "Backup"},
        {"none", px, "", 0, nullptr},
        {"names \".\"", nm("", 2), "", 0, nullptr},
        {"names \"..\"", nm("", 4), "", 0, nullptr},
        {"continues into nothing", nm("My ", 1), "", 0, nullptr},
        {"stops at ST", "ST\4\1" + nm("x", 0), "", 0, nullptr},
        {"entry of length 3", std::string("PX\3\1", 4) + nm("x", 0), "", 0, nullptr},
        {"entry past the area", nm("x", 0).substr(0, 5), "", 0, nullptr},
        {"continuation past the medium", nm("a", 1) + ce(22, 0, 20), "", 0, nullptr},
        {"continuation crossing its sector", nm("a", 1) + ce(20, 2040, 20), "", 0, nullptr},
        {"continuation of length 0", nm("a", 1) + ce(20, 100, 0), "", 0, nullptr},
        {"continuation leading to itself", ce(20, 100, 28), ce(20, 100, 28), 0, nullptr},
        {"name over 255 bytes", nm(std::string(200, 'a'), 1) + nm(std::string(56, 'b'), 0), "", 0, nullptr},
        {"name of 255 bytes", nm(std::string(200, 'a'), 1) + nm(std::string(55, 'b'), 0), "", 0,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Medium medium;
        medium.bytes.assign(22 * S, 0);
        std::copy(c.continuation.begin(), c.continuation.end(), medium.bytes.begin() + 20 * S + 100);
        RrRecord record;
        RrCache cache;
        rr_cache_start(cache, 2048);
        bool taken = rr_read(input_of(medium), reinterpret_cast<const unsigned char*>(c.area.data()),
                             static_cast<uint32_t>(c.area.size()), c.skip, cache, record) &&
                     record.named;
        EXPECT_EQ(taken, c.name != nullptr);
        if (taken && c.name) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(record.name), record.name_length), c.name);
        }
        // One continuation sector, read once however often the chain comes back to it.
        EXPECT_LE(medium.reads, 1);
        EXPECT_EQ(medium.misuse, 0);
    }
}

TEST(IsoNames, RockRidgeFoundByTheRootsSpEntry)
{
    struct Case {
        std::string area;
        bool found;
        uint32_t skip;
    };
    const Case cases[] = {
        {std::string("SP\7\1\xBE\xEF\0", 7), true, 0},
        {std::string("SP\7\1\xBE\xEF\3", 7), true, 3},
        {std::string(14, 'x') + std::string("SP\7\1\xBE\xEF\0", 7), true, 14},
        {std::string("SP\7\1\xBE\xEE\0", 7), false, 0},
        {std::string("SP\7\1\xBE\xEF", 6), false, 0},
        {std::string("RR\5\1\x81", 5), false, 0},
    };
    for (const Case& c : cases) {
        uint32_t skip = 99;
        EXPECT_EQ(rr_volume_skip(reinterpret_cast<const unsigned char*>(c.area.data()),
                                 static_cast<uint32_t>(c.area.size()), skip),
                  c.found);
        if (c.found) {
            EXPECT_EQ(skip, c.skip);
        }
    }
}

}  // namespace
