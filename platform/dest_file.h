// Destination parts: created, reopened for the header rewrite, written and closed.
#pragma once
#include <cstdint>

constexpr int NO_DEST = -1;

// How a created part is written.
enum DestPace {
    // Each dest_write is written as it comes, on the caller's thread: for a
    // copy that reads a drive one chunk at a time and starts nothing else.
    DEST_WRITE_EACH,
    // dest_write only takes the bytes into buffers of the part's own, and
    // the platform writes them behind the copy in large writes as fast as
    // the disk takes them (on Linux: direct writes around the system cache,
    // queued without waiting, where the file system allows them). The
    // caller waits only while every buffer is still being written. The
    // Windows build writes these parts as it writes the others.
    DEST_WRITE_BEHIND,
};

// True when something of exactly that name exists, a file or a directory.
bool dest_exists(const char* path);

// Opens path write-only, created if absent and truncated if present.
// Returns a descriptor, or NO_DEST.
int dest_create(const char* path, DestPace pace);

// Opens an existing path write-only, neither created nor truncated,
// positioned at its start, written as it comes. Returns a descriptor, or NO_DEST.
int dest_reopen(const char* path);

// Writes count bytes after those before; returns count on success. Less
// means this write or, for a part written behind, one taken before it has
// failed (a full disk, a quota, an I/O error): the part is lost, and every
// dest_write after it returns 0.
uint32_t dest_write(int dest, const void* buffer, uint32_t count);

// Writes what is still held, flushes the part to stable storage and closes
// it. Returns false when a write, the flush or the close failed: then the
// data may never reach the disk, and the part must not be reported as
// written. What was written stays in the file.
bool dest_close(int dest);

// Makes the names of the parts created in path's directory survive a power
// cut, where the platform keeps names apart from data. False on failure.
bool dest_sync_directory(const char* path);
