// A volume's medium: an image file or disc device, and how the volume's
// logical sectors lie in it. Both the file systems (through a SectorInput)
// and the reads of a part's data go through here, so neither knows whether
// it reads an image file or a drive.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"
#include "source/medium/sector_input.h"

enum MediumLayout {
    LAYOUT_PLAIN,  // the logical sectors one after the other from the file's first byte
};

struct Medium {
    DiscFile* file;           // nullptr while closed
    MediumLayout layout;
    uint64_t size;            // bytes of logical sectors
    uint64_t session_offset;  // as in SectorInput
    uint64_t last_written;    // as in SectorInput
};

// Opens the image file or disc device at path as a medium. False when it
// cannot be opened; medium.file is then nullptr.
bool medium_open(const char* path, Medium& medium);

void medium_close(Medium& medium);

// Reads up to count bytes of the volume's logical sectors from logical byte
// `position` into buffer, which is page aligned and has room for count
// rounded up to a whole DISC_SECTOR_SIZE sector. Returns the count
// delivered, as disc_read_at does: count on success, less where the read
// failed or the medium ended.
uint32_t medium_read(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count);

// The medium's sectors for a file system to look into.
SectorInput medium_input(Medium& medium);

// True when path names the file or device the medium reads.
bool medium_is_file(const Medium& medium, const char* path);
