// The next raw spans of a medium read while the current one is checked:
// workers that each read one span ahead, through a file of their own, into
// a buffer of the owner's, so the disk has reads to do while the sectors'
// checks and gathering keep the reader busy. Owned by whoever reads the
// medium in flight; never used for a drive.
#pragma once
#include <cstdint>

// Spans read ahead at once, each by a worker of its own.
constexpr uint32_t SPAN_AHEAD = 2;

// A worker: its thread, its file and what it shares with the reader, made
// at the first read ahead. Left on the heap, a worker nobody stopped does not
// hold up the end of the process.
struct SpanWorker;

struct SpanPrefetch {
    // Span buffers lent by the owner: one being gathered from, the others
    // read ahead into.
    unsigned char* buffers[SPAN_AHEAD + 1];
    uint32_t capacity;  // bytes of each
    SpanWorker* workers[SPAN_AHEAD];
};

// Lends the buffers, stopping the workers left from before.
void span_prefetch_init(SpanPrefetch& prefetch, unsigned char* const (&buffers)[SPAN_AHEAD + 1], uint32_t capacity);

// Has a worker read count bytes of the file at path, from position, into a
// buffer that is not `in_use`, unless that read is pending already. Reads
// nothing when every worker is busy, none is to be had or the file cannot
// be opened. path stays valid until the workers are stopped.
void span_prefetch_issue(SpanPrefetch& prefetch, const char* path, uint64_t position, uint32_t count,
                         const unsigned char* in_use);

// When the read of count bytes of path's file at position is pending, waits
// for it and returns its buffer, got set to what the read returned, as
// disc_read_at returns it. Otherwise waits for and drops every read pending
// and returns nullptr.
unsigned char* span_prefetch_take(SpanPrefetch& prefetch, const char* path, uint64_t position, uint32_t count,
                                  uint32_t& got);

// Waits for every read pending and drops it.
void span_prefetch_drop(SpanPrefetch& prefetch);

// Drops what is pending, ends the workers and closes their files.
void span_prefetch_stop(SpanPrefetch& prefetch);
