// Reading a part that lies in a volume, through its pieces on the medium.
#pragma once
#include <cstdint>

#include "source/medium/medium.h"
#include "source/volume/volume_file.h"

// Reads up to count bytes of the part from part position `position` into
// buffer (page aligned, with room for count rounded up to a whole sector).
// Every read stays inside an extent's sectors, so nothing after the part is
// ever read. Pieces not recorded read as zeros; an unreadable one fails. The
// window of pieces in part moves with the reads (a seek back of up to
// 64 KiB stays inside it). Returns the count delivered: less than count where
// a read failed or the part ended.
uint32_t read_part_extents(Medium& medium, VolumeFile& part, uint64_t position, unsigned char* buffer,
                           uint32_t count);
