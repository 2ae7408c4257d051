// Nero images: the footer at the file's end, the chunk list it points to,
// and the disc-at-once (DAOX, DAOI) and track-at-once (ETN2, ETNF) track
// tables in it, one chunk a session; cue chunks (CUEX, CUES) give a
// disc-at-once track's address. All fields big-endian.
#include <cstring>

#include "platform/disc_sector.h"
#include "source/medium/sheets/descriptor.h"

namespace {

// Bytes before the first track entry of a disc-at-once chunk; byte 20 of these holds the first
// track's number.
constexpr uint32_t DAO_HEADER_SIZE = 22;
// A cue entry: byte 1 is the track and byte 2 the index, both BCD; bytes 4 to 7 hold the address,
// either as a 32-bit sector or with its last three bytes as minutes, seconds and frames.
constexpr uint32_t CUE_ENTRY_SIZE = 8;
// Sectors a track-at-once track's pregap takes on the disc.
constexpr uint32_t TAO_PREGAP = 150;

uint32_t big32(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint64_t big64(const unsigned char* bytes)
{
    // The high word comes first, as in big32.
    return uint64_t{big32(bytes)} << 32 | big32(bytes + 4);
}

// Sector layouts by Nero's mode code.
bool nrg_layout(uint32_t mode, SectorLayout& layout)
{
    // An unknown mode makes the chunk that holds it fail to decode.
    switch (mode) {
    case 0x00:  // Mode 1, 2048
    case 0x02:  // Mode 2 Form 1, 2048
        layout = {SECTOR_COOKED, DISC_SECTOR_SIZE};
        return true;
    case 0x03:
        layout = {SECTOR_MODE2_2336, MODE2_SECTOR_SIZE};
        return true;
    case 0x05:
    case 0x06:
        layout = {SECTOR_RAW, RAW_SECTOR_SIZE};
        return true;
    case 0x07:
        layout = {SECTOR_AUDIO, RAW_SECTOR_SIZE};
        return true;
    case 0x0F:
    case 0x11:
        // Each raw sector is followed by 96 bytes of sub-channel data.
        layout = {SECTOR_RAW, RAW_SECTOR_SIZE + 96};
        return true;
    case 0x10:
        layout = {SECTOR_AUDIO, RAW_SECTOR_SIZE + 96};
        return true;
    default:
        return false;
    }
}

int bcd(unsigned char value)
{
    // Nibbles are not checked: 0x12 gives 12, but 0xAA gives 110, which the caller's track range
    // then rejects.
    return (value >> 4) * 10 + (value & 0x0F);
}

// Addresses of INDEX 1 by track number from the session's cue chunk; -1: none.
int64_t index1_address[TRACK_MAX + 1];

// Only INDEX 1 entries are kept, and a later entry for the same track overwrites an earlier one.
void read_cue_chunk(const unsigned char* payload, uint32_t length, bool msf)
{
    for (uint32_t at = 0; at + CUE_ENTRY_SIZE <= length; at += CUE_ENTRY_SIZE) {
        const unsigned char* entry = payload + at;
        int track = bcd(entry[1]);
        if (track < 1 || track > static_cast<int>(TRACK_MAX) || bcd(entry[2]) != 1)
            continue;
        // MSF counts from 00:02:00, so 00:02:00 gives (0*60+2)*75+0-150 = 0; the plain form is
        // read as signed, so a negative address stays below 0 and read_dao ignores it.
        if (msf)
            index1_address[track] = (int64_t{entry[5]} * 60 + entry[6]) * 75 + entry[7] - 150;
        else
            index1_address[track] = static_cast<int32_t>(big32(entry + 4));
    }
}

// A disc-at-once chunk: header, then one entry a track.
bool read_dao(const unsigned char* payload, uint32_t length, bool wide, uint8_t session, uint64_t file_size,
              uint64_t& next_address, Descriptor& out)
{
    uint32_t entry_size = wide ? 42 : 30;
    if (length < DAO_HEADER_SIZE)
        return false;
    uint32_t first_track = payload[20];
    // A partial entry at the chunk's end is ignored.
    for (uint32_t at = DAO_HEADER_SIZE, n = 0; at + entry_size <= length; at += entry_size, ++n) {
        const unsigned char* entry = payload + at;
        // The entry's stored sector size must equal the stride its mode implies.
        uint32_t sector_size = static_cast<uint32_t>(entry[12]) << 8 | entry[13];
        SectorLayout layout;
        if (!nrg_layout(entry[14], layout) || sector_size != layout.stride)
            return false;
        uint64_t pregap = wide ? big64(entry + 18) : big32(entry + 18);
        uint64_t start = wide ? big64(entry + 26) : big32(entry + 22);
        uint64_t end = wide ? big64(entry + 34) : big32(entry + 26);
        // The file offsets must keep the order pregap, start, end, and end must lie within the
        // file.
        if (pregap > start || start > end || end > file_size)
            return false;
        uint32_t track = first_track + n;
        // The pregap is stored before INDEX 1; the first track's, before
        // address 0, is not on the disc's address range and is left out.
        uint64_t pregap_sectors = (start - pregap) / layout.stride;
        // The image's first track starts at address 0; each later track follows the previous one's
        // end plus its own pregap.
        uint64_t address = out.table.count == 0 ? 0 : next_address + pregap_sectors;
        // An INDEX 1 address from the preceding cue chunk takes precedence over the computed one.
        if (track >= 1 && track <= TRACK_MAX && index1_address[track] >= 0)
            address = static_cast<uint64_t>(index1_address[track]);
        if (address >= TRACK_SECTOR_LIMIT)
            return false;
        // The gap is clamped so address - stored_gap never falls below 0; for example, a first
        // track at address 0 with a 150-sector pregap gets a gap of 0 and starts at byte start.
        uint64_t stored_gap = pregap_sectors < address ? pregap_sectors : address;
        uint64_t first_byte = start - stored_gap * layout.stride;
        // The count runs from the first kept gap byte, so it includes the stored gap.
        uint64_t count = (end - first_byte) / layout.stride;
        Track entry_track{first_byte, static_cast<uint32_t>(address - stored_gap),
                          static_cast<uint32_t>(count > TRACK_SECTOR_LIMIT ? TRACK_SECTOR_LIMIT : count), 0, session,
                          layout, static_cast<uint32_t>(stored_gap)};
        if (!track_add(out.table, entry_track))
            return false;
        next_address = address - stored_gap + count;
    }
    return true;
}

// A track-at-once chunk: one entry a track, each with its address;
// next_address is the address after the previous track.
bool read_etn(const unsigned char* payload, uint32_t length, bool wide, uint8_t session, uint64_t file_size,
              NrgPlacement placement, uint64_t& next_address, Descriptor& out)
{
    // Wide entries use 64-bit offsets and sizes, which moves the mode and address fields.
    uint32_t entry_size = wide ? 32 : 20;
    for (uint32_t at = 0; at + entry_size <= length; at += entry_size) {
        const unsigned char* entry = payload + at;
        uint64_t offset = wide ? big64(entry) : big32(entry);
        uint64_t size = wide ? big64(entry + 8) : big32(entry + 4);
        uint32_t mode = big32(entry + (wide ? 16 : 8));
        uint32_t address = big32(entry + (wide ? 20 : 12));
        SectorLayout layout;
        // Testing size against file_size - offset avoids overflowing offset + size.
        if (!nrg_layout(mode, layout) || offset > file_size || size > file_size - offset ||
            address >= TRACK_SECTOR_LIMIT)
            return false;
        uint64_t count = size / layout.stride;
        if (count > TRACK_SECTOR_LIMIT)
            count = TRACK_SECTOR_LIMIT;
        // Cumulative placement ignores the stored address: if the previous track in the same
        // session ended at 1000, this one starts at 1150.
        if (placement == NRG_CUMULATIVE) {
            const Track* previous = out.table.count == 0 ? nullptr : &out.table.tracks[out.table.count - 1];
            uint64_t gap = previous == nullptr                ? 0
                           : previous->session == session     ? TAO_PREGAP
                           : previous->session == 1           ? FIRST_SESSION_GAP
                                                              : LATER_SESSION_GAP;
            if (next_address + gap >= TRACK_SECTOR_LIMIT)
                return false;
            address = static_cast<uint32_t>(next_address + gap);
        }
        Track track{offset, address, static_cast<uint32_t>(count), 0, session, layout};
        if (!track_add(out.table, track))
            return false;
        next_address = uint64_t{address} + count;
    }
    return true;
}

} // namespace

// The footer is either NER5 with a 64-bit chunk offset or NERO with a 32-bit one; the chunk list
// must start before the footer.
bool nrg_footer(const unsigned char* tail, uint32_t tail_length, uint64_t file_size, uint64_t& chunks_at)
{
    // NER5 is tested first, since its footer is the longer of the two.
    if (tail_length >= 12 && memcmp(tail + tail_length - 12, "NER5", 4) == 0) {
        chunks_at = big64(tail + tail_length - 8);
        return file_size >= 12 && chunks_at < file_size - 12;
    }
    if (tail_length >= 8 && memcmp(tail + tail_length - 8, "NERO", 4) == 0) {
        chunks_at = big32(tail + tail_length - 4);
        return file_size >= 8 && chunks_at < file_size - 8;
    }
    return false;
}

bool nrg_decode(const unsigned char* chunks, uint32_t length, uint64_t file_size, NrgPlacement placement,
                Descriptor& out)
{
    descriptor_clear(out);
    if (!descriptor_add_name(out, "*", 1))
        return false;
    // Cue addresses start unset, with -1 meaning none.
    for (int64_t& address : index1_address)
        address = -1;
    uint8_t session = 0;
    uint64_t next_address = 0;
    for (uint32_t at = 0; at + 8 <= length;) {
        const unsigned char* id = chunks + at;
        uint32_t size = big32(chunks + at + 4);
        // Because at + 8 <= length, the subtraction cannot wrap; a chunk that overruns the buffer
        // fails the whole decode.
        if (size > length - at - 8)
            return false;
        const unsigned char* payload = chunks + at + 8;
        if (memcmp(id, "END!", 4) == 0)
            break;
        bool dao_wide = memcmp(id, "DAOX", 4) == 0;
        bool etn_wide = memcmp(id, "ETN2", 4) == 0;
        if (memcmp(id, "CUEX", 4) == 0 || memcmp(id, "CUES", 4) == 0) {
            // CUES holds MSF addresses and CUEX plain sector numbers.
            read_cue_chunk(payload, size, id[3] == 'S');
        } else if (dao_wide || memcmp(id, "DAOI", 4) == 0) {
            // Each track-table chunk opens a new session, numbered from 1 and capped at TRACK_MAX.
            if (session == TRACK_MAX || !read_dao(payload, size, dao_wide, ++session, file_size, next_address, out))
                return false;
            // Cue addresses apply only to the disc-at-once chunk that follows them.
            for (int64_t& address : index1_address)
                address = -1;
        } else if (etn_wide || memcmp(id, "ETNF", 4) == 0) {
            if (session == TRACK_MAX ||
                !read_etn(payload, size, etn_wide, ++session, file_size, placement, next_address, out))
                return false;
        }
        at += 8 + size;
    }
    if (out.table.count == 0)
        return false;
    // All tracks lie in one file, so a single file size is passed.
    return track_table_finish(out.table, &file_size, 1);
}
