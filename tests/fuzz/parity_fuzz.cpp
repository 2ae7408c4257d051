// libFuzzer target for mending a raw sector by its parity. The input's first
// byte chooses: a sector of the input's bytes as they come (bit 0 clear), or
// a whole Mode 1 or Form 1 sector built around them with its EDC and parity,
// then damaged where the input's damage list says (bit 0 set; bit 1 Form 1).
// Mending must leave a sector it cannot mend exactly as it was, and one it
// mends with an EDC that matches; work per sector is bounded by the rounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "source/medium/sector/edc.h"
#include "source/medium/sector/parity.h"

namespace {

constexpr uint32_t RAW = 2352;

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void put_little32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool edc_holds(const unsigned char* sector, bool form1)
{
    return form1 ? edc_compute(sector + 16, 2056) == little32(sector + 2072)
                 : edc_compute(sector, 2064) == little32(sector + 2064);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    bool built = (data[0] & 1) != 0;
    bool form1 = (data[0] & 2) != 0;
    unsigned char sector[RAW] = {};
    if (!built) {
        memcpy(sector, data + 1, size - 1 < RAW ? size - 1 : RAW);
    } else {
        // Then a count of damages, each 3 bytes (offset, xor), then the user data.
        uint32_t damages = data[1];
        size_t list_end = 2 + size_t{damages} * 3;
        if (list_end > size)
            return 0;
        memset(sector + 1, 0xFF, 10);
        sector[14] = 0x02;
        sector[15] = form1 ? 2 : 1;
        uint32_t user = form1 ? 24 : 16;
        memcpy(sector + user, data + list_end, size - list_end < 2048 ? size - list_end : 2048);
        if (form1) {
            sector[18] = sector[22] = 0x08;
            put_little32(sector + 2072, edc_compute(sector + 16, 2056));
        } else {
            put_little32(sector + 2064, edc_compute(sector, 2064));
        }
        parity_write(sector, form1);
        for (uint32_t d = 0; d < damages; ++d) {
            const uint8_t* damage = data + 2 + d * 3;
            uint32_t offset = (uint32_t{damage[0]} << 8 | damage[1]) % RAW;
            sector[offset] ^= damage[2];
        }
    }
    unsigned char before[RAW];
    memcpy(before, sector, RAW);
    bool mended = parity_mend(sector, form1);
    if (mended && !edc_holds(sector, form1))
        abort();
    if (!mended && memcmp(before, sector, RAW) != 0)
        abort();
    // A sector whose EDC held is never changed.
    if (edc_holds(before, form1) && memcmp(before, sector, RAW) != 0)
        abort();
    return 0;
}
