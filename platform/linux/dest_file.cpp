// Destination parts on POSIX, through plain descriptors. A part read from a
// drive is written chunk by chunk through the page cache, its write-back
// started while the copy goes on. Any other part is written behind the copy:
// its bytes are taken into buffers of its own, each full buffer goes to the
// disk as one direct write around the page cache, queued without waiting, so
// the disk always has the next large writes while the copy reads on, and no
// dirty memory builds up however slow the destination is. The tail that
// fills no buffer is written at the close, and where the file system takes
// no direct writes everything goes through the page cache, its write-back
// waited for a window behind. Either way a part is flushed before it is
// reported written.
#include "platform/dest_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/aio_abi.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/path_rules.h"
#include "platform/transfer_memory.h"

#ifndef STATX_DIOALIGN
#define STATX_DIOALIGN 0x00002000U
#endif

namespace {

// --- Written as it comes (a drive's parts, the header rewrite) ---

// Write-back is started for every this many bytes written, and the window
// before it is waited for, so dirty memory stays within two windows on a
// slow destination and the flush at the close finds little left. Windows of
// a few MiB cost up to a tenth of the copy's time where the source and the
// destination share a disk, which then switches between them more often.
constexpr uint64_t WRITEBACK_WINDOW = 64u << 20;

// The part being written as it comes: only one is open at a time.
struct Writeback {
    int fd = -1;
    uint64_t written = 0;
    uint64_t started = 0;  // write-back was started for [0, started)
};
Writeback current;

void track(int fd)
{
    current = {fd, 0, 0};
}

// Where the file system does not support it, sync_file_range fails and the
// flush at the close does all the work, as it would have anyway.
void start_writeback(int fd, uint64_t written)
{
    if (fd != current.fd)
        return;
    current.written += written;
    if (current.written - current.started < WRITEBACK_WINDOW)
        return;
    uint64_t window_start = current.started;
    uint64_t window_length = current.written - window_start;
    sync_file_range(fd, static_cast<off_t>(window_start), static_cast<off_t>(window_length), SYNC_FILE_RANGE_WRITE);
    if (window_start >= WRITEBACK_WINDOW) {
        // The window before this one has had a whole window's time to reach the disk.
        sync_file_range(fd, static_cast<off_t>(window_start - WRITEBACK_WINDOW),
                        static_cast<off_t>(WRITEBACK_WINDOW),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    current.started = current.written;
}

// --- Written behind the copy ---

// Each full buffer is one direct write, submitted without waiting (Linux
// AIO), so the disk has up to BEHIND_BUFFERS - 1 large writes queued while
// the copy fills the next buffer, and never waits for the copy to be given
// CPU time; the copy waits only when the buffer it is to fill is still being
// written. 4 MiB in all; more, or larger, gained nothing measurable here.
constexpr uint32_t BEHIND_BUFFER_BYTES = 512u << 10;
constexpr uint32_t BEHIND_BUFFERS = 8;

// The part's size is set this far ahead of the writes, its blocks reserved
// (fallocate), so that a write lands inside the file: a write that extends
// a file is carried out at once on some file systems (ext4), one at a time.
// The size is set right at the close. Where the file system cannot reserve
// blocks, or has no room left for them, nothing more is set ahead.
constexpr uint64_t RESERVE_STEP = 16u << 20;

// Where the file system refuses direct writes, the buffers go through the
// page cache: write-back is started for each at once and waited for this
// far behind, which bounds the dirty memory.
constexpr uint64_t BEHIND_DIRTY_WINDOW = 32u << 20;

// The largest alignment direct writes are tried with; buffers are page aligned.
constexpr uint32_t MOST_ALIGNMENT = 4096;

struct Behind {
    int fd = -1;
    unsigned char* buffers = nullptr;  // BEHIND_BUFFERS of BEHIND_BUFFER_BYTES, page aligned
    // Direct writes need their position and length a multiple of this; 0
    // once the part is written through the page cache.
    uint32_t alignment = 0;
    aio_context_t writes = 0;  // 0: no asynchronous writes to be had
    bool queueing = false;     // full buffers are submitted to `writes`; otherwise written at once
    iocb blocks[BEHIND_BUFFERS] = {};
    bool in_flight[BEHIND_BUFFERS] = {};
    uint32_t pending = 0;      // writes in flight
    uint64_t queued = 0;       // buffers written or in flight; the copy fills buffer queued % BEHIND_BUFFERS
    uint32_t fill = 0;         // bytes in the buffer being filled
    uint64_t reserved = 0;     // the file's size as set ahead; 0 while nothing is
    bool reserving = true;     // false once a reservation failed
    bool reserve_tried = false;  // a reservation, even one that failed, may have grown the file
    uint64_t failed_at = UINT64_MAX;  // position of the first byte a failed write did not put
};
// The part being written behind: only one is open at a time.
Behind* behind = nullptr;

// The context of the queued writes, set up for the first part written behind
// and kept for the next ones: tearing one down waits for the system to
// retire it, 30 to 60 ms here, as long as writing 20 MiB. The system tears
// the last one down when the process ends. 0 while there is none.
aio_context_t queued_writes = 0;

// The context for a part's writes, set up when there is none yet; 0 when
// the system has none to give.
aio_context_t writes_context()
{
    if (queued_writes == 0 && syscall(SYS_io_setup, BEHIND_BUFFERS, &queued_writes) != 0)
        queued_writes = 0;
    return queued_writes;
}

// Gives up a context whose writes can no longer be told apart from the next
// part's; the next part sets up another.
void drop_writes_context()
{
    if (queued_writes != 0)
        syscall(SYS_io_destroy, queued_writes);
    queued_writes = 0;
}

bool set_direct(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1)
        return false;
    int wanted = on ? flags | O_DIRECT : flags & ~O_DIRECT;
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

// The alignment direct writes of fd need, as the system tells it, or a
// whole page where it does not tell (a write refused for it still falls
// back); 0 where the file cannot be written directly.
uint32_t direct_alignment(int fd)
{
    struct statx about;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &about) != 0 || (about.stx_mask & STATX_DIOALIGN) == 0)
        return MOST_ALIGNMENT;
    uint32_t alignment = about.stx_dio_offset_align > about.stx_dio_mem_align ? about.stx_dio_offset_align
                                                                               : about.stx_dio_mem_align;
    bool usable = about.stx_dio_offset_align != 0 && alignment <= MOST_ALIGNMENT &&
                  (alignment & (alignment - 1)) == 0;
    return usable ? alignment : 0;
}

// Writes count bytes at position; false on failure, with errno set and
// *put the bytes that were written.
bool put_at(int fd, const unsigned char* bytes, uint64_t count, uint64_t position, uint64_t* put_count = nullptr)
{
    uint64_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(fd, bytes + done, count - done, static_cast<off_t>(position + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            if (put_count != nullptr)
                *put_count = done;
            return false;
        }
        done += static_cast<uint64_t>(put);
    }
    return true;
}

void note_failure(Behind& part, uint64_t position)
{
    if (position < part.failed_at)
        part.failed_at = position;
}

// From now on the part goes through the page cache.
bool give_up_direct(Behind& part)
{
    if (part.alignment == 0)
        return true;
    part.alignment = 0;
    return set_direct(part.fd, false);
}

// Writes count bytes at position at once: directly while the part is
// written directly and count is aligned, otherwise through the page cache,
// whose write-back is started at once and waited for a window behind. A
// direct write the file system refuses (EINVAL) puts the part on the page
// cache for good and is made again there.
bool write_now(Behind& part, const unsigned char* bytes, uint32_t count, uint64_t position)
{
    uint64_t put = 0;
    if (part.alignment != 0 && count % part.alignment == 0) {
        if (put_at(part.fd, bytes, count, position, &put))
            return true;
        if (errno != EINVAL || put != 0 || !give_up_direct(part)) {
            note_failure(part, position + put);
            return false;
        }
    } else if (!give_up_direct(part)) {
        note_failure(part, position);
        return false;
    }
    if (!put_at(part.fd, bytes, count, position, &put)) {
        note_failure(part, position + put);
        return false;
    }
    sync_file_range(part.fd, static_cast<off_t>(position), count, SYNC_FILE_RANGE_WRITE);
    uint64_t end = position + count;
    if (end > BEHIND_DIRTY_WINDOW) {
        sync_file_range(part.fd, 0, static_cast<off_t>(end - BEHIND_DIRTY_WINDOW),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    return true;
}

unsigned char* buffer_of(Behind& part, uint64_t index)
{
    return part.buffers + index % BEHIND_BUFFERS * BEHIND_BUFFER_BYTES;
}

// Takes the writes that have ended, at least `least` of them.
void take_ended(Behind& part, long least)
{
    io_event ended[BEHIND_BUFFERS];
    long count;
    do
        count = syscall(SYS_io_getevents, part.writes, least, static_cast<long>(part.pending), ended, nullptr);
    while (count < 0 && errno == EINTR);
    if (count < 0) {
        // Cannot happen with a valid context; the writes are then taken as
        // lost, and the context is not used again.
        for (uint32_t i = 0; i < BEHIND_BUFFERS; ++i)
            if (part.in_flight[i]) {
                part.in_flight[i] = false;
                note_failure(part, static_cast<uint64_t>(part.blocks[i].aio_offset));
            }
        part.pending = 0;
        part.writes = 0;
        part.queueing = false;
        drop_writes_context();
        return;
    }
    for (long i = 0; i < count; ++i) {
        uint32_t slot = static_cast<uint32_t>(ended[i].data);
        iocb& block = part.blocks[slot];
        part.in_flight[slot] = false;
        --part.pending;
        uint64_t position = static_cast<uint64_t>(block.aio_offset);
        if (ended[i].res == static_cast<int64_t>(block.aio_nbytes))
            continue;
        if (ended[i].res == -EINVAL) {
            // The file system takes no direct writes after all: made again through the page cache.
            if (give_up_direct(part))
                write_now(part, part.buffers + slot * BEHIND_BUFFER_BYTES, BEHIND_BUFFER_BYTES, position);
            else
                note_failure(part, position);
        } else {
            note_failure(part, position + (ended[i].res > 0 ? static_cast<uint64_t>(ended[i].res) : 0));
        }
    }
}

// Sets the part's size ahead of a write that ends at end, its blocks reserved.
void reserve_ahead(Behind& part, uint64_t end)
{
    if (!part.reserving || end <= part.reserved)
        return;
    uint64_t size = end + RESERVE_STEP;
    part.reserve_tried = true;
    // A failure (no such call, no room) may still have reserved some blocks
    // and grown the file; the writes then tell whether the part fits.
    if (fallocate(part.fd, 0, static_cast<off_t>(part.reserved), static_cast<off_t>(size - part.reserved)) == 0)
        part.reserved = size;
    else
        part.reserving = false;
}

// The buffer just filled goes to the disk: queued when it can be, else at once.
void write_buffer(Behind& part)
{
    uint64_t index = part.queued++;
    uint32_t slot = static_cast<uint32_t>(index % BEHIND_BUFFERS);
    unsigned char* bytes = part.buffers + slot * BEHIND_BUFFER_BYTES;
    uint64_t position = index * BEHIND_BUFFER_BYTES;
    if (part.failed_at != UINT64_MAX)
        return;
    if (part.queueing && part.alignment != 0) {
        reserve_ahead(part, position + BEHIND_BUFFER_BYTES);
        iocb& block = part.blocks[slot];
        block = {};
        block.aio_data = slot;
        block.aio_lio_opcode = IOCB_CMD_PWRITE;
        block.aio_fildes = static_cast<uint32_t>(part.fd);
        block.aio_buf = reinterpret_cast<uintptr_t>(bytes);
        block.aio_nbytes = BEHIND_BUFFER_BYTES;
        block.aio_offset = static_cast<int64_t>(position);
        iocb* submitted[1] = {&block};
        long taken;
        do
            taken = syscall(SYS_io_submit, part.writes, 1L, submitted);
        while (taken < 0 && errno == EINTR);
        if (taken == 1) {
            part.in_flight[slot] = true;
            ++part.pending;
            return;
        }
        // Out of resources for a moment (EAGAIN), or not to be had for this
        // file at all: this buffer is written at once, and later ones too
        // unless it was the former.
        if (errno != EAGAIN)
            part.queueing = false;
    }
    write_now(part, bytes, BEHIND_BUFFER_BYTES, position);
}

Behind* start_behind(int fd)
{
    Behind* part = new (std::nothrow) Behind;
    if (part == nullptr)
        return nullptr;
    part->fd = fd;
    part->buffers = transfer_memory_get(BEHIND_BUFFERS * BEHIND_BUFFER_BYTES);
    if (part->buffers == nullptr) {
        delete part;
        return nullptr;
    }
    part->alignment = direct_alignment(fd);
    if (part->alignment != 0 && !set_direct(fd, true))
        part->alignment = 0;
    // No asynchronous writes to be had is no failure: each buffer is then written when full.
    if (part->alignment != 0)
        part->writes = writes_context();
    part->queueing = part->writes != 0;
    return part;
}

uint32_t take_behind(Behind& part, const unsigned char* bytes, uint32_t count)
{
    uint32_t taken = 0;
    while (taken < count && part.failed_at == UINT64_MAX) {
        uint32_t slot = static_cast<uint32_t>(part.queued % BEHIND_BUFFERS);
        while (part.in_flight[slot])
            take_ended(part, 1);
        uint32_t room = BEHIND_BUFFER_BYTES - part.fill;
        uint32_t step = count - taken < room ? count - taken : room;
        memcpy(part.buffers + slot * BEHIND_BUFFER_BYTES + part.fill, bytes + taken, step);
        part.fill += step;
        taken += step;
        if (part.fill == BEHIND_BUFFER_BYTES) {
            part.fill = 0;
            write_buffer(part);
        }
    }
    return part.failed_at == UINT64_MAX ? count : 0;
}

// Waits for the queued writes, then writes the last, partly filled buffer:
// its aligned head directly, the rest through the page cache, and sets the
// part's size: all it was given, or up to the first byte a failed write did
// not put. True when every write of the part succeeded.
bool finish_behind(Behind* part)
{
    if (part->pending != 0)
        take_ended(*part, static_cast<long>(part->pending));
    uint64_t position = part->queued * BEHIND_BUFFER_BYTES;
    uint64_t size = position + part->fill;
    if (part->failed_at == UINT64_MAX && part->fill != 0) {
        const unsigned char* bytes = buffer_of(*part, part->queued);
        uint32_t head = part->alignment != 0 ? part->fill / part->alignment * part->alignment : 0;
        if (head != 0 && write_now(*part, bytes, head, position))
            position += head;
        if (part->failed_at == UINT64_MAX && size > position)
            write_now(*part, bytes + (position - part->queued * BEHIND_BUFFER_BYTES),
                      static_cast<uint32_t>(size - position), position);
    }
    bool written = part->failed_at == UINT64_MAX;
    if (!written)
        size = part->failed_at;  // writes after the failed one may have gone through
    if ((part->reserve_tried || !written) && ftruncate(part->fd, static_cast<off_t>(size)) != 0)
        written = false;
    transfer_memory_release(part->buffers, BEHIND_BUFFERS * BEHIND_BUFFER_BYTES);
    delete part;
    return written;
}

int retrying(int (*call)(int), int fd)
{
    int result;
    do
        result = call(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

bool dest_exists(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

int dest_create(const char* path, DestPace pace)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd == -1)
        return NO_DEST;
    Behind* part = nullptr;
    // A special file (a FIFO, a terminal) is written as it comes.
    struct stat info;
    if (pace == DEST_WRITE_BEHIND && behind == nullptr && fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        part = start_behind(fd);
    if (part != nullptr)
        behind = part;
    else
        track(fd);
    return fd;
}

int dest_reopen(const char* path)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd == -1)
        return NO_DEST;
    track(fd);
    return fd;
}

uint32_t dest_write(int dest, const void* buffer, uint32_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    if (behind != nullptr && dest == behind->fd)
        return take_behind(*behind, bytes, count);
    uint32_t written = 0;
    while (written < count) {
        ssize_t put = write(dest, bytes + written, count - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        written += static_cast<uint32_t>(put);
    }
    start_writeback(dest, written);
    return written;
}

bool dest_close(int dest)
{
    bool written = true;
    if (behind != nullptr && dest == behind->fd) {
        written = finish_behind(behind);
        behind = nullptr;
    }
    // EINVAL: a special file, which has nothing to flush.
    bool flushed = retrying(fdatasync, dest) == 0 || errno == EINVAL;
    if (dest == current.fd)
        current.fd = -1;
    // Not retried on EINTR: on Linux the descriptor is gone whatever close returns.
    bool closed = close(dest) == 0;
    return written && flushed && closed;
}

bool dest_sync_directory(const char* path)
{
    char directory[PATH_BUFFER_SIZE];
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        memcpy(directory, ".", 2);
    } else {
        size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
        if (length >= sizeof directory)
            return false;
        memcpy(directory, path, length);
        directory[length] = '\0';
    }
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return false;
    // Some file systems cannot sync a directory and say so; their names are
    // then as safe as they can make them.
    bool synced = retrying(fsync, fd) == 0 || errno == EINVAL || errno == EROFS;
    close(fd);
    return synced;
}
