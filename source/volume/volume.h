// Finding a file in the volume of a medium, whichever file system it carries.
#pragma once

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
