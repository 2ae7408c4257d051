// CHDs over the fake file primitive, made by the tests' own writer: the
// volume read back through stored, deflated and referring hunks; a hunk
// failing its CRC is exactly its sectors unreadable; a map that does not
// hold together (its CRC, a reference forward or to itself, a parent named
// by no parent, a truncated file) leaves no sector; a hunk many others refer
// to is read once; a child reads its parent beside it.
#include <gtest/gtest.h>

#include <cstring>

#include "source/medium/medium.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/native_path.h"
#include "tests/rips/chd_builder.h"
#include "tests/source/read_buffer.h"
#include "tools/image_builder.h"

namespace {

constexpr uint32_t SECTOR = 2048;
constexpr uint32_t FRAMES = 64;  // of the volume, 8 hunks of 8 frames
constexpr uint32_t HUNK_FRAMES = 8;

Medium medium;

class Chd : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_disc::reset();
        fake_disc::put_directory("d");
        volume = random_bytes(FRAMES * SECTOR, 7);
        build.logical = chd_frames_of(volume);
        build.tracks = {chd_track_text(1, "MODE1_RAW", FRAMES)};
    }
    void TearDown() override { EXPECT_EQ(fake_disc::open_files(), 0); }

    // Sectors of the volume read one at a time from the CHD at path: true for each readable,
    // its bytes checked against the volume's.
    std::vector<bool> readable(const std::string& path)
    {
        std::vector<bool> result;
        if (!medium_open(native(path).c_str(), medium))
            return result;
        ReadBuffer buffer(SECTOR);
        for (uint32_t s = 0; s < FRAMES; ++s) {
            bool read = medium_read(medium, uint64_t{s} * SECTOR, buffer.bytes, SECTOR) == SECTOR;
            if (read) {
                EXPECT_EQ(memcmp(buffer.bytes, volume.data() + size_t{s} * SECTOR, SECTOR), 0) << "sector " << s;
            }
            result.push_back(read);
        }
        medium_close(medium);
        return result;
    }

    std::vector<unsigned char> volume;
    ChdBuild build;
};

std::vector<bool> all(bool value)
{
    return std::vector<bool>(FRAMES, value);
}

struct MapCase {
    const char* name;
    std::vector<ChdBuildHunk> hunks;
    bool wrong_map_crc;
    std::vector<uint32_t> bad_hunks;  // unreadable, the others read
    bool readable;                    // false: no sector at all
};

TEST_F(Chd, HunksDecodeToTheVolumeAndDamageStaysInItsHunkOrEmptiesTheWholeMap)
{
    const ChdBuildHunk stored{CHD_BUILD_STORED, 0, false};
    const ChdBuildHunk zlib{CHD_BUILD_ZLIB, 0, false};
    const MapCase cases[] = {
        {"stored", {}, false, {}, true},
        {"deflated", std::vector<ChdBuildHunk>(8, zlib), false, {}, true},
        {"hunk 5 fails its CRC", {zlib, zlib, stored, zlib, zlib, {CHD_BUILD_ZLIB, 0, true}}, false, {5}, true},
        {"a stored hunk fails its CRC", {{CHD_BUILD_STORED, 0, true}}, false, {0}, true},
        {"the map fails its CRC", {}, true, {}, false},
        {"a reference forward", {stored, {CHD_BUILD_SELF, 3, false}}, false, {}, false},
        {"a reference to itself", {stored, {CHD_BUILD_SELF, 1, false}}, false, {}, false},
        {"a parent no header names", {stored, {CHD_BUILD_PARENT, 0, false}}, false, {}, false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChdBuild variant = build;
        variant.hunks = c.hunks;
        variant.wrong_map_crc = c.wrong_map_crc;
        fake_disc::put_file(native("d/disc.chd"), build_chd(variant));
        std::vector<bool> expected = all(c.readable);
        for (uint32_t hunk : c.bad_hunks)
            for (uint32_t f = 0; f < HUNK_FRAMES; ++f)
                expected[hunk * HUNK_FRAMES + f] = false;
        EXPECT_TRUE(readable("d/disc.chd") == expected);
    }
}

TEST_F(Chd, TheOlderTrackEntriesReadAsTheCurrentOne)
{
    struct Form {
        const char* tag;
        std::string entry;
    };
    const Form forms[] = {
        {"CHT2", chd_track_text(1, "MODE1_RAW", FRAMES)},
        {"CHTR", chd_old_track_text(1, "MODE1_RAW", FRAMES)},
        {"CHCD", chd_binary_table(1, FRAMES)},  // type 1: Mode 1, raw
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.tag);
        ChdBuild variant = build;
        variant.tag = form.tag;
        variant.tracks = {form.entry};
        fake_disc::put_file(native("d/disc.chd"), build_chd(variant));
        EXPECT_TRUE(readable("d/disc.chd") == all(true));
    }
    // A track longer than the CHD holds makes no disc.
    build.tracks = {chd_track_text(1, "MODE1_RAW", FRAMES + 5)};
    fake_disc::put_file(native("d/disc.chd"), build_chd(build));
    EXPECT_TRUE(readable("d/disc.chd") == all(false));
}

TEST_F(Chd, ATruncatedFileHasNoSector)
{
    std::vector<unsigned char> bytes = build_chd(build);
    for (size_t keep : {bytes.size() - 1, bytes.size() / 2, size_t{200}, size_t{100}}) {
        SCOPED_TRACE(keep);
        fake_disc::put_file(native("d/disc.chd"), std::vector<unsigned char>(bytes.begin(), bytes.begin() + keep));
        EXPECT_TRUE(readable("d/disc.chd") == all(false));
    }
}

TEST_F(Chd, AHunkManyReferToIsReadOnce)
{
    // The same frames eight times: hunk 0 holds them, the rest refer to it.
    std::vector<unsigned char> first(volume.begin(), volume.begin() + HUNK_FRAMES * SECTOR);
    for (uint32_t h = 1; h < 8; ++h)
        std::copy(first.begin(), first.end(), volume.begin() + h * HUNK_FRAMES * SECTOR);
    build.logical = chd_frames_of(volume);
    // Raw sectors carry their address: give every hunk the first one's frames.
    for (uint32_t h = 1; h < 8; ++h)
        std::copy(build.logical.begin(), build.logical.begin() + HUNK_FRAMES * 2448,
                  build.logical.begin() + h * HUNK_FRAMES * 2448);
    build.tracks = {chd_track_text(1, "MODE1", FRAMES)};
    // A 2048-byte track: the sector's bytes are the frame's first ones.
    for (uint32_t f = 0; f < FRAMES; ++f)
        memcpy(build.logical.data() + f * 2448, volume.data() + f * SECTOR, SECTOR);
    build.hunks.push_back(ChdBuildHunk{CHD_BUILD_ZLIB, 0, false});
    for (uint32_t h = 1; h < 8; ++h)
        build.hunks.push_back(ChdBuildHunk{CHD_BUILD_SELF, 0, false});
    fake_disc::put_file(native("d/disc.chd"), build_chd(build));
    ASSERT_TRUE(medium_open(native("d/disc.chd").c_str(), medium));
    size_t opened = fake_disc::reads.size();
    ReadBuffer buffer(FRAMES * SECTOR);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_EQ(medium_read(medium, 0, buffer.bytes, FRAMES * SECTOR), FRAMES * SECTOR);
    EXPECT_EQ(memcmp(buffer.bytes, volume.data(), FRAMES * SECTOR), 0);
    EXPECT_EQ(fake_disc::reads.size() - opened, 1u) << "hunk 0 read and decoded once";
    medium_close(medium);
}

TEST_F(Chd, AChildReadsItsParentBesideItAndHasNoSectorWithout)
{
    ChdBuild parent = build;
    for (int i = 0; i < 20; ++i)
        parent.sha1[i] = static_cast<unsigned char>(0xA0 + i);
    ChdBuild child = build;
    memcpy(child.parent_sha1, parent.sha1, 20);
    // Hunks 2 to 7 come from the parent's units of the same place.
    child.hunks = {{CHD_BUILD_STORED, 0, false}, {CHD_BUILD_ZLIB, 0, false}};
    for (uint32_t h = 2; h < 8; ++h)
        child.hunks.push_back(ChdBuildHunk{CHD_BUILD_PARENT, h * HUNK_FRAMES, false});
    fake_disc::put_file(native("d/child.chd"), build_chd(child));
    EXPECT_TRUE(readable("d/child.chd") == all(false)) << "no parent yet";
    ChdBuild other = parent;
    other.sha1[0] ^= 1;
    fake_disc::put_file(native("d/other.chd"), build_chd(other));
    EXPECT_TRUE(readable("d/child.chd") == all(false)) << "another CHD is no parent";
    fake_disc::put_file(native("d/parent.chd"), build_chd(parent));
    EXPECT_TRUE(readable("d/child.chd") == all(true));
}

} // namespace
