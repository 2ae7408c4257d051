// The buffer the source layer's tests read parts into: page aligned, with the
// room source_read may use for count bytes, followed by a guard sector that
// no read may touch.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>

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
