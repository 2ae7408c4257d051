// Finding a file in a folder of an ISO9660 volume from sector reads alone,
// by the names a user sees: Joliet, Rock Ridge or the primary ones.
#pragma once
#include <cstdint>

#include "platform/path_rules.h"
#include "source/medium/sector_input.h"
#include "source/volume/iso9660/iso_directory.h"
#include "source/volume/volume_file.h"

// Volume descriptors read before giving up on a terminator. A real set holds
// the primary, a boot record and one or two supplementary descriptors.
constexpr uint32_t ISO_MAX_DESCRIPTORS = 32;

// Folders deeper than a path buffer can spell are never asked for.
constexpr uint32_t ISO_MAX_DEPTH = PATH_BUFFER_SIZE / 2;

// Looks `name` up among the files (not directories) of `folder`, a path of
// folder names separated by '/' from the root directory ("": the root
// itself; empty names, as in "a//b", are passed over). The session's
// descriptors are at input.session_offset + 16 * 2048 (0 for an image file,
// the last session's start on a multisession disc). Extent offsets are
// absolute on the medium in any session.
//
// Names match without regard to ASCII letter case, in the names a user sees:
// where the volume has a Joliet descriptor the path is looked up in its tree
// first (names in UTF-8); then in the primary tree, each folder and file by
// its Rock Ridge name (NM) where the volume carries Rock Ridge, and failing
// that by its primary name. A Joliet or primary name is compared up to a
// version suffix (";1") and a '.' just before it, on both sides:
// "KORVADIS.IMG;1" matches "korvadis.img", "FOO.;1" matches "FOO"; a Rock
// Ridge name is compared whole. In a tree with Rock Ridge, a folder the
// writer moved away (deeper than ISO9660 allows) is reached through the CL
// entry of the record standing in its place.
//
// A file's extents are returned as recorded even where they run past the end
// of the medium (a truncated image); `file` holds them on VOLUME_FOUND only.
// A folder whose record leads back to itself or a folder above it is cut:
// the path through it is absent. VOLUME_NOT_A_VOLUME: no "CD001" descriptor
// readable where the session's first belongs. VOLUME_DAMAGED: see
// iso9660.cpp; a damaged Joliet tree leaves the primary one to be asked.
// Not reentrant: every call reads through process-wide sector buffers.
VolumeLookup iso_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file);

// True when the session starts with an ISO9660 volume descriptor set: the
// medium is a disc image, even if a lookup in it would find it damaged.
// Reads one sector; false exactly where a lookup gives VOLUME_NOT_A_VOLUME.
bool iso_is_volume(const SectorInput& input);

// Copies the session's first primary volume descriptor, all DISC_SECTOR_SIZE
// bytes, into descriptor: the descriptors from the session's first on, each
// "CD001", up to the terminator. False when a descriptor before it cannot be
// read or there is none.
bool iso_primary_descriptor(const SectorInput& input, unsigned char* descriptor);
