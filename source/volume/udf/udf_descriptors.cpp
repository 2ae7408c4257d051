// Decoding UDF's on-disc structures from sector bytes into checked records.
#include "source/volume/udf/udf_descriptors.h"

#include <cstring>

namespace {

constexpr uint32_t TAG_SIZE = 16;

// A fuzzing build takes descriptors whatever their checksum and CRC, so that
// mutations reach what lies behind them; every bound is checked all the same.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool CHECK_SUMS = false;
#else
constexpr bool CHECK_SUMS = true;
#endif

// Where the type 2 maps say what they are (UDF 2.2.8-2.2.10): a regid's identifier.
constexpr unsigned MAP2_IDENT = 5;
constexpr unsigned MAP2_NUMBER = 38;

bool map_named(const unsigned char* map, const char* ident)
{
    size_t length = strlen(ident);
    return memcmp(map + MAP2_IDENT, ident, length) == 0 && (length == 23 || map[MAP2_IDENT + length] == '\0');
}

// UDF 2.2.9: packet length, tables and their size.
bool decode_sparable_map(const unsigned char* m, UdfMap& map)
{
    map.kind = MAP_SPARABLE;
    map.packet_length = udf_le16(m + 40);
    map.table_count = m[42];
    map.table_size = udf_le32(m + 44);
    if (map.packet_length == 0 || (map.packet_length & (map.packet_length - 1)) != 0 || map.table_count < 1 ||
        map.table_count > 4)
        return false;
    for (uint32_t i = 0; i < map.table_count; ++i)
        map.tables[i] = udf_le32(m + 48 + 4 * i);
    return true;
}

// ECMA 167 3/10.7.2 (type 1) and 3/10.7.3 (type 2, as UDF 2.2.8-2.2.10 fill it).
bool decode_map(const unsigned char* m, uint32_t room, UdfMap& map)
{
    memset(&map, 0, sizeof map);
    if (room < 2 || m[1] > room)
        return false;
    if (m[0] == 1) {
        map.kind = MAP_PHYSICAL;
        map.number = udf_le16(m + 4);
        return m[1] == 6;
    }
    if (m[0] != 2 || m[1] != 64)
        return false;
    map.number = udf_le16(m + MAP2_NUMBER);
    if (map_named(m, "*UDF Virtual Partition")) {
        map.kind = MAP_VIRTUAL;
    } else if (map_named(m, "*UDF Sparable Partition")) {
        return decode_sparable_map(m, map);
    } else if (map_named(m, "*UDF Metadata Partition")) {
        map.kind = MAP_METADATA;
        map.metadata_file = udf_le32(m + 40);
        map.mirror_file = udf_le32(m + 44);
    } else {
        map.kind = MAP_UNKNOWN;
    }
    return true;
}

} // namespace

uint32_t udf_le16(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint32_t udf_le32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t udf_le64(const unsigned char* p)
{
    return uint64_t{udf_le32(p)} | uint64_t{udf_le32(p + 4)} << 32;
}

uint16_t udf_crc(const unsigned char* bytes, uint32_t length)
{
    uint32_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= uint32_t{bytes[i]} << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<uint16_t>(crc);
}

uint16_t udf_tag_ident(const unsigned char* d)
{
    return static_cast<uint16_t>(udf_le16(d));
}

bool udf_tag_valid(const unsigned char* d, uint32_t room, uint16_t ident, uint32_t location)
{
    if (room < TAG_SIZE)
        return false;
    unsigned sum = 0;
    for (uint32_t i = 0; i < TAG_SIZE; ++i)
        if (i != 4)
            sum += d[i];
    if ((CHECK_SUMS && (sum & 0xFF) != d[4]) || udf_tag_ident(d) != ident)
        return false;
    uint32_t version = udf_le16(d + 2);
    if ((version != 2 && version != 3) || udf_le32(d + 12) != location)
        return false;
    uint32_t crc_length = udf_le16(d + 10);
    if (crc_length > room - TAG_SIZE)
        return false;
    return udf_crc(d + TAG_SIZE, crc_length) == udf_le16(d + 8) || !CHECK_SUMS;
}

void udf_decode_anchor(const unsigned char* d, UdfAnchor& anchor)
{
    anchor.main = {udf_le32(d + 16), udf_le32(d + 20)};
    anchor.reserve = {udf_le32(d + 24), udf_le32(d + 28)};
}

UdfExtentAd udf_decode_pointer(const unsigned char* d)
{
    return {udf_le32(d + 20), udf_le32(d + 24)};
}

bool udf_decode_partition(const unsigned char* d, UdfPartition& partition)
{
    partition.sequence = udf_le32(d + 16);
    partition.number = udf_le16(d + 22);
    partition.start = udf_le32(d + 188);
    partition.length = udf_le32(d + 192);
    return uint64_t{partition.start} + partition.length <= uint64_t{1} << 32;
}

bool udf_decode_logical_volume(const unsigned char* d, UdfLogicalVolume& volume)
{
    constexpr uint32_t MAPS_AT = 440;
    volume.sequence = udf_le32(d + 16);
    if (udf_le32(d + 212) != DISC_SECTOR_SIZE)
        return false;
    UdfLongAd fileset = udf_decode_long_ad(d + 248);
    volume.fileset_length = fileset.length;
    volume.fileset_block = fileset.block;
    volume.fileset_partition = fileset.partition;
    uint32_t table_length = udf_le32(d + 264);
    volume.map_count = udf_le32(d + 268);
    if (table_length > DISC_SECTOR_SIZE - MAPS_AT || volume.map_count > UDF_MAX_MAPS)
        return false;
    uint32_t at = 0;
    for (uint32_t i = 0; i < volume.map_count; ++i) {
        if (!decode_map(d + MAPS_AT + at, table_length - at, volume.maps[i]))
            return false;
        at += d[MAPS_AT + at + 1];
    }
    return true;
}

bool udf_decode_sparing_table(const unsigned char* d, uint32_t table_size, uint32_t& entries)
{
    constexpr uint32_t ENTRIES_AT = 56;
    if (memcmp(d + 17, "*UDF Sparing Table", 18) != 0)
        return false;
    entries = udf_le16(d + 48);
    uint64_t end = ENTRIES_AT + uint64_t{entries} * 8;
    return end <= table_size;
}

void udf_sparing_entry(const unsigned char* d, uint32_t i, uint32_t& original, uint32_t& mapped)
{
    original = udf_le32(d + 56 + 8 * i);
    mapped = udf_le32(d + 60 + 8 * i);
}

UdfLongAd udf_decode_long_ad(const unsigned char* d)
{
    uint32_t length = udf_le32(d);
    return {length & 0x3FFFFFFF, length >> 30, udf_le32(d + 4), udf_le16(d + 8)};
}

UdfLongAd udf_decode_file_set(const unsigned char* d)
{
    return udf_decode_long_ad(d + 400);
}

uint32_t udf_ad_size(uint32_t kind)
{
    return kind == AD_SHORT ? 8 : kind == AD_LONG ? 16 : 20;
}

UdfLongAd udf_decode_ad(const unsigned char* d, uint32_t kind, uint32_t partition)
{
    if (kind == AD_LONG)
        return udf_decode_long_ad(d);
    uint32_t length = udf_le32(d);
    if (kind == AD_SHORT)
        return {length & 0x3FFFFFFF, length >> 30, udf_le32(d + 4), partition};
    // ext_ad: extent, recorded and information lengths, then the lb_addr.
    return {length & 0x3FFFFFFF, length >> 30, udf_le32(d + 12), udf_le16(d + 16)};
}

bool udf_decode_entry(const unsigned char* d, UdfEntry& entry)
{
    bool extended = udf_tag_ident(d) == TAG_EXTENDED_FILE_ENTRY;
    uint32_t fixed = extended ? 216 : 176;
    entry.strategy = udf_le16(d + 20);
    entry.file_type = d[27];
    entry.ad_kind = udf_le16(d + 34) & 7;
    entry.length = udf_le64(d + 56);
    uint32_t ea_length = udf_le32(d + fixed - 8);
    entry.ad_length = udf_le32(d + fixed - 4);
    if (entry.ad_kind > AD_EMBEDDED || ea_length > DISC_SECTOR_SIZE - fixed ||
        entry.ad_length > DISC_SECTOR_SIZE - fixed - ea_length)
        return false;
    entry.ad_offset = fixed + ea_length;
    return true;
}

UdfLongAd udf_decode_indirect(const unsigned char* d)
{
    return udf_decode_long_ad(d + 36);
}

bool udf_decode_extent_block(const unsigned char* d, uint32_t& ad_length)
{
    ad_length = udf_le32(d + 20);
    return ad_length <= DISC_SECTOR_SIZE - 24;
}

bool udf_decode_identifier(const unsigned char* d, UdfIdentifier& fid)
{
    fid.characteristics = d[18];
    fid.name_length = d[19];
    fid.icb = udf_decode_long_ad(d + 20);
    uint32_t use_length = udf_le16(d + 36);
    fid.name_offset = FID_FIXED + use_length;
    fid.size = (FID_FIXED + use_length + fid.name_length + 3) & ~3u;
    return use_length % 4 == 0 && fid.size <= DISC_SECTOR_SIZE;
}

bool udf_decode_name(const unsigned char* d, uint32_t length, char* out, uint32_t& out_length)
{
    out_length = 0;
    if (length < 2)
        return false;
    uint32_t compression = d[0];
    const unsigned char* units = d + 1;
    uint32_t count = length - 1;
    if (compression == 8) {
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char c = units[i];
            if (c < 0x80) {
                out[out_length++] = static_cast<char>(c);
            } else {
                out[out_length++] = static_cast<char>(0xC0 | c >> 6);
                out[out_length++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        out[out_length] = '\0';
        return true;
    }
    if (compression != 16 || count % 2 != 0)
        return false;
    for (uint32_t i = 0; i < count; i += 2) {
        uint32_t unit = uint32_t{units[i]} << 8 | units[i + 1];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < count) {
            uint32_t low = uint32_t{units[i + 2]} << 8 | units[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                uint32_t code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                out[out_length++] = static_cast<char>(0xF0 | code >> 18);
                out[out_length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out[out_length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out[out_length++] = static_cast<char>(0x80 | (code & 0x3F));
                i += 2;
                continue;
            }
        }
        if (unit < 0x80) {
            out[out_length++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            out[out_length++] = static_cast<char>(0xC0 | unit >> 6);
            out[out_length++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out[out_length++] = static_cast<char>(0xE0 | unit >> 12);
            out[out_length++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out[out_length++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    out[out_length] = '\0';
    return true;
}
