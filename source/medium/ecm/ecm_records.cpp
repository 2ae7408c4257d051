// Record heads and the regeneration of the sectors ECM strips.
#include "source/medium/ecm/ecm_records.h"

#include <cstring>

#include "source/medium/sector/edc.h"
#include "source/medium/sector/parity.h"

namespace {

const unsigned char SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

void put_little32(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

uint32_t ecm_stored_size(EcmType type)
{
    switch (type) {
    case ECM_LITERAL:
        return 1;
    case ECM_MODE1:
        return 3 + 2048;
    case ECM_FORM1:
        return 4 + 2048;
    case ECM_FORM2:
        return 4 + 2324;
    }
    return 1;
}

uint32_t ecm_decoded_size(EcmType type)
{
    switch (type) {
    case ECM_LITERAL:
        return 1;
    case ECM_MODE1:
        return 2352;
    case ECM_FORM1:
    case ECM_FORM2:
        return 2336;
    }
    return 1;
}

int ecm_decode_head(const unsigned char* bytes, uint32_t available, EcmType& type, uint32_t& count, bool& end)
{
    if (available == 0)
        return 0;
    type = static_cast<EcmType>(bytes[0] & 3);
    uint64_t value = (bytes[0] >> 2) & 0x1F;
    uint32_t used = 1;
    uint32_t shift = 5;
    bool more = (bytes[0] & 0x80) != 0;
    while (more) {
        if (used == ECM_HEAD_MAX)
            return -1;
        if (used == available)
            return 0;
        unsigned char next = bytes[used++];
        value |= uint64_t{next & 0x7Fu} << shift;
        shift += 7;
        more = (next & 0x80) != 0;
    }
    if (value > 0xFFFFFFFFu)
        return -1;
    end = value == 0xFFFFFFFFu;
    count = static_cast<uint32_t>(value + 1);
    return static_cast<int>(used);
}

void ecm_regenerate(EcmType type, const unsigned char* stored, unsigned char* out)
{
    if (type == ECM_MODE1) {
        memcpy(out, SYNC, sizeof SYNC);
        memcpy(out + 12, stored, 3);
        out[15] = 1;
        memcpy(out + 16, stored + 3, 2048);
        put_little32(out + 2064, edc_compute(out, 2064));
        memset(out + 2068, 0, 8);
        parity_write(out, false);
        return;
    }
    // Mode 2 past its header: the decoded bytes are a whole sector's from byte 16.
    unsigned char frame[2352];
    memset(frame, 0, 16);
    memcpy(frame + 16, stored, 4);
    memcpy(frame + 20, stored, 4);
    if (type == ECM_FORM1) {
        memcpy(frame + 24, stored + 4, 2048);
        put_little32(frame + 2072, edc_compute(frame + 16, 2056));
        parity_write(frame, true);
    } else {
        memcpy(frame + 24, stored + 4, 2324);
        put_little32(frame + 2348, edc_compute(frame + 16, 2332));
    }
    memcpy(out, frame + 16, 2336);
}
