// The CHD writer of the tests.
#include "tests/rips/chd_builder.h"

#include <zlib.h>

#include <cstring>

#include "tests/rips/rip_writer.h"

namespace {

// Packs values into bytes most significant bit first; `bits` counts the bits written, and the last
// byte's unused low bits stay zero.
struct BitWriter {
    std::vector<unsigned char> bytes;
    uint32_t bits = 0;
    void put(uint64_t value, uint32_t count)
    {
        // Takes the value's low `count` bits from the highest down, appending a zero byte whenever
        // `bits` reaches a byte boundary. Example: put(5, 3) on an empty writer gives the byte
        // 0xA0 and bits 3.
        for (uint32_t i = count; i-- > 0;) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i & 1) != 0)
                bytes.back() |= static_cast<unsigned char>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// Writes the low `bytes` bytes of value, most significant first, over bytes that must already
// exist from `at` on; it never grows `out`.
void put_be(std::vector<unsigned char>& out, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

// CRC-16 with polynomial 0x1021, starting at 0xFFFF, bits taken most significant first and no
// final XOR; the same function covers each hunk and the expanded map.
uint16_t crc16(const unsigned char* bytes, size_t length)
{
    uint32_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t{bytes[i]} << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (crc << 1 ^ 0x1021) & 0xFFFF : crc << 1 & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

std::vector<unsigned char> deflate_raw(const unsigned char* bytes, size_t length)
{
    z_stream z{};
    // Window bits of -15 give raw deflate data, with no zlib header or Adler-32 trailer.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer for the whole output, so the single Z_FINISH call can end the
    // stream and total_out is the length kept.
    std::vector<unsigned char> out(deflateBound(&z, length));
    z.next_in = const_cast<unsigned char*>(bytes);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

constexpr uint32_t FIELD_BITS = 24;  // of lengths, self and parent references

} // namespace

std::string chd_track_text(uint32_t number, const char* type, uint32_t frames)
{
    return "TRACK:" + std::to_string(number) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
           " PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0";
}

std::string chd_old_track_text(uint32_t number, const char* type, uint32_t frames)
{
    return "TRACK:" + std::to_string(number) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames);
}

std::string chd_binary_table(uint32_t type, uint32_t frames)
{
    // The count, then six big-endian fields a track: type, subtype, data
    // size, subcode size, frames, extra frames.
    std::string table(4 + 24, '\0');
    // Stores a big-endian 32-bit value; the subtype at 8 and the extra frames at 24 are never set
    // and stay zero.
    auto put = [&table](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            table[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put(0, 1);
    put(4, type);
    put(12, 2352);
    put(16, 96);
    put(20, frames);
    return table;
}

std::vector<unsigned char> chd_frames_of(const std::vector<unsigned char>& volume)
{
    // Sectors round up, then frames round up to a multiple of 4: a 5-sector volume gives 8 frames,
    // the last three all zero.
    uint32_t sectors = static_cast<uint32_t>((volume.size() + 2047) / 2048);
    uint32_t frames = (sectors + 3) / 4 * 4;
    std::vector<unsigned char> out(size_t{frames} * 2448, 0);
    std::vector<unsigned char> user(2048);
    for (uint32_t s = 0; s < sectors; ++s) {
        std::fill(user.begin(), user.end(), 0);
        // The last sector may be partial: only its remaining bytes are copied over the zeroed
        // buffer.
        size_t take = std::min<size_t>(2048, volume.size() - size_t{s} * 2048);
        memcpy(user.data(), volume.data() + size_t{s} * 2048, take);
        rip_sector(RIP_MODE1, 2352, s, user.data(), out.data() + size_t{s} * 2448);
    }
    return out;
}

std::vector<unsigned char> build_chd(const ChdBuild& build)
{
    // Hunks round up over the logical bytes: 64 frames of 2448 bytes in hunks of 8 frames make 8
    // hunks.
    uint32_t hunk_count = static_cast<uint32_t>((build.logical.size() + build.hunk_bytes - 1) / build.hunk_bytes);
    // The 124-byte header: magic, its own length, version 5 and the zlib compressor, then logical
    // size, map and metadata offsets, hunk and unit sizes and both SHA-1s at the offsets written
    // below.
    std::vector<unsigned char> file(124, 0);
    memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    memcpy(file.data() + 16, "zlib", 4);
    put_be(file, 32, build.logical.size(), 8);
    put_be(file, 56, build.hunk_bytes, 4);
    put_be(file, 60, build.unit_bytes, 4);
    memcpy(file.data() + 84, build.sha1, 20);
    memcpy(file.data() + 104, build.parent_sha1, 20);
    // The metadata: one CHT2 entry a track, chained.
    put_be(file, 48, build.tracks.empty() ? 0 : file.size(), 8);
    for (size_t t = 0; t < build.tracks.size(); ++t) {
        size_t at = file.size();
        const std::string& text = build.tracks[t];
        // Each entry is a 16-byte header (tag, the byte 1, a 3-byte length counting the
        // terminating zero, an 8-byte next offset), then the text; resize leaves the terminator
        // zero.
        file.resize(at + 16 + text.size() + 1, 0);
        memcpy(file.data() + at, build.tag, 4);
        file[at + 4] = 1;
        put_be(file, at + 5, text.size() + 1, 3);
        memcpy(file.data() + at + 16, text.data(), text.size());
        // The file's size after this entry is where the next entry starts; the last entry's next
        // offset is zero.
        put_be(file, at + 8, t + 1 < build.tracks.size() ? file.size() : 0, 8);
    }
    // The hunks' bytes, then the map.
    uint64_t first = file.size();
    // The map in expanded form, 12 bytes a hunk: type, 3-byte length, 6-byte offset, CRC16; only
    // its CRC16 reaches the file, in the map header.
    std::vector<unsigned char> expanded(size_t{hunk_count} * 12, 0);
    BitWriter types, places;
    std::vector<unsigned char> hunk(build.hunk_bytes);
    for (uint32_t i = 0; i < hunk_count; ++i) {
        // Hunks past the end of build.hunks are stored with a correct CRC.
        ChdBuildHunk wanted = i < build.hunks.size() ? build.hunks[i] : ChdBuildHunk{};
        std::fill(hunk.begin(), hunk.end(), 0);
        size_t from = size_t{i} * build.hunk_bytes;
        memcpy(hunk.data(), build.logical.data() + from, std::min<size_t>(build.hunk_bytes, build.logical.size() - from));
        // The CRC covers the full zero-padded hunk; XOR with 0x5A5A makes it mismatch when
        // wrong_crc is set.
        uint16_t crc = static_cast<uint16_t>(crc16(hunk.data(), hunk.size()) ^ (wanted.wrong_crc ? 0x5A5A : 0));
        unsigned char* entry = expanded.data() + size_t{i} * 12;
        uint64_t offset = file.size();
        uint32_t length = 0;
        int type = 0;
        switch (wanted.kind) {
        case CHD_BUILD_ZLIB: {
            std::vector<unsigned char> packed = deflate_raw(hunk.data(), hunk.size());
            file.insert(file.end(), packed.begin(), packed.end());
            length = static_cast<uint32_t>(packed.size());
            // A deflated hunk's packed fields are its length and CRC, no offset; only the expanded
            // entry records where in the file it lies.
            places.put(length, FIELD_BITS);
            places.put(crc, 16);
            break;
        }
        case CHD_BUILD_STORED:
            type = 4;
            file.insert(file.end(), hunk.begin(), hunk.end());
            length = build.hunk_bytes;
            // A stored hunk's length is always hunk_bytes, so only its CRC is packed.
            places.put(crc, 16);
            break;
        case CHD_BUILD_SELF:
        case CHD_BUILD_PARENT:
            // The hunk or unit referred to; no bytes of its own, no CRC.
            type = wanted.kind == CHD_BUILD_SELF ? 5 : 6;
            offset = wanted.reference;
            // The expanded entry's offset holds the referenced hunk or unit number, with length
            // and CRC zero.
            places.put(offset, FIELD_BITS);
            crc = 0;
            break;
        }
        // Types go in one stream and fields in another, so the map holds every hunk's type first,
        // then all fields in hunk order.
        types.put(static_cast<uint64_t>(type), 4);
        entry[0] = static_cast<unsigned char>(type);
        for (int b = 0; b < 3; ++b)
            entry[1 + b] = static_cast<unsigned char>(length >> (16 - 8 * b));
        for (int b = 0; b < 6; ++b)
            entry[4 + b] = static_cast<unsigned char>(offset >> (40 - 8 * b));
        entry[10] = static_cast<unsigned char>(crc >> 8);
        entry[11] = static_cast<unsigned char>(crc);
    }
    // The tree: 16 codes of 4 bits each, so a type's code is its value.
    BitWriter bits;
    for (int i = 0; i < 16; ++i)
        bits.put(4, 4);
    // Copies bit by bit, reading the BitWriter's most-significant-first order back, because
    // neither stream need end on a byte boundary.
    for (uint32_t i = 0; i < types.bits; ++i)
        bits.put(types.bytes[i / 8] >> (7 - i % 8) & 1, 1);
    for (uint32_t i = 0; i < places.bits; ++i)
        bits.put(places.bytes[i / 8] >> (7 - i % 8) & 1, 1);
    // The map follows the last hunk; its 16-byte header holds the packed bits' length, the first
    // hunk's offset, the expanded map's CRC16 and three field widths.
    uint64_t map = file.size();
    put_be(file, 40, map, 8);
    file.resize(map + 16, 0);
    put_be(file, map, bits.bytes.size(), 4);
    put_be(file, map + 4, first, 6);
    // wrong_map_crc flips the CRC's lowest bit.
    put_be(file, map + 10, crc16(expanded.data(), expanded.size()) ^ (build.wrong_map_crc ? 1 : 0), 2);
    file[map + 12] = FIELD_BITS;
    file[map + 13] = FIELD_BITS;
    file[map + 14] = FIELD_BITS;
    file.insert(file.end(), bits.bytes.begin(), bits.bytes.end());
    return file;
}
