// The plain layout of an image file or a disc device: logical sector n at byte n * 2048.
#include "source/medium/medium.h"

namespace {

bool read_sector(void* context, uint64_t offset, unsigned char* sector)
{
    const Medium& medium = *static_cast<const Medium*>(context);
    return medium_read(medium, offset, sector, DISC_SECTOR_SIZE) == DISC_SECTOR_SIZE;
}

} // namespace

bool medium_open(const char* path, Medium& medium)
{
    medium.file = disc_open(path);
    if (medium.file == nullptr)
        return false;
    medium.layout = LAYOUT_PLAIN;
    medium.size = disc_size(medium.file);
    medium.session_offset = disc_session_offset(medium.file);
    medium.last_written = disc_last_written(medium.file);
    return true;
}

void medium_close(Medium& medium)
{
    if (medium.file != nullptr)
        disc_close(medium.file);
    medium.file = nullptr;
}

uint32_t medium_read(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count)
{
    return disc_read_at(medium.file, position, buffer, count);
}

SectorInput medium_input(Medium& medium)
{
    return SectorInput{read_sector, &medium, medium.size, medium.session_offset, medium.last_written};
}

bool medium_is_file(const Medium& medium, const char* path)
{
    return disc_same_file(path, medium.file);
}
