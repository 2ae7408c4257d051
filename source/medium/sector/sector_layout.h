// How a track stores its sectors: where the 2048 bytes of user data lie in a
// stored sector, and the checks a raw sector carries (sync, mode, EDC).
#pragma once
#include <cstdint>

enum SectorFormat : uint8_t {
    SECTOR_COOKED,      // the 2048 bytes of user data alone
    SECTOR_RAW,         // sync, header, then Mode 1 data at 16 or Mode 2 Form 1 data at 24, by the mode byte
    SECTOR_MODE2_2336,  // Mode 2 without sync and header: subheader, data at 8
    SECTOR_AUDIO,       // no user data
};

struct SectorLayout {
    SectorFormat format;
    uint16_t stride;  // bytes a stored sector takes, subchannel data included
};

constexpr uint32_t RAW_SECTOR_SIZE = 2352;
constexpr uint32_t MODE2_SECTOR_SIZE = 2336;
// Largest stride: a raw sector with 96 bytes of subchannel data.
constexpr uint32_t LAYOUT_MAX_STRIDE = 2448;

// True when format and stride go together (2048 cooked; 2352, 2368 or 2448
// raw or audio; 2336 Mode 2; cooked and Mode 2 also with 96 bytes of
// subchannel data after each sector).
bool layout_valid(const SectorLayout& layout);

// The user data of stored sector `address` (its absolute address on the
// disc) as it stands, or nullptr when it is not a readable data sector as
// stored: no sync or a mode other than 1 or 2 Form 1 where the layout stores
// them, a header naming another address, an EDC that does not match (an
// all-zero EDC is not checked), or an audio sector.
const unsigned char* layout_payload(const SectorLayout& layout, const unsigned char* stored, uint32_t address);

// For a sector layout_payload refused: the user data of the sector mended by
// its own parity as a drive mends it (Mode 1, or Mode 2 Form 1 in 2352- and
// 2336-byte layouts), copied into frame (RAW_SECTOR_SIZE bytes) first, or
// nullptr when the parity cannot mend it or its header names another address.
// stored is never changed.
const unsigned char* layout_mended_payload(const SectorLayout& layout, const unsigned char* stored, uint32_t address,
                                           unsigned char* frame);

// The absolute sector address in a raw sector's header (minutes, seconds,
// frames in BCD, less the 150 sectors before address 0), or -1 when the
// sector has no sync or its address is no valid BCD time.
int64_t layout_header_address(const unsigned char* stored);

// The ways a file without a descriptor may hold a volume, tried on the sector
// that holds a volume's first descriptor (sector 16), in this order.
struct LayoutProbe {
    SectorLayout layout;
    uint32_t lead_in;  // bytes stored before sector 0
};
constexpr uint32_t LAYOUT_PROBE_COUNT = 6;
extern const LayoutProbe layout_probes[LAYOUT_PROBE_COUNT];

// True when stored (one sector of `layout`, stored as sector `sector`) fits:
// for raw sectors their sync, mode and address agree, and the user data
// starts with a volume descriptor (ISO9660 "CD001" or UDF "BEA01").
bool layout_fits(const SectorLayout& layout, const unsigned char* stored, uint32_t sector);

// True when a 2048-byte logical sector begins like a volume descriptor.
bool is_volume_descriptor(const unsigned char* sector);

// Gathers the user data of `sectors` stored sectors at raw, the first at
// disc address `address`, into out, 2048 bytes each, mending by their parity
// those that fail their checks and stopping at the first that is still
// unreadable; at most `limit` bytes are written. Returns the bytes written.
uint32_t layout_gather(const SectorLayout& layout, const unsigned char* raw, uint32_t sectors, uint32_t address,
                       unsigned char* out, uint32_t limit);
