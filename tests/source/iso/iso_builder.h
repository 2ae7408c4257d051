// Builds small ISO9660 volumes in memory for the reader's tests and fuzz seeds,
// with folders, a Joliet tree and Rock Ridge names where asked, and tells
// where each structure lies so a test can damage it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned char ISO_FLAG_HIDDEN = 0x01;
constexpr unsigned char ISO_FLAG_DIRECTORY = 0x02;
constexpr unsigned char ISO_FLAG_ASSOCIATED = 0x04;
constexpr unsigned char ISO_FLAG_MORE_EXTENTS = 0x80;

// One directory entry after "." and "..".
struct IsoRecordLayout {
    std::string name;                     // identifier as recorded: "KORVADIS.IMG;1", "FOO.;1", "SUB"
    std::vector<unsigned char> contents;  // placed after the directories, unless extent_given
    unsigned char flags = 0;
    bool extent_given = false;            // record lba and length as they are and place nothing
    uint32_t lba = 0;
    uint32_t length = 0;
    unsigned char ext_attr_blocks = 0;    // blocks of extended attributes ahead of the contents
    unsigned system_use = 0;              // filler bytes after the name (volumes without Rock Ridge)
    bool new_sector = false;              // starts the next sector of its directory, the rest of this one zeros
    // A folder: its records, in a directory laid out after the root (and
    // after the folders before it); the record gets ISO_FLAG_DIRECTORY.
    bool folder = false;
    std::vector<IsoRecordLayout> children;
    // With Rock Ridge, the folder's record in the primary tree is a file
    // standing for it, with a CL entry leading to its directory, as writers
    // record folders deeper than ISO9660 allows.
    bool moved = false;
    std::string rock_ridge_name;          // NM entries where the volume has Rock Ridge ("": none)
    bool name_continued = false;          // the NM's second half in a continuation area (CE)
    std::string rock_ridge_extra;         // further entries as recorded, after NM and CL
    std::string joliet_name;              // UTF-8 (BMP only) in the Joliet tree; "": the record's name
};

struct IsoLayout {
    std::vector<IsoRecordLayout> records;
    // Types of the descriptors from the session's sector 16 on: 1 primary, 255 terminator,
    // others (0 boot record, 2 supplementary) carry only their type and identifier.
    // Empty: a primary and a terminator.
    std::vector<unsigned char> descriptors;
    uint32_t session_block = 0;  // the session's first block; the image holds zeros before it
    uint32_t root_sectors = 0;   // at least this many root directory sectors
    bool rock_ridge = false;     // an SP entry in the root's "." record, NM entries in the records
    // A Joliet descriptor (the first type 2 of descriptors, which get one
    // after the primary when empty) and a second tree of the same records.
    bool joliet = false;
};

struct IsoImage {
    std::vector<unsigned char> bytes;
    uint64_t pvd = 0;                   // byte offset of the (first) primary descriptor
    uint64_t root = 0;                  // byte offset of the root directory
    uint32_t root_size = 0;
    // Each layout record in depth-first order (a folder, then its records,
    // then the records after it): where its record lies, and its data (after
    // its extended attributes; a folder's: its directory).
    std::vector<uint64_t> record_at;
    std::vector<uint64_t> contents_at;
    std::vector<uint64_t> joliet_record_at;  // the same in the Joliet tree
    uint64_t joliet_root = 0;
    std::vector<uint64_t> continuation_at;   // each continuation area, in record order
};

// Aborts with a message when a record cannot be encoded (over 255 bytes).
IsoImage build_iso(const IsoLayout& layout);

// A Rock Ridge root of `records` files ("file 0", "file 1", ...), each name
// continued in an area whose CE entry leads back to the area itself: a
// directory that costs a careless reader work out of all proportion.
IsoImage build_self_continuing_iso(int records);

// A record whose extent is given rather than laid out: lba and length as
// recorded, wherever they point.
IsoRecordLayout placed_record(const std::string& name, uint32_t lba, uint32_t length, unsigned char flags);

// Both-endian fields: the little-endian value followed by the big-endian one.
void put_both16(std::vector<unsigned char>& bytes, uint64_t at, uint16_t value);
void put_both32(std::vector<unsigned char>& bytes, uint64_t at, uint32_t value);

// Byte positions of the fields tests damage, from the start of a descriptor or record.
constexpr unsigned ISO_PVD_VERSION = 6;
constexpr unsigned ISO_PVD_BLOCK_SIZE = 128;
constexpr unsigned ISO_PVD_ROOT_RECORD = 156;
constexpr unsigned ISO_REC_LBA = 2;
constexpr unsigned ISO_REC_DATA_LENGTH = 10;
constexpr unsigned ISO_REC_FLAGS = 25;
constexpr unsigned ISO_REC_UNIT_SIZE = 26;
constexpr unsigned ISO_REC_NAME_LENGTH = 32;
