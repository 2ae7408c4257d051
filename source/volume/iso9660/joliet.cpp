// Recognising a Joliet descriptor and decoding its names to UTF-8, the bytes
// a user types for them.
#include "source/volume/iso9660/joliet.h"


namespace {

constexpr unsigned VD_TYPE = 0;
constexpr unsigned VD_VERSION = 6;
constexpr unsigned SVD_FLAGS = 7;       // bit 0: escape sequences not registered
constexpr unsigned SVD_ESCAPES = 88;    // 32 bytes
constexpr unsigned char TYPE_SUPPLEMENTARY = 2;

uint32_t put_utf8(uint32_t code, unsigned char* out)
{
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | code >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | code >> 12);
        out[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | code >> 18);
    out[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace

bool joliet_descriptor(const unsigned char* sector)
{
    if (sector[VD_TYPE] != TYPE_SUPPLEMENTARY || sector[VD_VERSION] != 1 || (sector[SVD_FLAGS] & 1) != 0)
        return false;
    const unsigned char* escapes = sector + SVD_ESCAPES;
    return escapes[0] == '%' && escapes[1] == '/' && (escapes[2] == '@' || escapes[2] == 'C' || escapes[2] == 'E');
}

uint32_t joliet_name_utf8(const unsigned char* name, uint32_t length, unsigned char* out)
{
    if (length % 2 != 0 || length > 255)
        return 0;
    uint32_t used = 0;
    for (uint32_t i = 0; i < length; i += 2) {
        uint32_t code = uint32_t{name[i]} << 8 | name[i + 1];
        if (code == 0)
            return 0;
        if (code >= 0xD800 && code <= 0xDFFF) {
            // A high surrogate followed by a low one is one character beyond U+FFFF.
            if (code > 0xDBFF || i + 3 >= length)
                return 0;
            uint32_t low = uint32_t{name[i + 2]} << 8 | name[i + 3];
            if (low < 0xDC00 || low > 0xDFFF)
                return 0;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        used += put_utf8(code, out + used);
    }
    return used;
}
