// Reading the file an ECM file encodes (NAME.ecm stands for NAME) at any
// byte, as if it lay on disk: its records indexed once for the run, its
// sectors regenerated as they are read, and its one checksum, the EDC of the
// whole decoded file, checked alongside on a thread of its own.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"

// Owned by the ECM reader; callers only pass it back.
struct EcmFile;

// True when path's name ends in ".ecm" in any letter case.
bool ecm_named(const char* path);

// Opens the ECM file at path for reading what it encodes: nullptr when it
// cannot be opened or does not start with the ECM magic, is_ecm telling
// the two apart (true: it starts with the magic). An index is made once a
// run for each ECM file (bounded by the file's size), and the check of its
// checksum started; where its records break off, only the bytes before are
// there and its check fails. Files are opened and closed on the caller's
// thread, as the platform wants them.
EcmFile* ecm_open(const char* path, bool& is_ecm);

// The ECM file itself, as it lies.
DiscFile* ecm_disc(EcmFile* file);

// Bytes of the decoded file.
uint64_t ecm_size(const EcmFile* file);

// Reads up to count decoded bytes at position into buffer. Returns the count
// delivered: count on success, less where the ECM file could not be read or
// the decoded file ends.
uint32_t ecm_read_at(EcmFile* file, uint64_t position, unsigned char* buffer, uint32_t count);

void ecm_close(EcmFile* file);

// Waits for the check of every ECM file read from in this run (since the
// last call). True when each decoded file's EDC matched its checksum;
// otherwise false, with *failed_path the path of one that did not (or whose
// records break off).
bool ecm_confirm_all(const char** failed_path);
