// Whether a source is read from an optical drive: a block device, or a file
// whose file system the mount table shows mounted from a disc.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/disc_file.h"
#include "platform/linux/optical_drive.h"

bool disc_path_on_drive(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    if (S_ISBLK(info.st_mode))
        return true;
    return disc_file_system_on(major(info.st_dev), minor(info.st_dev));
}
