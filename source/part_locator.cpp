// Finding a part: in the directory named, under another letter case, on the
// disc device behind a mount point (or a folder below one), in an image file
// or device named (or a folder inside its volume), or in the images of the
// directory.
#include "source/part_locator.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/disc_file.h"
#include "platform/path_rules.h"
#include "source/image_files.h"
#include "source/volume/volume.h"

namespace {

// The directory or image the part is looked for in, with its separator.
char container[PATH_BUFFER_SIZE];
// The part under another spelling.
char found_path[PATH_BUFFER_SIZE];
// The image file or device a path runs into, and the folder inside its
// volume that the rest of the path names, its names separated by '/'.
char volume_path[PATH_BUFFER_SIZE];
char volume_folder[PATH_BUFFER_SIZE];
UnreadImage unread;
// Whether the last part found was found in an image of a folder of images.
bool in_image_folder;

enum DevicePlace {
    DEVICE_NO_DISC,    // no disc, or the disc's volume has no such part
    DEVICE_HOLDS,      // the part is in the disc's volume, open
    DEVICE_UNOPENED,   // holds a disc but cannot be opened
    DEVICE_NO_VOLUME,  // holds no volume the tool reads
};

// Finds the part called name in `folder` of the disc device's volume: it is
// read afresh, from its last session. The drive is asked first, without
// opening it for reading (which would wait for a disc or lock the door), so
// a drive without a disc or with its tray open is never opened.
DevicePlace locate_on_device(const char* device, const char* folder, const char* name, Medium& medium,
                             VolumeFile& part)
{
    if (!disc_medium_present(device))
        return DEVICE_NO_DISC;
    if (!medium_open(device, medium))
        return DEVICE_UNOPENED;
    VolumeLookup lookup = volume_find(medium_input(medium), folder, name, part);
    if (lookup == VOLUME_FOUND)
        return DEVICE_HOLDS;
    medium_close(medium);
    return lookup == VOLUME_NOT_A_VOLUME ? DEVICE_NO_VOLUME : DEVICE_NO_DISC;
}

Place device_place(DevicePlace place)
{
    switch (place) {
    case DEVICE_HOLDS:
        return PLACE_IMAGE;
    case DEVICE_UNOPENED:
        return PLACE_UNOPENED;
    case DEVICE_NO_DISC:
    case DEVICE_NO_VOLUME:
        break;
    }
    return PLACE_NONE;
}

// Finds an entry of the container directory whose name differs from name
// only in letter case (a plain ISO9660 disc mounted on Linux shows its names
// in lower case) and leaves its path in found_path.
bool find_in_other_case(size_t container_length, const char* name)
{
    DiscDirectory* directory = disc_directory_open(container);
    if (directory == nullptr)
        return false;
    bool found = false;
    while (const char* entry = disc_directory_next(directory))
        if (equals_ignoring_ascii_case(entry, name)) {
            size_t entry_length = strlen(entry);
            found = container_length + entry_length < sizeof found_path;
            if (found) {
                memcpy(found_path, container, container_length);
                memcpy(found_path + container_length, entry, entry_length + 1);
            }
            break;
        }
    disc_directory_close(directory);
    return found;
}

// Splits path into its directory, left in container with its separator, and
// the name after it; nullptr when there is no name.
const char* split_container(const char* path)
{
    const char* separator = strrchr(path, PATH_SEPARATOR);
    if (separator == nullptr || separator[1] == '\0')
        return nullptr;
    const char* name = separator + 1;
    size_t container_length = static_cast<size_t>(name - path);
    memcpy(container, path, container_length);
    container[container_length] = '\0';
    return name;
}

// Finds the image file or device that container (length bytes, without a
// trailing separator) runs into: the longest leading part of it that exists,
// left in volume_path, with the rest after it in volume_folder. Its kind;
// PATH_MISSING when nothing of it exists.
PathKind find_volume_path(size_t length)
{
    size_t kept = length;
    while (kept > 0) {
        memcpy(volume_path, container, kept);
        volume_path[kept] = '\0';
        PathKind kind = disc_path_kind(volume_path);
        if (kind != PATH_MISSING) {
            // The folder's names, each separator (and a run of them) one '/'.
            size_t used = 0;
            for (size_t at = kept; at < length; ++at) {
                bool separator = container[at] == PATH_SEPARATOR;
                if (separator && (used == 0 || volume_folder[used - 1] == '/'))
                    continue;
                volume_folder[used++] = separator ? '/' : container[at];
            }
            volume_folder[used] = '\0';
            return kind;
        }
        // Back to the separator before the last name kept.
        while (kept > 0 && container[kept - 1] != PATH_SEPARATOR)
            --kept;
        while (kept > 0 && container[kept - 1] == PATH_SEPARATOR)
            --kept;
    }
    return PATH_MISSING;
}

} // namespace

const UnreadImage& located_unread()
{
    return unread;
}

void located_other_images(ImageCandidates& others)
{
    if (in_image_folder)
        image_folder_others(others);
    else
        others.count = 0;
}

Place locate_part(const char* path, const char** file_name, Medium& medium, VolumeFile& part)
{
    unread.format = UNREAD_NONE;
    in_image_folder = false;
    // The mount point need not exist any more: once the disc is taken out,
    // the desktop removes it, and the next disc is mounted elsewhere.
    const char* name = split_container(path);
    if (name != nullptr) {
        const char* inner = "";
        if (const char* device = disc_mounted_device(container, &inner)) {
            DevicePlace place = locate_on_device(device, inner, name, medium, part);
            if (place == DEVICE_NO_DISC || place == DEVICE_HOLDS)
                return device_place(place);
        }
    }

    if (disc_path_kind(path) != PATH_MISSING) {
        *file_name = path;
        return PLACE_FILE;
    }
    if (name == nullptr)
        return PLACE_NONE;
    size_t container_length = static_cast<size_t>(name - path);

    // With its separator the container is tested as a directory (so "E:\"
    // is the root of drive E:, not its current directory); without, as a file.
    if (disc_path_kind(container) == PATH_DIRECTORY) {
        if (!NAMES_IGNORE_CASE && find_in_other_case(container_length, name)) {
            *file_name = found_path;
            return PLACE_FILE;
        }
        in_image_folder = find_in_image_folder(container, container_length, name, medium, part, unread);
        if (in_image_folder)
            return PLACE_IMAGE;
        return unread.format != UNREAD_NONE ? PLACE_UNREAD : PLACE_NONE;
    }
    size_t length = container_length;
    while (length > 0 && container[length - 1] == PATH_SEPARATOR)
        --length;
    container[length] = '\0';
    // The directory may run into a volume: an image file or a device,
    // followed by folders inside it.
    PathKind kind = find_volume_path(length);
    if (kind == PATH_DEVICE) {
        // A device that holds a disc but cannot be opened (no permission)
        // counts as present, so opening the part reports it at once.
        return device_place(locate_on_device(volume_path, volume_folder, name, medium, part));
    }
    if (kind != PATH_FILE)
        return PLACE_NONE;
    if (open_image_holding(volume_path, volume_folder, name, medium, part, unread))
        return PLACE_IMAGE;
    return unread.format != UNREAD_NONE ? PLACE_UNREAD : PLACE_NONE;
}
