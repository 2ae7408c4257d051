// Disc image files looked into for a part: one image, or the images of a folder.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/path_rules.h"
#include "source/medium/medium.h"
#include "source/medium/sheets/unread_format.h"
#include "source/volume/volume_file.h"

// An image of a format the tool knows but does not read, met while looking
// for a part: the first one is kept.
struct UnreadImage {
    UnreadFormat format;
    char path[PATH_BUFFER_SIZE];
};

// Opens the image at path and looks name up in `folder` of its volume (a
// '/'-separated path inside it, "" for the root directory). True when it
// holds the part: the image is left open in medium and the part's extents in
// part. Every call reads the image afresh: a disc may have been changed
// meanwhile. An image that shows no volume and is of a format the tool does
// not read is noted in unread (when none is noted yet).
bool open_image_holding(const char* path, const char* folder, const char* name, Medium& medium, VolumeFile& part,
                        UnreadImage& unread);

// The first image of the directory `directory` (spelt with its separator,
// `length` bytes) whose root directory holds name, trying the regular files
// whose names end in ".iso", ".bin", ".img", ".mdf", ".nrg", ".cue", ".toc",
// ".mds", ".ccd" or ".ecm", or a format the tool does not read (".chd",
// ".cdi", ".isz", ".daa", ".b5t", ".b6t"), in any letter case in byte order of their names, the first
// IMAGE_FOLDER_MAX of them, passing over the data files that a descriptor
// among them names. True when one does, left open as
// open_image_holding leaves it; images it does not read noted likewise.
bool find_in_image_folder(const char* directory, size_t length, const char* name, Medium& medium,
                          VolumeFile& part, UnreadImage& unread);

constexpr unsigned IMAGE_FOLDER_MAX = 256;
// Bytes kept of an image's name in a folder, its terminator included.
constexpr unsigned IMAGE_NAME_CAPACITY = 256;

// Images of a folder that may hold the same volume as the one a part was
// found in: the folder's path with its separator, and the names.
struct ImageCandidates {
    char directory[PATH_BUFFER_SIZE];
    uint32_t count;
    char names[IMAGE_FOLDER_MAX][IMAGE_NAME_CAPACITY];
};

// The images of the folder the last find_in_image_folder that found its part
// listed, in byte order of their names, but that part's own and the data
// files a descriptor among them names.
void image_folder_others(ImageCandidates& others);
