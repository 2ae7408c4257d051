// Source parts: tested for existence, opened for reading around the system
// cache wherever they lie (a file of their own, or a file in the volume of an
// image or a disc), sized, positioned, read into the sector-aligned transfer
// buffer and closed.
#pragma once
#include <cstdint>

#include "source/medium/sheets/unread_format.h"

// Owned by the source layer; callers only pass it back.
struct SourceFile;

// How the copy reads a part.
enum ReadPattern {
    READ_ONE_CHUNK,  // from an optical drive: one buffer, one unbuffered read of a chunk at a time
    READ_IN_FLIGHT,  // from an image file or a disk: reads of several chunks queued ahead of the copy
};

// Sectors one source_read of a part read in flight moves in one read of the
// medium, raw sectors included; longer reads take several.
constexpr uint32_t SOURCE_WIDE_READ_SECTORS = 256;

// Bytes one source_read of the part moves in one read of its file: any
// count for a part's own file or a part in an image of plain 2048-byte
// sectors (returned as UINT32_MAX), SOURCE_WIDE_READ_SECTORS sectors for raw
// sectors and compressed parts, which are checked or unpacked span by span.
uint32_t source_single_read_limit(SourceFile* file);

// True when something of that name exists, a file or a directory. Where a
// disc shows its names in another letter case than the tool asks for, the
// part is found under that spelling; source_open agrees.
bool source_exists(const char* path);

// Opens an existing file for reading; nullptr when it cannot be opened.
// A part that can only be in an image of a format the tool does not read
// counts as existing, so that opening it reports that image at once.
SourceFile* source_open(const char* path);

// Why the last source_open (or source_exists) found no part to open: the
// format of the image it could only be in, and that image's path (valid
// until the next call); UNREAD_NONE for any other reason.
UnreadFormat source_unread_image(const char** image_path);

// The part's size in bytes.
uint64_t source_size(SourceFile* file);

// Places the next read at an absolute offset from the start of the part.
void source_seek(SourceFile* file, uint64_t offset);

// Reads up to count bytes at the current position into buffer, which is
// sector aligned and has room for count rounded up to a whole sector.
// Returns the count delivered: count means success, anything less means the
// read failed or the part ended.
uint32_t source_read(SourceFile* file, void* buffer, uint32_t count);

void source_close(SourceFile* file);

// Whether what the parts were read from held together as a whole: an image
// that carries a checksum of all it holds (an ECM file) is checked through,
// which may still take a while after the last read. False when one failed,
// *image_path then naming it (valid until the next source call).
bool source_confirm(const char** image_path);

// How file is read: decided once, when it is opened, by where its bytes come
// from. A disc device, and a file on a file system mounted from a disc (a
// part, or an image holding it), are read one chunk at a time, as a drive
// needs; every other file in flight.
ReadPattern source_read_pattern(SourceFile* file);

// True when path already names the very file that source reads, so that
// creating a destination part under that name would truncate the data still
// to be copied.
bool dest_is_source(const char* path, SourceFile* source);
