// The rip formats over the fake file primitive: every layout and descriptor
// the rip writer makes gives the part as the .iso does, reading each raw span
// once and nothing past the part; raw sectors that fail their checks read as
// bad sectors; damaged descriptors hold no parts; folders pass over the data
// files their descriptors name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <random>

#include "source/medium/sheets/descriptor.h"
#include "source/medium/sector/edc.h"
#include "source/medium/medium.h"
#include "source/source_file.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/native_path.h"
#include "tests/rips/rip_writer.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/read_buffer.h"
#include "tools/image_builder.h"

namespace {

// User bytes of a cooked sector, and the unit in which part offsets, session blocks and sector
// addresses are turned into bytes throughout.
constexpr uint32_t SECTOR = 2048;
// 31 sectors, 63488 bytes. The part sector 40 that the damage tests hit lies in the second chunk,
// sectors 31 to 61.
constexpr uint32_t CHUNK = 31 * SECTOR;

// Collects the whole rest of a source by reads of `chunk` bytes. A short read ends it, so the
// result stops either at the part's end or at the first read cut short by a bad sector. Callers
// compare the whole vector with the expected bytes to tell the two apart.
std::vector<unsigned char> read_all(SourceFile* source, uint32_t chunk)
{
    std::vector<unsigned char> data;
    // One buffer serves every read, and only its first `got` bytes are appended each time.
    ReadBuffer buffer(chunk);
    for (;;) {
        uint32_t got = source_read(source, buffer.bytes, chunk);
        data.insert(data.end(), buffer.bytes, buffer.bytes + got);
        // When the part's size is a multiple of `chunk`, the last full read is followed by one
        // more read that returns 0 before the loop ends.
        if (got < chunk)
            return data;
    }
}

// A root record of a file laid out after the root directory.
IsoRecordLayout file_record(const std::string& name, std::vector<unsigned char> contents)
{
    // Only the name and contents are set; every other field of the record keeps its default.
    IsoRecordLayout record;
    record.name = name;
    record.contents = std::move(contents);
    return record;
}

// A volume holding the part KORVADIS.IMG between two other files, its
// session starting at `session_block`.
struct Volume {
    // The whole built image, from byte 0 at disc address 0, even when the session itself starts at
    // a later block.
    IsoImage image;
    // A copy of KORVADIS.IMG's contents, the bytes every read of the part is compared against.
    std::vector<unsigned char> part;
    // The part's first sector counted from the image's byte 0, which is its disc address.
    uint32_t part_lba;
};

// Builds three files in the order BEFORE.BIN, KORVADIS.IMG, AFTER.BIN, with seeds 1, `seed` and 3
// so that their contents differ. The default part length is 3 * 63488 + 1234 = 191698 bytes. That
// is 94 sectors, the last one partial, and its last chunk is short.
Volume volume_at(uint32_t session_block, uint32_t part_length = 3 * CHUNK + 1234, uint64_t seed = 2)
{
    IsoLayout layout;
    layout.session_block = session_block;
    layout.records.push_back(file_record("BEFORE.BIN;1", random_bytes(5000, 1)));
    layout.records.push_back(file_record("KORVADIS.IMG;1", random_bytes(part_length, seed)));
    layout.records.push_back(file_record("AFTER.BIN;1", random_bytes(7000, 3)));
    Volume volume;
    volume.image = build_iso(layout);
    // Index 1 is KORVADIS.IMG by the order of the push_back calls above.
    volume.part = layout.records[1].contents;
    // contents_at holds a byte offset into the image, so dividing by SECTOR gives the sector
    // address.
    volume.part_lba = static_cast<uint32_t>(volume.image.contents_at[1] / SECTOR);
    return volume;
}

// The volume's sectors from its session's start: the data track.
std::vector<unsigned char> from_block(const IsoImage& image, uint32_t block)
{
    // Drops the first `block` sectors. The data track then begins at the session's first sector,
    // e.g. block 1200 drops 2457600 bytes. Widening `block` to 64 bits keeps the product from
    // wrapping.
    return std::vector<unsigned char>(image.bytes.begin() + uint64_t{block} * SECTOR, image.bytes.end());
}

// Creates the folder, then each written file under it by its native path. This is how every test
// lays a rip out on the fake disc.
void put_files(const RipFiles& written, const std::string& directory = "rips")
{
    fake_disc::put_directory(directory);
    for (const auto& [name, bytes] : written.files)
        fake_disc::put_file(native(directory + "/" + name), bytes);
}

class Rips : public ::testing::Test {
protected:
    // Each test starts from an empty fake disc with an empty read log.
    void SetUp() override { fake_disc::reset(); }
    void TearDown() override
    {
        // Checked after each test, so any path that opens a file or listing and never closes it
        // fails here.
        EXPECT_EQ(fake_disc::open_files(), 0) << "every file opened is closed";
        EXPECT_EQ(fake_disc::open_listings(), 0);
    }
};

// Builds sectors of Mode 1 and Mode 2 Form 1 at four addresses, from random and from all-zero user
// data. It checks the EDC of each against the bit-by-bit reference, and checks the EDC that
// rip_sector stores.
TEST(Edc, MatchesTheEcma130PolynomialOnBuiltSectors)
{
    std::vector<unsigned char> user = random_bytes(SECTOR, 9);
    std::vector<unsigned char> zeros(SECTOR, 0);
    unsigned char sector[2352];
    for (uint32_t address : {0u, 16u, 4499u, 300000u})
        for (const std::vector<unsigned char>* data : {&user, &zeros}) {
            rip_sector(RIP_MODE1, 2352, address, data->data(), sector);
            // In Mode 1 the EDC covers the 12 sync bytes, the 4 header bytes and the 2048 user
            // bytes: 2064 bytes.
            EXPECT_EQ(edc_compute(sector, 2064), reference_edc(sector, 2064));
            // The stored EDC is the four bytes after the covered span, least significant first.
            // The top byte is widened before its 24-bit shift so that the shift is done on an
            // unsigned 32-bit value.
            uint32_t stored = sector[2064] | sector[2065] << 8 | sector[2066] << 16 | uint32_t{sector[2067]} << 24;
            EXPECT_EQ(stored, edc_compute(sector, 2064));
            // A CRC without final inversion leaves no remainder over data and EDC.
            EXPECT_EQ(edc_compute(sector, 2068), 0u);
            // In Form 1 the EDC starts after the sync and header, at byte 16, and covers the 8
            // subheader bytes and the 2048 user bytes: 2056 bytes.
            rip_sector(RIP_MODE2_FORM1, 2352, address, data->data(), sector);
            EXPECT_EQ(edc_compute(sector + 16, 2056), reference_edc(sector + 16, 2056));
        }
    unsigned char one = 0x01;
    // x^0 * x^32 mod P(x), bits reversed: the table's first non-trivial entry.
    EXPECT_EQ(edc_compute(&one, 1), reference_edc(&one, 1));
    // Random and all-zero user data must not give the same code.
    EXPECT_NE(edc_compute(user.data(), SECTOR), edc_compute(zeros.data(), SECTOR));
}

// Both ways against the bit-by-bit reference, over the lengths where the
// folding changes step (a lane, four lanes, a tail) and the sectors' own,
// from addresses of every alignment within 16 bytes.
TEST(Edc, TablesAndFoldingAgreeWithTheReferenceAtEveryLengthAndAlignment)
{
    // The longest length, 4103 bytes, plus the largest offset, 15, reaches byte 4118, inside the
    // 4200 random bytes.
    std::vector<unsigned char> bytes = random_bytes(4200, 21);
    // Folding is compared only where the processor offers it. The tables and edc_compute are
    // compared on every run.
    const bool folding = edc_folding_available();
    for (uint32_t length : {0u, 1u, 15u, 16u, 17u, 31u, 48u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 191u, 2056u,
                            2064u, 2068u, 2332u, 2336u, 4096u + 7})
        for (uint32_t offset = 0; offset < 16; offset += 3) {
            // Offsets 0, 3, 6, 9, 12 and 15 shift the start through different alignments within 16
            // bytes.
            const unsigned char* at = bytes.data() + offset;
            uint32_t expected = reference_edc(at, length);
            EXPECT_EQ(edc_compute_by_tables(at, length), expected) << length << " bytes at +" << offset;
            if (folding) {
                EXPECT_EQ(edc_compute_by_folding(at, length), expected) << length << " bytes at +" << offset;
            }
            EXPECT_EQ(edc_compute(at, length), expected) << length << " bytes at +" << offset;
        }
    // A single flipped bit anywhere changes the code, whichever way computes it.
    std::vector<unsigned char> flipped(bytes.begin(), bytes.begin() + 2064);
    // The bits chosen are the first, the last of the first byte, one inside the first 64-byte
    // block, one in the middle and the very last bit of the 2064-byte span.
    for (uint32_t bit : {0u, 7u, 8u * 63 + 5, 8u * 1000, 8u * 2063 + 7}) {
        flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        // The expected value is the reference over the unflipped bytes, so the flipped code has to
        // differ from it.
        EXPECT_NE(edc_compute(flipped.data(), 2064), reference_edc(bytes.data(), 2064)) << "bit " << bit;
        // Flipping the same bit back restores the bytes, so each case differs from the original by
        // one bit only.
        flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    }
    // A run without folding still passes, but says so on the output.
    if (!folding)
        std::printf("note: this processor has no carry-less multiplication; the folding way went untested\n");
}

// One layout: how the writer stores the volume, the file opened as the
// image, and where the part's stored sectors lie in the data file.
struct LayoutCase {
    // Shown by SCOPED_TRACE when a check fails.
    const char* name;
    // Writes the descriptor and data files for a disc through the sink.
    std::function<void(const RipDisc&, const RipSink&)> write;
    // The file the part is opened through. For rows that open the data file itself it equals
    // data_file, and no descriptor is used.
    const char* opened;
    // The only file the part's reads may touch.
    const char* data_file;
    // Bytes stored per sector in the data file. This is 2048 plus 96 when the TOC rows store
    // sub-channel data.
    uint32_t stride;
    uint64_t lead;  // bytes before address 0
    // Rows marked RIP_MODE2_FORM1 store the same volume as Form 1 sectors.
    RipMode mode = RIP_MODE1;
};

// Writers of disc.cue and disc.nrg with these options.
std::function<void(const RipDisc&, const RipSink&)> cue_writer(const CueOptions& options)
{
    // The options are captured by value, so the writer outlives the caller's CueOptions.
    return [options](const RipDisc& disc, const RipSink& sink) { write_cue(disc, "disc", options, sink); };
}

std::function<void(const RipDisc&, const RipSink&)> nrg_writer(const NrgOptions& options)
{
    // The options are captured by value, as in cue_writer.
    return [options](const RipDisc& disc, const RipSink& sink) { write_nrg(disc, "disc", options, sink); };
}

std::vector<LayoutCase> layout_cases()
{
    auto cue = [](uint32_t stride) {
        CueOptions options;
        options.stride = stride;
        return cue_writer(options);
    };
    // Writes only the data file, disc.bin, with `lead` bytes before address 0. The row then opens
    // disc.bin itself.
    auto raw = [](uint32_t stride, uint32_t lead) {
        return [stride, lead](const RipDisc& disc, const RipSink& sink) {
            write_raw(disc, "disc.bin", stride, lead, sink);
        };
    };
    auto mds = [](uint32_t stride) {
        return [stride](const RipDisc& disc, const RipSink& sink) { write_mds(disc, "disc", stride, sink); };
    };
    auto nrg = [](uint32_t stride, bool old_format, bool tao) {
        NrgOptions options;
        options.stride = stride;
        options.old_format = old_format;
        options.track_at_once = tao;
        return nrg_writer(options);
    };
    // The first track's pregap stored from INDEX 00: before the disc's address 0.
    auto cue_first_pregap = [](const RipDisc& disc, const RipSink& sink) {
        RipFiles files;
        write_cue(disc, "disc", CueOptions{}, files.sink());
        std::vector<unsigned char> pregap(150 * 2352, 0);
        sink("disc.bin", pregap.data(), pregap.size());
        sink("disc.bin", files.files["disc.bin"].data(), files.files["disc.bin"].size());
        std::string sheet(files.files["disc.cue"].begin(), files.files["disc.cue"].end());
        // Replaces the 17 characters of "INDEX 01 00:00:00". 00:02:00 is 2 seconds of 75 frames,
        // 150 sectors, the length of the stored pregap. The sheet thus names the stored pregap as
        // INDEX 00 and puts INDEX 01 where the track starts.
        sheet.replace(sheet.find("INDEX 01 00:00:00"), 17, "INDEX 00 00:00:00\n    INDEX 01 00:02:00");
        sink("disc.cue", reinterpret_cast<const unsigned char*>(sheet.data()), sheet.size());
    };
    auto toc = [](uint32_t stride, bool subchannel, bool form_mix, uint32_t data_offset) {
        // All four settings are captured by value, so each row's writer keeps its own.
        return [=](const RipDisc& disc, const RipSink& sink) {
            TocOptions options;
            options.stride = stride;
            options.subchannel = subchannel;
            options.form_mix = form_mix;
            options.data_offset = data_offset;
            write_toc(disc, "disc", options, sink);
        };
    };
    // For each row the part's stored sectors start at lead + part_lba * stride in data_file. The
    // .nrg DAOX rows store 150 sectors before address 0; the track-at-once rows store none. The
    // 5000-byte lead of the #offset row matches the data_offset given to write_toc.
    return {
        {"toc MODE1", toc(2048, false, false, 0), "disc.toc", "disc.bin", 2048, 0},
        {"toc MODE1_RAW", toc(2352, false, false, 0), "disc.toc", "disc.bin", 2352, 0},
        {"toc MODE2_RAW", toc(2352, false, false, 0), "disc.toc", "disc.bin", 2352, 0, RIP_MODE2_FORM1},
        {"toc MODE2_FORM1", toc(2048, false, false, 0), "disc.toc", "disc.bin", 2048, 0, RIP_MODE2_FORM1},
        {"toc MODE2", toc(2336, false, false, 0), "disc.toc", "disc.bin", 2336, 0, RIP_MODE2_FORM1},
        {"toc MODE2_FORM_MIX", toc(2336, false, true, 0), "disc.toc", "disc.bin", 2336, 0, RIP_MODE2_FORM1},
        {"toc MODE1 RW", toc(2048, true, false, 0), "disc.toc", "disc.bin", 2048 + 96, 0},
        {"toc MODE1_RAW RW", toc(2352, true, false, 0), "disc.toc", "disc.bin", 2352 + 96, 0},
        {"toc MODE2_FORM_MIX RW", toc(2336, true, true, 0), "disc.toc", "disc.bin", 2336 + 96, 0, RIP_MODE2_FORM1},
        {"toc MODE1_RAW, DATAFILE #offset", toc(2352, false, false, 5000), "disc.toc", "disc.bin", 2352, 5000},
        {"cue MODE1/2048", cue(2048), "disc.cue", "disc.bin", 2048, 0},
        {"cue, first track's INDEX 00 stored", cue_first_pregap, "disc.cue", "disc.bin", 2352, 150 * 2352},
        {"cue MODE1/2352", cue(2352), "disc.cue", "disc.bin", 2352, 0},
        {"cue MODE2/2352", cue(2352), "disc.cue", "disc.bin", 2352, 0, RIP_MODE2_FORM1},
        {"cue MODE2/2336", cue(2336), "disc.cue", "disc.bin", 2336, 0, RIP_MODE2_FORM1},
        {"headerless Mode 1 2352", raw(2352, 0), "disc.bin", "disc.bin", 2352, 0},
        {"headerless Mode 2 Form 1 2352", raw(2352, 0), "disc.bin", "disc.bin", 2352, 0, RIP_MODE2_FORM1},
        {"headerless 2368 (Q subchannel)", raw(2368, 0), "disc.bin", "disc.bin", 2368, 0},
        {"headerless 2448 (P-W subchannel)", raw(2448, 0), "disc.bin", "disc.bin", 2448, 0},
        {"headerless Mode 2 2336", raw(2336, 0), "disc.bin", "disc.bin", 2336, 0, RIP_MODE2_FORM1},
        {"2048 after a 150-sector lead-in", raw(2048, 150 * SECTOR), "disc.bin", "disc.bin", 2048, 150 * SECTOR},
        {"mds 2048", mds(2048), "disc.mds", "disc.mdf", 2048, 0},
        {"mds 2352", mds(2352), "disc.mds", "disc.mdf", 2352, 0},
        {"mds 2448", mds(2448), "disc.mds", "disc.mdf", 2448, 0},
        {"mdf alone (2352)", mds(2352), "disc.mdf", "disc.mdf", 2352, 0},
        {"nrg DAOX 2048", nrg(2048, false, false), "disc.nrg", "disc.nrg", 2048, 150 * SECTOR},
        {"nrg DAOX 2352", nrg(2352, false, false), "disc.nrg", "disc.nrg", 2352, 150 * 2352},
        {"nrg DAOX 2448", nrg(2448, false, false), "disc.nrg", "disc.nrg", 2448, 150 * 2448},
        {"nrg DAOX 2336", nrg(2336, false, false), "disc.nrg", "disc.nrg", 2336, 150 * 2336, RIP_MODE2_FORM1},
        {"nrg DAOI, CUES, NERO footer", nrg(2048, true, false), "disc.nrg", "disc.nrg", 2048, 150 * SECTOR},
        {"nrg ETN2", nrg(2048, false, true), "disc.nrg", "disc.nrg", 2048, 0},
        {"nrg ETNF", nrg(2352, true, true), "disc.nrg", "disc.nrg", 2352, 0},
        {"ccd", [](const RipDisc& disc, const RipSink& sink) { write_ccd(disc, "disc", sink); }, "disc.ccd",
         "disc.img", 2352, 0},
        {"img alone (CloneCD)", [](const RipDisc& disc, const RipSink& sink) { write_ccd(disc, "disc", sink); },
         "disc.img", "disc.img", 2352, 0},
    };
}

// Each layout stores the whole volume as one track at address 0. The part is then read whole with
// chunks of 31 sectors, of one sector and of 3000 bytes. The read log shows that every read went
// to the data file, within the part's stored span.
TEST_F(Rips, EveryLayoutGivesThePartReadingEachRawSpanOnceAndNothingPastIt)
{
    Volume volume = volume_at(0);
    for (const LayoutCase& c : layout_cases()) {
        RipDisc disc;
        // The track starts at address 0, so part_lba is also the part's sector within the stored
        // track.
        disc.tracks.push_back(memory_track(volume.image.bytes, c.mode, 0));
        RipFiles written;
        // Writing once per layout is enough: the same RipFiles is put again for each chunk size.
        c.write(disc, written.sink());
        for (uint32_t chunk : {CHUNK, SECTOR, 3000u}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
            // Clears the read log and the files, so each chunk size is judged on its own reads,
            // and the files must be put again.
            fake_disc::reset();
            put_files(written);
            SourceFile* part = source_open(native(std::string("rips/") + c.opened + "/KORVADIS.IMG").c_str());
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(source_size(part), volume.part.size());
            // Reads done while opening and sizing the part come before this index and are not
            // counted below.
            size_t lookups = fake_disc::reads.size();
            bool in_flight = source_read_pattern(part) == READ_IN_FLIGHT;
            EXPECT_TRUE(in_flight) << "an image on a disk is read in flight";
            EXPECT_TRUE(read_all(part, chunk) == volume.part);
            source_close(part);
            // Reads of the part: within its stored sectors, up to the alignment of a direct read.
            uint64_t first = c.lead + uint64_t{volume.part_lba} * c.stride;
            uint64_t sectors = (volume.part.size() + SECTOR - 1) / SECTOR;
            uint64_t end = first + sectors * c.stride;
            uint32_t data_reads = 0;
            for (size_t i = lookups; i < fake_disc::reads.size(); ++i) {
                const fake_disc::Read& read = fake_disc::reads[i];
                EXPECT_EQ(read.path, native(std::string("rips/") + c.data_file));
                // The bounds are rounded out to 2048-byte multiples, which allows up to 2047 bytes
                // on either side for an aligned direct read.
                EXPECT_GE(read.position, first / SECTOR * SECTOR);
                EXPECT_LE(read.position + read.span, (end + SECTOR - 1) / SECTOR * SECTOR)
                    << "read of " << read.span << " at " << read.position;
                ++data_reads;
            }
            if (chunk == CHUNK) {
                // For the 191698-byte part, (191698 + 63488) / 63488 = 4: three full chunks and
                // one of 1234 bytes, each one read of the data file.
                EXPECT_EQ(data_reads, (volume.part.size() + CHUNK) / CHUNK) << "one read a chunk, as from an .iso";
            }
            // Read in flight, raw sectors are read directly too, several
            // chunks' spans at once (one chunk at a time, as on a disc, they
            // would go through the cache, ahead of the checks).
            EXPECT_EQ(fake_disc::read_ahead.empty(), c.stride == SECTOR || in_flight) << "reads ahead";
        }
    }
}

// The writers for discs of several tracks, by the file opened.
struct DiscWriter {
    // Shown by SCOPED_TRACE.
    const char* name;
    std::function<void(const RipDisc&, const RipSink&)> write;
    // The file the part is opened through, under rips/.
    const char* opened;
};

// With raw_only set, the two TOC writers and the 2048-byte cue are left out. The two-session test
// passes true for its round that relies on sector headers, and false for its round that keeps only
// the 2048-byte cue writer.
std::vector<DiscWriter> disc_writers(bool raw_only)
{
    std::vector<DiscWriter> writers = {
        {"cue MODE1/2352", [](const RipDisc& d, const RipSink& s) { write_cue(d, "disc", CueOptions{}, s); },
         "disc.cue"},
        {"cue, one FILE a track",
         [](const RipDisc& d, const RipSink& s) {
             CueOptions options;
             options.file_per_track = true;
             write_cue(d, "disc", options, s);
         },
         "disc.cue"},
        {"mds 2448", [](const RipDisc& d, const RipSink& s) { write_mds(d, "disc", 2448, s); }, "disc.mds"},
        {"nrg DAOX 2352",
         [](const RipDisc& d, const RipSink& s) {
             NrgOptions options;
             options.stride = 2352;
             write_nrg(d, "disc", options, s);
         },
         "disc.nrg"},
        {"nrg ETN2", [](const RipDisc& d, const RipSink& s) {
             NrgOptions options;
             options.track_at_once = true;
             write_nrg(d, "disc", options, s);
         },
         "disc.nrg"},
        {"ccd", [](const RipDisc& d, const RipSink& s) { write_ccd(d, "disc", s); }, "disc.ccd"},
    };
    // A TOC sheet holds one session: none of the two-session discs.
    if (!raw_only) {
        // Added only when raw_only is false.
        writers.push_back({"toc MODE1_RAW",
                           [](const RipDisc& d, const RipSink& s) { write_toc(d, "disc", TocOptions{}, s); },
                           "disc.toc"});
        writers.push_back({"toc MODE1, one file a track",
                           [](const RipDisc& d, const RipSink& s) {
                               TocOptions options;
                               options.stride = 2048;
                               options.file_per_track = true;
                               write_toc(d, "disc", options, s);
                           },
                           "disc.toc"});
        writers.push_back({"cue MODE1/2048",
                           [](const RipDisc& d, const RipSink& s) {
                               CueOptions options;
                               options.stride = 2048;
                               write_cue(d, "disc", options, s);
                           },
                           "disc.cue"});
    }
    return writers;
}

// An audio track of 1200 sectors at address 0 precedes a data track whose volume was built with
// its session at block 1200. Every writer must place that track so the part reads as built.
TEST_F(Rips, DataTrackAfterAnAudioTrackHoldsTheVolumeAtItsDiscAddress)
{
    const uint32_t audio = 1200;
    Volume volume = volume_at(audio);
    RipDisc disc;
    disc.tracks.push_back(audio_track(audio, 0));
    // from_block drops the image's first 1200 sectors, so the track's first stored sector is the
    // session's first sector at address 1200.
    disc.tracks.push_back(memory_track(from_block(volume.image, audio), RIP_MODE1, audio));
    for (const DiscWriter& writer : disc_writers(false)) {
        SCOPED_TRACE(writer.name);
        RipFiles written;
        writer.write(disc, written.sink());
        // Each writer's files go onto an empty fake disc, so no file left by an earlier writer is
        // found.
        fake_disc::reset();
        put_files(written);
        SourceFile* part = source_open(native(std::string("rips/") + writer.opened + "/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(read_all(part, CHUNK) == volume.part);
        source_close(part);
    }
}

// A data track after an audio track and a gap: what each layout stores of
// the gap, and where its table places the track.
struct PregapCase {
    // Shown by SCOPED_TRACE.
    const char* name;
    uint32_t gap;  // sectors between the audio track's end and the data track's INDEX 01
    // Writes the two-track disc with the row's options.
    std::function<void(const RipDisc&, const RipSink&)> write;
    // The file the part is opened through, under rips/.
    const char* opened;
};

TEST_F(Rips, AVolumeStartsAtItsTracksIndex01WhateverIsStoredBeforeIt)
{
    const uint32_t audio = 1200;
    // store_pregap decides whether the gap's sectors are written into the data file.
    // file_per_track writes each track to its own FILE.
    auto cue = [](uint32_t stride, bool stored, bool file_per_track) {
        CueOptions options;
        options.stride = stride;
        options.store_pregap = stored;
        options.file_per_track = file_per_track;
        return cue_writer(options);
    };
    // etn_addresses, when not empty, gives the address written into each track's entry. An empty
    // list leaves the writer's own addresses.
    auto nrg = [](uint32_t stride, bool tao, bool stored, std::vector<uint32_t> etn_addresses) {
        NrgOptions options;
        options.stride = stride;
        options.track_at_once = tao;
        options.store_pregap = stored;
        options.etn_addresses = std::move(etn_addresses);
        return nrg_writer(options);
    };
    // With gap 150 the data track's INDEX 01 is at 1350. With gap 300 it is at 1500, not the 1350
    // that a 150-sector gap would give. The names of those rows say the entry's address is right
    // there.
    const PregapCase cases[] = {
        {"cue, INDEX 00 stored, MODE1/2352", 150, cue(2352, true, false), "disc.cue"},
        {"cue, INDEX 00 stored, MODE1/2048", 150, cue(2048, true, false), "disc.cue"},
        {"cue, INDEX 00 stored, one FILE a track", 150, cue(2352, true, true), "disc.cue"},
        {"cue, PREGAP not stored", 150, cue(2352, false, false), "disc.cue"},
        {"ccd, INDEX 0 stored", 150, [](const RipDisc& d, const RipSink& s) { write_ccd(d, "disc", s); },
         "disc.ccd"},
        {"mds, pregap not stored", 150, [](const RipDisc& d, const RipSink& s) { write_mds(d, "disc", 2352, s); },
         "disc.mds"},
        {"nrg DAOX, pregap offset below start", 150, nrg(2048, false, true, {}), "disc.nrg"},
        {"nrg DAOX 2352, pregap offset below start", 150, nrg(2352, false, true, {}), "disc.nrg"},
        {"nrg DAOX, pregap not stored", 150, nrg(2048, false, false, {}), "disc.nrg"},
        {"nrg ETN2, address and layout agree", 150, nrg(2048, true, false, {}), "disc.nrg"},
        // 150 unstored sectors before every track-at-once track, whatever the entry says.
        {"nrg ETN2, address without the pregap", 150, nrg(2048, true, false, {0, audio}), "disc.nrg"},
        {"nrg ETN2, address right, layout wrong", 300, nrg(2048, true, false, {}), "disc.nrg"},
        {"nrg ETNF 2352, address right, layout wrong", 300, nrg(2352, true, false, {}), "disc.nrg"},
    };
    for (const PregapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // e.g. 1200 + 150 = 1350, the block the volume is built at and the address the data track
        // is given.
        const uint32_t start = audio + c.gap;
        Volume volume = volume_at(start);
        RipDisc disc;
        disc.tracks.push_back(audio_track(audio, 0));
        disc.tracks.push_back(memory_track(from_block(volume.image, start), RIP_MODE1, start));
        RipFiles written;
        c.write(disc, written.sink());
        fake_disc::reset();
        put_files(written);
        SourceFile* part = source_open(native(std::string("rips/") + c.opened + "/KORVADIS.IMG").c_str());
        // A missing part is recorded and the next row still runs, where an ASSERT would end the
        // whole test.
        if (part == nullptr) {
            ADD_FAILURE() << "no part";
            continue;
        }
        EXPECT_TRUE(read_all(part, CHUNK) == volume.part);
        source_close(part);
    }
}

// Two sessions: the first holds an old KORVADIS.IMG, the second a new one
// and, through its directory, KORVADIS.001 of the first session.
struct TwoSessions {
    // Track 0 holds the first session's image from address 0. Track 1 holds the second session's
    // sectors from `second_start`.
    RipDisc disc;
    // The old and new KORVADIS.IMG of the two sessions, and KORVADIS.001 as stored in the first
    // session. Their sizes and seeds differ, so any mix-up fails the comparison.
    std::vector<unsigned char> old_part, new_part, first_session_part;
};

// The first session does not depend on `second_start`, so its image and track length are the same
// on every call. The second session's KORVADIS.001 record points at the first session's sector for
// that file, with the file's size.
TwoSessions two_sessions(uint32_t second_start)
{
    TwoSessions result;
    IsoLayout first;
    first.records.push_back(file_record("KORVADIS.IMG;1", random_bytes(2 * CHUNK + 100, 20)));
    first.records.push_back(file_record("KORVADIS.001;1", random_bytes(CHUNK + 5000, 21)));
    // The first session is built at block 0.
    IsoImage one = build_iso(first);
    result.old_part = first.records[0].contents;
    result.first_session_part = first.records[1].contents;
    IsoLayout second;
    second.session_block = second_start;
    second.records.push_back(file_record("KORVADIS.IMG;1", random_bytes(2 * CHUNK + 300, 22)));
    // The record holds the sector where build_iso put KORVADIS.001 in the first session, so
    // reading it through the second session's directory reaches first-session sectors.
    second.records.push_back(placed_record("KORVADIS.001;1", static_cast<uint32_t>(one.contents_at[1] / SECTOR),
                                           static_cast<uint32_t>(result.first_session_part.size()), 0));
    IsoImage two = build_iso(second);
    result.new_part = second.records[0].contents;
    result.disc.tracks.push_back(memory_track(one.bytes, RIP_MODE1, 0, 1));
    // from_block drops everything before the second session, so the second track starts at its
    // session's first sector.
    result.disc.tracks.push_back(memory_track(from_block(two, second_start), RIP_MODE1, second_start, 2));
    return result;
}

TEST_F(Rips, TheLastSessionsVolumeCountsAndReachesTheFirstSessionsSectors)
{
    // The raw round puts the second session at 9000 and runs every writer that keeps sector
    // headers. The cooked round puts it at the first track's end plus 11400, the usual gap the
    // comment below speaks of, and runs only the 2048-byte cue.
    for (bool raw : {true, false}) {
        // Raw sectors tell their place by their headers, whatever the gap
        // between sessions; without them the usual gap is assumed.
        TwoSessions set = two_sessions(raw ? 9000 : 0);
        if (!raw) {
            // The first call only measures the first track: its length does not depend on the
            // argument, so the rebuilt set keeps the same first session.
            uint32_t end = set.disc.tracks[0].sectors;
            set = two_sessions(end + 11400);
        }
        for (const DiscWriter& writer : disc_writers(raw)) {
            // In the cooked round every writer but the 2048-byte cue is skipped.
            if (!raw && std::string(writer.name) != "cue MODE1/2048")
                continue;
            SCOPED_TRACE(writer.name);
            RipFiles written;
            writer.write(set.disc, written.sink());
            fake_disc::reset();
            put_files(written);
            using Expected = std::pair<const char*, const std::vector<unsigned char>*>;
            for (const auto& [name, expected] :
                 {Expected{"KORVADIS.IMG", &set.new_part}, Expected{"KORVADIS.001", &set.first_session_part}}) {
                SourceFile* part = source_open(native(std::string("rips/") + writer.opened + "/" + name).c_str());
                ASSERT_NE(part, nullptr) << name;
                EXPECT_TRUE(read_all(part, CHUNK) == *expected) << name;
                source_close(part);
            }
        }
    }
}

// One stored sector of the part, addressed as in a whole 2352-byte sector
// whatever the layout keeps of it.
struct StoredSector {
    // The sector's first stored byte in the data file.
    unsigned char* stored;
    uint32_t stride;
    // Selects where the EDC lies.
    bool mode1;
    // Takes offsets of a whole 2352-byte sector. A 2336-byte layout stores nothing of the first 16
    // bytes (sync and header), so e.g. s[2064] maps to stored[2048]. Offsets below 16 must not be
    // used there.
    unsigned char& operator[](uint32_t frame) { return stored[frame - (stride == 2336 ? 16 : 0)]; }
    // Mode 1 has its EDC right after the 2048 user bytes, at 16 + 2048. Form 1 has 8 subheader
    // bytes in between, at 16 + 8 + 2048.
    uint32_t edc_at() const { return mode1 ? 2064 : 2072; }
    // XORs `count` bytes at seeded positions in [from, to) with a value from 1 to 255. Each XOR
    // changes its byte, but positions may repeat. The same seed always damages the same bytes.
    void flip_random(uint32_t count, uint32_t from, uint32_t to, uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < count; ++i)
            (*this)[from + random() % (to - from)] ^= static_cast<unsigned char>(1 + random() % 255);
    }
};

// Damage to one stored sector of the part, and whether a drive would still
// read it in each layout: Mode 1 (2352), Form 1 (2352), Form 1 (2336, no
// sync or header: a row that touches them does not apply, -1).
struct SectorDamage {
    // Shown by SCOPED_TRACE.
    const char* name;
    std::function<void(StoredSector& s)> damage;
    // By layout, in the order of the layouts table: 1 means the chunk reads whole, 0 means the
    // sector reads as bad, and -1 means the row is skipped.
    int readable[3];
};

TEST_F(Rips, ARawSectorReadsAsADriveReadsIt)
{
    // Damage from byte 24 on spares the header and the Form 1 subheader. Bytes 2076 to 2351 are
    // the 276 parity bytes in both Mode 1 and Form 1. Byte 14 is in the header's address, byte 15
    // is its mode and byte 5 is inside the 12-byte sync.
    const SectorDamage damages[] = {
        {"a few random bytes", [](StoredSector& s) { s.flip_random(6, 24, 2352, 5); }, {1, 1, 1}},
        {"30 random bytes", [](StoredSector& s) { s.flip_random(30, 24, 2076, 6); }, {1, 1, 1}},
        {"a 40-byte burst",
         [](StoredSector& s) {
             for (uint32_t i = 700; i < 740; ++i)
                 s[i] ^= static_cast<unsigned char>(i);
         },
         {1, 1, 1}},
        {"the header's address", [](StoredSector& s) { s[14] ^= 0x01; }, {1, 0, -1}},
        {"mode 0", [](StoredSector& s) { s[15] = 0; }, {1, 0, -1}},
        {"the sync broken", [](StoredSector& s) { s[5] = 0; }, {0, 0, -1}},
        {"only the parity bytes", [](StoredSector& s) { s.flip_random(40, 2076, 2352, 7); }, {1, 1, 1}},
        {"the EDC changed", [](StoredSector& s) { s[s.edc_at()] ^= 0x80; }, {1, 1, 1}},
        {"a stored EDC of zero", [](StoredSector& s) { memset(&s[s.edc_at()], 0, 4); }, {1, 1, 1}},
        {"200 random bytes", [](StoredSector& s) { s.flip_random(200, 24, 2352, 8); }, {0, 0, 0}},
        {"a data byte changed, the parity gone",
         [](StoredSector& s) {
             // With the parity zeroed nothing can mend the changed byte, and the EDC no longer
             // matches.
             s[100] ^= 0x01;
             memset(&s[2076], 0, 276);
         },
         {0, 0, 0}},
        // Its header, EDC and parity those of a sector that stands elsewhere.
        {"the next sector's twin",
         [](StoredSector& s) { memcpy(s.stored, s.stored + s.stride, s.stride); },
         {0, 0, -1}},
    };
    struct Layout {
        const char* name;
        RipMode mode;
        uint32_t stride;
    };
    const Layout layouts[] = {{"Mode 1", RIP_MODE1, 2352}, {"Form 1", RIP_MODE2_FORM1, 2352},
                              {"Form 1 in 2336", RIP_MODE2_FORM1, 2336}};
    Volume volume = volume_at(0);
    // Part sector 40 is the tenth sector of the second chunk, sectors 31 to 61.
    const uint32_t bad = 40;  // the part's sector hit: in its second chunk
    for (uint32_t l = 0; l < 3; ++l) {
        RipDisc disc;
        disc.tracks.push_back(memory_track(volume.image.bytes, layouts[l].mode, 0));
        RipFiles written;
        CueOptions options;
        options.stride = layouts[l].stride;
        // Each layout is written once, as one track at address 0 under disc.cue. Every damage row
        // then works on its own copy.
        write_cue(disc, "disc", options, written.sink());
        for (const SectorDamage& d : damages) {
            if (d.readable[l] < 0)
                continue;
            SCOPED_TRACE(std::string(layouts[l].name) + ": " + d.name);
            // A copy, so each row damages an intact data file.
            RipFiles damaged = written;
            // The cue stores from address 0 with no lead, so the sector lies at (part_lba + 40) *
            // stride in disc.bin.
            StoredSector hit{damaged.files["disc.bin"].data() + uint64_t{volume.part_lba + bad} * layouts[l].stride,
                             layouts[l].stride, layouts[l].mode == RIP_MODE1};
            d.damage(hit);
            fake_disc::reset();
            put_files(damaged);
            SourceFile* part = source_open(native("rips/disc.cue/KORVADIS.IMG").c_str());
            ASSERT_NE(part, nullptr);
            ReadBuffer buffer(CHUNK);
            // Reads the second chunk, which holds the damaged sector.
            source_seek(part, CHUNK);
            uint32_t got = source_read(part, buffer.bytes, CHUNK);
            if (d.readable[l] == 1) {
                EXPECT_EQ(got, CHUNK);
                EXPECT_TRUE(std::equal(buffer.bytes, buffer.bytes + got, volume.part.begin() + CHUNK));
            } else {
                // The nine sectors 31 to 39 before the bad one: 9 * 2048 = 18432 bytes.
                EXPECT_EQ(got, (bad - 31) * SECTOR) << "the chunk ends at the bad sector";
                EXPECT_TRUE(std::equal(buffer.bytes, buffer.bytes + got, volume.part.begin() + CHUNK));
                // The sector alone, as the recovery reads it: unreadable every time.
                source_seek(part, uint64_t{bad} * SECTOR);
                EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), 0u);
                // The sector after it must still read, so one bad sector does not spread to its
                // neighbour.
                source_seek(part, uint64_t{bad + 1} * SECTOR);
                EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), SECTOR) << "the next sector reads";
            }
            source_close(part);
        }
    }
}

// Two sectors stored in each other's place, each whole by its own checks,
// are two bad sectors: never the part in the wrong order.
TEST_F(Rips, SwappedRawSectorsAreUnreadableNotReadOutOfOrder)
{
    // Part sectors 40 and 41 are swapped.
    const uint32_t bad = 40;
    Volume volume = volume_at(0);
    for (RipMode mode : {RIP_MODE1, RIP_MODE2_FORM1}) {
        RipDisc disc;
        disc.tracks.push_back(memory_track(volume.image.bytes, mode, 0));
        RipFiles written;
        // Written with the default CueOptions; the offsets below assume 2352 bytes a sector.
        write_cue(disc, "disc", CueOptions{}, written.sink());
        unsigned char* first = written.files["disc.bin"].data() + uint64_t{volume.part_lba + bad} * 2352;
        // Exchanges the 2352 bytes of the two adjacent sectors. Each keeps its own header, EDC and
        // parity, now one place off.
        std::swap_ranges(first, first + 2352, first + 2352);
        fake_disc::reset();
        put_files(written);
        SourceFile* part = source_open(native("rips/disc.cue/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        ReadBuffer buffer(SECTOR);
        // Both swapped sectors must read as bad, each on its own.
        for (uint32_t sector : {bad, bad + 1}) {
            source_seek(part, uint64_t{sector} * SECTOR);
            EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), 0u) << "sector " << sector;
        }
        // Sector 42 was not touched and must read whole.
        source_seek(part, uint64_t{bad + 2} * SECTOR);
        EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), SECTOR);
        source_close(part);
    }
}

TEST_F(Rips, AForm2SectorCarriesNoFileData)
{
    Volume volume = volume_at(0);
    const uint32_t bad = 40;
    // A Form 2 sector in a Mode 2 track carries no file data.
    RipDisc mode2;
    // The volume is stored as Form 1 sectors of a Mode 2 track.
    mode2.tracks.push_back(memory_track(volume.image.bytes, RIP_MODE2_FORM1, 0));
    RipFiles form2;
    write_cue(mode2, "disc", CueOptions{}, form2.sink());
    // Both copies of the subheader say so: one copy alone is a damaged Form 1 sector.
    form2.files["disc.bin"][uint64_t{volume.part_lba + bad} * 2352 + 18] |= 0x20;
    form2.files["disc.bin"][uint64_t{volume.part_lba + bad} * 2352 + 22] |= 0x20;
    fake_disc::reset();
    put_files(form2);
    SourceFile* part = source_open(native("rips/disc.cue/KORVADIS.IMG").c_str());
    ASSERT_NE(part, nullptr);
    ReadBuffer buffer(SECTOR);
    source_seek(part, uint64_t{bad} * SECTOR);
    // The Form 2 sector reads as no bytes, not as its user area.
    EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), 0u) << "Form 2";
    source_close(part);
}

// Read in flight, each raw span is read while the one before it is checked:
// the part comes as read one span at a time, each span read once, and a span
// cut short (the data file ends, or a sector fails its checks) ends the read
// at the same sector, with nothing read past that span.
TEST_F(Rips, RawSpansReadAheadGiveWhatReadingThemInTurnGives)
{
    // 8 * 63488 = 507904 bytes, 248 sectors, for each read below.
    constexpr uint32_t BATCH = 8 * CHUNK;  // as the read queue asks for them
    constexpr uint32_t BATCH_SECTORS = BATCH / SECTOR;
    // 3 * 507904 + 1234 = 1524946 bytes: three full batches and a short one.
    Volume volume = volume_at(0, 3 * BATCH + 1234);
    RipDisc disc;
    disc.tracks.push_back(memory_track(volume.image.bytes, RIP_MODE1, 0));
    RipFiles written;
    write_cue(disc, "disc", CueOptions{}, written.sink());
    // Part sector 348, 100 sectors into the second batch.
    const uint32_t bad = BATCH_SECTORS + 100;  // in the second span
    // The bad sector's byte offset in disc.bin, whose cue stores 2352 bytes a sector from address
    // 0.
    const uint64_t bad_at = uint64_t{volume.part_lba + bad} * 2352;
    const std::string bin = native("rips/disc.bin");
    struct Case {
        const char* name;
        // Runs after put_files, on the fake entry of disc.bin.
        std::function<void()> damage;  // of the data file, once put
        // With bad set, the read ends at 348 * 2048 = 712704 bytes.
        uint32_t first_bad;            // part sector a read ends at; UINT32_MAX: none
        // Is false where the read failure or the file's end also covers the following sector.
        bool next_readable;            // the sector after it reads alone
    };
    // Reading fails from 1000 bytes into the bad sector, or from its first byte. One byte changed
    // is mended by the parity. A changed byte with zeroed parity fails its checks. Cutting the
    // file 1000 bytes into the sector makes the data file end there.
    const Case cases[] = {
        {"intact", [] {}, UINT32_MAX, true},
        {"a read failing inside a sector", [&] { fake_disc::entries[bin].unreadable_from = bad_at + 1000; }, bad,
         false},
        {"a read failing at a sector", [&] { fake_disc::entries[bin].unreadable_from = bad_at; }, bad, false},
        {"a sector mended by its parity", [&] { fake_disc::entries[bin].head[bad_at + 100] ^= 0x01; }, UINT32_MAX,
         true},
        {"a sector failing its checks",
         [&] {
             auto& head = fake_disc::entries[bin].head;
             head[bad_at + 100] ^= 0x01;
             std::fill(head.begin() + bad_at + 2076, head.begin() + bad_at + 2352, 0);
         },
         bad, true},
        {"the data file ending",
         [&] {
             // The stored bytes and the reported size are both cut, so the file ends inside the
             // bad sector.
             fake_disc::entries[bin].head.resize(bad_at + 1000);
             fake_disc::entries[bin].size = bad_at + 1000;
         },
         bad, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_disc::reset();
        put_files(written);
        c.damage();
        SourceFile* part = source_open(native("rips/disc.cue/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        // The span checks below assume reads in flight.
        ASSERT_EQ(source_read_pattern(part), READ_IN_FLIGHT);
        size_t lookups = fake_disc::reads.size();
        ReadBuffer buffer(BATCH);
        uint64_t position = 0;
        for (;;) {
            uint32_t got = source_read(part, buffer.bytes, BATCH);
            // Each batch must match the part at the running position. An ASSERT stops the row at
            // the first mismatch.
            ASSERT_TRUE(std::equal(buffer.bytes, buffer.bytes + got, volume.part.begin() + position));
            position += got;
            // With a bad sector, the first batch is full (507904 bytes), the second returns 204800
            // bytes (100 sectors) and the loop ends.
            if (got < BATCH)
                break;
        }
        // Where nothing is bad the read runs to the part's end, 1524946 bytes.
        uint64_t end = c.first_bad == UINT32_MAX ? volume.part.size() : uint64_t{c.first_bad} * SECTOR;
        EXPECT_EQ(position, end) << "the read ends where reading one span at a time ends it";
        // Each span up to the one cut short is read once, by whichever
        // thread; spans read ahead past it were dropped, not read again.
        std::vector<uint64_t> positions;
        for (size_t i = lookups; i < fake_disc::reads.size(); ++i)
            positions.push_back(fake_disc::reads[i].position);
        std::sort(positions.begin(), positions.end());
        // After sorting, equal neighbours would mean one position read twice.
        EXPECT_TRUE(std::adjacent_find(positions.begin(), positions.end()) == positions.end()) << "a span read twice";
        // At least one data-file read for each full batch delivered plus the one that ended the
        // loop. Intact that is 1524946 / 507904 + 1 = 4; with sector 348 bad it is 2.
        EXPECT_GE(positions.size(), position / BATCH + 1);
        if (c.first_bad != UINT32_MAX) {
            // As the recovery reads it: the sector alone fails, the next one
            // reads as far as it is there.
            source_seek(part, end);
            // The first bad sector alone reads nothing.
            EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), 0u);
            source_seek(part, end + SECTOR);
            // The next sector reads whole only when the damage stops inside the bad sector.
            EXPECT_EQ(source_read(part, buffer.bytes, SECTOR), c.next_readable ? SECTOR : 0u);
            // Read from the start again after the reads ahead: the same bytes.
            source_seek(part, 0);
            EXPECT_EQ(source_read(part, buffer.bytes, BATCH), BATCH);
            EXPECT_TRUE(std::equal(buffer.bytes, buffer.bytes + BATCH, volume.part.begin()));
        }
        source_close(part);
    }
}

// A descriptor damaged in one way; the image then holds no parts.
struct DescriptorDamage {
    // Shown by SCOPED_TRACE.
    const char* name;
    // Chooses which pristine set the row starts from, and the file opened.
    const char* opened;
    // Changes the copied files in place.
    std::function<void(RipFiles& files)> damage;
};

void replace_text(std::vector<unsigned char>& bytes, const std::string& from, const std::string& to)
{
    // Works on a text copy and replaces only the first occurrence.
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find(from);
    // A missing text fails the test and returns from this helper only, leaving the bytes
    // unchanged.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    bytes.assign(text.begin(), text.end());
}

// Most significant byte first, e.g. 0x7FFFFFF0 is stored as 7F FF FF F0.
void put_big32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Least significant byte first, e.g. 1u << 30 is stored as 00 00 00 40.
void put_little32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Offset of a chunk's id in a Nero image.
size_t chunk_at(const std::vector<unsigned char>& nrg, const char* id)
{
    std::string text(nrg.begin(), nrg.end());
    // rfind gives the last occurrence of the id's bytes anywhere in the image, not the first.
    return text.rfind(id);
}

TEST_F(Rips, DamagedDescriptorsHoldNoParts)
{
    Volume volume = volume_at(0);
    // The image's length in sectors. The .ccd lead-out row swaps this number for a far larger one.
    const uint64_t volume_sectors = volume.image.bytes.size() / SECTOR;
    // 100 tracks, one more than a disc can hold, all from the same FILE.
    std::string many_tracks = "FILE \"disc.bin\" BINARY\n";
    for (int i = 1; i <= 100; ++i)
        many_tracks += "TRACK " + std::to_string(i) + " MODE1/2352\nINDEX 01 00:00:00\n";
    // 70:00:00 is 70 * 60 * 75 = 315000 sectors, far past disc.bin. Frames run from 0 to 74, so 75
    // is out of range. The .mds sector-size row stores 1234 as D2 04, least significant byte
    // first.
    const DescriptorDamage damages[] = {
        {"cue: INDEX past the file's end", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "INDEX 01 00:00:00", "INDEX 01 70:00:00"); }},
        {"cue: frame 75", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "INDEX 01 00:00:00", "INDEX 01 00:00:75"); }},
        {"cue: no INDEX 01", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "INDEX 01", "INDEX 02"); }},
        {"cue: unknown mode", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "MODE1/2352", "MODE1/2353"); }},
        {"cue: FILE missing", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "disc.bin", "gone.bin"); }},
        {"cue: FILE names a folder", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "disc.bin", "sub"); }},
        {"cue: FILE names a FIFO", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "disc.bin", "fifo"); }},
        {"cue: 100 tracks", "disc.cue",
         [&](RipFiles& f) { f.files["disc.cue"].assign(many_tracks.begin(), many_tracks.end()); }},
        {"cue: a line of 3000 bytes", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "REM ", "REM " + std::string(3000, 'x')); }},
        {"cue: INDEX before any TRACK", "disc.cue",
         [](RipFiles& f) { replace_text(f.files["disc.cue"], "REM ", "INDEX 01 00:00:00\nREM "); }},
        {"mds: sessions past the end", "disc.mds",
         [](RipFiles& f) { put_little32(f.files["disc.mds"], 80, 1u << 30); }},
        {"mds: start offset past the data", "disc.mds",
         [](RipFiles& f) { put_little32(f.files["disc.mds"], 88 + 24 + 80 + 40, 1u << 30); }},
        {"mds: sector size 1234", "disc.mds",
         [](RipFiles& f) {
             f.files["disc.mds"][88 + 24 + 80 + 16] = 0xD2;
             f.files["disc.mds"][88 + 24 + 80 + 17] = 0x04;
         }},
        {"mds: name offset past the end", "disc.mds",
         [](RipFiles& f) {
             std::vector<unsigned char>& mds = f.files["disc.mds"];
             put_little32(mds, mds.size() - 22, 0xFFFFFFF0u);
         }},
        {"mds: version 2", "disc.mds", [](RipFiles& f) { f.files["disc.mds"][16] = 2; }},
        {"nrg: chunk longer than the list", "disc.nrg",
         [](RipFiles& f) { put_big32(f.files["disc.nrg"], chunk_at(f.files["disc.nrg"], "DAOX") + 4, 0x7FFFFFF0u); }},
        {"nrg: track end past the file", "disc.nrg",
         [](RipFiles& f) {
             std::vector<unsigned char>& nrg = f.files["disc.nrg"];
             put_big32(nrg, chunk_at(nrg, "DAOX") + 8 + 22 + 34, 0x7FFFFFFFu);
         }},
        {"nrg: unknown mode", "disc.nrg",
         [](RipFiles& f) {
             std::vector<unsigned char>& nrg = f.files["disc.nrg"];
             nrg[chunk_at(nrg, "DAOX") + 8 + 22 + 14] = 0x42;
         }},
        {"ccd: scrambled", "disc.ccd",
         [](RipFiles& f) { replace_text(f.files["disc.ccd"], "DataTracksScrambled=0", "DataTracksScrambled=1"); }},
        {"ccd: lead-out past the data file", "disc.ccd",
         [&](RipFiles& f) {
             replace_text(f.files["disc.ccd"], "PLBA=" + std::to_string(volume_sectors) + "\n", "PLBA=99999999\n");
         }},
        {"ccd: no data file", "disc.ccd", [](RipFiles& f) { f.files.erase("disc.img"); }},
        {"toc: DATAFILE missing", "disc.toc",
         [](RipFiles& f) { replace_text(f.files["disc.toc"], "disc.bin", "gone.bin"); }},
        {"toc: DATAFILE names a FIFO", "disc.toc",
         [](RipFiles& f) { replace_text(f.files["disc.toc"], "disc.bin", "fifo"); }},
        {"toc: length past the data file", "disc.toc",
         [](RipFiles& f) { replace_text(f.files["disc.toc"], "DATAFILE \"disc.bin\" 00:", "DATAFILE \"disc.bin\" 70:"); }},
        {"toc: an unknown keyword", "disc.toc",
         [](RipFiles& f) { replace_text(f.files["disc.toc"], "TRACK MODE1_RAW", "TRACK MODE1_RAW\nSUBTRACK"); }},
    };
    RipDisc disc;
    disc.tracks.push_back(memory_track(volume.image.bytes, RIP_MODE1, 0));
    // Each format is written once. Every row copies its set before damaging it.
    RipFiles cue, mds, nrg, ccd, toc;
    write_toc(disc, "disc", TocOptions{}, toc.sink());
    write_cue(disc, "disc", CueOptions{}, cue.sink());
    write_mds(disc, "disc", 2352, mds.sink());
    NrgOptions nrg_options;
    write_nrg(disc, "disc", nrg_options, nrg.sink());
    write_ccd(disc, "disc", ccd.sink());
    for (const DescriptorDamage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string opened = d.opened;
        // Selects the pristine set by the opened name. Any name other than the four listed selects
        // the .ccd set.
        RipFiles files = opened == "disc.cue"   ? cue
                         : opened == "disc.mds" ? mds
                         : opened == "disc.nrg" ? nrg
                         : opened == "disc.toc" ? toc
                                                : ccd;
        // Undamaged, the image holds the part.
        fake_disc::reset();
        put_files(files);
        SourceFile* part = source_open(native("rips/" + opened + "/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        source_close(part);

        d.damage(files);
        fake_disc::reset();
        put_files(files);
        // The folder `sub` and the entry `fifo` exist only for the rows that name them. The fifo
        // holds the whole volume but is marked PATH_OTHER, so a reader that accepted it would find
        // the part.
        fake_disc::put_directory(native("rips/sub"));
        fake_disc::put_file(native("rips/fifo"), volume.image.bytes);
        fake_disc::entries[native("rips/fifo")].kind = PATH_OTHER;
        EXPECT_EQ(source_open(native("rips/" + opened + "/KORVADIS.IMG").c_str()), nullptr);
        // No read may touch the FIFO or start past the size of the file it reads.
        for (const fake_disc::Read& read : fake_disc::reads) {
            EXPECT_NE(read.path, native("rips/fifo"));
            EXPECT_LE(read.position, fake_disc::entries[read.path].size) << read.path;
        }
    }
}

TEST_F(Rips, CueSheetsAsWindowsToolsWriteThem)
{
    struct CueCase {
        const char* name;
        CueOptions options;
    };
    // Each option set changes one way the sheet is written. The name_in_sheet rows write a name
    // that differs from disc.bin as stored.
    CueOptions lower, crlf_bom, windows_path, other_case, unquoted;
    lower.lower_case = true;
    crlf_bom.crlf = true;
    crlf_bom.byte_order_mark = true;
    windows_path.name_in_sheet = "C:\\Rips\\Old Disc\\disc.bin";
    other_case.name_in_sheet = "DISC.BIN";
    unquoted.quoted = false;
    const CueCase cases[] = {{"lower-case keywords", lower},
                             {"CRLF and a byte-order mark", crlf_bom},
                             {"a whole Windows path", windows_path},
                             {"the name in another letter case", other_case},
                             {"an unquoted name", unquoted}};
    Volume volume = volume_at(0);
    RipDisc disc;
    disc.tracks.push_back(memory_track(volume.image.bytes, RIP_MODE1, 0));
    for (const CueCase& c : cases) {
        SCOPED_TRACE(c.name);
        RipFiles written;
        // One track at address 0, written with the case's options.
        write_cue(disc, "disc", c.options, written.sink());
        fake_disc::reset();
        put_files(written);
        SourceFile* part = source_open(native("rips/disc.cue/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(read_all(part, CHUNK) == volume.part);
        // A destination named like any file of the image would destroy it.
        EXPECT_TRUE(dest_is_source(native("rips/disc.bin").c_str(), part));
        EXPECT_TRUE(dest_is_source(native("rips/disc.cue").c_str(), part));
        EXPECT_FALSE(dest_is_source(native("rips/other.bin").c_str(), part));
        source_close(part);
    }
}

TEST_F(Rips, AFolderReadsDataFilesThroughTheirDescriptorsOnly)
{
    // disc1: two sessions; its .bin alone shows the first, with an old
    // KORVADIS.IMG. disc2: an .mds/.mdf pair; disc3: an .nrg; disc4: a .toc
    // whose data file starts with audio and a stored pregap (alone it shows
    // nothing); a text file named .img and a part file beside them.
    TwoSessions first = two_sessions(9000);
    IsoLayout second_layout, third_layout;
    second_layout.records.push_back(file_record("KORVADIS.002;1", random_bytes(CHUNK + 10, 30)));
    third_layout.records.push_back(file_record("KORVADIS.003;1", random_bytes(2 * CHUNK + 10, 31)));
    IsoLayout fourth_layout;
    // The fourth volume is built at block 400, after 250 audio sectors and a gap of 150.
    fourth_layout.session_block = 400;
    fourth_layout.records.push_back(file_record("KORVADIS.004;1", random_bytes(CHUNK + 99, 32)));
    IsoImage second = build_iso(second_layout), third = build_iso(third_layout), fourth = build_iso(fourth_layout);
    RipDisc disc4;
    disc4.tracks.push_back(audio_track(250, 0));
    // from_block drops the image's first 400 sectors, so the data track starts at the session's
    // first sector.
    disc4.tracks.push_back(memory_track(from_block(fourth, 400), RIP_MODE1, 400));
    TocOptions stored;
    // The 150-sector gap between 250 and 400 is written into the .toc's data file.
    stored.gap = TOC_GAP_STORED;
    RipDisc disc2, disc3;
    disc2.tracks.push_back(memory_track(second.bytes, RIP_MODE1, 0));
    disc3.tracks.push_back(memory_track(third.bytes, RIP_MODE1, 0));
    RipFiles written;
    // The four rips share one RipFiles, under the distinct names disc1 to disc4.
    write_cue(first.disc, "disc1", CueOptions{}, written.sink());
    write_mds(disc2, "disc2", 2352, written.sink());
    write_nrg(disc3, "disc3", NrgOptions{}, written.sink());
    write_toc(disc4, "disc4", stored, written.sink());
    // 100000 bytes of text named like an image, among the real data files.
    std::string text(100000, 'n');
    written.files["notes.IMG"].assign(text.begin(), text.end());
    // 50000 random bytes stored under the part's own name beside the rips.
    written.files["KORVADIS.IMG"] = random_bytes(50000, 40);
    put_files(written);
    const std::pair<const char*, const std::vector<unsigned char>*> parts[] = {
        {"KORVADIS.IMG", &first.new_part},
        {"KORVADIS.001", &first.first_session_part},
        {"KORVADIS.002", &second_layout.records[0].contents},
        {"KORVADIS.003", &third_layout.records[0].contents},
        {"KORVADIS.004", &fourth_layout.records[0].contents},
    };
    for (const auto& [name, expected] : parts) {
        SCOPED_TRACE(name);
        SourceFile* part = source_open(native(std::string("rips/") + name).c_str());
        // The first open finds the plain file. Erasing it makes the second open find KORVADIS.IMG
        // through the rips, where the second session's file is expected.
        if (std::string(name) == "KORVADIS.IMG") {
            // The part file itself lies in the folder: it is read as it is.
            ASSERT_NE(part, nullptr);
            source_close(part);
            fake_disc::entries.erase(native("rips/KORVADIS.IMG"));
            part = source_open(native(std::string("rips/") + name).c_str());
        }
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(read_all(part, CHUNK) == *expected);
        source_close(part);
    }
    // No rip holds a KORVADIS.005, so the name is not found.
    EXPECT_FALSE(source_exists(native("rips/KORVADIS.005").c_str()));
}

} // namespace

namespace {

TEST_F(Rips, AFileThatIsNoImageCostsAFewReadsAndAPlainIsoNoneAtItsEnd)
{
    // A part file of the set itself: its head, its last bytes (a Nero
    // footer), nothing more.
    fake_disc::put_file("KORVADIS.IMG", random_bytes(500000, 5));
    Medium medium;
    ASSERT_TRUE(medium_open("KORVADIS.IMG", medium));
    EXPECT_EQ(medium.layout, LAYOUT_PLAIN) << "read as before: it holds no volume";
    // At most two reads of the 500000-byte file.
    EXPECT_LE(fake_disc::reads.size(), 2u);
    medium_close(medium);

    // A plain volume is taken from its head alone, its reads inside the volume.
    Volume volume = volume_at(0);
    // Only the log is cleared; the earlier file stays on the fake disc.
    fake_disc::reads.clear();
    fake_disc::put_file("disc.iso", volume.image.bytes);
    ASSERT_TRUE(medium_open("disc.iso", medium));
    EXPECT_EQ(medium.layout, LAYOUT_PLAIN);
    EXPECT_EQ(medium.size, volume.image.bytes.size());
    // One read, from byte 0, is all opening the plain image may cost.
    ASSERT_EQ(fake_disc::reads.size(), 1u);
    EXPECT_EQ(fake_disc::reads[0].position, 0u);
    medium_close(medium);
}

} // namespace

namespace {

// A TOC rip: how its tracks lie, and the sheet options.
struct TocCase {
    const char* name;
    // With audio first, the data track follows the audio and a 150-sector gap. Otherwise the data
    // track is at 0 and the audio follows it after the gap.
    bool audio_first;  // else the data track first, audio after it
    // Each row's options come from toc_options, given a function that edits a TocOptions.
    TocOptions options;
};

TEST_F(Rips, TocSheetsPutTheVolumeAtItsTracksIndex01)
{
    auto with = toc_options;
    const TocCase cases[] = {
        {"audio first, pregap as ZERO then START", true, with([](TocOptions&) {})},
        {"audio first, pregap stored then START", true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED; })},
        {"audio first, MODE1, pregap stored",
         true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.stride = 2048; })},
        {"audio first, MODE2_FORM_MIX RW, pregap stored", true, with([](TocOptions& o) {
             o.gap = TOC_GAP_STORED, o.stride = 2336, o.form_mix = true, o.subchannel = true;
         })},
        {"audio first, PREGAP", true, with([](TocOptions& o) { o.gap = TOC_GAP_PREGAP; })},
        {"audio first, lengths in bytes and samples",
         true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.counts = true; })},
        {"audio first, comments, CATALOG, ISRC, CD_TEXT",
         true, with([](TocOptions& o) { o.gap = TOC_GAP_STORED, o.decorated = true; })},
        {"audio first, two data files", true, with([](TocOptions& o) { o.file_per_track = true; })},
        {"audio first, #offset past a header", true, with([](TocOptions& o) { o.data_offset = 777; })},
        {"data first, audio after a SILENCE pregap", false, with([](TocOptions&) {})},
        {"data first, audio after a stored pregap", false, with([](TocOptions& o) { o.gap = TOC_GAP_STORED; })},
    };
    // With audio first the volume is built at 1200 + 150 = 1350.
    const uint32_t audio = 1200, gap = 150;
    for (const TocCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t data_at = c.audio_first ? audio + gap : 0;
        Volume volume = volume_at(data_at);
        RipDisc disc;
        // The 2336-byte row stores Form 1 sectors, the others Mode 1.
        RipMode mode = c.options.stride == 2336 ? RIP_MODE2_FORM1 : RIP_MODE1;
        if (c.audio_first)
            disc.tracks.push_back(audio_track(audio, 0));
        disc.tracks.push_back(memory_track(from_block(volume.image, data_at), mode, data_at));
        if (!c.audio_first)
            disc.tracks.push_back(audio_track(audio, disc.tracks[0].sectors + gap));
        RipFiles written;
        write_toc(disc, "disc", c.options, written.sink());
        fake_disc::reset();
        put_files(written);
        Medium medium;
        ASSERT_TRUE(medium_open(native("rips/disc.toc").c_str(), medium));
        // e.g. 1350 * 2048 = 2764800 bytes when audio comes first, and 0 when the data track is
        // first.
        EXPECT_EQ(medium.session_offset, uint64_t{data_at} * SECTOR) << "the volume starts at INDEX 01";
        medium_close(medium);
        SourceFile* part = source_open(native("rips/disc.toc/KORVADIS.IMG").c_str());
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(read_all(part, CHUNK) == volume.part);
        // The .toc file itself counts as the source.
        EXPECT_TRUE(dest_is_source(native("rips/disc.toc").c_str(), part));
        source_close(part);
    }
}

// The table a TOC sheet settles to, by tracks' disc addresses and file offsets.
struct TocTable {
    // Shown by SCOPED_TRACE.
    const char* name;
    // The .toc text given to toc_decode.
    const char* sheet;
    // The size of each named data file, in the order the sheet names them. The first decode checks
    // their count.
    std::vector<uint64_t> sizes;
    // Whether the sheet settles to a table with these sizes.
    bool holds;
    std::vector<Track> tracks;  // file_offset, first_sector, sector_count, file (session 1; layout by mode)
};

TEST(TocSheet, ArithmeticOfRunsPregapsAndUnits)
{
    const SectorLayout raw{SECTOR_RAW, 2352}, cooked{SECTOR_COOKED, 2048}, audio{SECTOR_AUDIO, 2352};
    auto track = [](uint64_t offset, uint32_t first, uint32_t count, uint16_t file, SectorLayout layout) {
        // Every expected track is in session 1.
        return Track{offset, first, count, file, 1, layout};
    };
    // For FILE, 588 samples of 4 bytes are 2352 bytes and 1176 samples are 2 sectors, so the two
    // audio tracks end exactly at 7056 bytes. In the Form 2 and Mode 0 case, #4648 is 2 * 2324 and
    // #6984 is 4648 + 2336, so the Mode 1 sector lies at 6984. Starting the rest at 00:00:03 fails
    // because 4096 bytes hold only 2 sectors.
    const TocTable cases[] = {
        {"a DATAFILE without a length runs to the file's end; a partial last sector is not stored",
         "CD_ROM TRACK MODE1_RAW DATAFILE \"a.bin\"", {2352 * 10 + 100}, true, {track(0, 0, 10, 0, raw)}},
        {"two DATAFILEs of one track, from two files",
         "TRACK MODE1 DATAFILE \"a.bin\" 00:00:10 DATAFILE \"b.bin\" #4096 20480", {2048 * 10, 4096 + 2048 * 10},
         true, {track(0, 0, 10, 0, cooked), track(4096, 10, 10, 1, cooked)}},
        {"FILE start in samples, length in MM:SS:FF; the same file twice is one data file",
         "CD_DA TRACK AUDIO FILE \"a.bin\" 588 00:00:02 TRACK AUDIO FILE \"a.bin\" #2352 0 1176", {2352 * 3}, true,
         {track(2352, 0, 2, 0, audio), track(2352, 2, 2, 0, audio)}},
        {"START without a time after a stored run; INDEX after it is no new track",
         "TRACK MODE1_RAW DATAFILE \"a.bin\" 00:00:05 START DATAFILE \"a.bin\" #11760 00:00:10 INDEX 00:00:02",
         {2352 * 15}, true, {track(11760, 5, 10, 0, raw)}},
        {"START in the middle of one run", "TRACK MODE1_RAW DATAFILE \"a.bin\" START 00:00:04", {2352 * 10}, true,
         {track(4 * 2352, 4, 6, 0, raw)}},
        {"ZERO with a mode and a sub-channel word, then a run",
         "TRACK MODE1 ZERO MODE1 RW 00:00:03 START DATAFILE \"a.bin\"", {2048 * 4}, true,
         {track(0, 3, 4, 0, cooked)}},
        {"Form 2 and Mode 0 tracks take addresses but hold no volume",
         "TRACK MODE2_FORM2 DATAFILE \"a.bin\" 00:00:02 TRACK MODE0 DATAFILE \"a.bin\" #4648 00:00:01 "
         "TRACK MODE1 DATAFILE \"a.bin\" #6984 00:00:01",
         {6984 + 2048}, true, {track(6984, 3, 1, 0, cooked)}},
        {"comments anywhere, also right after a word", "// x\nTRACK MODE1// y\nDATAFILE \"a//b.bin\"// z \"",
         {2048}, true, {track(0, 0, 1, 0, cooked)}},
        {"#offset past the file", "TRACK MODE1 DATAFILE \"a.bin\" #4097", {4096}, false, {}},
        {"length past the file", "TRACK MODE1 DATAFILE \"a.bin\" #2048 00:00:02", {4096}, false, {}},
        {"START longer than the track", "TRACK MODE1 DATAFILE \"a.bin\" START 00:00:03", {4096}, false, {}},
        {"START twice", "TRACK MODE1 START DATAFILE \"a.bin\" START", {4096}, false, {}},
        {"PREGAP after a run", "TRACK MODE1 DATAFILE \"a.bin\" PREGAP 00:00:01", {4096}, false, {}},
        {"an unknown keyword", "TRACK MODE1 DATAFILE \"a.bin\" HIDDEN_TRACK", {4096}, false, {}},
        {"an unknown mode", "TRACK MODE3 DATAFILE \"a.bin\"", {4096}, false, {}},
        {"a CD_TEXT block never closed", "CD_TEXT { LANGUAGE 0 { TITLE \"x\" } TRACK MODE1 DATAFILE \"a.bin\"",
         {4096}, false, {}},
        {"a string never closed", "TRACK MODE1 DATAFILE \"a.bin", {4096}, false, {}},
        {"frame 75", "TRACK MODE1 DATAFILE \"a.bin\" 00:00:75", {4096 * 100}, false, {}},
        {"a run before any TRACK", "DATAFILE \"a.bin\" TRACK MODE1", {4096}, false, {}},
        {"a FIFO is no file", "TRACK MODE1 FIFO \"/tmp/f\" 4096", {4096}, false, {}},
        {"no data file at all", "CD_ROM TRACK MODE1 ZERO 00:00:10", {}, false, {}},
    };
    // One Descriptor is reused across rows, refilled by each toc_decode call.
    static Descriptor decoded;
    for (const TocTable& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* text = reinterpret_cast<const unsigned char*>(c.sheet);
        uint32_t length = static_cast<uint32_t>(strlen(c.sheet));
        // The first pass gets no sizes. Only with the files named does it yield file_count, which
        // must match the sizes the row gives.
        bool named = toc_decode(text, length, nullptr, decoded);
        if (named) {
            ASSERT_EQ(decoded.file_count, c.sizes.size());
        }
        // The second pass, with a size for each named file, places the tracks. A row that fails to
        // name its files skips it.
        bool settled = named && toc_decode(text, length, c.sizes.data(), decoded);
        ASSERT_EQ(settled, c.holds);
        if (!settled)
            continue;
        ASSERT_EQ(decoded.table.count, c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const Track& got = decoded.table.tracks[i];
            const Track& want = c.tracks[i];
            EXPECT_EQ(got.file_offset, want.file_offset) << i;
            EXPECT_EQ(got.first_sector, want.first_sector) << i;
            EXPECT_EQ(got.sector_count, want.sector_count) << i;
            EXPECT_EQ(got.file, want.file) << i;
            EXPECT_EQ(got.layout.format, want.layout.format) << i;
            EXPECT_EQ(got.layout.stride, want.layout.stride) << i;
        }
    }
    // 99 tracks are a disc's most; the hundredth makes the sheet damaged.
    std::string sheet;
    // Each round adds one 1-sector audio track at i * 2352 and decodes the whole sheet again.
    for (int i = 0; i < 100; ++i) {
        sheet += "TRACK AUDIO FILE \"a.bin\" #" + std::to_string(i * 2352) + " 0 00:00:01\n";
        // Room for 100 sectors, so only the track count can make the hundredth round fail.
        uint64_t size = 2352 * 100;
        bool holds = toc_decode(reinterpret_cast<const unsigned char*>(sheet.data()),
                                static_cast<uint32_t>(sheet.size()), &size, decoded);
        EXPECT_EQ(holds, i < 99) << i + 1 << " tracks";
    }
}

TEST(TocSheet, RecognisedByContentApartFromCueSheets)
{
    // The second case starts with the UTF-8 byte-order mark and a comment. The rows marked false
    // are cue-sheet text, a cue comment, or a keyword followed by a control byte.
    const std::pair<const char*, bool> cases[] = {
        {"CD_ROM\nTRACK MODE1\n", true},
        {"\xEF\xBB\xBF// comment first\n\nCD_ROM_XA\n", true},
        {"CATALOG \"0123456789012\"\nCD_DA\n", true},
        {"TRACK AUDIO\nFILE \"a.wav\" 0\n", true},
        {"CATALOG 0123456789012\nFILE \"a.bin\" BINARY\n", false},  // a cue sheet's
        {"FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n", false},
        {"REM CD_ROM\n", false},
        {"CD_ROM\x01\n", false},
    };
    for (const auto& [text, toc] : cases)
        EXPECT_EQ(toc_recognised(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(strlen(text))),
                  toc)
            << text;
}

} // namespace

namespace {

struct UnreadCase {
    // The format name passed to unread_image, which builds that format's bytes around the volume.
    const char* format;  // as unread_image names it
    const char* file;
    // What source_unread_image must report for that file.
    UnreadFormat expected;
};

TEST_F(Rips, ImagesInFormatsNotReadAreNamedAsSourceAndInAFolder)
{
    const UnreadCase cases[] = {
        {"chd", "disc.chd", UNREAD_CHD},       {"ecm", "disc.bin.ecm", UNREAD_ECM},
        {"cdi-raw", "disc.cdi", UNREAD_CDI},   {"isz", "disc.isz", UNREAD_ISZ},
        {"daa", "disc.daa", UNREAD_DAA},       {"b5t", "disc.b5t", UNREAD_BLINDWRITE},
        {"b6t", "disc.B6T", UNREAD_BLINDWRITE},
    };
    Volume volume = volume_at(0);
    IsoLayout other_layout;
    other_layout.records.push_back(file_record("OTHER.BIN;1", random_bytes(3000, 50)));
    IsoImage other = build_iso(other_layout);
    for (const UnreadCase& c : cases) {
        SCOPED_TRACE(c.format);
        // Wraps the same volume in the format. The test needs non-empty bytes to go on.
        std::vector<unsigned char> bytes = unread_image(c.format, volume.image.bytes);
        ASSERT_FALSE(bytes.empty());
        // Set by source_unread_image to the image's path.
        const char* image = nullptr;
        // As SOURCE: present, so no disc is asked for, but not opened.
        fake_disc::reset();
        fake_disc::put_directory("rips");
        fake_disc::put_file(native(std::string("rips/") + c.file), bytes);
        std::string part = native(std::string("rips/") + c.file + "/KORVADIS.IMG");
        // The part counts as present, so no disc is asked for, yet it does not open.
        EXPECT_TRUE(source_exists(part.c_str()));
        EXPECT_EQ(source_open(part.c_str()), nullptr);
        EXPECT_EQ(source_unread_image(&image), c.expected);
        EXPECT_EQ(std::string(image), native(std::string("rips/") + c.file));
        // In a folder beside an image that lacks the part.
        fake_disc::put_file(native("rips/other.iso"), other.bytes);
        EXPECT_TRUE(source_exists(native("rips/KORVADIS.IMG").c_str()));
        EXPECT_EQ(source_open(native("rips/KORVADIS.IMG").c_str()), nullptr);
        EXPECT_EQ(source_unread_image(&image), c.expected);
        EXPECT_EQ(std::string(image), native(std::string("rips/") + c.file));
        // The part found elsewhere: nothing is named.
        SourceFile* found = source_open(native("rips/other.iso/OTHER.BIN").c_str());
        ASSERT_NE(found, nullptr);
        source_close(found);
        EXPECT_EQ(source_unread_image(&image), UNREAD_NONE);
    }
}

TEST_F(Rips, WhatLooksLikeAnUnreadFormatButIsReadOrIsNoImage)
{
    Volume volume = volume_at(0);
    const char* image = nullptr;
    // A DiscJuggler image whose 2048-byte data track follows its pregap: read as it lies.
    fake_disc::put_directory("rips");
    // This image's data track follows its pregap in 2048-byte sectors and is read where it lies.
    fake_disc::put_file(native("rips/disc.cdi"), unread_image("cdi", volume.image.bytes));
    SourceFile* part = source_open(native("rips/disc.cdi/KORVADIS.IMG").c_str());
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(read_all(part, CHUNK) == volume.part);
    source_close(part);
    // The image is read; it only lacks OTHER.IMG, so nothing is named.
    EXPECT_FALSE(source_exists(native("rips/disc.cdi/OTHER.IMG").c_str())) << "read, it just lacks the part";
    EXPECT_EQ(source_unread_image(&image), UNREAD_NONE);

    // A volume at sector 16 counts first: a system area that begins like an
    // ECM file, a last 8 bytes like a DiscJuggler tail.
    std::vector<unsigned char> iso = volume.image.bytes;
    // Only sectors 0 to 15 are changed, before the volume that starts at sector 16.
    memcpy(iso.data(), "ECM\0", 4);
    // Appends one zero sector, so the tail values below fall outside the volume's own bytes.
    iso.resize(iso.size() + SECTOR, 0);
    // The last 8 bytes get the two values of the tail named in the comment above.
    put_little32(iso, iso.size() - 8, 0x80000006u);
    put_little32(iso, iso.size() - 4, 100);
    fake_disc::put_file(native("rips/disc.iso"), iso);
    part = source_open(native("rips/disc.iso/KORVADIS.IMG").c_str());
    ASSERT_NE(part, nullptr);
    // The volume at sector 16 wins over the look-alike head and tail.
    EXPECT_TRUE(read_all(part, CHUNK) == volume.part);
    source_close(part);
    EXPECT_FALSE(source_exists(native("rips/disc.iso/OTHER.IMG").c_str()));
    EXPECT_EQ(source_unread_image(&image), UNREAD_NONE);

    // Text named like one is no image of any kind: the disc is asked for.
    std::string text = "the CHD of disc 2 is on the other drive\n";
    fake_disc::put_file(native("rips/notes.chd"), std::vector<unsigned char>(text.begin(), text.end()));
    // With both images gone, only the text file named like an image remains in the folder.
    fake_disc::entries.erase(native("rips/disc.cdi"));
    fake_disc::entries.erase(native("rips/disc.iso"));
    // The part is not found, and nothing is named as an unread image.
    EXPECT_FALSE(source_exists(native("rips/KORVADIS.IMG").c_str()));
    EXPECT_EQ(source_unread_image(&image), UNREAD_NONE);
}

} // namespace
