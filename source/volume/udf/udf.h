// Finding a file in a UDF volume (revisions 1.02 to 2.60) from sector reads
// alone, and listing its pieces as it is read.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"
#include "source/volume/volume_file.h"

// Looks `name` up among the files (not folders) of `folder` in the UDF
// volume of input's session. folder is a path inside the volume, its names
// separated by '/' ("" or "/" is the root directory); names match without
// regard to ASCII letter case. On VOLUME_FOUND, file holds the file's size
// and its first pieces, and how to list the rest (udf_refill).
// VOLUME_NOT_A_VOLUME: no UDF volume recognition sequence in the session.
// VOLUME_ABSENT: no such file (or folder on the way).
// VOLUME_DAMAGED: see udf_lookup.cpp.
// Not reentrant: the reader works in process-wide buffers and keeps the last
// volume it loaded there.
VolumeLookup udf_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file);

// Refills file's window of pieces (found by udf_find on the same medium) so
// that it holds part position `position`, which lies inside the file. False
// when it cannot: the medium cannot be read there, or no longer holds the volume.
bool udf_refill(const SectorInput& input, VolumeFile& file, uint64_t position);

// True when the session carries a UDF volume recognition sequence.
bool udf_is_volume(const SectorInput& input);

// Copies the prevailing Primary Volume Descriptor of the volume's main
// descriptor sequence (the reserve one's where the main one holds none that
// can be read), tag included, DISC_SECTOR_SIZE bytes, into descriptor.
// False when the session holds no UDF volume or no such descriptor.
bool udf_primary_descriptor(const SectorInput& input, unsigned char* descriptor);
