// UDF descriptors decoded into checked plain records: one function per
// structure, naming the clause of ECMA-167 (3rd edition) or of the UDF
// revision it follows. Nothing here reads the medium; every count, length
// and offset a record holds was checked against the bytes it came from.
#pragma once
#include <cstdint>

#include "platform/disc_sector.h"

// Tag identifiers (ECMA 167 3/7.2.1, 4/7.2.1).
constexpr uint16_t TAG_SPARING_TABLE = 0;  // UDF 2.2.12
constexpr uint16_t TAG_PRIMARY = 1;
constexpr uint16_t TAG_ANCHOR = 2;
constexpr uint16_t TAG_POINTER = 3;
constexpr uint16_t TAG_PARTITION = 5;
constexpr uint16_t TAG_LOGICAL_VOLUME = 6;
constexpr uint16_t TAG_TERMINATING = 8;
constexpr uint16_t TAG_FILE_SET = 0x100;
constexpr uint16_t TAG_IDENTIFIER = 0x101;
constexpr uint16_t TAG_EXTENT = 0x102;
constexpr uint16_t TAG_INDIRECT = 0x103;
constexpr uint16_t TAG_FILE_ENTRY = 0x105;
constexpr uint16_t TAG_EXTENDED_FILE_ENTRY = 0x10A;

// Partition maps held; real volumes have at most three (sparable + metadata,
// or physical + virtual).
constexpr uint32_t UDF_MAX_MAPS = 8;

// Read as little-endian from the medium.
uint32_t udf_le16(const unsigned char* p);
uint32_t udf_le32(const unsigned char* p);
uint64_t udf_le64(const unsigned char* p);

// CRC-ITU-T (polynomial 0x1021, initial 0) that tags carry over their descriptor (ECMA 167 1/7.2.6).
uint16_t udf_crc(const unsigned char* bytes, uint32_t length);

// ECMA 167 3/7.2: true when the tag at d is sound: its checksum, identifier
// `ident`, version 2 or 3, location `location` (the block it was addressed
// by) and CRC over the length it claims, which must lie within `room` bytes.
bool udf_tag_valid(const unsigned char* d, uint32_t room, uint16_t ident, uint32_t location);

// The identifier of the tag at d, whatever its soundness.
uint16_t udf_tag_ident(const unsigned char* d);

// ECMA 167 3/7.1: extent_ad.
struct UdfExtentAd {
    uint32_t length;    // bytes
    uint32_t location;  // sector
};

// ECMA 167 3/10.2: Anchor Volume Descriptor Pointer.
struct UdfAnchor {
    UdfExtentAd main;
    UdfExtentAd reserve;
};
void udf_decode_anchor(const unsigned char* d, UdfAnchor& anchor);

// ECMA 167 3/10.3: Volume Descriptor Pointer: where the sequence goes on.
UdfExtentAd udf_decode_pointer(const unsigned char* d);

// ECMA 167 3/10.5: Partition Descriptor.
struct UdfPartition {
    uint32_t sequence;
    uint32_t number;
    uint32_t start;   // sector
    uint32_t length;  // blocks
};
// False when the partition runs past 2^32 sectors.
bool udf_decode_partition(const unsigned char* d, UdfPartition& partition);

enum UdfMapKind : uint32_t {
    MAP_PHYSICAL,    // type 1
    MAP_VIRTUAL,     // UDF 2.2.8, a VAT
    MAP_SPARABLE,    // UDF 2.2.9
    MAP_METADATA,    // UDF 2.2.10
    MAP_UNKNOWN,     // a type 2 map of another kind: unusable
};

// ECMA 167 3/10.7 and UDF 2.2.8-2.2.10: one partition map.
struct UdfMap {
    uint32_t kind;
    uint32_t number;          // the partition number it refers to
    uint32_t packet_length;   // sparable: blocks per packet, a power of two
    uint32_t table_count;     // sparable: sparing tables, 1 to 4
    uint32_t table_size;      // sparable: bytes of each
    uint32_t tables[4];       // sparable: sectors of the tables
    uint32_t metadata_file;   // metadata: blocks in the partition of `number`
    uint32_t mirror_file;
};

// ECMA 167 3/10.6: Logical Volume Descriptor with its partition maps.
struct UdfLogicalVolume {
    uint32_t sequence;
    uint32_t fileset_length;
    uint32_t fileset_block;
    uint32_t fileset_partition;
    uint32_t map_count;
    UdfMap maps[UDF_MAX_MAPS];
};
// False for a block size other than 2048, more maps than UDF_MAX_MAPS, a
// map table longer than the descriptor's sector or a map running past it,
// or a map of a length its type does not have.
bool udf_decode_logical_volume(const unsigned char* d, UdfLogicalVolume& volume);

// UDF 2.2.12: the Sparing Table's entries (after its tag was checked), d
// holding table_size bytes. False when the entries run past the table's size.
bool udf_decode_sparing_table(const unsigned char* d, uint32_t table_size, uint32_t& entries);
// Entry i (below the count decoded): the packet's first block in the partition and its new sector.
void udf_sparing_entry(const unsigned char* d, uint32_t i, uint32_t& original, uint32_t& mapped);

// ECMA 167 4/7.1 lb_addr in a long_ad, 4/14.14.2.
struct UdfLongAd {
    uint32_t length;  // bytes (low 30 bits)
    uint32_t type;    // top 2 bits: 0 recorded, 1 allocated, 2 neither, 3 continuation
    uint32_t block;
    uint32_t partition;
};
UdfLongAd udf_decode_long_ad(const unsigned char* d);

// ECMA 167 4/14.1: File Set Descriptor: the root directory's ICB.
UdfLongAd udf_decode_file_set(const unsigned char* d);

// Allocation descriptor kinds, from an ICB tag's flags (ECMA 167 4/14.6.8).
enum UdfAdKind : uint32_t { AD_SHORT = 0, AD_LONG = 1, AD_EXTENDED = 2, AD_EMBEDDED = 3 };

// Bytes of one allocation descriptor of a kind (not AD_EMBEDDED).
uint32_t udf_ad_size(uint32_t kind);

// ECMA 167 4/14.14.1-3: one short, long or extended descriptor; `partition`
// is the ICB's own for a short one.
UdfLongAd udf_decode_ad(const unsigned char* d, uint32_t kind, uint32_t partition);

// ECMA 167 4/14.9 File Entry and 4/14.17 Extended File Entry.
struct UdfEntry {
    uint32_t file_type;     // 4/14.6.6: 4 directory, 5 file, 0/248 VAT, 250/251 metadata
    uint32_t strategy;      // 4 or 4096
    uint32_t ad_kind;
    uint64_t length;        // information length
    uint32_t ad_offset;     // where the allocation descriptors (or embedded data) start
    uint32_t ad_length;     // and their bytes, within the sector
};
// False when the extended attributes and descriptors do not fit the sector.
bool udf_decode_entry(const unsigned char* d, UdfEntry& entry);

// ECMA 167 4/14.7 Indirect Entry: where the ICB goes on.
UdfLongAd udf_decode_indirect(const unsigned char* d);

// ECMA 167 4/14.5 Allocation Extent Descriptor: the descriptors' bytes from
// byte 24. False when they run past the sector.
bool udf_decode_extent_block(const unsigned char* d, uint32_t& ad_length);

// ECMA 167 4/14.4 File Identifier Descriptor.
constexpr uint32_t FID_FIXED = 38;
constexpr unsigned FID_HIDDEN = 0x01, FID_DIRECTORY = 0x02, FID_DELETED = 0x04, FID_PARENT = 0x08,
                   FID_METADATA = 0x10;
struct UdfIdentifier {
    uint32_t characteristics;
    UdfLongAd icb;
    uint32_t name_offset;  // bytes from the descriptor's start
    uint32_t name_length;
    uint32_t size;         // the whole descriptor with its padding
};
// Decodes the fixed part at d (FID_FIXED bytes); the size follows from it.
// False for an implementation use length that is not a multiple of 4 or a
// descriptor larger than a block.
bool udf_decode_identifier(const unsigned char* d, UdfIdentifier& fid);

// UDF 2.1.1 OSTA CS0 d-characters: a name as UTF-8 into out (room for
// 3 * length + 1 bytes). False for a compression other than 8 or 16 bits, an
// odd 16-bit name or an empty one.
bool udf_decode_name(const unsigned char* d, uint32_t length, char* out, uint32_t& out_length);
