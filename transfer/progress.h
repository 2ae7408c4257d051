// How far the copy of a part is, told as it goes. Supplied by the front end,
// which shows it where a person watches and shows nothing otherwise.
#pragma once
#include <cstdint>

// The copy of a part of size bytes begins; line is the text just printed for
// it, after which the output stands.
void progress_start(uint64_t size, const char* line);

// copied bytes of the part have been read and written.
void progress_copied(uint64_t copied);

// The sector at offset bytes into the part is being read again, the
// attempt-th of tries reads of it (counted from 1).
void progress_rereading(uint64_t offset, int attempt, int tries);

// The copy of the part has ended: whatever was shown is taken back, so what
// is printed next stands where it would without it.
void progress_end();
