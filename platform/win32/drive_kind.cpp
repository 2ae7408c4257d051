// Whether a source is read from an optical drive: a file on a CD or DVD
// drive's volume.
#include <windows.h>

#include "platform/disc_file.h"
#include "platform/win32/wide_path.h"

bool disc_path_on_drive(const char* path)
{
    // A drive letter names its root itself: asked directly, the answer needs
    // no volume lookup (which can fail while the system's mount manager is
    // busy, and would then take a drive for a disk).
    char letter = path[0];
    if (((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':') {
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
        return GetDriveTypeW(root) == DRIVE_CDROM;
    }
    const wchar_t* wide = wide_path(path);
    // A volume's root is short whatever the path's length (\\?\C:\, a share, a mount folder).
    wchar_t root[MAX_PATH + 1];
    if (wide == nullptr || !GetVolumePathNameW(wide, root, MAX_PATH + 1))
        return true;  // unknown: the pattern a drive needs is safe for any source
    return GetDriveTypeW(root) == DRIVE_CDROM;
}
