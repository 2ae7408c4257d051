// What a file system tells of a file it found: where the file's data lies on
// the medium, and how a lookup ended.
#pragma once
#include <cstdint>

// Pieces of one file held at once. ISO9660 writers split a file at 4 GiB -
// 2 KiB per extent, so 64 extents hold about 256 GiB, more than any optical
// disc. A UDF file written in packets may lie in many more pieces: it gets
// them a window at a time (VolumeResume), so VolumeFile stays small whatever
// the file.
constexpr uint32_t VOLUME_MAX_EXTENTS = 64;

enum VolumeExtentKind : uint32_t {
    EXTENT_RECORDED = 0,  // data on the medium at offset
    EXTENT_ZEROS,         // not recorded (a sparse extent): reads as zeros
    EXTENT_UNREADABLE,    // mapped to nowhere the medium holds: every read fails
};

struct VolumeExtent {
    uint64_t offset;  // logical bytes from the start of the medium
    uint64_t length;  // bytes
    uint32_t kind = EXTENT_RECORDED;
};

// Where a file system goes on listing a file's pieces past the window: the
// allocation descriptor being read and how much of its extent is done.
// Meaningful to that file system alone; `system` 0 means the window holds
// every piece.
struct VolumeResume {
    uint32_t system = 0;     // 0 none, 1 UDF
    uint32_t serial = 0;     // the volume reading the file system kept for it
    uint64_t position = 0;   // part position the next piece starts at
    uint32_t area_block = 0;    // block holding the descriptors being read
    uint32_t area_partition = 0;
    uint32_t area_at = 0;       // byte in that block of the next descriptor
    uint32_t area_end = 0;      // end of the descriptors in that block
    uint32_t area_hops = 0;     // continuation blocks followed so far
    uint32_t loop_block = 0;    // a block of the chain seen before, to find it
    uint32_t loop_partition = 0;  // again should the chain loop
    uint32_t loop_power = 1;
    uint64_t steps = 0;         // descriptors and pieces listed so far, bounded
    uint32_t ad_kind = 0;       // short, long or extended descriptors
    uint32_t icb_block = 0;     // the file's entry, to start over from
    uint32_t icb_partition = 0;
    uint64_t extent_block = 0;  // the current descriptor's extent: where,
    uint32_t extent_partition = 0;
    uint32_t extent_type = 0;   // recorded or not
    uint64_t extent_left = 0;   // and bytes of it still to list
};

// How the part's bytes are recorded in its extents.
enum VolumeEncoding : uint32_t {
    ENCODING_PLAIN = 0,  // as they are
    ENCODING_ZISOFS,     // compressed in blocks (a Rock Ridge ZF entry): a header,
                         // a table of block pointers, then zlib streams
};

struct VolumeFile {
    VolumeExtent extents[VOLUME_MAX_EXTENTS];  // in file order, from window_start
    uint32_t extent_count = 0;
    uint64_t size = 0;          // the part's size (for ISO9660 plain: the sum of the extents' lengths)
    uint32_t encoding = ENCODING_PLAIN;
    // ENCODING_ZISOFS: the recorded stream's bytes (the sum of the extents'
    // lengths; size is the uncompressed size), where its block pointers
    // start and its block size, as the ZF entry gives them (unchecked).
    uint64_t stored_size = 0;
    uint32_t zisofs_header_size = 0;  // bytes
    uint32_t zisofs_block_log2 = 0;
    uint64_t window_start = 0;  // part position where extents[0] starts
    VolumeResume resume;        // how to list pieces past the window
};

enum VolumeLookup {
    VOLUME_FOUND,          // file filled in
    VOLUME_ABSENT,         // the directory was read whole and holds no such file
    VOLUME_NOT_A_VOLUME,   // no volume of this file system where the session's belongs
    VOLUME_DAMAGED,        // a volume, but one that cannot be read safely
};
