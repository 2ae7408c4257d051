// Where a source part lives: a file of its own, or a file in a volume.
#pragma once

#include "source/image_files.h"
#include "source/medium/medium.h"
#include "source/volume/volume_file.h"

enum Place {
    PLACE_NONE,
    PLACE_FILE,       // a file of its own
    PLACE_IMAGE,      // in a volume, open
    PLACE_UNOPENED,   // on a disc device that holds a disc but cannot be opened
    PLACE_UNREAD,     // only in an image of a format the tool does not read (located_unread says which)
};

// Finds the part path names: as a file of that name (PLACE_FILE, the name to
// open in *file_name, valid until the next call), or in a volume
// (PLACE_IMAGE, the image or device open in medium and the part's extents
// in part). Where its directory is (or was, at the start of the run) the
// mount point of a disc device or a folder below one, the part is looked for
// on the device, in that folder of its volume, wherever its disc is mounted
// now. Where the device holds no volume or cannot be opened, and in any
// other directory, by its exact name, then (where names tell case apart) in
// any letter case, then in the images of the directory. When its directory
// is an image file or a device, or runs into one (the path's longest leading
// part that exists is one, the rest names folders inside its volume), in
// that volume alone.
Place locate_part(const char* path, const char** file_name, Medium& medium, VolumeFile& part);

// The image the last locate_part found the part could only be in
// (PLACE_UNREAD); its format UNREAD_NONE after any other outcome.
const UnreadImage& located_unread();

// The other images of the folder whose image held the part the last
// locate_part found there (image_folder_others); none after any other
// outcome: a part in an image named, on a device, or a file of its own.
void located_other_images(ImageCandidates& others);
