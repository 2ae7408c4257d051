// The files a medium reads: a file or device as it lies, or the file that an
// ECM file beside it encodes (NAME.ecm read as NAME), alike to every reader
// of a medium.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"

// Owned by the medium's files; callers only pass it back.
struct MediumFile;

// Opens path: an ECM file by its name and magic as the file it encodes,
// anything else as disc_open opens it. nullptr when it cannot be opened.
MediumFile* medium_file_open(const char* path);

// As disc_size, disc_read_at, disc_close and disc_read_ahead, of the bytes
// the medium reads (an ECM file's decoded ones).
uint64_t medium_file_size(MediumFile* file);
uint32_t medium_file_read_at(MediumFile* file, uint64_t position, unsigned char* buffer, uint32_t count);
void medium_file_close(MediumFile* file);
void medium_file_read_ahead(MediumFile* file);

// The file or device as it lies, for what only it can tell (a device's
// sessions, whether a path names it).
DiscFile* medium_file_disc(MediumFile* file);

// Waits for the checks of every file read decoded in this run (an ECM
// file's checksum over all it encodes). True when all passed; otherwise
// false, *failed_path naming the file that did not.
bool medium_files_confirm(const char** failed_path);
