// A disc's tracks as an image stores them: which file, where in it, how its
// sectors are stored, and where each track lies on the disc.
#pragma once
#include <cstdint>

#include "source/medium/sector/sector_layout.h"

// A disc has at most 99 tracks; a descriptor with more holds no parts.
constexpr uint32_t TRACK_MAX = 99;
// A track's sector count not yet known: it runs to the end of its file.
constexpr uint32_t TRACK_TO_FILE_END = 0xFFFFFFFFu;
// Sector addresses past this are no CD's or DVD's (and keep byte positions far from overflow).
constexpr uint32_t TRACK_SECTOR_LIMIT = 1u << 24;
// Sectors on the disc between the end of one session's last track and the
// next session's first: lead-out, lead-in and pregap after the first
// session, and after later ones. Where no raw header says otherwise.
constexpr uint32_t FIRST_SESSION_GAP = 11400;
constexpr uint32_t LATER_SESSION_GAP = 6900;

struct Track {
    uint64_t file_offset;   // byte of the track's first stored sector in its file
    uint32_t first_sector;  // its absolute address on the disc
    uint32_t sector_count;  // sectors stored
    uint16_t file;          // which data file of the image
    uint8_t session;        // from 1
    SectorLayout layout;
    // Of the stored sectors, those before its INDEX 01: a pregap the image
    // keeps. The track's volume counts its addresses from INDEX 01 on.
    uint32_t pregap = 0;
};

struct TrackTable {
    Track tracks[TRACK_MAX];
    uint32_t count;
};

// Appends a track; false when the table is full.
bool track_add(TrackTable& table, const Track& track);

// Settles and checks the table against the sizes of its data files: counts
// that run to a file's end are set, every track has a valid layout, lies
// inside its file and below TRACK_SECTOR_LIMIT, the tracks follow one
// another on the disc without overlapping, sessions in order. False when
// the table does not hold together.
bool track_table_finish(TrackTable& table, const uint64_t* file_sizes, uint32_t file_count);

// The track holding absolute sector `sector`, or nullptr.
const Track* track_for_sector(const TrackTable& table, uint32_t sector);

// The first data track of the last session that holds data past its
// pregap: where the volume that counts starts, at its INDEX 01, as a drive
// reports it. nullptr when no track holds data.
const Track* track_volume_start(const TrackTable& table);

// The address after the last stored sector.
uint32_t track_table_end(const TrackTable& table);

// Byte of sector `sector` (inside track) in the track's file.
uint64_t track_sector_offset(const Track& track, uint32_t sector);
