// Finding a file in the volume of a medium, whichever file system it carries.
#pragma once

#include "source/medium/sector_input.h"
#include "source/volume/volume_file.h"

// Looks name up among the files of `folder` in the volume of the session
// that input names. folder is a path inside the volume, its names separated
// by '/'; "" is the root directory. Names match as the file system defines
// (ISO9660: without regard to ASCII letter case and version suffix).
VolumeLookup volume_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file);
