// zisofs files: found by every name with their uncompressed size, read as
// their uncompressed bytes, and damage in the stream read as an unreadable
// block. Also the work a hostile directory of Rock Ridge continuations costs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source/volume/iso9660/iso9660.h"
#include "source/zisofs_reader.h"
#include "tests/source/iso/iso_builder.h"
#include "tests/source/iso/iso_medium.h"
#include "tests/source/iso/zisofs_stream.h"
#include "tools/image_builder.h"

namespace {

using namespace iso_test;
using zisofs_test::put_le32;

// 3.5 blocks of 32 KiB: compressible text, a block of zeros, random bytes.
std::vector<unsigned char> plain_data(unsigned block_log2)
{
    const size_t block = size_t{1} << block_log2;
    std::vector<unsigned char> plain;
    for (size_t i = 0; plain.size() < block; ++i) {
        std::string line = "line " + std::to_string(i) + " of a text that compresses\n";
        plain.insert(plain.end(), line.begin(), line.end());
    }
    plain.resize(block);
    plain.resize(2 * block, 0);
    std::vector<unsigned char> noise = random_bytes(block + block / 2, 7);
    plain.insert(plain.end(), noise.begin(), noise.end());
    return plain;
}

struct Stored {
    std::vector<unsigned char> bytes;
    int reads = 0;
};

uint32_t read_stored(void* context, uint64_t position, unsigned char* buffer, uint32_t count)
{
    Stored& stored = *static_cast<Stored*>(context);
    ++stored.reads;
    if (position >= stored.bytes.size())
        return 0;
    uint64_t left = stored.bytes.size() - position;
    uint32_t got = left < count ? static_cast<uint32_t>(left) : count;
    memcpy(buffer, &stored.bytes[position], got);
    return got;
}

VolumeFile zisofs_part(uint64_t size, uint64_t stored_size, unsigned block_log2)
{
    VolumeFile part;
    part.size = size;
    part.encoding = ENCODING_ZISOFS;
    part.stored_size = stored_size;
    part.zisofs_header_size = zisofs_test::HEADER;
    part.zisofs_block_log2 = block_log2;
    return part;
}

// Reads the part in reads of `step` bytes, as the copy engine and its
// recovery do, up to the first short read; returns the bytes delivered.
std::vector<unsigned char> read_all(const VolumeFile& part, Stored& stored, uint32_t step)
{
    static ZisofsCache cache;
    zisofs_forget(cache);
    std::vector<unsigned char> out(part.size);
    uint64_t at = 0;
    while (at < part.size) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(step, part.size - at));
        uint32_t got = zisofs_read(part, cache, read_stored, &stored, at, out.data() + at, want);
        at += got;
        if (got < want)
            break;
    }
    out.resize(at);
    return out;
}

TEST(Zisofs, BlocksUnpackedAtEveryBlockSizeAndReadSize)
{
    for (unsigned log2 : {15u, 16u, 17u}) {
        const std::vector<unsigned char> plain = plain_data(log2);
        Stored stored{zisofs_test::stream(plain, log2)};
        const VolumeFile part = zisofs_part(plain.size(), stored.bytes.size(), log2);
        for (uint32_t step : {2048u, 63488u, 1u << 20}) {
            SCOPED_TRACE("block 2^" + std::to_string(log2) + ", reads of " + std::to_string(step));
            stored.reads = 0;
            EXPECT_EQ(read_all(part, stored, step), plain);
            // Each block unpacked once however small the reads: a few reads of its compressed bytes.
            EXPECT_LE(stored.reads, 2 + 4 * 4 * static_cast<int>((1u << log2) / ZISOFS_PACKED_READ + 1));
        }
    }
}

TEST(Zisofs, DamageMakesItsBlockUnreadable)
{
    const unsigned log2 = 15;
    const uint32_t block = 1u << log2;
    const std::vector<unsigned char> plain = plain_data(log2);
    const std::vector<unsigned char> good = zisofs_test::stream(plain, log2);
    const uint32_t table = zisofs_test::HEADER;
    auto pointer = [&](const std::vector<unsigned char>& s, int i) {
        return uint32_t{s[table + 4 * i]} | uint32_t{s[table + 4 * i + 1]} << 8 | uint32_t{s[table + 4 * i + 2]} << 16 |
               uint32_t{s[table + 4 * i + 3]} << 24;
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&, VolumeFile&)> damage;
        uint64_t readable;  // bytes delivered before the first failing read
    };
    const Case cases[] = {
        {"wrong magic", [](auto& s, auto&) { s[3] ^= 1; }, 0},
        {"block size 2^14", [](auto&, auto& part) { part.zisofs_block_log2 = 14; }, 0},
        {"block size 2^18", [](auto&, auto& part) { part.zisofs_block_log2 = 18; }, 0},
        {"header size under 16", [](auto&, auto& part) { part.zisofs_header_size = 12; }, 0},
        {"pointers out of order", [&](auto& s, auto&) { put_le32(s, table + 4 * 2, pointer(s, 1) - 1); }, block},
        {"pointer past the stream", [&](auto& s, auto&) { put_le32(s, table + 4 * 4, static_cast<uint32_t>(s.size() + 1)); },
         3 * uint64_t{block}},
        {"table past the stream", [&](auto& s, auto&) { s.resize(table + 8); }, 0},
        {"broken zlib stream", [&](auto& s, auto&) { s[pointer(s, 0) + 10] ^= 0xFF; }, 0},
        {"truncated zlib stream", [&](auto& s, auto&) { put_le32(s, table + 4, pointer(s, 1) - 5); }, 0},
        {"block that inflates to more than its size",
         [&](auto&, auto& part) { part.size = 3 * uint64_t{block} + block / 4; }, 3 * uint64_t{block}},
        {"block that inflates to less than its size",
         [&](auto&, auto& part) { part.size = 4 * uint64_t{block} + 100; }, 3 * uint64_t{block}},
        {"stream cut short on the medium", [&](auto& s, auto&) { s.resize(pointer(s, 3) + 100); }, 3 * uint64_t{block}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stored stored{good};
        VolumeFile part = zisofs_part(plain.size(), good.size(), log2);
        c.damage(stored.bytes, part);
        for (uint32_t step : {2048u, 63488u}) {
            std::vector<unsigned char> got = read_all(part, stored, step);
            // A read that fails delivers what lies before the damaged block.
            EXPECT_EQ(got.size(), c.readable) << "reads of " << step;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
        }
    }
}

// A record of `plain` compressed in blocks of 2^block_log2 bytes, its ZF
// entry naming the algorithm `algorithm`, under one name in each name space.
IsoRecordLayout compressed_record(const char* name, const char* rock_ridge_name, const char* joliet_name,
                                  const std::vector<unsigned char>& plain, uint32_t block_log2,
                                  const char* algorithm = "pz")
{
    IsoRecordLayout record;
    record.name = name;
    record.rock_ridge_name = rock_ridge_name;
    record.joliet_name = joliet_name;
    record.contents = zisofs_test::stream(plain, block_log2);
    record.rock_ridge_extra = zisofs_test::zf_entry(static_cast<uint32_t>(plain.size()), block_log2, algorithm);
    return record;
}

// The tree of iso9660_test: a file compressed, found by its Rock Ridge,
// primary and Joliet names with its uncompressed size.
TEST(Zisofs, FoundInEveryNameSpaceWithItsUncompressedSize)
{
    const std::vector<unsigned char> plain = plain_data(15);
    IsoRecordLayout packed = compressed_record("PACKED.TXT;1", "packed text.txt", "packed text.txt", plain, 15);
    IsoRecordLayout other = compressed_record("OTHER.TXT;1", "other.txt", "other.txt", plain, 15, "xx");
    IsoRecordLayout renamed =
        compressed_record("RENAMED.TXT;1", "renamed by rock ridge.txt", "renamed by joliet.txt", plain, 15);
    struct Case {
        const char* what;
        bool joliet;
        const char* name;
        bool compressed;
    };
    const Case cases[] = {
        {"Rock Ridge name", false, "packed text.txt", true},
        {"primary name", false, "packed.txt", true},
        {"Joliet name", true, "packed text.txt", true},
        {"Joliet name, Rock Ridge name of another spelling", true, "PACKED TEXT.TXT", true},
        {"Joliet name other than the Rock Ridge one", true, "renamed by joliet.txt", true},
        {"another algorithm: as recorded", true, "other.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsoLayout layout;
        layout.rock_ridge = true;
        layout.joliet = c.joliet;
        layout.records = {other, packed, renamed};
        Medium medium{build_iso(layout).bytes};
        VolumeFile found;
        ASSERT_EQ(iso_find(input_of(medium), "", c.name, found), VOLUME_FOUND);
        EXPECT_EQ(found.encoding, c.compressed ? ENCODING_ZISOFS : ENCODING_PLAIN);
        EXPECT_EQ(found.size, c.compressed ? plain.size() : packed.contents.size());
        if (c.compressed) {
            EXPECT_EQ(found.stored_size, packed.contents.size());
            EXPECT_EQ(found.zisofs_block_log2, 15u);
            EXPECT_EQ(found.zisofs_header_size, 16u);
        }
    }
}

// A folder named otherwise in the Joliet tree than by Rock Ridge (Joliet cuts
// names at 64 characters): a file found through either path is compressed
// exactly where its Rock Ridge record says so, its primary record found by
// where its data starts. A file without a ZF entry whose data begins as a
// zisofs stream does is read as recorded by every name. A folder leading
// back to the root costs the search for that record no second walk.
TEST(Zisofs, OneDiscOneResultWhateverPathFindsIt)
{
    const std::vector<unsigned char> plain = plain_data(16);
    IsoRecordLayout packed = compressed_record("PACKED.TXT;1", "packed.txt", "packed.txt", plain, 16);
    IsoRecordLayout lookalike = packed;
    lookalike.name = "LOOKS.TXT;1";
    lookalike.rock_ridge_name = lookalike.joliet_name = "looks packed.txt";
    lookalike.rock_ridge_extra.clear();
    IsoRecordLayout untouched;
    untouched.name = "PLAIN.TXT;1";
    untouched.rock_ridge_name = "plain.txt";
    untouched.joliet_name = "plain.txt";
    untouched.contents = plain;
    IsoRecordLayout folder;
    folder.name = "BACKUP";
    folder.folder = true;
    folder.rock_ridge_name = "backup of a very long name that joliet cuts";
    folder.joliet_name = "backup as joliet spells it";
    folder.children = {packed, lookalike, untouched};
    IsoLayout layout;
    layout.rock_ridge = true;
    layout.joliet = true;
    layout.records = {folder, placed_record("LOOP", 0, S, ISO_FLAG_DIRECTORY)};
    // The loop's record leads to the root itself, wherever the builder put it.
    uint64_t root = build_iso(layout).root;
    layout.records[1].lba = static_cast<uint32_t>(root / S);
    Medium medium{build_iso(layout).bytes};
    const int sectors = static_cast<int>(medium.bytes.size() / S);

    struct Case {
        const char* folder;
        const char* name;
        const IsoRecordLayout* record;
        bool compressed;
    };
    const Case cases[] = {
        {"backup as joliet spells it", "packed.txt", &packed, true},
        {"backup of a very long name that joliet cuts", "packed.txt", &packed, true},
        {"backup as joliet spells it", "looks packed.txt", &lookalike, false},
        {"backup of a very long name that joliet cuts", "looks packed.txt", &lookalike, false},
        {"backup as joliet spells it", "plain.txt", &untouched, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        medium.reads = 0;
        VolumeFile found;
        ASSERT_EQ(iso_find(input_of(medium), c.folder, c.name, found), VOLUME_FOUND);
        EXPECT_EQ(found.encoding, c.compressed ? ENCODING_ZISOFS : ENCODING_PLAIN);
        EXPECT_EQ(found.size, c.compressed ? plain.size() : c.record->contents.size());
        if (c.compressed) {
            EXPECT_EQ(found.stored_size, packed.contents.size());
            EXPECT_EQ(found.zisofs_block_log2, 16u);
        }
        EXPECT_LE(medium.reads, sectors) << "of a medium of " << sectors << " sectors";
        EXPECT_EQ(medium.misuse, 0);
    }
}

// Every record's continuation area points at itself, in a root of many
// records: a lookup reads each continuation sector a bounded number of times.
TEST(RockRidgeWork, ContinuationsLeadingToThemselvesCostLittle)
{
    IsoImage image = build_self_continuing_iso(400);
    Medium medium{image.bytes};
    VolumeFile found;
    VolumeLookup result = iso_find(input_of(medium), "", "file 399", found);
    EXPECT_TRUE(result == VOLUME_ABSENT || result == VOLUME_DAMAGED);
    const int sectors = static_cast<int>(image.bytes.size() / S);
    EXPECT_LE(medium.reads, 3 * sectors) << "of a medium of " << sectors << " sectors";
    EXPECT_EQ(medium.misuse, 0);
}

}  // namespace
