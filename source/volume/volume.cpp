// The file systems a volume may carry, asked in turn.
#include "source/volume/volume.h"

#include "source/volume/iso9660.h"

VolumeLookup volume_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file)
{
    // Only the root directory is looked into so far.
    if (folder[0] != '\0') {
        file.extent_count = 0;
        file.size = 0;
        return iso_is_volume(input) ? VOLUME_ABSENT : VOLUME_NOT_A_VOLUME;
    }
    return iso_find_in_root(input, name, file);
}
