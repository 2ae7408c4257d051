// The next raw span of a medium read while the current one is checked: a
// worker thread that reads one span ahead into a buffer of its own, so the
// disk is busy while the sectors' checks and gathering keep the reader busy.
// Owned by whoever reads the medium in flight; never used for a drive.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"

// The worker's thread and what it shares with the reader, made at the first
// read ahead: left on the heap, a worker that nobody stopped does not hold
// up the end of the process.
struct SpanWorker;

struct SpanPrefetch {
    // Two span buffers lent by the owner: the one read ahead into, and the
    // one just taken, being gathered from.
    unsigned char* buffers[2];
    uint32_t capacity;  // bytes of each
    SpanWorker* worker;
};

// Lends the two buffers, stopping a worker left from before.
void span_prefetch_init(SpanPrefetch& prefetch, unsigned char* first, unsigned char* second, uint32_t capacity);

// Starts reading count bytes of file at position into the buffer that is
// not `in_use`. A read still pending is waited for and dropped first.
// Reads nothing when no worker is to be had.
void span_prefetch_issue(SpanPrefetch& prefetch, DiscFile* file, uint64_t position, uint32_t count,
                         const unsigned char* in_use);

// Waits for the read pending. When it is the read of count bytes of file at
// position, returns its buffer and sets got to what that read returned, as
// disc_read_at returns it; otherwise drops it and returns nullptr. Nothing
// pending: nullptr.
unsigned char* span_prefetch_take(SpanPrefetch& prefetch, DiscFile* file, uint64_t position, uint32_t count,
                                  uint32_t& got);

// Waits for a read pending and drops it: before its file is closed or read
// otherwise.
void span_prefetch_drop(SpanPrefetch& prefetch);

// Drops what is pending and ends the worker.
void span_prefetch_stop(SpanPrefetch& prefetch);
