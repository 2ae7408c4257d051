// Reads a directory sector by sector and decodes its records: a 0 length
// byte ends a sector's records, since records never cross a sector boundary.
#include "source/volume/iso9660/iso_directory.h"

#include "source/volume/volume_file.h"

namespace {

// The one buffer directory sectors are read into, aligned for direct reads.
alignas(4096) unsigned char sector[DISC_SECTOR_SIZE];

constexpr uint32_t SYSTEM_AREA_SECTORS = 16;

// Directory record fields.
constexpr unsigned REC_LENGTH = 0;
constexpr unsigned REC_EXT_ATTR_LENGTH = 1;  // blocks before the data in the extent
constexpr unsigned REC_LBA = 2;              // both-endian 32-bit
constexpr unsigned REC_DATA_LENGTH = 10;     // both-endian 32-bit
constexpr unsigned REC_FLAGS = 25;
constexpr unsigned REC_UNIT_SIZE = 26;
constexpr unsigned REC_GAP_SIZE = 27;
constexpr unsigned REC_NAME_LENGTH = 32;
constexpr unsigned REC_NAME = 33;
constexpr uint32_t REC_MIN_LENGTH = REC_NAME + 1;

// An extent starts below 2^44 bytes ((2^32 - 1 + 255) blocks of 2048) and is
// shorter than 2^32 bytes, so no offset, end or sum of VOLUME_MAX_EXTENTS lengths can
// overflow and the recorded values need no refusal on that count.
static_assert((uint64_t{0xFFFFFFFF} + 255) * DISC_SECTOR_SIZE + uint64_t{0xFFFFFFFF} * VOLUME_MAX_EXTENTS < (uint64_t{1} << 63),
              "extent arithmetic fits in 64 bits");

// Only the little-endian half of a both-endian field is read, as other
// readers do: a disc whose big-endian half is wrong reads everywhere else,
// and every value taken is bounds-checked anyway.
uint32_t le32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The fields of a record that place its data.
void decode_extent(const unsigned char* bytes, IsoRecord& record)
{
    record.flags = bytes[REC_FLAGS];
    uint64_t block = uint64_t{le32(bytes + REC_LBA)} + bytes[REC_EXT_ATTR_LENGTH];
    record.data_offset = block * DISC_SECTOR_SIZE;
    record.data_length = le32(bytes + REC_DATA_LENGTH);
    record.interleaved = bytes[REC_UNIT_SIZE] != 0 || bytes[REC_GAP_SIZE] != 0;
}

}  // namespace

bool iso_decode_record(const unsigned char* bytes, uint32_t room, IsoRecord& record)
{
    uint32_t length = bytes[REC_LENGTH];
    if (length < REC_MIN_LENGTH || length > room)
        return false;
    uint32_t name_length = bytes[REC_NAME_LENGTH];
    if (REC_NAME + name_length > length)
        return false;
    record.name = bytes + REC_NAME;
    record.name_length = name_length;
    // A name of even length is followed by a padding byte.
    uint32_t system_use = REC_NAME + name_length + (name_length % 2 == 0 ? 1 : 0);
    record.system_use = bytes + (system_use < length ? system_use : length);
    record.system_use_length = system_use < length ? length - system_use : 0;
    decode_extent(bytes, record);
    return true;
}

bool iso_directory_of(const IsoRecord& record, uint64_t medium_size, IsoDirectory& directory)
{
    uint64_t offset = record.data_offset;
    uint32_t size = record.data_length;
    if (offset < uint64_t{SYSTEM_AREA_SECTORS} * DISC_SECTOR_SIZE || size == 0 || size > ISO_MAX_DIRECTORY_SIZE)
        return false;
    uint64_t span = (uint64_t{size} + DISC_SECTOR_SIZE - 1) / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE;
    if (offset > medium_size || span > medium_size - offset)
        return false;
    directory = {offset, size};
    return true;
}

bool iso_root_directory(const unsigned char* field, uint64_t medium_size, IsoDirectory& directory)
{
    IsoRecord record{};
    decode_extent(field, record);
    return iso_directory_of(record, medium_size, directory);
}

void iso_walk_start(IsoWalk& walk, const IsoDirectory& directory)
{
    walk = {directory, 0, 0, 0};
}

IsoStep iso_walk_next(const SectorInput& input, IsoWalk& walk, IsoRecord& record)
{
    for (;;) {
        if (walk.used != 0 && walk.at < walk.used && sector[walk.at + REC_LENGTH] != 0) {
            if (!iso_decode_record(sector + walk.at, walk.used - walk.at, record))
                return ISO_STEP_DAMAGED;
            walk.at += sector[walk.at + REC_LENGTH];
            return ISO_STEP_RECORD;
        }
        // The sector's records are over: on to the next sector, if any.
        if (walk.used != 0)
            walk.done += DISC_SECTOR_SIZE;
        if (walk.done >= walk.directory.size)
            return ISO_STEP_END;
        if (!input.read(input.context, walk.directory.offset + walk.done, sector))
            return ISO_STEP_DAMAGED;
        uint32_t left = walk.directory.size - walk.done;
        walk.used = left < DISC_SECTOR_SIZE ? left : DISC_SECTOR_SIZE;
        walk.at = 0;
    }
}
