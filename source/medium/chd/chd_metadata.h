// What a CHD holds, by its metadata: a CD's tracks, a DVD, or something
// that is no disc a volume is read from (a GD-ROM, a hard disk).
#pragma once
#include <cstdint>

#include "platform/disc_file.h"

// A CD track's type as the metadata names it; the bytes it stores a frame.
enum ChdTrackType : uint8_t {
    CHD_TRACK_MODE1,           // 2048
    CHD_TRACK_MODE1_RAW,       // 2352
    CHD_TRACK_MODE2,           // 2336
    CHD_TRACK_MODE2_FORM1,     // 2048
    CHD_TRACK_MODE2_FORM2,     // 2324
    CHD_TRACK_MODE2_FORM_MIX,  // 2336
    CHD_TRACK_MODE2_RAW,       // 2352
    CHD_TRACK_AUDIO,           // 2352, its samples byte-swapped
};

constexpr uint32_t CHD_TRACK_MAX = 99;

struct ChdTrack {
    ChdTrackType type;
    uint32_t frames;      // stored frames, a stored pregap included
    uint32_t pregap;      // frames before INDEX 01
    bool pregap_stored;   // the pregap's frames are among `frames`
    uint32_t postgap;
};

enum ChdDiscKind {
    CHD_DISC_CD,
    CHD_DISC_DVD,
    CHD_DISC_GDROM,
    CHD_DISC_OTHER,    // no disc's metadata: a hard disk's, a laserdisc's
    CHD_DISC_DAMAGED,  // metadata out of bounds, in a loop or not read
};

struct ChdDisc {
    ChdDiscKind kind;
    uint32_t track_count;  // a CD's
    ChdTrack tracks[CHD_TRACK_MAX];
};

// Reads the metadata chain from meta_offset (0: none) of the CHD in file.
ChdDiscKind chd_disc_read(DiscFile* file, uint64_t file_size, uint64_t meta_offset, ChdDisc& disc);
