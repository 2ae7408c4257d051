// Images rescued by ddrescue over the fake file primitive: a part reads up
// to the first sector that holds a byte its image's mapfile does not mark
// rescued, in plain images, raw .bins and a cue sheet's data file, whatever
// name the mapfile goes by; unrescued structure sectors and damaged mapfiles
// leave no part; text named like a mapfile, a fully rescued image and one
// shorter than its mapfile read whole; each image of a folder has its own
// mapfile; the bounds on a mapfile's areas and bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source/medium/medium.h"
#include "source/source_file.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/native_path.h"
#include "tests/rescue/mapfile_text.h"
#include "tests/rips/rip_writer.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/read_buffer.h"
#include "tools/image_builder.h"

namespace {

constexpr uint32_t SECTOR = 2048;
constexpr uint32_t CHUNK = 31 * SECTOR;

struct Volume {
    IsoImage image;
    std::vector<unsigned char> part;
    uint64_t part_at;  // byte of the part in the image
};

Volume volume_with_part(bool holds_part = true)
{
    IsoLayout layout;
    IsoRecordLayout record;
    record.name = holds_part ? "KORVADIS.IMG;1" : "OTHER.BIN;1";
    record.contents = random_bytes(5 * CHUNK + 1000, 7);
    layout.records.push_back(record);
    Volume volume;
    volume.image = build_iso(layout);
    volume.part = record.contents;
    volume.part_at = volume.image.contents_at[0];
    return volume;
}


// The part's bytes read from `opened` (a path under rescued/); opened false
// when no part is found there.
struct Outcome {
    bool opened = false;
    std::vector<unsigned char> data;
};

Outcome read_part(const std::string& opened)
{
    Outcome outcome;
    SourceFile* part = source_open(native("rescued/" + opened + "/KORVADIS.IMG").c_str());
    if (part == nullptr)
        return outcome;
    outcome.opened = true;
    outcome.data = read_to_end(part, CHUNK);
    source_close(part);
    return outcome;
}

// The part's first `length` bytes.
std::vector<unsigned char> prefix(const std::vector<unsigned char>& part, uint64_t length)
{
    return std::vector<unsigned char>(part.begin(), part.begin() + static_cast<ptrdiff_t>(length));
}

// Reads the part from the image `opened`: it opens or not as `opens` says,
// and what it gives is the part's first `good` bytes.
void expect_read(const std::string& opened, const std::vector<unsigned char>& part, bool opens, uint64_t good)
{
    Outcome outcome = read_part(opened);
    ASSERT_EQ(outcome.opened, opens);
    if (opens) {
        EXPECT_TRUE(outcome.data == prefix(part, good)) << "read " << outcome.data.size();
    }
}

class Rescued : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    // Nothing but the folder the images lie in.
    static void fresh()
    {
        fake_disc::reset();
        fake_disc::put_directory("rescued");
    }
    void TearDown() override
    {
        EXPECT_EQ(fake_disc::open_files(), 0) << "every file opened is closed";
        EXPECT_EQ(fake_disc::open_listings(), 0);
    }
    void put(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        fake_disc::put_file(native("rescued/" + name), bytes);
    }
};

TEST_F(Rescued, APartReadsUpToTheSectorOfTheFirstByteNotRescuedWhateverNameTheMapfileGoesBy)
{
    Volume volume = volume_with_part();
    uint64_t size = volume.image.bytes.size();
    // A bad byte in the part's fourth chunk, not on a sector boundary.
    uint64_t bad = volume.part_at + 3 * CHUNK + 5 * SECTOR + 777;
    uint64_t good = (bad / SECTOR) * SECTOR - volume.part_at;
    const char* names[] = {"disc1.iso.map", "disc1.iso.mapfile", "disc1.iso.log", "disc1.map",
                           "disc1.mapfile", "disc1.log",         "DISC1.ISO.MAP", "Disc1.Log"};
    for (const char* name : names)
        for (char status : {'?', '*', '/', '-'})
            for (bool hex : {true, false}) {
                SCOPED_TRACE(std::string(name) + " status " + status + (hex ? " hex" : " decimal"));
                fresh();
                put("disc1.iso", volume.image.bytes);
                put(name, bytes_of(mapfile({{bad, 3, status}}, size, hex)));
                expect_read("disc1.iso", volume.part, true, good);
            }
}

TEST_F(Rescued, AreasNotRescuedWhereTheyLieDecideAlone)
{
    Volume volume = volume_with_part();
    uint64_t size = volume.image.bytes.size();
    uint64_t part_end = volume.part_at + volume.part.size();
    uint64_t root = volume.image.root;
    struct Case {
        const char* name;
        std::vector<Area> bad;
        bool opened;
        uint64_t good;  // bytes of the part read
        uint64_t image_size;
    } cases[] = {
        {"everything rescued", {}, true, volume.part.size(), size},
        {"only outside the part", {{100, 1000, '-'}, {part_end + 10, 100, '?'}}, true, volume.part.size(), size},
        {"the part's first byte", {{volume.part_at, 1, '-'}}, true, 0, size},
        {"the part's last byte", {{part_end - 1, 1, '/'}}, true, (volume.part.size() - 1) / SECTOR * SECTOR, size},
        {"sector 16, the volume descriptor", {{16 * SECTOR + 1500, 1, '-'}}, false, 0, size},
        {"the root directory", {{root + 40, 2, '*'}}, false, 0, size},
        {"the image's end never written: shorter than its mapfile", {{part_end, size - part_end, '?'}}, true,
         volume.part.size(), part_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        put("disc1.iso", std::vector<unsigned char>(volume.image.bytes.begin(),
                                                    volume.image.bytes.begin() + static_cast<ptrdiff_t>(c.image_size)));
        put("disc1.map", bytes_of(mapfile(c.bad, size)));
        expect_read("disc1.iso", volume.part, c.opened, c.good);
    }
}

TEST_F(Rescued, DamagedMapfilesLeaveNoPartAndOtherTextIsPassedOver)
{
    Volume volume = volume_with_part();
    uint64_t size = volume.image.bytes.size();
    std::string sound = mapfile({{volume.part_at + 10, 1, '-'}}, size);
    // The same without its area not rescued: a gap between the rescued ones.
    std::string missing = sound;
    size_t line_end = missing.find("  -\n") + 4;
    size_t line_start = missing.rfind('\n', line_end - 5) + 1;
    missing.erase(line_start, line_end - line_start);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        bool opened;
        uint64_t good;
    } cases[] = {
        {"a text file named like a mapfile", {{"disc1.log", "Burn log\nWrote the disc\n"}}, true, volume.part.size()},
        {"text before the mapfile", {{"disc1.iso.map", "notes\n"}, {"disc1.log", sound}}, true, 0},
        {"an area missing", {{"disc1.map", missing}}, false, 0},
        {"a bad line", {{"disc1.map", sound + "garbage\n"}}, false, 0},
        {"areas overlapping", {{"disc1.map", sound + "0x00000000  0x00000001  +\n"}}, false, 0},
        {"a rescued area past the image's end", {{"disc1.map", mapfile({}, size + 1)}}, false, 0},
        {"a damaged mapfile before a sound one", {{"disc1.iso.map", sound + "x\n"}, {"disc1.map", mapfile({}, size)}},
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        put("disc1.iso", volume.image.bytes);
        for (const auto& [name, text] : c.files)
            put(name, bytes_of(text));
        expect_read("disc1.iso", volume.part, c.opened, c.good);
    }
}

TEST_F(Rescued, RawSectorsOverlappingAnAreaNotRescuedAreBad)
{
    Volume volume = volume_with_part();
    RipDisc disc;
    disc.tracks.push_back(memory_track(volume.image.bytes, RIP_MODE1, 0));
    uint64_t part_lba = volume.part_at / SECTOR;
    struct Case {
        const char* name;
        std::function<void(const RipDisc&, const RipSink&)> write;
        const char* opened;
        const char* map_name;
        uint32_t stride;
    } cases[] = {
        {"headerless 2352", [](const RipDisc& d, const RipSink& s) { write_raw(d, "disc.bin", 2352, 0, s); },
         "disc.bin", "disc.bin.map", 2352},
        {"headerless 2448", [](const RipDisc& d, const RipSink& s) { write_raw(d, "disc.bin", 2448, 0, s); },
         "disc.bin", "disc.log", 2448},
        {"cue sheet's .bin", [](const RipDisc& d, const RipSink& s) { write_cue(d, "disc", CueOptions{}, s); },
         "disc.cue", "disc.map", 2352},
    };
    for (const Case& c : cases) {
        RipFiles written;
        c.write(disc, written.sink());
        uint64_t data_size = written.files.at("disc.bin").size();
        // Stored sector 3 of the part's chunk 2: its last byte, then its first.
        uint64_t sector = part_lba + 2 * 31 + 3;
        for (uint64_t bad : {(sector + 1) * c.stride - 1, sector * c.stride}) {
            SCOPED_TRACE(std::string(c.name) + ", bad byte " + std::to_string(bad));
            fresh();
            for (const auto& [name, bytes] : written.files)
                put(name, bytes);
            put(c.map_name, bytes_of(mapfile({{bad, 1, '-'}}, data_size)));
            expect_read(c.opened, volume.part, true, (sector - part_lba) * SECTOR);
        }
    }
}

TEST_F(Rescued, EachImageOfAFolderHasItsOwnMapfile)
{
    Volume other = volume_with_part(false);
    Volume holding = volume_with_part();
    uint64_t bad = holding.part_at + CHUNK + 100;
    put("a.iso", other.image.bytes);
    // The other image's mapfile is damaged: only that image holds no parts.
    put("a.map", bytes_of("# Mapfile. Created by GNU ddrescue version 1.27\n0 + 1\nbroken\n"));
    put("b.iso", holding.image.bytes);
    put("b.map", bytes_of(mapfile({{bad, 1, '-'}}, holding.image.bytes.size())));
    SourceFile* part = source_open(native("rescued/KORVADIS.IMG").c_str());
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(read_to_end(part, CHUNK) == prefix(holding.part, bad / SECTOR * SECTOR - holding.part_at));
    source_close(part);
}

// A mapfile of `gaps` one-byte rescued areas in the system area (sectors 0
// to 15, never read), then the rest of the image rescued, padded with
// `padding` bytes of comments before its areas.
std::string many_areas(uint32_t gaps, uint64_t size, uint32_t padding)
{
    std::string text = "# Mapfile. Created by GNU ddrescue version 1.27\n0 + 1\n";
    while (text.size() < padding)
        text += "# " + std::string(60, '.') + "\n";
    uint64_t at = 0;
    for (uint32_t i = 0; i < gaps; ++i, at += 2)
        text += std::to_string(at) + " 1 +\n" + std::to_string(at + 1) + " 1 -\n";
    return text + std::to_string(at) + " " + std::to_string(size - at) + " +\n";
}

TEST_F(Rescued, WhatAMapfileSaysPastItsBoundsCountsAsNotRescued)
{
    Volume volume = volume_with_part();
    uint64_t size = volume.image.bytes.size();
    ASSERT_LE(2 * uint64_t{MEDIUM_RESCUE_AREAS}, 16u * SECTOR);
    struct Case {
        const char* name;
        uint32_t gaps;
        uint32_t padding;
        bool opened;
    } cases[] = {
        {"the last rescued area the medium keeps", MEDIUM_RESCUE_AREAS - 1, 0, true},
        {"a rescued area more than it keeps", MEDIUM_RESCUE_AREAS, 0, false},
        {"the areas within the bytes read", 10, RESCUE_MAP_MAX_BYTES - 1000, true},
        {"the areas after the bytes read", 10, RESCUE_MAP_MAX_BYTES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        put("disc1.iso", volume.image.bytes);
        put("disc1.map", bytes_of(many_areas(c.gaps, size, c.padding)));
        expect_read("disc1.iso", volume.part, c.opened, volume.part.size());
    }
}

} // namespace
