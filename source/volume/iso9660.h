// Finding a file in the root directory of an ISO9660 volume from sector reads alone.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"
#include "source/volume/volume_file.h"

// Volume descriptors read before giving up on a terminator. A real set holds
// the primary, a boot record and one or two supplementary descriptors.
constexpr uint32_t ISO_MAX_DESCRIPTORS = 32;

// Largest root directory walked: 2048 sectors, over 60000 entries of a
// short name. Larger is taken for damage rather than read sector by sector.
constexpr uint32_t ISO_MAX_ROOT_SIZE = 4u << 20;

// Looks `name` up among the files (not directories) of the primary volume's
// root directory. The session's descriptors are at input.session_offset +
// 16 * 2048 (0 for an image file, the last session's start on a
// multisession disc). Extent offsets are absolute on the medium in any session.
// Names match without regard to ASCII letter case, with a version suffix
// (";1") and a '.' just before it ignored on both sides: "KORVADIS.IMG;1"
// matches "korvadis.img", "FOO.;1" matches "FOO". A file's extents are
// returned as recorded even where they run past the end of the medium (a
// truncated image); `file` holds them on VOLUME_FOUND only.
// VOLUME_NOT_A_VOLUME: no "CD001" descriptor readable where the session's
// first belongs. VOLUME_DAMAGED: see iso9660.cpp.
// Not reentrant: every call reads through the same process-wide sector buffer.
VolumeLookup iso_find_in_root(const SectorInput& input, const char* name, VolumeFile& file);

// True when the session starts with an ISO9660 volume descriptor set: the
// medium is a disc image, even if a lookup in it would find it damaged.
// Reads one sector; false exactly where a lookup gives VOLUME_NOT_A_VOLUME.
bool iso_is_volume(const SectorInput& input);
