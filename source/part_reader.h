// Reading a part that lies in a volume, through its pieces on the medium.
#pragma once
#include <cstdint>

#include "source/copies/disc_copies.h"
#include "source/medium/medium.h"
#include "source/volume/volume_file.h"
#include "source/zisofs_reader.h"

// Reads up to count bytes of the part from part position `position` into
// buffer (page aligned, with room for count rounded up to a whole sector).
// Every read stays inside an extent's sectors, so nothing after the part is
// ever read. Pieces not recorded read as zeros; an unreadable one fails. The
// window of pieces in part moves with the reads (a seek back of up to
// 64 KiB stays inside it). Returns the count delivered: less than count where
// a read failed or the part ended.
uint32_t read_part_extents(Medium& medium, VolumeFile& part, uint64_t position, unsigned char* buffer,
                           uint32_t count);

// What one reader of a part keeps between its reads (a compressed part's
// unpacked block) and the other copies of its disc it reads what the medium
// does not deliver from. One per open part, never shared between readers;
// part_reading_start before the first read of a part.
struct PartReading {
    ZisofsCache zisofs;
    DiscCopies* copies;  // nullptr: the part's medium alone
};

void part_reading_start(PartReading& reading, DiscCopies* copies);

// Reads up to count bytes of the part's data as a user sees it from part
// position `position` into buffer (as read_part_extents): the recorded bytes
// of a plain part, the uncompressed ones of a zisofs part (up to a block that
// cannot be unpacked, which fails as an unreadable sector does), each sector
// the medium does not deliver from the reading's other copies (copies_read).
uint32_t read_part(Medium& medium, VolumeFile& part, PartReading& reading, uint64_t position,
                   unsigned char* buffer, uint32_t count);
