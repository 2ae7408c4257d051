// The worker reading a medium's next raw span ahead.
#include "source/medium/span_prefetch.h"

#include <system_error>

namespace {

void run_worker(SpanPrefetch* prefetch)
{
    std::unique_lock<std::mutex> hold(prefetch->lock);
    for (;;) {
        prefetch->changed.wait(hold, [prefetch] {
            return prefetch->stopping || (prefetch->pending && !prefetch->done);
        });
        if (prefetch->stopping)
            return;
        DiscFile* file = prefetch->file;
        uint64_t position = prefetch->position;
        uint32_t count = prefetch->count;
        unsigned char* buffer = prefetch->buffers[prefetch->target];
        // The file and buffer are the worker's alone until done is set: the
        // reader waits for it before it touches either.
        hold.unlock();
        uint32_t got = disc_read_at(file, position, buffer, count);
        hold.lock();
        prefetch->got = got;
        prefetch->done = true;
        prefetch->changed.notify_all();
    }
}

// Waits for the pending read, if any, with the lock held.
void wait_done(SpanPrefetch& prefetch, std::unique_lock<std::mutex>& hold)
{
    prefetch.changed.wait(hold, [&prefetch] { return !prefetch.pending || prefetch.done; });
}

} // namespace

void span_prefetch_init(SpanPrefetch& prefetch, unsigned char* first, unsigned char* second, uint32_t capacity)
{
    prefetch.buffers[0] = first;
    prefetch.buffers[1] = second;
    prefetch.capacity = capacity;
    prefetch.pending = false;
    prefetch.done = false;
    prefetch.stopping = false;
}

bool span_prefetch_issue(SpanPrefetch& prefetch, DiscFile* file, uint64_t position, uint32_t count,
                         const unsigned char* in_use)
{
    if (count > prefetch.capacity)
        return false;
    span_prefetch_drop(prefetch);
    if (!prefetch.running) {
        try {
            prefetch.worker = std::thread(run_worker, &prefetch);
        } catch (const std::system_error&) {
            return false;
        }
        prefetch.running = true;
    }
    std::lock_guard<std::mutex> hold(prefetch.lock);
    prefetch.file = file;
    prefetch.position = position;
    prefetch.count = count;
    prefetch.target = prefetch.buffers[0] == in_use ? 1 : 0;
    prefetch.done = false;
    prefetch.pending = true;
    prefetch.changed.notify_all();
    return true;
}

unsigned char* span_prefetch_take(SpanPrefetch& prefetch, DiscFile* file, uint64_t position, uint32_t count,
                                  uint32_t& got)
{
    std::unique_lock<std::mutex> hold(prefetch.lock);
    if (!prefetch.pending)
        return nullptr;
    wait_done(prefetch, hold);
    prefetch.pending = false;
    if (prefetch.file != file || prefetch.position != position || prefetch.count != count)
        return nullptr;
    got = prefetch.got;
    return prefetch.buffers[prefetch.target];
}

void span_prefetch_drop(SpanPrefetch& prefetch)
{
    std::unique_lock<std::mutex> hold(prefetch.lock);
    wait_done(prefetch, hold);
    prefetch.pending = false;
}

void span_prefetch_stop(SpanPrefetch& prefetch)
{
    if (!prefetch.running)
        return;
    {
        std::unique_lock<std::mutex> hold(prefetch.lock);
        wait_done(prefetch, hold);
        prefetch.pending = false;
        prefetch.stopping = true;
        prefetch.changed.notify_all();
    }
    prefetch.worker.join();
    prefetch.running = false;
    prefetch.stopping = false;
}
