// The worker reading a medium's next raw span ahead.
#include "source/medium/span_prefetch.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

struct SpanWorker {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    bool stopping = false;
    // The read asked for: pending from issue until taken or dropped.
    bool pending = false;
    bool done = false;
    DiscFile* file = nullptr;
    uint64_t position = 0;
    uint32_t count = 0;
    unsigned char* buffer = nullptr;
    uint32_t got = 0;
};

namespace {

void run_worker(SpanWorker* worker)
{
    std::unique_lock<std::mutex> hold(worker->lock);
    for (;;) {
        worker->changed.wait(hold, [worker] { return worker->stopping || (worker->pending && !worker->done); });
        if (worker->stopping)
            return;
        // The file and the buffer are the worker's alone until done is set:
        // the reader waits for that before it touches either.
        DiscFile* file = worker->file;
        uint64_t position = worker->position;
        uint32_t count = worker->count;
        unsigned char* buffer = worker->buffer;
        hold.unlock();
        uint32_t got = disc_read_at(file, position, buffer, count);
        hold.lock();
        worker->got = got;
        worker->done = true;
        worker->changed.notify_all();
    }
}

// Waits for the pending read, if any, with the lock held, and forgets it.
void wait_and_clear(SpanWorker& worker, std::unique_lock<std::mutex>& hold)
{
    worker.changed.wait(hold, [&worker] { return !worker.pending || worker.done; });
    worker.pending = false;
}

SpanWorker* start_worker()
{
    SpanWorker* worker = new (std::nothrow) SpanWorker;
    if (worker == nullptr)
        return nullptr;
    try {
        worker->thread = std::thread(run_worker, worker);
    } catch (const std::system_error&) {
        delete worker;
        return nullptr;
    }
    return worker;
}

} // namespace

void span_prefetch_init(SpanPrefetch& prefetch, unsigned char* first, unsigned char* second, uint32_t capacity)
{
    span_prefetch_stop(prefetch);
    prefetch.buffers[0] = first;
    prefetch.buffers[1] = second;
    prefetch.capacity = capacity;
}

void span_prefetch_issue(SpanPrefetch& prefetch, DiscFile* file, uint64_t position, uint32_t count,
                         const unsigned char* in_use)
{
    if (count > prefetch.capacity)
        return;
    if (prefetch.worker == nullptr)
        prefetch.worker = start_worker();
    SpanWorker* worker = prefetch.worker;
    if (worker == nullptr)
        return;
    std::unique_lock<std::mutex> hold(worker->lock);
    wait_and_clear(*worker, hold);
    worker->file = file;
    worker->position = position;
    worker->count = count;
    worker->buffer = prefetch.buffers[prefetch.buffers[0] == in_use ? 1 : 0];
    worker->done = false;
    worker->pending = true;
    worker->changed.notify_all();
}

unsigned char* span_prefetch_take(SpanPrefetch& prefetch, DiscFile* file, uint64_t position, uint32_t count,
                                  uint32_t& got)
{
    SpanWorker* worker = prefetch.worker;
    if (worker == nullptr)
        return nullptr;
    std::unique_lock<std::mutex> hold(worker->lock);
    if (!worker->pending)
        return nullptr;
    wait_and_clear(*worker, hold);
    if (worker->file != file || worker->position != position || worker->count != count)
        return nullptr;
    got = worker->got;
    return worker->buffer;
}

void span_prefetch_drop(SpanPrefetch& prefetch)
{
    if (prefetch.worker == nullptr)
        return;
    std::unique_lock<std::mutex> hold(prefetch.worker->lock);
    wait_and_clear(*prefetch.worker, hold);
}

void span_prefetch_stop(SpanPrefetch& prefetch)
{
    SpanWorker* worker = prefetch.worker;
    if (worker == nullptr)
        return;
    {
        std::unique_lock<std::mutex> hold(worker->lock);
        wait_and_clear(*worker, hold);
        worker->stopping = true;
        worker->changed.notify_all();
    }
    worker->thread.join();
    delete worker;
    prefetch.worker = nullptr;
}
