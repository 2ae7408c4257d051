// The workers reading a medium's next raw spans ahead.
#include "source/medium/span_prefetch.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "source/medium/medium_file.h"

struct SpanWorker {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    bool stopping = false;
    // The read asked for: pending from issue until taken or dropped.
    bool pending = false;
    bool done = false;
    const char* path = nullptr;
    uint64_t position = 0;
    uint32_t count = 0;
    unsigned char* buffer = nullptr;
    uint32_t got = 0;
    // The worker's own file, of path: reads on two threads never share one.
    // Opened and closed on the reader's thread, as the medium's files are.
    MediumFile* file = nullptr;
};

namespace {

void run_worker(SpanWorker* worker)
{
    std::unique_lock<std::mutex> hold(worker->lock);
    for (;;) {
        worker->changed.wait(hold, [worker] { return worker->stopping || (worker->pending && !worker->done); });
        if (worker->stopping)
            break;
        // The buffer is the worker's alone until done is set: the reader
        // waits for that before it touches it.
        MediumFile* file = worker->file;
        uint64_t position = worker->position;
        uint32_t count = worker->count;
        unsigned char* buffer = worker->buffer;
        hold.unlock();
        uint32_t got = medium_file_read_at(file, position, buffer, count);
        hold.lock();
        worker->got = got;
        worker->done = true;
        worker->changed.notify_all();
    }
}

// Waits for the worker's pending read, if any, and forgets it.
void wait_and_clear(SpanWorker& worker)
{
    std::unique_lock<std::mutex> hold(worker.lock);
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

bool is_pending(SpanWorker* worker)
{
    if (worker == nullptr)
        return false;
    std::lock_guard<std::mutex> hold(worker->lock);
    return worker->pending;
}

// The worker whose pending read is this one, or nullptr.
SpanWorker* pending_read(SpanPrefetch& prefetch, const char* path, uint64_t position, uint32_t count)
{
    for (SpanWorker* worker : prefetch.workers) {
        if (worker == nullptr)
            continue;
        std::lock_guard<std::mutex> hold(worker->lock);
        if (worker->pending && worker->path == path && worker->position == position && worker->count == count)
            return worker;
    }
    return nullptr;
}

} // namespace

void span_prefetch_init(SpanPrefetch& prefetch, unsigned char* const (&buffers)[SPAN_AHEAD + 1], uint32_t capacity)
{
    span_prefetch_stop(prefetch);
    for (uint32_t i = 0; i <= SPAN_AHEAD; ++i)
        prefetch.buffers[i] = buffers[i];
    prefetch.capacity = capacity;
}

void span_prefetch_issue(SpanPrefetch& prefetch, const char* path, uint64_t position, uint32_t count,
                         const unsigned char* in_use)
{
    if (count > prefetch.capacity || pending_read(prefetch, path, position, count) != nullptr)
        return;
    // A buffer neither gathered from nor read into by a pending read; with
    // one more buffer than workers, there is one while a worker is free.
    bool used[SPAN_AHEAD + 1] = {};
    SpanWorker** idle = nullptr;
    for (SpanWorker*& worker : prefetch.workers) {
        if (!is_pending(worker)) {
            if (idle == nullptr)
                idle = &worker;
            continue;
        }
        for (uint32_t i = 0; i <= SPAN_AHEAD; ++i)
            used[i] = used[i] || prefetch.buffers[i] == worker->buffer;
    }
    unsigned char* buffer = nullptr;
    for (uint32_t i = 0; i <= SPAN_AHEAD && buffer == nullptr; ++i)
        if (!used[i] && prefetch.buffers[i] != in_use)
            buffer = prefetch.buffers[i];
    if (idle == nullptr || buffer == nullptr)
        return;
    if (*idle == nullptr)
        *idle = start_worker();
    SpanWorker* worker = *idle;
    if (worker == nullptr)
        return;
    std::lock_guard<std::mutex> hold(worker->lock);
    if (worker->file == nullptr || worker->path != path) {
        if (worker->file != nullptr)
            medium_file_close(worker->file);
        worker->file = medium_file_open(path);
        worker->path = path;
        if (worker->file == nullptr)
            return;
    }
    worker->path = path;
    worker->position = position;
    worker->count = count;
    worker->buffer = buffer;
    worker->done = false;
    worker->pending = true;
    worker->changed.notify_all();
}

unsigned char* span_prefetch_take(SpanPrefetch& prefetch, const char* path, uint64_t position, uint32_t count,
                                  uint32_t& got)
{
    SpanWorker* worker = pending_read(prefetch, path, position, count);
    if (worker != nullptr) {
        std::unique_lock<std::mutex> hold(worker->lock);
        worker->changed.wait(hold, [worker] { return worker->done; });
        worker->pending = false;
        got = worker->got;
        return worker->buffer;
    }
    span_prefetch_drop(prefetch);
    return nullptr;
}

void span_prefetch_drop(SpanPrefetch& prefetch)
{
    for (SpanWorker* worker : prefetch.workers)
        if (worker != nullptr)
            wait_and_clear(*worker);
}

void span_prefetch_stop(SpanPrefetch& prefetch)
{
    for (SpanWorker*& worker : prefetch.workers) {
        if (worker == nullptr)
            continue;
        wait_and_clear(*worker);
        {
            std::lock_guard<std::mutex> hold(worker->lock);
            worker->stopping = true;
            worker->changed.notify_all();
        }
        worker->thread.join();
        if (worker->file != nullptr)
            medium_file_close(worker->file);
        delete worker;
        worker = nullptr;
    }
}
