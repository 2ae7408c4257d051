// Raw sector layouts: where the user data lies, the checks a drive would
// make before handing it over, and the probe of a file without a descriptor.
#include "source/medium/sector/sector_layout.h"

#include <cstring>

#include "platform/disc_sector.h"
#include "source/medium/sector/edc.h"
#include "source/medium/sector/parity.h"

namespace {

const unsigned char SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// A stored EDC of zero is what some tools write instead of computing it.
bool edc_matches(const unsigned char* covered, uint32_t length)
{
    uint32_t stored = little32(covered + length);
    return stored == 0 || stored == edc_compute(covered, length);
}

// Mode 2 subheader (4 bytes, stored twice): Form 2 (bit 5 of its third byte) carries no file data.
bool form1(const unsigned char* subheader)
{
    return (subheader[2] & 0x20) == 0;
}

int bcd(unsigned char value)
{
    int high = value >> 4;
    int low = value & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

} // namespace

const LayoutProbe layout_probes[LAYOUT_PROBE_COUNT] = {
    {{SECTOR_COOKED, DISC_SECTOR_SIZE}, 0},
    {{SECTOR_COOKED, DISC_SECTOR_SIZE}, 150 * DISC_SECTOR_SIZE},  // a pregap of 150 blank sectors before it
    {{SECTOR_RAW, RAW_SECTOR_SIZE}, 0},
    {{SECTOR_RAW, RAW_SECTOR_SIZE + 16}, 0},
    {{SECTOR_RAW, RAW_SECTOR_SIZE + 96}, 0},
    {{SECTOR_MODE2_2336, MODE2_SECTOR_SIZE}, 0},
};

bool layout_valid(const SectorLayout& layout)
{
    switch (layout.format) {
    case SECTOR_COOKED:
        return layout.stride == DISC_SECTOR_SIZE || layout.stride == DISC_SECTOR_SIZE + 96;
    case SECTOR_RAW:
    case SECTOR_AUDIO:
        return layout.stride == RAW_SECTOR_SIZE || layout.stride == RAW_SECTOR_SIZE + 16 ||
               layout.stride == RAW_SECTOR_SIZE + 96;
    case SECTOR_MODE2_2336:
        return layout.stride == MODE2_SECTOR_SIZE || layout.stride == MODE2_SECTOR_SIZE + 96;
    }
    return false;
}

const unsigned char* layout_payload(const SectorLayout& layout, const unsigned char* stored, uint32_t address)
{
    switch (layout.format) {
    case SECTOR_COOKED:
        return stored;
    case SECTOR_RAW:
        if (memcmp(stored, SYNC, sizeof SYNC) != 0 || layout_header_address(stored) != address)
            return nullptr;
        if (stored[15] == 1)
            return edc_matches(stored, 16 + DISC_SECTOR_SIZE) ? stored + 16 : nullptr;
        if (stored[15] == 2 && form1(stored + 16))
            return edc_matches(stored + 16, 8 + DISC_SECTOR_SIZE) ? stored + 24 : nullptr;
        return nullptr;
    case SECTOR_MODE2_2336:
        return form1(stored) && edc_matches(stored, 8 + DISC_SECTOR_SIZE) ? stored + 8 : nullptr;
    case SECTOR_AUDIO:
        return nullptr;
    }
    return nullptr;
}

const unsigned char* layout_mended_payload(const SectorLayout& layout, const unsigned char* stored, uint32_t address,
                                           unsigned char* frame)
{
    if (layout.format == SECTOR_MODE2_2336) {
        // The sector these bytes are the tail of: its parity takes the header as zero.
        memset(frame, 0, 16);
        memcpy(frame + 16, stored, MODE2_SECTOR_SIZE);
        bool said_form1 = form1(frame + 16) || form1(frame + 20);
        return said_form1 && parity_mend(frame, true) && form1(frame + 16) ? frame + 24 : nullptr;
    }
    if (layout.format != SECTOR_RAW || memcmp(stored, SYNC, sizeof SYNC) != 0)
        return nullptr;
    memcpy(frame, stored, RAW_SECTOR_SIZE);
    // Form 1 parity leaves the header out: the header as stored must say Mode 2 and the address.
    if (frame[15] == 2 && (form1(frame + 16) || form1(frame + 20))) {
        if (layout_header_address(frame) != address || !parity_mend(frame, true))
            return nullptr;
        return form1(frame + 16) ? frame + 24 : nullptr;
    }
    // Mode 1 parity covers the header too, its mode byte with it.
    if (!parity_mend(frame, false) || frame[15] != 1 || layout_header_address(frame) != address)
        return nullptr;
    return frame + 16;
}

int64_t layout_header_address(const unsigned char* stored)
{
    if (memcmp(stored, SYNC, sizeof SYNC) != 0)
        return -1;
    int minutes = bcd(stored[12]);
    int seconds = bcd(stored[13]);
    int frames = bcd(stored[14]);
    if (minutes < 0 || seconds < 0 || seconds > 59 || frames < 0 || frames > 74)
        return -1;
    return (int64_t{minutes} * 60 + seconds) * 75 + frames - 150;
}

bool is_volume_descriptor(const unsigned char* sector)
{
    return memcmp(sector + 1, "CD001", 5) == 0 || memcmp(sector + 1, "BEA01", 5) == 0;
}

bool layout_fits(const SectorLayout& layout, const unsigned char* stored, uint32_t sector)
{
    if (layout.format == SECTOR_RAW && layout_header_address(stored) != sector)
        return false;
    const unsigned char* payload = nullptr;
    switch (layout.format) {
    case SECTOR_COOKED:
        payload = stored;
        break;
    case SECTOR_RAW:
        if (stored[15] == 1)
            payload = stored + 16;
        else if (stored[15] == 2 && form1(stored + 16))
            payload = stored + 24;
        break;
    case SECTOR_MODE2_2336:
        // The subheader is stored twice; both copies agree on a real one.
        if (memcmp(stored, stored + 4, 4) == 0 && form1(stored))
            payload = stored + 8;
        break;
    case SECTOR_AUDIO:
        break;
    }
    return payload != nullptr && is_volume_descriptor(payload);
}

uint32_t layout_gather(const SectorLayout& layout, const unsigned char* raw, uint32_t sectors, uint32_t address,
                       unsigned char* out, uint32_t limit)
{
    unsigned char frame[RAW_SECTOR_SIZE];
    uint32_t written = 0;
    for (uint32_t i = 0; i < sectors && written < limit; ++i) {
        const unsigned char* stored = raw + uint64_t{i} * layout.stride;
        const unsigned char* payload = layout_payload(layout, stored, address + i);
        // Only a sector that fails its checks costs more: the drive's own correction.
        if (payload == nullptr)
            payload = layout_mended_payload(layout, stored, address + i, frame);
        if (payload == nullptr)
            break;
        uint32_t take = limit - written < DISC_SECTOR_SIZE ? limit - written : DISC_SECTOR_SIZE;
        memcpy(out + written, payload, take);
        written += take;
    }
    return written;
}
