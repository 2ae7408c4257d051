// Builds small UDF volumes in memory for the reader's tests and fuzz seeds:
// plain (type 1), sparable with a remapped packet, virtual (VAT 1.50 or 2.x,
// in one or two sessions) and metadata partitions, File Entries and Extended
// File Entries, short, long, extended and embedded allocation, files in many
// pieces with continuation blocks, sparse extents, 8- and 16-bit names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum UdfBuildKind { UDF_PLAIN, UDF_SPARABLE, UDF_VIRTUAL, UDF_METADATA };

struct UdfFilePlan {
    std::string name;                    // ASCII or Latin-1 (8-bit), any UTF-8 with name16
    std::vector<unsigned char> contents;
    bool name16 = false;                 // recorded in 16-bit compression
    bool extended = false;               // an Extended File Entry
    int ad_kind = 0;                     // 0 short, 1 long, 2 extended, 3 embedded
    uint32_t pieces = 1;                 // data in that many pieces, a free block between each
    uint32_t sparse_blocks = 0;          // a not-recorded extent of so many blocks after the first piece
    std::string folder;                  // "" the root, else a folder (one level) of the root
};

struct UdfVolumePlan {
    UdfBuildKind kind = UDF_PLAIN;
    uint16_t revision = 0x0102;
    std::vector<UdfFilePlan> files;
    std::vector<UdfFilePlan> second_session;  // virtual only: files added by a second session
    bool remap_packet = false;                // sparable: the packet of the first file's data moved
    bool directory_embedded = true;           // the root directory's FIDs in its entry
    bool extended_directories = false;        // directories as Extended File Entries
    bool closed = true;                       // an anchor at the last sector too (not for virtual)
    uint32_t sparing_entries = 2;             // sparable: entries of each sparing table (the remap last)
    uint32_t vat_extra = 0;                   // virtual: blocks more the VAT maps, in order, after the files
};

// Where the builder put things, as sectors of the image.
struct UdfLayout {
    uint32_t partition_start = 0;
    uint32_t anchor = 256;
    uint32_t main_sequence = 32;     // PVD, PD, LVD, TD
    uint32_t reserve_sequence = 48;
    uint32_t lvd = 0;                // the main LVD
    uint32_t file_set = 0;
    uint32_t root_entry = 0;
    uint32_t root_directory = 0;     // first sector of its FIDs (= root_entry when embedded)
    std::vector<uint32_t> file_entries;  // per file of `files` (then of second_session)
    std::vector<uint32_t> file_data;     // first data sector per file
    std::vector<uint32_t> extent_blocks; // continuation blocks, in chain order (all files)
    std::vector<uint32_t> sparing_tables;  // sparable: each copy's first sector
    uint32_t sparing_remap = 0;      // and the byte in it of the entry that remaps (or the last one)
    uint32_t remapped_from = 0;      // sparable: the first sector of the packet moved
    uint32_t remapped_to = 0;        // and of the spare packet it was moved to
    uint32_t vat_entry = 0;          // virtual: the (newest) VAT's entry
    uint32_t vat_extra_block = 0;    // virtual: the first of the vat_extra blocks, in the virtual partition
    uint32_t first_vat_entry = 0;    // virtual, two sessions: the first session's
    uint32_t metadata_entry = 0;     // metadata: the metadata file's entry
    uint32_t mirror_entry = 0;
    uint32_t metadata_start = 0;     // and where its data lies
};

struct UdfImage {
    std::vector<unsigned char> bytes;
    UdfLayout layout;
    std::vector<std::vector<unsigned char>> file_bytes;  // what each file reads as (sparse extents as zeros)
    // Sectors holding each file's data as first sector and count (before a packet is spared).
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> file_sectors;
    std::vector<uint32_t> vat_sectors;  // virtual: the newest VAT's data and entry
};

UdfImage build_udf(const UdfVolumePlan& plan);

// Signs the descriptor at sector again (checksum and CRC over the length its
// tag claims) after a test changed it.
void udf_reseal(std::vector<unsigned char>& image, uint32_t sector, uint32_t byte = 0);

// Hostile allocations written over a built image.
struct UdfShortAd {
    uint32_t length;  // bytes, the extent's type in the top two bits (3: continuation)
    uint32_t block;   // in the entry's partition
};
// Replaces the allocation of the File Entry at `sector` with short descriptors
// (up to 234) and its information length with `length`.
void udf_put_entry_ads(std::vector<unsigned char>& image, uint32_t sector, const std::vector<UdfShortAd>& ads,
                       uint64_t length);
// Writes a continuation block (Allocation Extent Descriptor) of short
// descriptors (up to 253) at `sector`, block `block` of its partition, its
// tag version that of the descriptor at `like`; the image grows to hold it.
void udf_put_extent_block(std::vector<unsigned char>& image, uint32_t sector, uint32_t block, uint32_t like,
                          const std::vector<UdfShortAd>& ads);
// Sets the partition's length in blocks in both descriptor sequences.
void udf_set_partition_length(std::vector<unsigned char>& image, const UdfLayout& layout, uint32_t blocks);

// Reads the whole file at path (an image) into bytes; false when it cannot.
bool udf_read_file(const char* path, std::vector<unsigned char>& bytes);

// Byte `byte` of sector `sector` of an image, and a 32-bit little-endian field written there.
inline uint64_t udf_at(uint32_t sector, uint32_t byte = 0)
{
    return uint64_t{sector} * 2048 + byte;
}

inline void udf_put32(std::vector<unsigned char>& image, uint64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<unsigned char>(value >> (8 * i));
}
