// libFuzzer target for the UDF reader. The input is a medium in a compact
// form, so that mutations land on descriptors rather than on file data: the
// medium's size and last written sector (u32 each, in sectors), then records
// of a sector number (u16) and that sector's 2048 bytes; sectors without a
// record read as zeros, a later record wins, and a cut last record is padded
// with zeros. Names are looked up in the root and a folder, with and without
// the last written sector, and on a device that reports more sectors than it
// delivers; every found file's pieces are listed to its end and back, and
// the reader is held to its promises on every call, among them that each
// call reads the medium a number of times bounded by the input's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "source/volume/udf/udf.h"
#include "tests/fuzz/read_budget.h"

namespace {

constexpr size_t HEADER = 8;
constexpr size_t RECORD = 2 + DISC_SECTOR_SIZE;

struct Image {
    const uint8_t* data;
    size_t size;
    uint64_t medium_size;   // what the medium reports
    uint64_t served_size;   // what it delivers
    ReadBudget budget;      // of the call into the reader under way
};

// Serves sectors from the records; past served_size the read fails. A
// request outside the medium, unaligned, or into a misaligned buffer is a fault.
bool read_image(void* context, uint64_t offset, unsigned char* sector)
{
    Image& image = *static_cast<Image*>(context);
    read_budget_count(image.budget);
    if (offset % DISC_SECTOR_SIZE != 0 || reinterpret_cast<uintptr_t>(sector) % 4096 != 0 ||
        offset > image.medium_size || image.medium_size - offset < DISC_SECTOR_SIZE)
        abort();
    if (offset >= image.served_size)
        return false;
    uint64_t wanted = offset / DISC_SECTOR_SIZE;
    memset(sector, 0, DISC_SECTOR_SIZE);
    for (size_t at = HEADER; at + 2 <= image.size; at += RECORD) {
        if (uint64_t{image.data[at]} + (uint64_t{image.data[at + 1]} << 8) != wanted)
            continue;
        size_t take = image.size - at - 2 < DISC_SECTOR_SIZE ? image.size - at - 2 : DISC_SECTOR_SIZE;
        memset(sector, 0, DISC_SECTOR_SIZE);
        memcpy(sector, image.data + at + 2, take);
    }
    return true;
}

// The window holds position: it starts at or before it and its pieces reach past it.
void check_window(const VolumeFile& file, uint64_t position)
{
    if (file.extent_count == 0 || file.extent_count > VOLUME_MAX_EXTENTS || file.window_start > position)
        abort();
    uint64_t end = file.window_start;
    for (uint32_t i = 0; i < file.extent_count; ++i) {
        const VolumeExtent& piece = file.extents[i];
        if (piece.length == 0 || piece.kind > EXTENT_UNREADABLE || piece.length > file.size)
            abort();
        end += piece.length;
    }
    if (end <= position || end > file.size)
        abort();
}

VolumeFile file;

void check_lookup(Image& image, uint64_t last_written, const char* folder, const char* name)
{
    SectorInput input{read_image, &image, image.medium_size, 0, last_written};
    read_budget_start(image.budget, image.size);
    VolumeLookup result = udf_find(input, folder, name, file);
    if (result != VOLUME_FOUND && result != VOLUME_ABSENT && result != VOLUME_NOT_A_VOLUME && result != VOLUME_DAMAGED)
        abort();
    read_budget_start(image.budget, image.size);
    if (udf_is_volume(input) != (result != VOLUME_NOT_A_VOLUME))
        abort();
    if (result != VOLUME_FOUND || file.size == 0)
        return;
    check_window(file, 0);
    // Forward window by window, then back to the start and to the last byte.
    uint32_t refills = 0;
    for (uint64_t at = 0; at < file.size && refills < 64; ++refills) {
        uint64_t end = file.window_start;
        for (uint32_t i = 0; i < file.extent_count; ++i)
            end += file.extents[i].length;
        at = end;
        if (at >= file.size)
            break;
        read_budget_start(image.budget, image.size);
        if (udf_refill(input, file, at))
            check_window(file, at);
        else
            return;
    }
    read_budget_start(image.budget, image.size);
    if (udf_refill(input, file, 0))
        check_window(file, 0);
    read_budget_start(image.budget, image.size);
    if (udf_refill(input, file, file.size - 1))
        check_window(file, file.size - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HEADER)
        return 0;
    uint32_t sectors, last;
    memcpy(&sectors, data, 4);
    memcpy(&last, data + 4, 4);
    sectors %= 1u << 20;
    Image image{data, size, uint64_t{sectors} * DISC_SECTOR_SIZE, uint64_t{sectors} * DISC_SECTOR_SIZE, {}};
    check_lookup(image, 0, "", "KORVADIS.IMG");
    check_lookup(image, 0, "sub", "korvadis.001");
    check_lookup(image, uint64_t{last % (sectors + 1)} * DISC_SECTOR_SIZE, "", "korvadis.img");

    image.medium_size += 64 * DISC_SECTOR_SIZE;
    check_lookup(image, 0, "/SUB/", "BIG");
    return 0;
}
