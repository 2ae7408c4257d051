// Whether a source is read from an optical drive: a file on a CD or DVD
// drive's volume.
#include <windows.h>

#include "platform/disc_file.h"

bool disc_path_on_drive(const char* path)
{
    char root[MAX_PATH];
    if (!GetVolumePathNameA(path, root, sizeof root))
        return false;
    return GetDriveTypeA(root) == DRIVE_CDROM;
}
