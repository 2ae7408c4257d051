// Reads of a part queued ahead of the copy: a reader thread fills a ring of
// chunk buffers of its own, several chunks a read, while the copy scans and
// writes the chunks before. The copy still takes one chunk at a time.
#pragma once
#include <cstdint>

struct SourceFile;
struct ReadQueue;

// Chunks one queued read moves; the ring holds two such batches, one being
// read while the other is copied.
constexpr uint32_t QUEUE_BATCH_CHUNKS = 8;
// Chunks one queued read moves where the source reads any count in one read
// of its file (source_single_read_limit): the fewer reads, the less each one
// waits behind the part's own writes in the disk's queue.
constexpr uint32_t QUEUE_LARGE_BATCH_CHUNKS = 32;

// Starts reading the part (open, part_size bytes) from its start on a thread
// of its own. nullptr when no thread or memory could be had: the caller then
// reads the part itself, one chunk at a time.
ReadQueue* read_queue_start(SourceFile* source, uint64_t part_size);

// Hands out the part's next chunk, chunk_len bytes (the chunks are taken in
// order, each CHUNK_SIZE bytes but the part's last), waiting for its read:
// *chunk is set to the buffer holding it, which is the caller's until the
// next call and has room for chunk_len rounded up to whole sectors. Returns
// the count its read delivered: chunk_len, or less when it came up short.
// Then the queue has stopped there: nothing after that chunk is handed out,
// and the reader no longer touches source, so the caller may read it again.
uint32_t read_queue_next(ReadQueue* queue, uint32_t chunk_len, unsigned char** chunk);

// Stops the reader, discarding what it read past the chunks handed out, and
// frees the queue. Nothing for nullptr.
void read_queue_stop(ReadQueue* queue);
