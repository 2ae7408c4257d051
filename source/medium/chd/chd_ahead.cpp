// The decoding worker: one request at a time, answered into its own buffer.
#include "source/medium/chd/chd_ahead.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "source/medium/chd/chd_hunk.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;

} // namespace

// The worker alone uses file, decoder and bytes while it runs. index, hunk, done, decoded and
// stopping are shared, and are read or written only with lock held.
struct ChdAhead {
    DiscFile* file = nullptr;
    ChdDecoder decoder{};
    unsigned char* bytes = nullptr;  // the hunk decoded, hunk_bytes of them
    uint32_t hunk_bytes = 0;

    std::mutex lock;
    std::condition_variable changed;
    uint32_t index = NONE;  // the hunk asked for, NONE while idle
    ChdHunk hunk{};
    bool done = false;      // its answer is in bytes
    // Holds what chd_hunk_decode_own returned for the last request, and means something only once
    // done is true.
    bool decoded = false;
    bool stopping = false;
    std::thread worker;
};

namespace {

// Waits under lock for a request not yet answered, then decodes with the lock released so the
// caller is not held up. It publishes the result through done and a notify. A set stopping ends
// the loop before any further request is taken.
void work(ChdAhead* ahead)
{
    std::unique_lock<std::mutex> hold(ahead->lock);
    for (;;) {
        ahead->changed.wait(hold, [ahead] { return ahead->stopping || (ahead->index != NONE && !ahead->done); });
        if (ahead->stopping)
            return;
        // Copied while locked, so the decode touches no shared field after the lock is dropped.
        ChdHunk hunk = ahead->hunk;
        hold.unlock();
        bool decoded = chd_hunk_decode_own(ahead->decoder, hunk, ahead->bytes);
        hold.lock();
        ahead->decoded = decoded;
        ahead->done = true;
        ahead->changed.notify_all();
    }
}

// Frees what start built, whether whole or partly built; the decoder is closed before the file it
// reads from.
void release(ChdAhead* ahead)
{
    chd_decoder_close(ahead->decoder);
    delete[] ahead->bytes;
    if (ahead->file != nullptr)
        disc_close(ahead->file);
    delete ahead;
}

} // namespace

ChdAhead* chd_ahead_start(const char* path, const ChdHeader& header)
{
    ChdAhead* ahead = new (std::nothrow) ChdAhead;
    if (ahead == nullptr)
        return nullptr;
    ahead->file = disc_open(path);
    if (ahead->file != nullptr)
        disc_read_ahead(ahead->file);
    ahead->hunk_bytes = header.hunk_bytes;
    ahead->bytes = new (std::nothrow) unsigned char[header.hunk_bytes];
    // Every failure goes through release, which passes over a null file.
    if (ahead->file == nullptr || ahead->bytes == nullptr || !chd_decoder_open(ahead->decoder, ahead->file, header)) {
        release(ahead);
        return nullptr;
    }
    // No worker was started when this throws, so release needs no join.
    try {
        ahead->worker = std::thread(work, ahead);
    } catch (const std::system_error&) {
        release(ahead);
        return nullptr;
    }
    return ahead;
}

void chd_ahead_stop(ChdAhead* ahead)
{
    if (ahead == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(ahead->lock);
        ahead->stopping = true;
    }
    ahead->changed.notify_all();
    // Joined before release, because the worker may still be using decoder and bytes.
    ahead->worker.join();
    release(ahead);
}

bool chd_ahead_issue(ChdAhead& ahead, uint32_t index, const ChdHunk& hunk)
{
    {
        std::lock_guard<std::mutex> hold(ahead.lock);
        // Refused while a request is pending or untaken, because bytes holds only one hunk.
        if (ahead.index != NONE)
            return false;
        ahead.index = index;
        ahead.hunk = hunk;
        ahead.done = false;
    }
    ahead.changed.notify_all();
    return true;
}

int chd_ahead_take(ChdAhead& ahead, uint32_t index, unsigned char* out)
{
    std::unique_lock<std::mutex> hold(ahead.lock);
    // Nothing issued: returns without waiting.
    if (ahead.index == NONE)
        return -1;
    // The one pending is waited for either way: its buffer is then free.
    ahead.changed.wait(hold, [&ahead] { return ahead.done; });
    uint32_t issued = ahead.index;
    // Cleared even on a mismatch. If 5 was issued and take asks for 6, it waits for 5, drops it
    // and returns -1, leaving the worker free.
    ahead.index = NONE;
    if (issued != index)
        return -1;
    // On a failed decode, out is left untouched and 0 tells the caller to decode it itself.
    if (ahead.decoded)
        memcpy(out, ahead.bytes, ahead.hunk_bytes);
    return ahead.decoded ? 1 : 0;
}
