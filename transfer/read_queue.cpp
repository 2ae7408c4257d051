// The reader thread over two batches of chunk buffers: it reads a batch while
// the copy takes the chunks of the other, and stops at the first chunk that
// does not come whole, so the copy's recovery sees what a read of that chunk
// alone gives.
#include "transfer/read_queue.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/transfer_memory.h"
#include "source/source_file.h"
#include "transfer/copy_engine.h"

namespace {

static_assert(QUEUE_BATCH_CHUNKS * CHUNK_SIZE / SECTOR_SIZE <= SOURCE_WIDE_READ_SECTORS,
              "a batch is one read of the medium");

struct Batch {
    uint64_t offset = 0;     // part position of its first chunk
    uint32_t length = 0;     // bytes of the chunks it holds
    uint32_t delivered = 0;  // bytes read good from its start; below length: the queue ends in it
    bool filled = false;     // read, and not yet taken whole by the copy
};

} // namespace

struct ReadQueue {
    SourceFile* source;
    uint64_t part_size;
    uint32_t batch_bytes;  // whole chunks
    unsigned char* ring;   // the two batches one after the other, page aligned

    std::mutex lock;
    std::condition_variable changed;
    Batch batches[2];
    bool stopping = false;     // the copy wants no more
    bool reader_done = false;  // the reader has left: part read, short read, or stopped

    // The copy's side: the batch it takes chunks from, and how far.
    uint32_t taking = 0;
    uint32_t taken = 0;

    std::thread reader;
};

namespace {

// Reads the batch of `length` bytes at part position offset into buffer.
// Returns the bytes read good. When the batch comes up short, the chunks it
// delivered whole stand, and the first one it did not is read again on its
// own, as the copy reads a chunk from a drive: a failure further on in the
// batch (a read error fails the whole read) is not taken for that chunk's.
// When that read comes whole, length is cut after the chunk and the batch
// counts as read good; the next one starts after it.
uint32_t read_batch(SourceFile* source, uint64_t offset, unsigned char* buffer, uint32_t& length)
{
    source_seek(source, offset);
    uint32_t got = source_read(source, buffer, length);
    if (got >= length)
        return length;
    uint32_t whole = got / CHUNK_SIZE * CHUNK_SIZE;
    uint32_t chunk_len = length - whole < CHUNK_SIZE ? length - whole : CHUNK_SIZE;
    if (whole == 0 && chunk_len == length)
        return got;  // the batch was that chunk's own read
    source_seek(source, offset + whole);
    uint32_t again = source_read(source, buffer + whole, chunk_len);
    if (again == chunk_len)
        length = whole + chunk_len;
    return whole + again;
}

void read_batches(ReadQueue* queue)
{
    uint64_t offset = 0;
    uint32_t index = 0;
    while (offset < queue->part_size) {
        Batch& batch = queue->batches[index];
        {
            std::unique_lock<std::mutex> held(queue->lock);
            queue->changed.wait(held, [&] { return !batch.filled || queue->stopping; });
            if (queue->stopping)
                break;
        }
        uint64_t left = queue->part_size - offset;
        uint32_t length = left < queue->batch_bytes ? static_cast<uint32_t>(left) : queue->batch_bytes;
        uint32_t delivered = read_batch(queue->source, offset, queue->ring + index * queue->batch_bytes, length);
        {
            std::lock_guard<std::mutex> held(queue->lock);
            batch.offset = offset;
            batch.length = length;
            batch.delivered = delivered;
            batch.filled = true;
        }
        queue->changed.notify_all();
        if (delivered < length)
            break;
        offset += length;
        index ^= 1;
    }
    {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->reader_done = true;
    }
    queue->changed.notify_all();
}

} // namespace

ReadQueue* read_queue_start(SourceFile* source, uint64_t part_size)
{
    ReadQueue* queue = new (std::nothrow) ReadQueue;
    if (queue == nullptr)
        return nullptr;
    queue->source = source;
    queue->part_size = part_size;
    // As many chunks as one read of the source's file moves.
    bool large = source_single_read_limit(source) / CHUNK_SIZE >= QUEUE_LARGE_BATCH_CHUNKS;
    queue->batch_bytes = (large ? QUEUE_LARGE_BATCH_CHUNKS : QUEUE_BATCH_CHUNKS) * CHUNK_SIZE;
    queue->ring = transfer_memory_get(2 * queue->batch_bytes);
    if (queue->ring != nullptr) {
        // No thread to be had is no failure: the part is then read by the copy.
        try {
            queue->reader = std::thread(read_batches, queue);
            return queue;
        } catch (const std::system_error&) {
        }
        transfer_memory_release(queue->ring, 2 * queue->batch_bytes);
    }
    delete queue;
    return nullptr;
}

uint32_t read_queue_next(ReadQueue* queue, uint32_t chunk_len, unsigned char** chunk)
{
    std::unique_lock<std::mutex> held(queue->lock);
    Batch* batch = &queue->batches[queue->taking];
    if (batch->filled && queue->taken >= batch->length) {
        // Every chunk of that batch is written: the reader may fill it again.
        batch->filled = false;
        queue->taking ^= 1;
        queue->taken = 0;
        batch = &queue->batches[queue->taking];
        queue->changed.notify_all();
    }
    queue->changed.wait(held, [&] { return batch->filled || queue->reader_done; });
    *chunk = queue->ring + queue->taking * queue->batch_bytes + queue->taken;
    uint32_t good = 0;
    if (batch->filled && batch->delivered > queue->taken) {
        uint32_t left = batch->delivered - queue->taken;
        good = left < chunk_len ? left : chunk_len;
    }
    queue->taken += chunk_len;
    if (good < chunk_len) {
        // The queue ends here; once the reader has left, the source is the copy's again.
        queue->changed.wait(held, [&] { return queue->reader_done; });
    }
    return good;
}

void read_queue_stop(ReadQueue* queue)
{
    if (queue == nullptr)
        return;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->stopping = true;
    }
    queue->changed.notify_all();
    queue->reader.join();
    transfer_memory_release(queue->ring, 2 * queue->batch_bytes);
    delete queue;
}
