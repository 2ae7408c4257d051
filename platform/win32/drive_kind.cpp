// Whether a source is read from an optical drive: a file on a CD or DVD
// drive's volume.
#include <windows.h>

#include "platform/disc_file.h"
#include "platform/win32/wide_path.h"

bool disc_path_on_drive(const char* path)
{
    const wchar_t* wide = wide_path(path);
    // A volume's root is short whatever the path's length (C:\, \\?\C:\, a mount folder).
    wchar_t root[MAX_PATH + 1];
    if (wide == nullptr || !GetVolumePathNameW(wide, root, MAX_PATH + 1))
        return false;
    return GetDriveTypeW(root) == DRIVE_CDROM;
}
