// The file systems a volume may carry, asked in turn.
#include "source/volume/volume.h"

#include "source/volume/iso9660.h"

VolumeLookup volume_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file)
{
    return iso_find(input, folder, name, file);
}
