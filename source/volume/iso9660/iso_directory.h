// Walking the records of one ISO9660 directory, each decoded and checked
// before it is looked at.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"

// Largest directory walked, the root and every folder alike: 2048 sectors,
// over 60000 entries of a short name. Larger is taken for damage rather than
// read sector by sector.
constexpr uint32_t ISO_MAX_DIRECTORY_SIZE = 4u << 20;

// Directory record flags.
constexpr unsigned char ISO_FLAG_IS_DIRECTORY = 0x02;
constexpr unsigned char ISO_FLAG_IS_ASSOCIATED = 0x04;
constexpr unsigned char ISO_FLAG_HAS_MORE_EXTENTS = 0x80;

// Where a directory's records lie: inside the medium, after the system area.
struct IsoDirectory {
    uint64_t offset;  // logical bytes from the start of the medium
    uint32_t size;    // bytes, 1 to ISO_MAX_DIRECTORY_SIZE
};

// One directory record, checked: its name and system use area lie inside it.
struct IsoRecord {
    const unsigned char* name;
    uint32_t name_length;
    const unsigned char* system_use;  // after the name and its padding byte
    uint32_t system_use_length;
    unsigned char flags;
    uint64_t data_offset;  // of the extent's data, after its extended attribute blocks
    uint32_t data_length;
    bool interleaved;      // recorded in file units with gaps between them
};

// Decodes the record at bytes, which has room bytes before its sector or
// field ends. False when it is shorter than 34 bytes, runs past room, or its
// name runs past it.
bool iso_decode_record(const unsigned char* bytes, uint32_t room, IsoRecord& record);

// The directory a record describes. False when it cannot be walked safely:
// of size 0 or over ISO_MAX_DIRECTORY_SIZE, starting in the system area, or
// not wholly inside a medium of medium_size bytes.
bool iso_directory_of(const IsoRecord& record, uint64_t medium_size, IsoDirectory& directory);

// The same for the root directory record a volume descriptor holds (34
// bytes, whose length and name fields are not looked at).
bool iso_root_directory(const unsigned char* field, uint64_t medium_size, IsoDirectory& directory);

// A walk through one directory's records in order.
struct IsoWalk {
    IsoDirectory directory;
    uint32_t done;  // bytes of the directory before the sector in the buffer
    uint32_t at;    // the next record's place in that sector
    uint32_t used;  // bytes of that sector that belong to the directory; 0: none read yet
};

enum IsoStep {
    ISO_STEP_RECORD,   // record filled in
    ISO_STEP_END,      // the directory's last record was passed
    ISO_STEP_DAMAGED,  // a sector unreadable or a record malformed (see iso_decode_record)
};

void iso_walk_start(IsoWalk& walk, const IsoDirectory& directory);

// The walk's next record. Its name and system use area point into one
// process-wide sector buffer and stay valid until the next step of any walk.
IsoStep iso_walk_next(const SectorInput& input, IsoWalk& walk, IsoRecord& record);
