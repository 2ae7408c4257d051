// A hunk's bytes: read and decompressed by its codec (the CD codecs with the
// sync and parity they left out put back), taken from the parent, or zeros;
// checked by its CRC where the map gives one.
#include "source/medium/chd/chd_hunk.h"

#include <cstring>
#include <new>

#include "source/medium/chd/chd_bits.h"
#include "source/medium/chd/chd_file.h"
#include "source/medium/sector/parity.h"

namespace {

constexpr uint32_t FRAME_BYTES = 2448;  // a CD frame as a CHD stores it: sector, then subcode
constexpr uint32_t SECTOR_BYTES = 2352;
constexpr uint32_t SUBCODE_BYTES = 96;
const unsigned char SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The samples a FLAC frame holds as the encoder chose them: a quarter of
// the bytes (16-bit stereo), halved down to at most `largest`.
uint32_t flac_block_size(uint32_t bytes, uint32_t largest)
{
    uint32_t samples = bytes / 4;
    while (samples > largest)
        samples /= 2;
    return samples;
}

// The sector bytes of `frames` frames by the base codec of a CD codec.
bool decode_sectors(ChdDecoder& image, ChdCodec codec, const unsigned char* in, uint32_t size, unsigned char* out,
                    uint32_t frames)
{
    uint32_t bytes = frames * SECTOR_BYTES;
    switch (codec) {
    case CHD_CODEC_CDZL: return codec_inflate_raw(image.codecs, in, size, out, bytes, nullptr);
    case CHD_CODEC_CDLZ: return codec_lzma_raw(image.codecs, in, size, out, bytes);
    case CHD_CODEC_CDZS: return codec_zstd(image.codecs, in, size, out, bytes);
    default: return false;
    }
}

// Frames interleaved from their sectors and subcode; where the ECC bitmap
// has a frame's bit (nullptr: none), its sync and parity put back.
void interleave(const unsigned char* sectors, const unsigned char* ecc, uint32_t frames, unsigned char* out)
{
    const unsigned char* subcode = sectors + frames * SECTOR_BYTES;
    for (uint32_t f = 0; f < frames; ++f) {
        unsigned char* frame = out + f * FRAME_BYTES;
        memcpy(frame, sectors + f * SECTOR_BYTES, SECTOR_BYTES);
        memcpy(frame + SECTOR_BYTES, subcode + f * SUBCODE_BYTES, SUBCODE_BYTES);
        if (ecc != nullptr && (ecc[f / 8] >> (f % 8) & 1) != 0) {
            // Mode 2's parity counts its header as zeros, Mode 1's as it is.
            memcpy(frame, SYNC, sizeof SYNC);
            parity_write(frame, frame[15] == 2);
        }
    }
}

// A CD codec's hunk: the ECC bitmap and the base stream's length (not for
// FLAC), the sectors by the base codec, then the subcode.
bool decode_cd(ChdDecoder& image, ChdCodec codec, const unsigned char* in, uint32_t size, unsigned char* out)
{
    uint32_t hunk_bytes = image.header->hunk_bytes;
    if (hunk_bytes % FRAME_BYTES != 0)
        return false;
    uint32_t frames = hunk_bytes / FRAME_BYTES;
    unsigned char* sectors = image.frames;
    unsigned char* subcode = sectors + frames * SECTOR_BYTES;
    const unsigned char* ecc = nullptr;
    uint32_t base_end = 0;
    if (codec == CHD_CODEC_CDFL) {
        uint32_t consumed = 0;
        if (!codec_flac_frames(image.codecs, in, size, sectors, frames * SECTOR_BYTES,
                               flac_block_size(frames * SECTOR_BYTES, SECTOR_BYTES), true, &consumed))
            return false;
        base_end = consumed;
    } else {
        uint32_t ecc_bytes = (frames + 7) / 8;
        uint32_t length_bytes = hunk_bytes < 65536 ? 2 : 3;
        if (size < ecc_bytes + length_bytes)
            return false;
        ecc = in;
        uint32_t base = chd_be16(in + ecc_bytes);
        if (length_bytes == 3)
            base = base << 8 | in[ecc_bytes + 2];
        uint32_t start = ecc_bytes + length_bytes;
        if (base > size - start || !decode_sectors(image, codec, in + start, base, sectors, frames))
            return false;
        base_end = start + base;
    }
    // The subcode is deflated, but by cdzs packed with zstd as its sectors are.
    if (base_end > size)
        return false;
    bool subcode_read = codec == CHD_CODEC_CDZS
                            ? codec_zstd(image.codecs, in + base_end, size - base_end, subcode, frames * SUBCODE_BYTES)
                            : codec_inflate_raw(image.codecs, in + base_end, size - base_end, subcode,
                                                frames * SUBCODE_BYTES, nullptr);
    if (!subcode_read)
        return false;
    interleave(sectors, ecc, frames, out);
    return true;
}

// A "huff" hunk: its tree, then one code a byte.
bool decode_huff(ChdDecoder& image, const unsigned char* in, uint32_t size, unsigned char* out)
{
    BitReader reader = bit_reader(in, size);
    HuffmanDecoder& decoder = image.huffman[0];
    if (!huffman_read_tree_coded(decoder, image.huffman[1], 256, 16, reader))
        return false;
    for (uint32_t i = 0; i < image.header->hunk_bytes; ++i) {
        int symbol = huffman_decode(decoder, reader);
        if (symbol < 0)
            return false;
        out[i] = static_cast<unsigned char>(symbol);
    }
    return !bits_overflowed(reader);
}

bool decode_codec(ChdDecoder& image, ChdCodec codec, const unsigned char* in, uint32_t size, unsigned char* out)
{
    uint32_t hunk_bytes = image.header->hunk_bytes;
    switch (codec) {
    case CHD_CODEC_ZLIB: return codec_inflate_raw(image.codecs, in, size, out, hunk_bytes, nullptr);
    case CHD_CODEC_LZMA: return codec_lzma_raw(image.codecs, in, size, out, hunk_bytes);
    case CHD_CODEC_ZSTD: return codec_zstd(image.codecs, in, size, out, hunk_bytes);
    case CHD_CODEC_HUFF: return decode_huff(image, in, size, out);
    case CHD_CODEC_FLAC:
        // Its first byte tells the order the samples' bytes are stored in.
        return size > 1 && (in[0] == 'L' || in[0] == 'B') && hunk_bytes % 4 == 0 &&
               codec_flac_frames(image.codecs, in + 1, size - 1, out, hunk_bytes, flac_block_size(hunk_bytes, 2048),
                                 in[0] == 'B', nullptr);
    case CHD_CODEC_CDZL:
    case CHD_CODEC_CDLZ:
    case CHD_CODEC_CDZS:
    case CHD_CODEC_CDFL: return decode_cd(image, codec, in, size, out);
    default: return false;
    }
}

// A parent's units from `unit` on, a hunk's worth; they may span two of its hunks.
bool copy_from_parent(ChdImage& image, uint64_t unit, unsigned char* out)
{
    uint32_t unit_bytes = image.header.unit_bytes;
    for (uint32_t i = 0; i < image.header.hunk_bytes / unit_bytes; ++i) {
        const unsigned char* bytes = chd_unit(*image.parent, unit + i);
        if (bytes == nullptr)
            return false;
        memcpy(out + i * unit_bytes, bytes, unit_bytes);
    }
    return true;
}

} // namespace

bool chd_decoder_open(ChdDecoder& decoder, DiscFile* file, const ChdHeader& header)
{
    decoder = ChdDecoder{};
    decoder.file = file;
    decoder.header = &header;
    decoder.stored = chd_block_get(header.hunk_bytes);
    decoder.frames = new (std::nothrow) unsigned char[header.hunk_bytes];
    decoder.huffman = new (std::nothrow) HuffmanDecoder[2];
    return decoder.stored != nullptr && decoder.frames != nullptr && decoder.huffman != nullptr &&
           codec_state_open(decoder.codecs, header.hunk_bytes);
}

void chd_decoder_close(ChdDecoder& decoder)
{
    chd_block_release(decoder.stored);
    delete[] decoder.frames;
    delete[] decoder.huffman;
    codec_state_close(decoder.codecs);
    decoder = ChdDecoder{};
}

bool chd_hunk_decode_own(ChdDecoder& decoder, const ChdHunk& hunk, unsigned char* out)
{
    uint32_t hunk_bytes = decoder.header->hunk_bytes;
    // A compressed hunk no smaller than the hunk itself is none chdman writes.
    if (hunk.kind > CHD_HUNK_STORED || hunk.length > hunk_bytes || hunk.length == 0)
        return false;
    const unsigned char* stored = chd_read_bytes(decoder.file, hunk.offset, hunk.length, decoder.stored);
    if (stored == nullptr)
        return false;
    bool decoded = false;
    if (hunk.kind == CHD_HUNK_STORED) {
        memcpy(out, stored, hunk_bytes);
        decoded = true;
    } else {
        decoded = decode_codec(decoder, decoder.header->codecs[hunk.kind], stored, hunk.length, out);
    }
    return decoded && (!hunk.checked || chd_crc16(out, hunk_bytes) == hunk.crc);
}

bool chd_hunk_decode(ChdImage& image, uint32_t index, unsigned char* out)
{
    const ChdHunk& hunk = image.hunks[index];
    switch (hunk.kind) {
    case CHD_HUNK_ZEROS: memset(out, 0, image.header.hunk_bytes); return true;
    case CHD_HUNK_PARENT: return image.parent != nullptr && copy_from_parent(image, hunk.offset, out);
    case CHD_HUNK_SELF: return false;  // followed when the map was read
    default: return chd_hunk_decode_own(image.decoder, hunk, out);
    }
}
