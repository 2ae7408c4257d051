// What a file system tells of a file it found: where the file's data lies on
// the medium, and how a lookup ended.
#pragma once
#include <cstdint>

// Pieces of one file held at most. ISO9660 writers split a file at 4 GiB -
// 2 KiB per extent, so 64 extents hold about 256 GiB, more than any optical
// disc; the bound keeps VolumeFile at about 1 KiB.
constexpr uint32_t VOLUME_MAX_EXTENTS = 64;

struct VolumeExtent {
    uint64_t offset;  // logical bytes from the start of the medium
    uint64_t length;  // bytes
};

struct VolumeFile {
    VolumeExtent extents[VOLUME_MAX_EXTENTS];  // in file order
    uint32_t extent_count;
    uint64_t size;  // the sum of the extents' lengths
};

enum VolumeLookup {
    VOLUME_FOUND,          // file filled in
    VOLUME_ABSENT,         // the directory was read whole and holds no such file
    VOLUME_NOT_A_VOLUME,   // no volume of this file system where the session's belongs
    VOLUME_DAMAGED,        // a volume, but one that cannot be read safely
};
