// The file systems a volume may carry, asked in turn.
#include "source/volume/volume.h"

#include "source/volume/iso9660/iso9660.h"
#include "source/volume/udf/udf.h"

VolumeLookup volume_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file)
{
    // UDF first, as both systems mount a disc that carries both; its ISO9660
    // side where UDF has no such file or is damaged.
    VolumeLookup udf = udf_find(input, folder, name, file);
    if (udf == VOLUME_FOUND)
        return udf;
    file = VolumeFile{};
    VolumeLookup iso = iso_find(input, folder, name, file);
    if (iso == VOLUME_FOUND || udf == VOLUME_NOT_A_VOLUME)
        return iso;
    if (iso == VOLUME_NOT_A_VOLUME || udf == VOLUME_DAMAGED)
        return udf;
    return iso;
}

bool volume_refill(const SectorInput& input, VolumeFile& file, uint64_t position)
{
    return file.resume.system != 0 && udf_refill(input, file, position);
}
