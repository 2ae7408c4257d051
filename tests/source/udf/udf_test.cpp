// The UDF reader over built volumes, through the source layer and the fake
// file primitive: each kind of partition and allocation, files in many
// pieces read through a moving window (never outside their pieces), folders,
// names, and damaged volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <functional>
#include <new>

#include "source/medium/medium.h"
#include "source/source_file.h"
#include "source/volume/udf/udf.h"
#include "source/volume/volume.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/native_path.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/read_buffer.h"
#include "tests/source/udf/udf_builder.h"
#include "tools/image_builder.h"

namespace {

constexpr uint32_t SECTOR = 2048;
constexpr uint32_t CHUNK = 31 * SECTOR;

UdfFilePlan file(const std::string& name, size_t size, uint64_t seed)
{
    UdfFilePlan f;
    f.name = name;
    f.contents = random_bytes(size, seed);
    return f;
}

// The usual part and a file before it, so that a read past the part takes other bytes.
UdfVolumePlan volume(UdfBuildKind kind, uint16_t revision, UdfFilePlan part)
{
    UdfVolumePlan plan;
    plan.kind = kind;
    plan.revision = revision;
    plan.files.push_back(file("README.TXT", 3000, 7));
    plan.files.push_back(std::move(part));
    return plan;
}

// The sectors a read of file `index` may touch: its data, its entry and
// continuation blocks, and the VAT that maps it.
std::vector<std::pair<uint32_t, uint32_t>> allowed_sectors(const UdfImage& image, size_t index)
{
    std::vector<std::pair<uint32_t, uint32_t>> allowed = image.file_sectors[index];
    allowed.push_back({image.layout.file_entries[index], 1});
    for (uint32_t sector : image.layout.extent_blocks)
        allowed.push_back({sector, 1});
    for (uint32_t sector : image.vat_sectors)
        allowed.push_back({sector, 1});
    if (image.layout.remapped_to != 0)
        allowed.push_back({image.layout.remapped_to, 32});
    return allowed;
}

class Udf : public ::testing::Test {
protected:
    void SetUp() override { fake_disc::reset(); }
    void TearDown() override { EXPECT_EQ(fake_disc::open_files(), 0) << "every file opened is closed"; }

    // Looks folder/name up in the image as the source layer does.
    VolumeLookup lookup(const std::vector<unsigned char>& bytes, const char* folder, const char* name,
                        VolumeFile& found, uint64_t last_written = 0)
    {
        fake_disc::put_file("vol.udf", bytes);
        Medium medium{};
        EXPECT_TRUE(medium_open("vol.udf", medium));
        medium.last_written = last_written;
        VolumeLookup result = volume_find(medium_input(medium), folder, name, found);
        medium_close(medium);
        return result;
    }

    // Opens the part in the image and reads it in reads of `chunk` bytes,
    // seeking back a chunk now and then as the copy's recovery does.
    std::vector<unsigned char> read_part(const std::vector<unsigned char>& bytes, const std::string& name,
                                         uint32_t chunk, bool seek_back = false)
    {
        fake_disc::put_file("vol.udf", bytes);
        SourceFile* part = source_open(native("vol.udf/" + name).c_str());
        if (part == nullptr) {
            ADD_FAILURE() << name << " does not open";
            return {};
        }
        std::vector<unsigned char> data;
        ReadBuffer buffer(chunk);
        uint32_t reads = 0;
        for (;;) {
            uint32_t got = source_read(part, buffer.bytes, chunk);
            if (seek_back && got == chunk && ++reads % 3 == 0) {
                // Back over what was just read: the same bytes again.
                source_seek(part, data.size());
                std::vector<unsigned char> again(buffer.bytes, buffer.bytes + got);
                EXPECT_EQ(source_read(part, buffer.bytes, chunk), got);
                EXPECT_TRUE(std::equal(again.begin(), again.end(), buffer.bytes)) << "at " << data.size();
            }
            data.insert(data.end(), buffer.bytes, buffer.bytes + got);
            if (got < chunk)
                break;
        }
        source_close(part);
        return data;
    }

    // Every read since `first` lies in the allowed sectors.
    void expect_reads_inside(const std::vector<std::pair<uint32_t, uint32_t>>& allowed, size_t first)
    {
        for (size_t i = first; i < fake_disc::reads.size(); ++i) {
            const fake_disc::Read& read = fake_disc::reads[i];
            bool inside = false;
            for (const auto& range : allowed)
                inside |= read.position >= uint64_t{range.first} * SECTOR &&
                          read.position + read.span <= (uint64_t{range.first} + range.second) * SECTOR;
            EXPECT_TRUE(inside) << "read of " << read.span << " bytes at sector " << read.position / SECTOR;
        }
    }
};

struct VolumeCase {
    const char* name;
    std::function<UdfVolumePlan()> plan;
};

UdfFilePlan part_with(std::function<void(UdfFilePlan&)> shape, size_t size = 5 * CHUNK + 1234)
{
    UdfFilePlan f = file("KORVADIS.IMG", size, 11);
    shape(f);
    return f;
}

TEST_F(Udf, ReadsThePartFromEachKindOfVolumeAndNothingElse)
{
    auto plain = [](UdfFilePlan&) {};
    const VolumeCase cases[] = {
        {"1.02 plain", [&] { return volume(UDF_PLAIN, 0x0102, part_with(plain)); }},
        {"1.50 sparable, a packet of the part remapped",
         [&] {
             UdfVolumePlan plan = volume(UDF_SPARABLE, 0x0150, part_with(plain));
             std::swap(plan.files[0], plan.files[1]);
             plan.remap_packet = true;
             return plan;
         }},
        {"2.01 sparable, nothing remapped", [&] { return volume(UDF_SPARABLE, 0x0201, part_with(plain)); }},
        {"1.50 VAT (trailer)", [&] { return volume(UDF_VIRTUAL, 0x0150, part_with(plain)); }},
        {"2.01 VAT (header)", [&] { return volume(UDF_VIRTUAL, 0x0201, part_with(plain)); }},
        {"2.60 VAT in blocks of its own",
         [&] {
             UdfVolumePlan plan = volume(UDF_VIRTUAL, 0x0260, part_with(plain, 400 * SECTOR));
             return plan;
         }},
        {"2.50 metadata partition", [&] { return volume(UDF_METADATA, 0x0250, part_with(plain)); }},
        {"2.60 metadata partition, folders as extended entries",
         [&] {
             UdfVolumePlan plan = volume(UDF_METADATA, 0x0260, part_with(plain));
             plan.extended_directories = true;
             plan.directory_embedded = false;
             return plan;
         }},
        {"Extended File Entry", [&] { return volume(UDF_PLAIN, 0x0201, part_with([](UdfFilePlan& f) { f.extended = true; })); }},
        {"long allocation descriptors", [&] { return volume(UDF_PLAIN, 0x0201, part_with([](UdfFilePlan& f) { f.ad_kind = 1; })); }},
        {"extended allocation descriptors", [&] { return volume(UDF_PLAIN, 0x0201, part_with([](UdfFilePlan& f) { f.ad_kind = 2; })); }},
        {"data embedded in the entry",
         [&] { return volume(UDF_PLAIN, 0x0102, part_with([](UdfFilePlan& f) { f.ad_kind = 3; }, 1500)); }},
        {"part in several pieces", [&] { return volume(UDF_PLAIN, 0x0102, part_with([](UdfFilePlan& f) { f.pieces = 7; })); }},
        {"part in 300 pieces through continuation blocks (short)",
         [&] { return volume(UDF_PLAIN, 0x0201, part_with([](UdfFilePlan& f) { f.pieces = 300; }, 300 * SECTOR + 5)); }},
        {"part in 300 pieces through continuation blocks (long), VAT",
         [&] {
             return volume(UDF_VIRTUAL, 0x0201, part_with([](UdfFilePlan& f) {
                               f.pieces = 300;
                               f.ad_kind = 1;
                           }, 300 * SECTOR));
         }},
        {"part in 150 pieces, metadata partition",
         [&] { return volume(UDF_METADATA, 0x0250, part_with([](UdfFilePlan& f) { f.pieces = 150; }, 150 * SECTOR)); }},
        {"a sparse extent read as zeros",
         [&] {
             return volume(UDF_PLAIN, 0x0201, part_with([](UdfFilePlan& f) {
                               f.sparse_blocks = 40;
                               f.pieces = 2;
                           }));
         }},
        {"16-bit name", [&] { return volume(UDF_PLAIN, 0x0201, part_with([](UdfFilePlan& f) { f.name16 = true; })); }},
        {"name in other letter case",
         [&] { return volume(UDF_SPARABLE, 0x0150, part_with([](UdfFilePlan& f) { f.name = "Korvadis.img"; })); }},
        {"root directory in blocks of its own",
         [&] {
             UdfVolumePlan plan = volume(UDF_VIRTUAL, 0x0150, part_with(plain));
             plan.directory_embedded = false;
             for (int i = 0; i < 80; ++i)
                 plan.files.insert(plan.files.begin(), file("FILLER" + std::to_string(i) + ".BIN", 10, i));
             return plan;
         }},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        UdfVolumePlan plan = c.plan();
        UdfImage image = build_udf(plan);
        size_t index = 0;
        while (index < plan.files.size() && strcasecmp(plan.files[index].name.c_str(), "KORVADIS.IMG") != 0)
            ++index;
        ASSERT_LT(index, plan.files.size());
        const std::vector<unsigned char>& expected = image.file_bytes[index];
        for (uint32_t chunk : {CHUNK, SECTOR, 3000u}) {
            SCOPED_TRACE(chunk);
            size_t first = fake_disc::reads.size();
            std::vector<unsigned char> data = read_part(image.bytes, "KORVADIS.IMG", chunk, chunk == CHUNK);
            EXPECT_TRUE(data == expected) << data.size() << " bytes read of " << expected.size();
            (void)first;
        }
        // Reads after the lookup stay in the part's sectors (and the blocks that list them).
        fake_disc::put_file("vol.udf", image.bytes);
        SourceFile* part = source_open(native("vol.udf/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        size_t first = fake_disc::reads.size();
        ReadBuffer buffer(CHUNK);
        while (source_read(part, buffer.bytes, CHUNK) == CHUNK) {
        }
        // Back to the start from the end: the pieces listed again from the file's entry.
        source_seek(part, 0);
        uint32_t got = source_read(part, buffer.bytes, CHUNK);
        ASSERT_EQ(got, std::min<uint64_t>(CHUNK, expected.size()));
        EXPECT_TRUE(std::equal(buffer.bytes, buffer.bytes + got, expected.begin())) << "read again from the start";
        source_close(part);
        expect_reads_inside(allowed_sectors(image, index), first);
    }
}

TEST_F(Udf, FilesAreFoundInFoldersAndByTheirNames)
{
    UdfVolumePlan plan;
    plan.revision = 0x0201;
    plan.files.push_back(file("KORVADIS.IMG", 1000, 1));
    UdfFilePlan in_folder = file("KORVADIS.001", 5000, 2);
    in_folder.folder = "Disc 2";
    plan.files.push_back(in_folder);
    UdfFilePlan latin = file("Ärger.img", 100, 3);
    plan.files.push_back(latin);
    UdfFilePlan wide = file("Ünïcode-€.img", 200, 4);
    wide.name16 = true;
    wide.folder = "Disc 2";
    plan.files.push_back(wide);
    UdfFilePlan astral = file("x\xF0\x9F\x98\x80.img", 300, 5);
    astral.name16 = true;
    plan.files.push_back(astral);
    UdfImage image = build_udf(plan);

    struct Case {
        const char* folder;
        const char* name;
        VolumeLookup result;
        size_t index;
    };
    const Case cases[] = {
        {"", "korvadis.img", VOLUME_FOUND, 0},
        {"disc 2", "KORVADIS.001", VOLUME_FOUND, 1},
        {"/Disc 2/", "korvadis.001", VOLUME_FOUND, 1},
        {"", "KORVADIS.001", VOLUME_ABSENT, 0},
        {"Disc 2", "KORVADIS.IMG", VOLUME_ABSENT, 0},
        {"Disc 3", "KORVADIS.001", VOLUME_ABSENT, 0},
        {"", "Disc 2", VOLUME_ABSENT, 0},  // a folder is no file
        {"KORVADIS.IMG", "x", VOLUME_ABSENT, 0},  // nor a file a folder
        {"", "\xC3\x84RGER.IMG", VOLUME_FOUND, 2},
        {"Disc 2", "\xC3\x9CN\xC3\xAF" "CODE-\xE2\x82\xAC.IMG", VOLUME_FOUND, 3},
        {"", "X\xF0\x9F\x98\x80.IMG", VOLUME_FOUND, 4},
        {"", "", VOLUME_ABSENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.name);
        VolumeFile found;
        ASSERT_EQ(lookup(image.bytes, c.folder, c.name, found), c.result);
        if (c.result == VOLUME_FOUND) {
            EXPECT_EQ(found.size, image.file_bytes[c.index].size());
        }
    }
    // A part in a folder of the image, named as the source layer gets it.
    EXPECT_TRUE(read_part(image.bytes, "disc 2/KORVADIS.001", CHUNK) == image.file_bytes[1]);
}

TEST_F(Udf, DeletedEntriesAreSkipped)
{
    UdfVolumePlan plan;
    plan.revision = 0x0201;
    plan.files.push_back(file("KORVADIS.IMG", 1000, 1));
    plan.files.push_back(file("KORVADIS.IMG", 5000, 2));
    UdfImage image = build_udf(plan);
    VolumeFile found;
    ASSERT_EQ(lookup(image.bytes, "", "KORVADIS.IMG", found), VOLUME_FOUND);
    EXPECT_EQ(found.size, 1000u) << "the first of the name counts";
    // The first identifier after the parent's (40 bytes) in the root's entry, marked deleted.
    uint64_t fid = uint64_t{image.layout.root_entry} * SECTOR + 176 + 40;
    ASSERT_EQ(image.bytes[fid], 0x01);
    image.bytes[fid + 18] |= 0x04;
    udf_reseal(image.bytes, image.layout.root_entry, 176 + 40);
    udf_reseal(image.bytes, image.layout.root_entry);
    ASSERT_EQ(lookup(image.bytes, "", "KORVADIS.IMG", found), VOLUME_FOUND);
    EXPECT_EQ(found.size, 5000u);
}

TEST_F(Udf, TheNewestVatCountsAndTheFirstStillHoldsTheOlderDirectory)
{
    for (uint16_t revision : {uint16_t{0x0150}, uint16_t{0x0201}}) {
        SCOPED_TRACE(revision);
        UdfVolumePlan plan;
        plan.kind = UDF_VIRTUAL;
        plan.revision = revision;
        plan.files.push_back(file("KORVADIS.IMG", 3 * CHUNK, 1));
        plan.second_session.push_back(file("KORVADIS.001", 2 * CHUNK + 5, 2));
        UdfImage image = build_udf(plan);
        ASSERT_NE(image.layout.first_vat_entry, image.layout.vat_entry);

        VolumeFile found;
        EXPECT_EQ(lookup(image.bytes, "", "KORVADIS.001", found), VOLUME_FOUND);
        EXPECT_EQ(lookup(image.bytes, "", "KORVADIS.IMG", found), VOLUME_FOUND);
        EXPECT_TRUE(read_part(image.bytes, "KORVADIS.001", CHUNK) == image.file_bytes[1]);
        // A drive that reports the first session's end as the last written sector.
        uint64_t first_end = uint64_t{image.layout.first_vat_entry} * SECTOR;
        EXPECT_EQ(lookup(image.bytes, "", "KORVADIS.001", found, first_end), VOLUME_ABSENT);
        EXPECT_EQ(lookup(image.bytes, "", "KORVADIS.IMG", found, first_end), VOLUME_FOUND);
        // The disc cut after the first session.
        std::vector<unsigned char> first(image.bytes.begin(), image.bytes.begin() + first_end + SECTOR);
        EXPECT_EQ(lookup(first, "", "KORVADIS.001", found), VOLUME_ABSENT);
        EXPECT_TRUE(read_part(first, "KORVADIS.IMG", CHUNK) == image.file_bytes[0]);
    }
}

// A damaged volume: its lookup result, and for a found part whether it reads whole.
struct DamageCase {
    const char* name;
    UdfVolumePlan plan;
    std::function<void(UdfImage&)> damage;
    VolumeLookup result;
    bool reads_whole;
};

TEST_F(Udf, DamagedVolumesAreRefusedOrReadAsFarAsTheyAreSound)
{
    UdfFilePlan part = file("KORVADIS.IMG", 3 * CHUNK + 77, 5);
    UdfFilePlan many = file("KORVADIS.IMG", 300 * SECTOR, 5);
    many.pieces = 300;
    const UdfVolumePlan plain = volume(UDF_PLAIN, 0x0201, part);
    const UdfVolumePlan sparable = volume(UDF_SPARABLE, 0x0150, part);
    UdfVolumePlan remapped = sparable;
    std::swap(remapped.files[0], remapped.files[1]);
    remapped.remap_packet = true;
    const UdfVolumePlan vat = volume(UDF_VIRTUAL, 0x0201, part);
    const UdfVolumePlan metadata = volume(UDF_METADATA, 0x0250, part);
    const UdfVolumePlan chained = volume(UDF_PLAIN, 0x0201, many);
    UdfVolumePlan blocks = plain;
    blocks.directory_embedded = false;
    // Extended descriptors, 101 to a continuation block: a chain of ten blocks.
    UdfFilePlan long_chain = file("KORVADIS.IMG", 1000 * SECTOR, 5);
    long_chain.pieces = 1000;
    long_chain.ad_kind = 2;
    const UdfVolumePlan ten_blocks = volume(UDF_PLAIN, 0x0201, long_chain);
    UdfVolumePlan metadata_blocks = metadata;
    metadata_blocks.directory_embedded = false;
    UdfFilePlan small = file("KORVADIS.IMG", 1500, 5);
    small.ad_kind = 3;
    const UdfVolumePlan metadata_embedded = volume(UDF_METADATA, 0x0250, small);
    UdfVolumePlan big_sparing = remapped;
    big_sparing.sparing_entries = 300;

    const DamageCase cases[] = {
        {"bad tag checksum of the part's entry", plain,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.file_entries[1], 4)] ^= 1; }, VOLUME_DAMAGED, false},
        {"bad CRC of the file set", plain,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.file_set, 100)] ^= 1; }, VOLUME_DAMAGED, false},
        {"CRC length past the block", plain,
         [](UdfImage& image) {
             image.bytes[udf_at(image.layout.file_entries[1], 10)] = 0xF8;
             image.bytes[udf_at(image.layout.file_entries[1], 11)] = 0x07;
             udf_reseal(image.bytes, image.layout.file_entries[1]);
         },
         VOLUME_DAMAGED, false},
        {"tag version other than 2 or 3", plain,
         [](UdfImage& image) {
             image.bytes[udf_at(image.layout.root_entry, 2)] = 4;
             udf_reseal(image.bytes, image.layout.root_entry);
         },
         VOLUME_DAMAGED, false},
        {"wrong tag identifier of the file set", plain,
         [](UdfImage& image) {
             image.bytes[udf_at(image.layout.file_set, 0)] = 0x01;
             udf_reseal(image.bytes, image.layout.file_set);
         },
         VOLUME_DAMAGED, false},
        {"wrong tag location of the root's entry", plain,
         [](UdfImage& image) {
             udf_put32(image.bytes, udf_at(image.layout.root_entry, 12), 77);
             udf_reseal(image.bytes, image.layout.root_entry);
         },
         VOLUME_DAMAGED, false},
        {"a partition map past its table (both sequences)", plain,
         [](UdfImage& image) {
             for (uint32_t lvd : {image.layout.lvd, image.layout.reserve_sequence + 2}) {
                 udf_put32(image.bytes, udf_at(lvd, 264), 4);
                 udf_reseal(image.bytes, lvd);
             }
         },
         VOLUME_DAMAGED, false},
        {"main sequence damaged: the reserve one counts", plain,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.lvd, 300)] ^= 1; }, VOLUME_FOUND, true},
        {"anchor at 256 damaged: the one at the end counts", plain,
         [](UdfImage& image) { image.bytes[udf_at(256, 4)] ^= 1; }, VOLUME_FOUND, true},
        {"no sound anchor", plain,
         [](UdfImage& image) {
             image.bytes[udf_at(256, 4)] ^= 1;
             image.bytes[image.bytes.size() - SECTOR + 4] ^= 1;
         },
         VOLUME_DAMAGED, false},
        {"a VAT entry past the medium makes the part unreadable there", vat,
         [](UdfImage& image) {
             uint32_t vat = image.layout.vat_entry;
             // Entries follow the 152-byte header in the VAT's embedded data.
             uint32_t data_block = image.layout.file_data[1] - image.layout.partition_start;
             uint32_t* found = nullptr;
             (void)found;
             for (uint32_t at = 176 + 152; at + 4 <= SECTOR; at += 4) {
                 uint64_t p = udf_at(vat, at);
                 uint32_t value = image.bytes[p] | image.bytes[p + 1] << 8 | image.bytes[p + 2] << 16 |
                                  uint32_t{image.bytes[p + 3]} << 24;
                 if (value == data_block + 2) {
                     udf_put32(image.bytes, p, 0x7FFFFFF0);
                     break;
                 }
             }
             udf_reseal(image.bytes, vat);
         },
         VOLUME_FOUND, false},
        {"no VAT in the last sectors", vat,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.vat_entry, 4)] ^= 1; }, VOLUME_DAMAGED, false},
        {"a sparing entry out of range makes the remapped packet unreadable", remapped,
         [](UdfImage& image) {
             for (uint32_t table : image.layout.sparing_tables) {
                 udf_put32(image.bytes, udf_at(table, image.layout.sparing_remap + 4), 0x7FFFFFF0);
                 udf_reseal(image.bytes, table);
             }
         },
         VOLUME_FOUND, false},
        {"no sound sparing table", sparable,
         [](UdfImage& image) {
             for (uint32_t table : image.layout.sparing_tables)
                 image.bytes[udf_at(table, 4)] ^= 1;
         },
         VOLUME_DAMAGED, false},
        {"remapped packet's old place is never read", remapped, [](UdfImage&) {}, VOLUME_FOUND, true},
        {"an allocation chain that loops", chained,
         [](UdfImage& image) {
             // The last continuation block points back at the first (itself, with one).
             const std::vector<uint32_t>& blocks = image.layout.extent_blocks;
             ASSERT_GE(blocks.size(), 1u);
             uint32_t last = blocks.back();
             uint32_t length = image.bytes[udf_at(last, 20)] | image.bytes[udf_at(last, 21)] << 8;
             udf_put32(image.bytes, udf_at(last, 24 + length - 8), (2048u) | 3u << 30);
             udf_put32(image.bytes, udf_at(last, 24 + length - 4), blocks[0] - image.layout.partition_start);
             udf_reseal(image.bytes, last);
         },
         VOLUME_DAMAGED, false},
        {"an allocation chain that comes back to a block two links before", ten_blocks,
         [](UdfImage& image) {
             // The ninth continuation block goes on at the seventh, not the tenth: its
             // descriptors again would cover the file's size.
             const std::vector<uint32_t>& blocks = image.layout.extent_blocks;
             ASSERT_EQ(blocks.size(), 10u);
             uint32_t ninth = blocks[8];
             uint32_t length = image.bytes[udf_at(ninth, 20)] | image.bytes[udf_at(ninth, 21)] << 8;
             udf_put32(image.bytes, udf_at(ninth, 24 + length - 20 + 12), blocks[6] - image.layout.partition_start);
             udf_reseal(image.bytes, ninth);
         },
         VOLUME_DAMAGED, false},
        {"a continuation block's descriptors past its block", chained,
         [](UdfImage& image) {
             uint32_t first = image.layout.extent_blocks[0];
             udf_put32(image.bytes, udf_at(first, 20), 4000);
             udf_reseal(image.bytes, first);
         },
         VOLUME_DAMAGED, false},
        {"a directory entry whose lengths overrun the directory", blocks,
         [](UdfImage& image) {
             // The second identifier (README.TXT) claims a long implementation use.
             uint64_t fid = udf_at(image.layout.root_directory, 40);
             image.bytes[fid + 36] = 0xF0;
             image.bytes[fid + 37] = 0x07;
             udf_reseal(image.bytes, image.layout.root_directory, 40);
         },
         VOLUME_DAMAGED, false},
        {"extended attributes pushing the descriptors out of the entry", plain,
         [](UdfImage& image) {
             udf_put32(image.bytes, udf_at(image.layout.file_entries[1], 168), 1900);
             udf_reseal(image.bytes, image.layout.file_entries[1]);
         },
         VOLUME_DAMAGED, false},
        {"metadata file unreadable: its mirror counts", metadata,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.metadata_entry, 4)] ^= 1; }, VOLUME_FOUND, true},
        {"root entry damaged in the metadata file: the mirror's copy counts", metadata,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.root_entry, 4)] ^= 1; }, VOLUME_FOUND, true},
        {"a directory block damaged in the metadata file: the mirror's copy counts", metadata_blocks,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.root_directory, 4)] ^= 1; }, VOLUME_FOUND, true},
        {"embedded data damaged in the metadata file's entry: the mirror's entry and data count",
         metadata_embedded,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.file_entries[1], 176 + 100)] ^= 0x55; },
         VOLUME_FOUND, true},
        {"a sparing table over two sectors, the remap in the second", big_sparing, [](UdfImage&) {}, VOLUME_FOUND,
         true},
        {"metadata file and mirror unreadable", metadata,
         [](UdfImage& image) {
             image.bytes[udf_at(image.layout.metadata_entry, 4)] ^= 1;
             image.bytes[udf_at(image.layout.mirror_entry, 4)] ^= 1;
         },
         VOLUME_DAMAGED, false},
        {"image cut inside the part", plain,
         [](UdfImage& image) { image.bytes.resize(udf_at(image.layout.file_data[1] + 40)); }, VOLUME_FOUND, false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        UdfImage image = build_udf(c.plan);
        c.damage(image);
        if (::testing::Test::HasFatalFailure())
            return;
        VolumeFile found;
        VolumeLookup result = lookup(image.bytes, "", "KORVADIS.IMG", found);
        EXPECT_EQ(result, c.result);
        if (result != c.result || c.result != VOLUME_FOUND)
            continue;
        size_t index = c.plan.files[0].name == "KORVADIS.IMG" ? 0 : 1;
        std::vector<unsigned char> data = read_part(image.bytes, "KORVADIS.IMG", CHUNK);
        const std::vector<unsigned char>& expected = image.file_bytes[index];
        if (c.reads_whole) {
            EXPECT_TRUE(data == expected);
        } else {
            EXPECT_LT(data.size(), expected.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin())) << "what is read is the part's";
        }
    }
}

// A hostile allocation costs reads in proportion to the structures, not to
// the extents they name: every descriptor of the entry names one extent of
// 4096 blocks of a virtual partition (eight sectors of VAT entries).
TEST_F(Udf, DescriptorsNamingOneHugeVirtualExtentCostFewReads)
{
    UdfVolumePlan plan = volume(UDF_VIRTUAL, 0x0201, file("KORVADIS.IMG", 3000, 5));
    plan.vat_extra = 4096;
    UdfImage image = build_udf(plan);
    constexpr uint32_t ADS = 234, EXTENT = 4096 * SECTOR;
    udf_put_entry_ads(image.bytes, image.layout.file_entries[1],
                      std::vector<UdfShortAd>(ADS, UdfShortAd{EXTENT, image.layout.vat_extra_block}),
                      uint64_t{ADS} * EXTENT);

    fake_disc::put_file("vol.udf", image.bytes);
    Medium medium{};
    ASSERT_TRUE(medium_open("vol.udf", medium));
    fake_disc::reads.clear();
    VolumeFile found;
    EXPECT_EQ(udf_find(medium_input(medium), "", "KORVADIS.IMG", found), VOLUME_FOUND);
    EXPECT_EQ(found.size, uint64_t{ADS} * EXTENT);
    EXPECT_LT(fake_disc::reads.size(), 120u) << "reads for one lookup";
    // Reading on: each refill of the window costs a bounded number of reads.
    size_t before = fake_disc::reads.size();
    uint32_t refills = 0;
    for (uint64_t at = 0; at < found.size; at += 37 * uint64_t{EXTENT}, ++refills)
        EXPECT_TRUE(udf_refill(medium_input(medium), found, at)) << at;
    EXPECT_LT(fake_disc::reads.size() - before, 80u * refills) << "reads for " << refills << " refills";
    medium_close(medium);
}

TEST_F(Udf, RecognitionAndTheAnchorsDrivesNeed)
{
    UdfVolumePlan plan = volume(UDF_PLAIN, 0x0102, file("KORVADIS.IMG", 5000, 1));
    UdfImage image = build_udf(plan);
    VolumeFile found;
    // Without BEA01 there is no UDF volume (nor an ISO9660 one).
    std::vector<unsigned char> unrecognised = image.bytes;
    unrecognised[udf_at(16, 1)] = 'X';
    EXPECT_EQ(lookup(unrecognised, "", "KORVADIS.IMG", found), VOLUME_NOT_A_VOLUME);

    // The anchor only at the end, moved where drives misreport the last sector.
    for (uint32_t short_by : {0u, 1u, 2u, 150u, 152u}) {
        SCOPED_TRACE(short_by);
        std::vector<unsigned char> bytes = image.bytes;
        uint32_t last = static_cast<uint32_t>(bytes.size() / SECTOR - 1);
        std::vector<unsigned char> anchor(bytes.begin() + udf_at(256), bytes.begin() + udf_at(257));
        memset(&bytes[udf_at(256)], 0, SECTOR);
        memset(&bytes[udf_at(last)], 0, SECTOR);
        bytes.resize(udf_at(last + 1 + short_by));
        std::copy(anchor.begin(), anchor.end(), bytes.begin() + udf_at(last));
        udf_put32(bytes, udf_at(last, 12), last);
        udf_reseal(bytes, last);
        EXPECT_EQ(lookup(bytes, "", "KORVADIS.IMG", found), VOLUME_FOUND);
        // A drive that reports the last written sector right.
        EXPECT_EQ(lookup(bytes, "", "KORVADIS.IMG", found, udf_at(last)), VOLUME_FOUND);
    }
}

// A bridge volume: the ISO9660 descriptors (primary, terminator) at 16 and
// 17 with the root and files after them, UDF's recognition sequence at 18
// to 20 and its volume from sector 256 on.
std::vector<unsigned char> bridge(const UdfImage& udf, const IsoImage& iso)
{
    std::vector<unsigned char> bytes = udf.bytes;
    EXPECT_LE(iso.bytes.size(), 256u * SECTOR);
    std::copy(iso.bytes.begin() + 16 * SECTOR, iso.bytes.end(), bytes.begin() + 16 * SECTOR);
    const char* ids[] = {"BEA01", "NSR02", "TEA01"};
    for (uint32_t i = 0; i < 3; ++i) {
        unsigned char* vsd = &bytes[udf_at(18 + i)];
        memset(vsd, 0, SECTOR);
        memcpy(vsd + 1, ids[i], 5);
        vsd[6] = 1;
    }
    return bytes;
}

IsoRecordLayout iso_record(const std::string& name, std::vector<unsigned char> contents)
{
    IsoRecordLayout record;
    record.name = name;
    record.contents = std::move(contents);
    return record;
}

TEST_F(Udf, ABridgeVolumeIsLookedIntoAsUdfFirstThenAsIso9660)
{
    UdfVolumePlan plan = volume(UDF_PLAIN, 0x0102, file("KORVADIS.IMG", 5000, 1));
    IsoLayout layout;
    layout.descriptors = {1, 255, 0, 0, 0};  // room for UDF's three after the terminator
    layout.records = {iso_record("KORVADIS.IMG;1", random_bytes(5000, 1)), iso_record("ONLYISO.BIN;1", random_bytes(700, 2))};
    IsoImage iso = build_iso(layout);
    ASSERT_EQ(iso.root, 21u * SECTOR);

    UdfImage udf = build_udf(plan);
    std::vector<unsigned char> both = bridge(udf, iso);
    VolumeFile found;
    ASSERT_EQ(lookup(both, "", "korvadis.img", found), VOLUME_FOUND);
    ASSERT_GE(found.extent_count, 1u);
    EXPECT_EQ(found.extents[0].offset, udf_at(udf.layout.file_data[1])) << "UDF's copy";
    // UDF has no such file: ISO9660 has.
    ASSERT_EQ(lookup(both, "", "ONLYISO.BIN", found), VOLUME_FOUND);
    EXPECT_EQ(found.extents[0].offset, iso.contents_at[1]);
    EXPECT_EQ(lookup(both, "", "NEITHER.BIN", found), VOLUME_ABSENT);
    // UDF damaged: ISO9660's copy.
    std::vector<unsigned char> damaged = both;
    damaged[udf_at(udf.layout.file_set, 4)] ^= 1;
    ASSERT_EQ(lookup(damaged, "", "KORVADIS.IMG", found), VOLUME_FOUND);
    EXPECT_EQ(found.extents[0].offset, iso.contents_at[0]);
    EXPECT_EQ(lookup(damaged, "", "NEITHER.BIN", found), VOLUME_DAMAGED) << "the damage is told";
    // Neither is a volume without their descriptors.
    std::vector<unsigned char> none = both;
    memset(&none[udf_at(16)], 0, 5 * SECTOR);
    EXPECT_EQ(lookup(none, "", "KORVADIS.IMG", found), VOLUME_NOT_A_VOLUME);
    // A UDF-only volume without the file: absent, not "no volume".
    EXPECT_EQ(lookup(udf.bytes, "", "KORVADIS.001", found), VOLUME_ABSENT);
}

} // namespace
