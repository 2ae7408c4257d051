// Image formats the tool knows by their content but does not read
// (compressed or proprietary containers): told apart so that a user is
// asked to convert the image rather than to insert a disc.
#pragma once
#include <cstdint>

enum UnreadFormat {
    UNREAD_NONE,
    UNREAD_CHD,         // "MComprHD": compressed hunks (told apart further by file_unread_format)
    UNREAD_CHD_OLD,     // a CHD before version 5
    UNREAD_CHD_GDROM,   // a CHD of a GD-ROM
    UNREAD_CHD_NOT_DISC,   // a CHD of a hard disk or other media, no CD or DVD
    UNREAD_CHD_NO_PARENT,  // a child CHD whose parent is not beside it
    UNREAD_CDI,         // a version id and header offset in its last 8 bytes
    UNREAD_ISZ,         // "IsZ!": a compressed .iso
    UNREAD_DAA,         // "DAA" (or a later volume's "DAA VOL") in a 16-byte field
    UNREAD_BLINDWRITE,  // "BWT5 STREAM SIGN": a .b5t or .b6t descriptor
};

// The format of a file by its first bytes (head, head_length of them, from
// the file's start) and its last 8 (tail; nullptr when the file is shorter).
// A file whose sector 16 begins a volume is no unread image, whatever its end says.
UnreadFormat unread_format_of(const unsigned char* head, uint32_t head_length, const unsigned char* tail,
                              uint64_t size);

// The same for the regular file at path, read for it; UNREAD_NONE when it
// cannot be read. A CHD is told by what it holds: UNREAD_NONE for one of a
// CD or DVD that is read.
UnreadFormat file_unread_format(const char* path);
