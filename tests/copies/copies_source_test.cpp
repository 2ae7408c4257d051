// Several copies of one disc in a folder of images, over the fake file
// primitive (both builds): a part is read from the first image holding it,
// and every sector that image does not deliver (not rescued, failing its
// checks, past the end of a truncated file) from the next copy of the same
// volume that does; a sector no copy delivers is voted on by three or more
// raw copies (ties to the earliest); images of other discs, and copies whose
// descriptor cannot be read, are no copies; each copy is asked for a sector
// once, and none is read past its start while the first delivers everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "source/source_file.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/native_path.h"
#include "tests/rescue/mapfile_text.h"
#include "tests/rips/rip_writer.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/read_buffer.h"
#include "tests/source/udf/udf_builder.h"
#include "tools/image_builder.h"

namespace {

constexpr uint32_t SECTOR = 2048;
constexpr uint32_t RAW = 2352;
constexpr uint32_t CHUNK = 31 * SECTOR;
// The part: five chunks and a last sector of 1000 bytes.
constexpr uint32_t PART_SIZE = 5 * CHUNK + 1000;
constexpr uint32_t PART_SECTORS = (PART_SIZE + SECTOR - 1) / SECTOR;
// Byte of the primary volume descriptor's creation time, which two discs
// burned from one folder differ in.
constexpr uint32_t PVD_CREATED = 813;

struct Volume {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> part;
    uint64_t part_at = 0;  // byte of the part in the volume
    uint64_t descriptor = 0;  // byte of the descriptor naming the volume
};

Volume iso_volume()
{
    IsoLayout layout;
    IsoRecordLayout record;
    record.name = "KORVADIS.IMG;1";
    record.contents = random_bytes(PART_SIZE, 33);
    layout.records.push_back(record);
    IsoImage image = build_iso(layout);
    return Volume{image.bytes, record.contents, image.contents_at[0], image.pvd};
}

Volume udf_volume()
{
    UdfVolumePlan plan;
    UdfFilePlan file;
    file.name = "KORVADIS.IMG";
    file.contents = random_bytes(PART_SIZE, 34);
    plan.files.push_back(file);
    UdfImage image = build_udf(plan);
    return Volume{image.bytes, file.contents, uint64_t{image.layout.file_data[0]} * SECTOR,
                  uint64_t{image.layout.main_sequence} * SECTOR};
}

// COPY_MDS and COPY_NRG copies are written whole: no holes, no damage.
enum CopyKind { COPY_ISO, COPY_CUE, COPY_MDS, COPY_NRG };

// One image in the folder: its name (without extension) and kind, the
// sectors of the part its mapfile marks not rescued (zeros in the image, as
// ddrescue leaves them), the raw sectors of the part damaged past mending,
// whether it is another disc (the same names and bytes, burned at another
// time), whether its volume's descriptor was not rescued, and where the
// file ends (sectors of the part; every sector after it missing).
struct CopyPlan {
    std::string name;
    CopyKind kind = COPY_ISO;
    std::vector<uint32_t> holes;
    std::vector<uint32_t> damaged;
    uint32_t damage_at = 16 + 100;  // byte of a damaged stored sector where 600 bytes are overwritten
    bool other_disc = false;
    bool descriptor_lost = false;
    uint32_t ends_after = PART_SECTORS;
};

CopyPlan iso(const std::string& name, std::vector<uint32_t> holes = {})
{
    CopyPlan plan;
    plan.name = name;
    plan.holes = std::move(holes);
    return plan;
}

CopyPlan cue(const std::string& name, std::vector<uint32_t> holes, std::vector<uint32_t> damaged)
{
    CopyPlan plan = iso(name, std::move(holes));
    plan.kind = COPY_CUE;
    plan.damaged = std::move(damaged);
    return plan;
}

// A raw copy whose sectors `damaged` are overwritten from byte `at` on.
CopyPlan damaged_at(const std::string& name, std::vector<uint32_t> damaged, uint32_t at)
{
    CopyPlan plan = cue(name, {}, std::move(damaged));
    plan.damage_at = at;
    return plan;
}

CopyPlan whole(const std::string& name, CopyKind kind)
{
    CopyPlan plan = iso(name);
    plan.kind = kind;
    return plan;
}

CopyPlan truncated(const std::string& name, std::vector<uint32_t> holes, uint32_t ends_after)
{
    CopyPlan plan = iso(name, std::move(holes));
    plan.ends_after = ends_after;
    return plan;
}

CopyPlan other_disc(const std::string& name)
{
    CopyPlan plan = iso(name);
    plan.other_disc = true;
    return plan;
}

CopyPlan descriptor_lost(const std::string& name)
{
    CopyPlan plan = iso(name);
    plan.descriptor_lost = true;
    return plan;
}

void put(const std::string& name, const std::vector<unsigned char>& bytes)
{
    fake_disc::put_file(native("copies/" + name), bytes);
}

// Writes the image plan describes of volume into the folder.
void put_copy(const Volume& volume, const CopyPlan& plan)
{
    std::vector<unsigned char> bytes = volume.bytes;
    if (plan.other_disc)
        bytes[volume.descriptor + PVD_CREATED] ^= 1;
    bytes.resize(volume.part_at + uint64_t{plan.ends_after} * SECTOR);
    if (plan.kind == COPY_MDS || plan.kind == COPY_NRG) {
        RipDisc disc;
        disc.tracks.push_back(memory_track(bytes, RIP_MODE1, 0));
        RipFiles written;
        if (plan.kind == COPY_MDS) {
            write_mds(disc, plan.name, 2448, written.sink());
        } else {
            NrgOptions options;
            options.stride = RAW;
            write_nrg(disc, plan.name, options, written.sink());
        }
        for (const auto& [name, file] : written.files)
            put(name, file);
        return;
    }
    uint32_t stride = SECTOR;
    std::string data_name = plan.name + ".iso";
    if (plan.kind == COPY_CUE) {
        RipDisc disc;
        disc.tracks.push_back(memory_track(bytes, RIP_MODE1, 0));
        RipFiles written;
        write_cue(disc, plan.name, CueOptions{}, written.sink());
        put(plan.name + ".cue", written.files.at(plan.name + ".cue"));
        bytes = written.files.at(plan.name + ".bin");
        stride = RAW;
        data_name = plan.name + ".bin";
    }
    uint64_t first = volume.part_at / SECTOR;
    for (uint32_t sector : plan.damaged)
        memset(bytes.data() + (first + sector) * stride + plan.damage_at, 0x5A, 600);
    std::vector<Area> bad;
    std::vector<uint64_t> lost;
    if (plan.descriptor_lost)
        lost.push_back(volume.descriptor / SECTOR);
    for (uint32_t sector : plan.holes)
        lost.push_back(first + sector);
    std::sort(lost.begin(), lost.end());
    for (uint64_t sector : lost) {
        bad.push_back({sector * stride, stride, '-'});
        memset(bytes.data() + sector * stride, 0, stride);
    }
    if (!bad.empty())
        put(plan.name + ".map", bytes_of(mapfile(bad, bytes.size())));
    put(data_name, bytes);
}


// The part as read from the folder; empty when it is found nowhere.
std::vector<unsigned char> read_folder()
{
    SourceFile* source = source_open(native("copies/KORVADIS.IMG").c_str());
    if (source == nullptr) {
        ADD_FAILURE() << "no image holds the part";
        return {};
    }
    bool guard_intact = true;
    std::vector<unsigned char> data = read_to_end(source, CHUNK, &guard_intact);
    EXPECT_TRUE(guard_intact) << "no read goes past the room it was given";
    source_close(source);
    return data;
}

std::vector<unsigned char> prefix(const std::vector<unsigned char>& part, uint32_t sectors)
{
    size_t length = std::min<size_t>(part.size(), size_t{sectors} * SECTOR);
    return std::vector<unsigned char>(part.begin(), part.begin() + static_cast<ptrdiff_t>(length));
}

struct Case {
    const char* name;
    std::vector<CopyPlan> images;
    uint32_t good;  // sectors of the part read before the first that no copy delivers
};

class Copies : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    static void fresh()
    {
        fake_disc::reset();
        fake_disc::put_directory("copies");
    }
    void TearDown() override
    {
        EXPECT_EQ(fake_disc::open_files(), 0) << "every file opened is closed";
        EXPECT_EQ(fake_disc::open_listings(), 0);
    }
    static void expect_cases(const Volume& volume, const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fresh();
            for (const CopyPlan& plan : c.images)
                put_copy(volume, plan);
            std::vector<unsigned char> read = read_folder();
            EXPECT_TRUE(read == prefix(volume.part, c.good)) << "read " << read.size() << " bytes";
            EXPECT_EQ(fake_disc::open_files(), 0);
        }
    }
};

TEST_F(Copies, EachSectorComesFromTheFirstCopyThatDeliversIt)
{
    Volume volume = iso_volume();
    const uint32_t all = PART_SECTORS;
    const uint32_t last = PART_SECTORS - 1;  // of 1000 bytes
    expect_cases(volume, {
        {"two .iso whose holes differ", {iso("a", {3, 40, 41, 42, 90, last}), iso("b", {4, 43, 91})}, all},
        {"the same hole in both", {iso("a", {3, 70}), iso("b", {4, 70})}, 70},
        {"a hole in the part's first sector", {iso("a", {0}), iso("b", {1})}, all},
        {"a hole each copy but the third fills", {iso("a", {50, 60}), iso("b", {50}), iso("c", {60})},
         all},
        {"the first copy truncated in the part", {truncated("a", {}, 100), iso("b", {50})}, all},
        {"the second copy truncated before the hole", {iso("a", {120}), truncated("b", {}, 100)},
         120},
        {"a raw copy damaged past mending, then an .iso",
         {cue("a", {}, {5, 6, last}), iso("b", {6}), iso("c")}, all},
        {"an .iso, then a raw copy with its own mapfile", {iso("a", {7, 80}), cue("b", {80}, {8}), iso("c")},
         all},
        {"an .iso, then an .mds with its .mdf (raw, subchannel data)", {iso("a", {3, 40, last}), whole("b", COPY_MDS)}, all},
        {"an .iso, then a Nero image", {iso("a", {3, 40, last}), whole("b", COPY_NRG)}, all},
        {"three raw copies damaged in one sector in different bytes",
         {damaged_at("a", {9, 50}, 16), damaged_at("b", {9, 50}, 800), damaged_at("c", {9, 50}, 1500)}, all},
        {"two raw copies damaged in one sector: no vote", {damaged_at("a", {9}, 16), damaged_at("b", {9}, 800)}, 9},
        {"three raw copies, two damaged alike: the majority is wrong",
         {damaged_at("a", {9}, 16), damaged_at("b", {9}, 800), damaged_at("c", {9}, 800)}, 9},
        {"a tie goes to the earliest copy",
         {damaged_at("a", {9}, 16), damaged_at("b", {9}, 800), damaged_at("c", {9}, 1500), damaged_at("d", {9}, 800)},
         all},
        {"a vote among raw copies but the cooked ones", {damaged_at("a", {9}, 16), iso("b", {9}), damaged_at("c", {9}, 800),
         damaged_at("d", {9}, 1500)}, all},
        {"another disc holding the same names is no copy", {iso("a", {30}), other_disc("b")}, 30},
        {"a copy whose descriptor was not rescued is none", {iso("a", {30}), descriptor_lost("b")},
         30},
    });
}

TEST_F(Copies, UdfVolumesAreCopiesByTheirPrimaryDescriptor)
{
    Volume volume = udf_volume();
    const uint32_t all = PART_SECTORS;
    expect_cases(volume, {
        {"two copies whose holes differ", {iso("a", {3, 40}), iso("b", {4, 41})}, all},
        {"the second's main sequence not rescued: its reserve one tells",
         {iso("a", {3}), descriptor_lost("b")}, all},
    });
    // Another disc: the same volume but for one byte of its primary descriptor.
    Volume other = volume;
    other.bytes[volume.descriptor + 100] ^= 1;
    udf_reseal(other.bytes, static_cast<uint32_t>(volume.descriptor / SECTOR));
    fresh();
    put_copy(volume, iso("a", {30}));
    put_copy(other, iso("b"));
    EXPECT_TRUE(read_folder() == prefix(volume.part, 30));
}

TEST_F(Copies, EachCopyIsAskedForASectorOnceAndNoneIsOpenedWhileTheFirstDelivers)
{
    Volume volume = iso_volume();
    put_copy(volume, iso("a"));
    put_copy(volume, iso("b"));
    EXPECT_TRUE(read_folder() == volume.part);
    // Only the start of every image of the folder is read, to tell what it is.
    for (const fake_disc::Read& read : fake_disc::reads)
        EXPECT_TRUE(read.path == native("copies/a.iso") || read.position == 0) << read.path << " at " << read.position;

    fresh();
    std::vector<uint32_t> holes = {2, 3, 4, 31, 62, 100, 101};
    put_copy(volume, iso("a", holes));
    put_copy(volume, iso("b", {5}));
    put_copy(volume, iso("c"));
    EXPECT_TRUE(read_folder() == volume.part);
    // Sectors of the part each image is asked for, but in the read of its
    // start that tells what it is.
    std::map<std::string, std::map<uint64_t, int>> asked;
    for (const fake_disc::Read& read : fake_disc::reads)
        for (uint64_t at = read.position / SECTOR; at * SECTOR < read.position + read.count; ++at)
            if (at * SECTOR >= volume.part_at && read.position != 0)
                ++asked[read.path][at - volume.part_at / SECTOR];
    for (const auto& [path, sectors] : asked)
        for (const auto& [sector, times] : sectors)
            EXPECT_LE(times, path.find("a.iso") != std::string::npos ? 2 : 1) << path << " sector " << sector;
    // The second copy is asked for the first one's holes alone, the third for none.
    std::map<uint64_t, int> expected;
    for (uint32_t hole : holes)
        expected[hole] = 1;
    EXPECT_EQ(asked[native("copies/b.iso")], expected);
    EXPECT_TRUE(asked[native("copies/c.iso")].empty());
}

} // namespace
