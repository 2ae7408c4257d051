// Destination parts on Windows, through the runtime's low-level files.
#include "platform/dest_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/win32/wide_path.h"

bool dest_exists(const char* path)
{
    const wchar_t* wide = wide_path(path);
    return wide != nullptr && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

int dest_create(const char* path, DestPace)
{
    // Every part is written as it comes, one write a chunk (see README).
    const wchar_t* wide = wide_path(path);
    int fd = wide == nullptr ? -1 : _wopen(wide, _O_WRONLY | _O_BINARY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    return fd == -1 ? NO_DEST : fd;
}

int dest_reopen(const char* path)
{
    const wchar_t* wide = wide_path(path);
    int fd = wide == nullptr ? -1 : _wopen(wide, _O_WRONLY | _O_BINARY);
    return fd == -1 ? NO_DEST : fd;
}

uint32_t dest_write(int dest, const void* buffer, uint32_t count)
{
    // One write; a short count is the failure, whatever the error code says.
    int put = _write(dest, buffer, count);
    return put < 0 ? 0 : static_cast<uint32_t>(put);
}

bool dest_close(int dest)
{
    // _commit flushes the file's buffers to the disk.
    bool flushed = _commit(dest) == 0;
    bool closed = _close(dest) == 0;
    return flushed && closed;
}

bool dest_sync_directory(const char*)
{
    // NTFS and FAT keep a file's name with its data; flushing the file does both.
    return true;
}
