// The images of a source folder, in byte order of their names, and the
// lookup of a part in one image.
#include "source/image_files.h"

#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/path_rules.h"
#include "source/volume/volume.h"

namespace {

// Images tried in a source directory: the first IMAGE_FOLDER_MAX in byte
// order of their names, which are kept only up to IMAGE_NAME_CAPACITY - 1 bytes.
char image_names[IMAGE_FOLDER_MAX][IMAGE_NAME_CAPACITY];
uint32_t image_order[IMAGE_FOLDER_MAX];  // rows of image_names, in byte order of the names
uint32_t image_count;

// The path of the image being looked at.
char image_path[PATH_BUFFER_SIZE];
// The directory and the row of the image the last part was found in.
char found_directory[PATH_BUFFER_SIZE];
uint32_t found_row;

// The names a disc image or its descriptor goes by; what a file is, its
// content decides.
bool is_image_name(const char* name, size_t length)
{
    static const char* const extensions[] = {".ISO", ".BIN", ".IMG", ".MDF", ".NRG", ".CUE", ".TOC", ".MDS", ".CCD",
                                             ".CHD", ".ECM", ".CDI", ".ISZ", ".DAA", ".B5T", ".B6T"};
    if (length < 4)
        return false;
    for (const char* extension : extensions)
        if (equals_ignoring_ascii_case(name + length - 4, extension))
            return true;
    return false;
}


// Writes directory (length bytes) followed by name into image_path; false
// when it does not fit.
bool compose_image_path(const char* directory, size_t length, const char* name)
{
    size_t name_length = strlen(name);
    if (length + name_length >= sizeof image_path)
        return false;
    memcpy(image_path, directory, length);
    memcpy(image_path + length, name, name_length + 1);
    return true;
}

// Position in image_order where name belongs, or IMAGE_FOLDER_MAX when the
// list is full and name sorts after all of it.
uint32_t image_rank(const char* name)
{
    uint32_t low = 0;
    uint32_t high = image_count;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (strcmp(image_names[image_order[middle]], name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Lists the regular files of the directory whose names end in one of the
// image extensions in any letter case, keeping the first IMAGE_FOLDER_MAX in byte order of their
// names in fixed memory.
void collect_images(const char* directory, size_t length)
{
    image_count = 0;
    DiscDirectory* listing = disc_directory_open(directory);
    if (listing == nullptr)
        return;
    while (const char* name = disc_directory_next(listing)) {
        size_t name_length = strlen(name);
        if (!is_image_name(name, name_length) || name_length >= IMAGE_NAME_CAPACITY)
            continue;
        uint32_t rank = image_rank(name);
        if (rank == IMAGE_FOLDER_MAX)
            continue;
        if (!compose_image_path(directory, length, name) || disc_path_kind(image_path) != PATH_FILE)
            continue;
        // A full list gives up its last name's row to the new one.
        uint32_t row = image_count < IMAGE_FOLDER_MAX ? image_count++ : image_order[IMAGE_FOLDER_MAX - 1];
        memmove(image_order + rank + 1, image_order + rank, (image_count - 1 - rank) * sizeof image_order[0]);
        image_order[rank] = row;
        memcpy(image_names[row], name, name_length + 1);
    }
    disc_directory_close(listing);
}

// Images of the folder that a descriptor beside them names as its data file
// (a .bin beside its .cue): read through the descriptor, never alone, as
// alone they may show only a first session's volume.
bool named_by_descriptor[IMAGE_FOLDER_MAX];
Medium descriptor_medium;

void mark_named_data_files(const char* directory, size_t length)
{
    for (uint32_t i = 0; i < image_count; ++i)
        named_by_descriptor[i] = false;
    for (uint32_t i = 0; i < image_count; ++i) {
        uint32_t row = image_order[i];
        if (named_by_descriptor[row] || !compose_image_path(directory, length, image_names[row]) ||
            !medium_open_descriptor(image_path, descriptor_medium))
            continue;
        for (uint32_t p = 1; const char* data = medium_path(descriptor_medium, p); ++p)
            for (uint32_t other = 0; other < image_count; ++other)
                if (strncmp(data, directory, length) == 0 && strcmp(data + length, image_names[other]) == 0)
                    named_by_descriptor[other] = true;
        medium_close(descriptor_medium);
    }
}

} // namespace

bool open_image_holding(const char* path, const char* folder, const char* name, Medium& medium, VolumeFile& part,
                        UnreadImage& unread)
{
    if (!medium_open(path, medium))
        return false;
    VolumeLookup lookup = volume_find(medium_input(medium), folder, name, part);
    if (lookup == VOLUME_FOUND)
        return true;
    medium_close(medium);
    // Only a file that shows no volume at all: one that is read (a CDI whose
    // data track lies as a plain volume after its pregap) just lacks the part.
    size_t length = strlen(path);
    if (lookup == VOLUME_NOT_A_VOLUME && unread.format == UNREAD_NONE && length < sizeof unread.path) {
        unread.format = file_unread_format(path);
        memcpy(unread.path, path, length + 1);
    }
    return false;
}

bool find_in_image_folder(const char* directory, size_t length, const char* name, Medium& medium,
                          VolumeFile& part, UnreadImage& unread)
{
    collect_images(directory, length);
    mark_named_data_files(directory, length);
    for (uint32_t i = 0; i < image_count; ++i) {
        uint32_t row = image_order[i];
        if (named_by_descriptor[row] || !compose_image_path(directory, length, image_names[row]))
            continue;
        if (open_image_holding(image_path, "", name, medium, part, unread)) {
            memcpy(found_directory, directory, length);
            found_directory[length] = '\0';
            found_row = row;
            return true;
        }
    }
    return false;
}

void image_folder_others(ImageCandidates& others)
{
    memcpy(others.directory, found_directory, strlen(found_directory) + 1);
    others.count = 0;
    for (uint32_t i = 0; i < image_count; ++i) {
        uint32_t row = image_order[i];
        if (row != found_row && !named_by_descriptor[row])
            memcpy(others.names[others.count++], image_names[row], strlen(image_names[row]) + 1);
    }
}
