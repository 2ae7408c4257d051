// The buffer the source layer's tests read parts into: page aligned, with the
// room source_read may use for count bytes, followed by a guard sector that
// no read may touch.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "source/source_file.h"

struct ReadBuffer {
    static constexpr uint32_t SECTOR = 2048;
    static constexpr unsigned char GUARD = 0xA5;

    explicit ReadBuffer(uint32_t count)
        : size((uint64_t{count} + SECTOR - 1) / SECTOR * SECTOR),
          bytes(new (std::align_val_t{4096}) unsigned char[size + SECTOR])
    {
        memset(bytes + size, GUARD, SECTOR);
    }
    ~ReadBuffer() { operator delete[](bytes, std::align_val_t{4096}); }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    bool guard_intact() const
    {
        for (uint32_t i = 0; i < SECTOR; ++i)
            if (bytes[size + i] != GUARD)
                return false;
        return true;
    }

    uint64_t size;
    unsigned char* bytes;
};

// The part from the source's position to its end, read `chunk` bytes at a
// time through a ReadBuffer up to the first read that comes up short;
// *guard_intact (where given) false when a read touched the guard.
inline std::vector<unsigned char> read_to_end(SourceFile* source, uint32_t chunk, bool* guard_intact = nullptr)
{
    std::vector<unsigned char> data;
    ReadBuffer buffer(chunk);
    for (;;) {
        uint32_t got = source_read(source, buffer.bytes, chunk);
        if (guard_intact != nullptr && !buffer.guard_intact())
            *guard_intact = false;
        data.insert(data.end(), buffer.bytes, buffer.bytes + got);
        if (got < chunk)
            return data;
    }
}
