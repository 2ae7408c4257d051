/* Preloaded into spanfetch to make the writes of one destination file fail
 * from a chosen position on, as a full disk (ENOSPC), a quota (EDQUOT) or a
 * failing disk (EIO) makes them fail, whichever way the write is made:
 *   - a write submitted without waiting (io_submit) is reported failed when
 *     it is reaped (io_getevents), as the kernel reports such a write;
 *   - pwrite, pwrite64 and write fail at once.
 * WRITE_FAULT_FILE   name the file's path ends with
 * WRITE_FAULT_AFTER  a write reaching past this byte position fails
 * WRITE_FAULT_ERRNO  ENOSPC, EDQUOT or EIO
 * A write the shim fails is not made at all, except one reaped as failed,
 * whose bytes went to the file (what a real failure leaves there is not
 * known either). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/aio_abi.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "fd_path.h"

static int fault_errno(void)
{
    const char* name = getenv("WRITE_FAULT_ERRNO");
    if (name != NULL && strcmp(name, "EDQUOT") == 0)
        return EDQUOT;
    if (name != NULL && strcmp(name, "EIO") == 0)
        return EIO;
    return ENOSPC;
}

/* True when a write of count bytes at position to fd is to fail. */
static int fault_hits(int fd, long long position, unsigned long long count)
{
    const char* after = getenv("WRITE_FAULT_AFTER");
    if (after == NULL || count == 0 || !fd_path_ends_with(fd, getenv("WRITE_FAULT_FILE")))
        return 0;
    return position + (long long)count > atoll(after);
}

long syscall(long number, ...)
{
    static long (*real)(long, ...);
    if (real == NULL)
        real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    va_list list;
    va_start(list, number);
    long args[6];
    for (int i = 0; i < 6; ++i)
        args[i] = va_arg(list, long);
    va_end(list);
    long result = real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
    if (number == SYS_io_getevents && result > 0) {
        struct io_event* events = (struct io_event*)args[3];
        for (long i = 0; i < result; ++i) {
            const struct iocb* block = (const struct iocb*)(uintptr_t)events[i].obj;
            if (block->aio_lio_opcode == IOCB_CMD_PWRITE && events[i].res >= 0 &&
                fault_hits((int)block->aio_fildes, block->aio_offset, block->aio_nbytes))
                events[i].res = -fault_errno();
        }
    }
    return result;
}

#define WRAP_PWRITE(name, offset_type)                                                      \
    ssize_t name(int fd, const void* buffer, size_t count, offset_type position)           \
    {                                                                                       \
        static ssize_t (*real)(int, const void*, size_t, offset_type);                      \
        if (real == NULL)                                                                   \
            real = (ssize_t(*)(int, const void*, size_t, offset_type))dlsym(RTLD_NEXT, #name); \
        if (fault_hits(fd, (long long)position, count)) {                                  \
            errno = fault_errno();                                                          \
            return -1;                                                                      \
        }                                                                                   \
        return real(fd, buffer, count, position);                                           \
    }

WRAP_PWRITE(pwrite, off_t)
WRAP_PWRITE(pwrite64, off64_t)

ssize_t write(int fd, const void* buffer, size_t count)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (fd > 2 && fault_hits(fd, (long long)lseek(fd, 0, SEEK_CUR), count)) {
        errno = fault_errno();
        return -1;
    }
    return real(fd, buffer, count);
}
