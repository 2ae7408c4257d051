// The built binary reading parts from UDF images: a set converted from a
// volume of each partition kind, revision and allocation, from a folder of
// such images, and damaged volumes ending with their exit codes. Every
// conversion must leave what the image builder expects.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <functional>

#include "tests/e2e/expected_output.h"
#include "tests/e2e/run_tool.h"
#include "tests/source/udf/udf_builder.h"
#include "tools/image_builder.h"

namespace {

constexpr uint64_t CHUNK = 63488;
constexpr uint32_t SECTOR = 2048;

class UdfImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = make_temp_dir(TEST_SCRATCH_DIR);
        ASSERT_FALSE(work.empty());
        fresh_out();
    }
    void TearDown() override { remove_tree(work); }

    void fresh_out()
    {
        remove_tree(work + "/out");
        ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
    }

    Outcome run(std::vector<std::string> args)
    {
        args.insert(args.begin(), SPANFETCH_BINARY);
        return run_tool(args, work);
    }

    // out/disk.* are what the oracle expects of converting set.
    void expect_parts(const ImageSet& set)
    {
        std::vector<std::vector<unsigned char>> expected = expected_parts(set);
        for (uint32_t part = 0; part < expected.size(); ++part)
            EXPECT_TRUE(read_file(work + "/out/disk." + part_extension(part)) == expected[part]) << "destination part " << part;
        EXPECT_FALSE(file_exists(work + "/out/disk." + part_extension(static_cast<uint32_t>(expected.size()))));
    }

    std::string work;
};

UdfFilePlan part_file(const ImageSet& set, uint32_t part)
{
    UdfFilePlan f;
    f.name = part_file_name(set.base_name, part);
    f.contents = part_bytes(set, part);
    return f;
}

struct ConversionCase {
    const char* name;
    UdfBuildKind kind;
    uint16_t revision;
    std::function<void(UdfVolumePlan&)> shape;
};

TEST_F(UdfImages, ConvertsFromAVolumeOfEachKindToTheExpectedParts)
{
    ImageSet set;
    set.part_sizes = {3 * CHUNK + 1000, 2 * CHUNK + 5000, 2 * CHUNK + 777};
    set.markers = {{0, 8192}, {2, CHUNK + 14336}};
    auto nothing = [](UdfVolumePlan&) {};
    auto each_file = [](std::function<void(UdfFilePlan&)> change) {
        return [change](UdfVolumePlan& plan) {
            for (UdfFilePlan& f : plan.files)
                change(f);
        };
    };
    const ConversionCase cases[] = {
        {"1.02 plain", UDF_PLAIN, 0x0102, nothing},
        {"1.50 sparable, a packet of the part remapped", UDF_SPARABLE, 0x0150,
         [](UdfVolumePlan& plan) { plan.remap_packet = true; }},
        {"1.50 VAT, the last part in a second session", UDF_VIRTUAL, 0x0150,
         [](UdfVolumePlan& plan) {
             plan.second_session.push_back(plan.files.back());
             plan.files.pop_back();
         }},
        {"2.01 VAT, the last part in a second session", UDF_VIRTUAL, 0x0201,
         [](UdfVolumePlan& plan) {
             plan.second_session.push_back(plan.files.back());
             plan.files.pop_back();
         }},
        {"2.50 metadata partition", UDF_METADATA, 0x0250, nothing},
        {"2.60 metadata partition, Extended File Entries", UDF_METADATA, 0x0260,
         each_file([](UdfFilePlan& f) { f.extended = true; })},
        {"long allocation descriptors", UDF_PLAIN, 0x0201, each_file([](UdfFilePlan& f) { f.ad_kind = 1; })},
        {"extended allocation descriptors", UDF_PLAIN, 0x0201, each_file([](UdfFilePlan& f) { f.ad_kind = 2; })},
        {"parts in many pieces", UDF_SPARABLE, 0x0201, each_file([](UdfFilePlan& f) { f.pieces = 97; })},
        {"parts in a piece per block, VAT", UDF_VIRTUAL, 0x0201,
         each_file([](UdfFilePlan& f) { f.pieces = static_cast<uint32_t>(f.contents.size() / 2048 + 1); })},
        {"16-bit names in other letter case", UDF_PLAIN, 0x0201, each_file([](UdfFilePlan& f) {
             f.name16 = true;
             f.name[0] = static_cast<char>(tolower(f.name[0]));
         })},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_out();
        UdfVolumePlan plan;
        plan.kind = c.kind;
        plan.revision = c.revision;
        for (uint32_t part = 0; part < 3; ++part)
            plan.files.push_back(part_file(set, part));
        c.shape(plan);
        ASSERT_TRUE(write_bytes(work + "/disc.udf", build_udf(plan).bytes));
        Outcome converted = run({"disc.udf", "out/disk"});
        EXPECT_EQ(converted.exit_code, 0) << converted.output;
        EXPECT_EQ(converted.output, converted_output("disc.udf", 3));
        EXPECT_EQ(converted.errors, "");
        expect_parts(set);
    }
}

TEST_F(UdfImages, FolderOfUdfImagesSuppliesEachPart)
{
    ImageSet set;
    set.part_sizes = {3 * CHUNK + 1000, 2 * CHUNK + 5000, 2 * CHUNK + 777};
    set.markers = {{0, 8192}, {2, CHUNK + 14336}};
    ASSERT_EQ(mkdir((work + "/rips").c_str(), 0755), 0);
    const UdfBuildKind kinds[] = {UDF_VIRTUAL, UDF_SPARABLE, UDF_METADATA};
    for (uint32_t part = 0; part < 3; ++part) {
        UdfVolumePlan plan;
        plan.kind = kinds[part];
        plan.revision = part == 2 ? 0x0250 : 0x0150;
        plan.files.push_back(part_file(set, part));
        ASSERT_TRUE(write_bytes(work + "/rips/disc" + std::to_string(part + 1) + ".iso", build_udf(plan).bytes));
    }
    Outcome converted = run({"rips", "out/disk"});
    EXPECT_EQ(converted.exit_code, 0);
    EXPECT_EQ(converted.output, converted_output("rips", 3));
    EXPECT_EQ(converted.errors, "");
    expect_parts(set);
}

// A folder named in any script, recorded in 16-bit names where Latin-1 cannot
// spell it, is found by the name as typed.
TEST_F(UdfImages, FolderNamedInAnyScriptIsFoundByItsName)
{
    ImageSet set;
    set.part_sizes = {2 * CHUNK + 1000, CHUNK + 777};
    set.markers = {{1, 14336}};
    for (const ScriptName& script : SCRIPT_NAMES) {
        SCOPED_TRACE(script.script);
        fresh_out();
        UdfVolumePlan plan;
        plan.revision = 0x0201;
        for (uint32_t part = 0; part < 2; ++part) {
            plan.files.push_back(part_file(set, part));
            plan.files.back().folder = script.name;
        }
        ASSERT_TRUE(write_bytes(work + "/disc.udf", build_udf(plan).bytes));
        const std::string source = std::string("disc.udf/") + script.name;
        Outcome converted = run({source, "out/disk"});
        EXPECT_EQ(converted.exit_code, 0) << converted.output;
        EXPECT_EQ(converted.output, converted_output(source, 2));
        expect_parts(set);
    }
}

struct DamageCase {
    const char* name;
    UdfBuildKind kind;
    uint16_t revision;
    bool remap;
    std::function<void(UdfImage&)> damage;
    int exit_code;
};

// Exit codes as documented: 0 converted, 3 the part not found (the volume
// is damaged where it is looked up), 4 a read of the part failed.
TEST_F(UdfImages, DamagedVolumesEndWithTheirExitCode)
{
    ImageSet one;
    one.part_sizes = {4 * CHUNK};
    one.markers = {{0, 2 * CHUNK + 4096}};
    const std::vector<unsigned char> part0 = part_bytes(one, 0);

    const DamageCase cases[] = {
        {"bad tag checksum of the part's entry", UDF_PLAIN, 0x0201, false,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.file_entries[0], 4)] ^= 1; }, 3},
        {"bad CRC of the root directory's entry", UDF_PLAIN, 0x0102, false,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.root_entry, 200)] ^= 1; }, 3},
        {"wrong tag location of the file set", UDF_PLAIN, 0x0201, false,
         [](UdfImage& image) {
             udf_put32(image.bytes, udf_at(image.layout.file_set, 12), 99);
             udf_reseal(image.bytes, image.layout.file_set);
         },
         3},
        {"a partition map past its table", UDF_VIRTUAL, 0x0201, false,
         [](UdfImage& image) {
             for (uint32_t lvd : {image.layout.lvd, image.layout.reserve_sequence + 2}) {
                 udf_put32(image.bytes, udf_at(lvd, 264), 30);
                 udf_reseal(image.bytes, lvd);
             }
         },
         3},
        {"a VAT entry past the medium: the part unreadable from there", UDF_VIRTUAL, 0x0201, false,
         [](UdfImage& image) {
             // The VAT's entry for the part's block 40 (its second chunk, before the end marker).
             uint32_t block = image.layout.file_data[0] - image.layout.partition_start + 40;
             uint32_t vat = image.layout.vat_entry;
             for (uint32_t at = 176 + 152; at + 4 <= SECTOR; at += 4) {
                 uint64_t p = udf_at(vat, at);
                 uint32_t value = image.bytes[p] | image.bytes[p + 1] << 8 | image.bytes[p + 2] << 16 |
                                  uint32_t{image.bytes[p + 3]} << 24;
                 if (value == block)
                     udf_put32(image.bytes, p, 0x7FFFFFF0);
             }
             udf_reseal(image.bytes, vat);
         },
         4},
        {"a sparing table entry out of range: the remapped packet unreadable", UDF_SPARABLE, 0x0150, true,
         [](UdfImage& image) {
             for (uint32_t table : image.layout.sparing_tables) {
                 udf_put32(image.bytes, udf_at(table, image.layout.sparing_remap + 4), 0x7FFFFFF0);
                 udf_reseal(image.bytes, table);
             }
         },
         4},
        {"an allocation chain that loops", UDF_PLAIN, 0x0201, false,
         [](UdfImage& image) {
             uint32_t last = image.layout.extent_blocks.back();
             uint32_t length = image.bytes[udf_at(last, 20)] | image.bytes[udf_at(last, 21)] << 8;
             udf_put32(image.bytes, udf_at(last, 24 + length - 8), SECTOR | 3u << 30);
             udf_put32(image.bytes, udf_at(last, 24 + length - 4),
                   image.layout.extent_blocks[0] - image.layout.partition_start);
             udf_reseal(image.bytes, last);
         },
         3},
        {"a directory entry whose lengths overrun it", UDF_PLAIN, 0x0201, false,
         [](UdfImage& image) {
             // The part's identifier, after the parent's (40 bytes), names 200 bytes.
             image.bytes[udf_at(image.layout.root_directory, 176 + 40 + 19)] = 200;
             udf_reseal(image.bytes, image.layout.root_directory, 176 + 40);
             udf_reseal(image.bytes, image.layout.root_directory);
         },
         3},
        {"main descriptor sequence damaged: the reserve counts", UDF_SPARABLE, 0x0201, false,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.lvd, 4)] ^= 1; }, 0},
        {"metadata file damaged: its mirror counts", UDF_METADATA, 0x0250, false,
         [](UdfImage& image) { image.bytes[udf_at(image.layout.metadata_entry, 4)] ^= 1; }, 0},
        {"no volume recognition sequence", UDF_PLAIN, 0x0201, false,
         [](UdfImage& image) { image.bytes[udf_at(16, 1)] = 'X'; }, 3},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_out();
        UdfVolumePlan plan;
        plan.kind = c.kind;
        plan.revision = c.revision;
        plan.remap_packet = c.remap;
        UdfFilePlan part = part_file(one, 0);
        if (std::string(c.name).find("loops") != std::string::npos) {
            part.pieces = 124;  // more than an entry holds: continuation blocks
            part.ad_kind = 1;
        }
        plan.files.push_back(part);
        UdfImage image = build_udf(plan);
        ASSERT_TRUE(write_bytes(work + "/cd.udf", image.bytes));
        ASSERT_EQ(run({"cd.udf", "out/disk"}).exit_code, 0) << "converts before the damage";
        fresh_out();
        c.damage(image);
        ASSERT_TRUE(write_bytes(work + "/cd.udf", image.bytes));

        Outcome converted = run({"cd.udf", "out/disk"});
        EXPECT_EQ(converted.exit_code, c.exit_code);
        EXPECT_EQ(converted.errors, "") << "no fault";
        switch (c.exit_code) {
        case 0:
            EXPECT_EQ(converted.output, converted_output("cd.udf", 1));
            expect_parts(one);
            break;
        case 3:
            EXPECT_EQ(converted.output, absent_output("cd.udf", "IMG"));
            EXPECT_FALSE(file_exists(work + "/out/disk.IMG"));
            break;
        default: {
            EXPECT_EQ(converted.output,
                      "\n\nCopying file cd.udf/KORVADIS.IMG to out/disk.IMG...\nError reading from file cd.udf/KORVADIS.IMG\n");
            std::vector<unsigned char> kept = read_file(work + "/out/disk.IMG");
            EXPECT_LT(kept.size(), part0.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), part0.begin())) << "what was kept is the part's";
            break;
        }
        }
    }
}

} // namespace
