// The file systems a volume may carry, asked in turn.
#include "source/volume/volume.h"

#include <cstring>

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

namespace {

// Bytes of a UDF descriptor's tag, left out of its identity.
constexpr uint32_t UDF_TAG_BYTES = 16;

} // namespace

bool volume_identity(const SectorInput& input, VolumeIdentity& identity)
{
    identity.session_offset = input.session_offset;
    if (iso_is_volume(input)) {
        identity.system = VOLUME_SYSTEM_ISO9660;
        return iso_primary_descriptor(input, identity.descriptor);
    }
    identity.system = VOLUME_SYSTEM_UDF;
    if (!udf_primary_descriptor(input, identity.descriptor))
        return false;
    memset(identity.descriptor, 0, UDF_TAG_BYTES);
    return true;
}

bool same_volume(const VolumeIdentity& a, const VolumeIdentity& b)
{
    return a.system == b.system && a.session_offset == b.session_offset &&
           memcmp(a.descriptor, b.descriptor, sizeof a.descriptor) == 0;
}
