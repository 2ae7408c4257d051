// A medium served from memory for the ISO9660 reader's tests: reads past the
// bytes held come up short, as on a device that reports more than it can
// deliver; reads the reader should never make (unaligned, or outside the
// size it was given) are counted as misuse.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "source/medium/sector_input.h"
#include "source/volume/volume_file.h"

namespace iso_test {

constexpr uint64_t S = DISC_SECTOR_SIZE;
constexpr uint64_t WHOLE = UINT64_MAX;

struct Medium {
    std::vector<unsigned char> bytes;
    uint64_t size = WHOLE;  // medium_size passed to the reader; WHOLE: bytes.size()
    uint64_t session = 0;
    uint64_t fail_from = WHOLE;  // sectors at or past this offset fail
    int misuse = 0;
    int reads = 0;
};

inline uint64_t medium_size(const Medium& medium)
{
    return medium.size == WHOLE ? medium.bytes.size() : medium.size;
}

inline bool read_medium(void* context, uint64_t offset, unsigned char* sector)
{
    Medium& medium = *static_cast<Medium*>(context);
    uint64_t size = medium_size(medium);
    ++medium.reads;
    if (offset % S != 0 || reinterpret_cast<uintptr_t>(sector) % 4096 != 0 || offset > size || size - offset < S) {
        ++medium.misuse;
        return false;
    }
    if (offset >= medium.fail_from || offset + S > medium.bytes.size())
        return false;
    memcpy(sector, &medium.bytes[offset], S);
    return true;
}

inline SectorInput input_of(Medium& medium)
{
    return SectorInput{read_medium, &medium, medium_size(medium), medium.session, 0};
}

// The file's bytes gathered through its extents.
inline std::vector<unsigned char> gather(const std::vector<unsigned char>& bytes, const VolumeFile& file)
{
    std::vector<unsigned char> data;
    for (uint32_t i = 0; i < file.extent_count; ++i) {
        const VolumeExtent& extent = file.extents[i];
        if (extent.offset > bytes.size() || bytes.size() - extent.offset < extent.length)
            return {};
        data.insert(data.end(), bytes.begin() + extent.offset, bytes.begin() + extent.offset + extent.length);
    }
    return data;
}

}  // namespace iso_test
