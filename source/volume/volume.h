// Finding a file in the volume of a medium, whichever file system it carries.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"
#include "source/volume/volume_file.h"

// Looks name up among the files of `folder` in the volume of the session
// that input names. folder is a path inside the volume, its names separated
// by '/'; "" is the root directory. Names match as the file system defines
// (ISO9660: without regard to ASCII letter case and version suffix; UDF:
// without regard to ASCII letter case). A volume that carries both is looked
// into as UDF first, as ISO9660 where UDF has no such file or is damaged.
VolumeLookup volume_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file);

// Refills the window of a file found by volume_find with the pieces at part
// position `position` (inside the file). False when the file system cannot
// list them (the medium fails there); a file whose window holds all its
// pieces never needs it.
bool volume_refill(const SectorInput& input, VolumeFile& file, uint64_t position);

// What tells a volume from every other: the descriptor that names it, as
// the medium delivers it. Two discs burned from one folder differ at least
// in its creation time.
enum VolumeSystem : uint32_t { VOLUME_SYSTEM_ISO9660 = 1, VOLUME_SYSTEM_UDF };
struct VolumeIdentity {
    uint32_t system;
    uint64_t session_offset;  // where the session whose volume it is starts
    alignas(4096) unsigned char descriptor[DISC_SECTOR_SIZE];
};

// The identity of the volume of input's session: its first ISO9660 primary
// volume descriptor, all of it, where the session starts an ISO9660
// descriptor set; otherwise a UDF volume's Primary Volume Descriptor past
// its tag, which records the descriptor's own place. False when the
// descriptor cannot be read.
bool volume_identity(const SectorInput& input, VolumeIdentity& identity);

// True when both identities name one volume.
bool same_volume(const VolumeIdentity& a, const VolumeIdentity& b);
