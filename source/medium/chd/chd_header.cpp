// Decoding and bounding a CHD's version 5 header.
#include "source/medium/chd/chd_header.h"

#include <cstring>

#include "source/medium/chd/chd_bits.h"

namespace {

// The header stores each codec as four characters read big-endian. Each name is read the same way,
// so "zlib" matches its tag.
ChdCodec codec_of(uint32_t tag)
{
    struct Named {
        const char* name;
        ChdCodec codec;
    };
    static const Named named[] = {{"zlib", CHD_CODEC_ZLIB}, {"lzma", CHD_CODEC_LZMA}, {"huff", CHD_CODEC_HUFF},
                                  {"flac", CHD_CODEC_FLAC}, {"zstd", CHD_CODEC_ZSTD}, {"cdzl", CHD_CODEC_CDZL},
                                  {"cdlz", CHD_CODEC_CDLZ}, {"cdfl", CHD_CODEC_CDFL}, {"cdzs", CHD_CODEC_CDZS}};
    // A zero tag marks an unused codec slot.
    if (tag == 0)
        return CHD_CODEC_NONE;
    for (const Named& entry : named)
        if (chd_be32(reinterpret_cast<const unsigned char*>(entry.name)) == tag)
            return entry.codec;
    // An unknown nonzero tag still lets the header load, so only hunks that use it fail.
    return CHD_CODEC_OTHER;
}

} // namespace

ChdHeaderCheck chd_header_read(const unsigned char* bytes, uint32_t length, ChdHeader& header)
{
    // Both the 8-byte magic and the version at offset 12 need the first 16 bytes.
    if (length < 16 || memcmp(bytes, "MComprHD", 8) != 0)
        return CHD_HEADER_NONE;
    header.version = chd_be32(bytes + 12);
    if (header.version < 5)
        return CHD_HEADER_OLD_VERSION;
    // Versions above 5 count as damaged too. The length field at offset 8 must equal 124.
    if (header.version != 5 || length < CHD_HEADER_BYTES || chd_be32(bytes + 8) != CHD_HEADER_BYTES)
        return CHD_HEADER_DAMAGED;
    header.compressed = false;
    for (uint32_t i = 0; i < 4; ++i) {
        header.codecs[i] = codec_of(chd_be32(bytes + 16 + 4 * i));
        // compressed becomes true as soon as any slot lists a codec.
        header.compressed = header.compressed || header.codecs[i] != CHD_CODEC_NONE;
    }
    header.logical_bytes = chd_be64(bytes + 32);
    header.map_offset = chd_be64(bytes + 40);
    header.meta_offset = chd_be64(bytes + 48);
    header.hunk_bytes = chd_be32(bytes + 56);
    header.unit_bytes = chd_be32(bytes + 60);
    memcpy(header.sha1, bytes + 84, CHD_SHA1_BYTES);
    memcpy(header.parent_sha1, bytes + 104, CHD_SHA1_BYTES);
    header.has_parent = false;
    // Any nonzero byte of the parent SHA1 means a parent is named.
    for (unsigned char byte : header.parent_sha1)
        header.has_parent = header.has_parent || byte != 0;
    // These checks keep the divisions below safe. They also make whole units tile each hunk.
    if (header.unit_bytes == 0 || header.hunk_bytes < header.unit_bytes || header.hunk_bytes > CHD_MAX_HUNK_BYTES ||
        header.hunk_bytes % header.unit_bytes != 0)
        return CHD_HEADER_DAMAGED;
    // This is a ceiling division: 10000 logical bytes in 4096-byte hunks gives 3 hunks.
    uint64_t hunks = (header.logical_bytes + header.hunk_bytes - 1) / header.hunk_bytes;
    // Zero logical bytes gives zero hunks, which counts as damaged. The cap keeps the cast to 32
    // bits exact.
    if (hunks == 0 || hunks > CHD_MAX_HUNKS)
        return CHD_HEADER_DAMAGED;
    header.hunk_count = static_cast<uint32_t>(hunks);
    return CHD_HEADER_OK;
}
