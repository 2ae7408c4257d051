// The CHD decompressors over zlib, liblzma, libzstd and libFLAC. Each library's
// decoder is set up once in a CodecDecoders and reset for every stream: zlib's
// inflateReset, liblzma's raw decoder set up again over its own allocations,
// a zstd context that single-pass decoding leaves as it was, and libFLAC's
// stream decoder reset (not finished and initialised again, which would free
// and allocate its buffers).
#include "source/medium/chd/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDCtx_advanced: the state's allocator
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The STREAMINFO block a FLAC decoder is given ahead of the frames (as MAME's
// flac_decoder does): 44100 Hz, 2 channels, 16 bits, the block size at 8..11,
// total samples and MD5 unknown.
constexpr uint32_t FLAC_HEADER_SIZE = 42;
const unsigned char FLAC_HEADER[FLAC_HEADER_SIZE] = {
    'f', 'L', 'a', 'C',
    0x80, 0x00, 0x00, 0x22,                          // STREAMINFO, the last metadata block, 34 bytes
    0x00, 0x00, 0x00, 0x00,                          // minimum and maximum block size
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // frame sizes unknown
    0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00,  // 44100 Hz, 2 channels, 16 bits, length unknown
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // MD5 unknown
};
constexpr uint32_t FLAC_MIN_BLOCK = 16;
constexpr uint32_t FLAC_MAX_BLOCK = 65535;

}  // namespace

struct CodecDecoders {
    uint64_t allocations;

    z_stream inflater;
    bool inflater_ready;

    lzma_stream lzma;
    lzma_allocator lzma_memory;
    lzma_options_lzma lzma_options;
    lzma_filter lzma_filters[2];
    uint32_t max_output;

    ZSTD_DCtx* zstd;

    FLAC__StreamDecoder* flac;
    bool flac_ready;
    // The stream being decoded: the header, then in[0, flac_in_size).
    unsigned char flac_header[FLAC_HEADER_SIZE];
    const unsigned char* flac_in;
    uint32_t flac_in_size;
    uint64_t flac_served;  // bytes of header and input handed to the decoder
    unsigned char* flac_out;
    uint32_t flac_out_size;
    uint32_t flac_out_at;
    bool flac_big_endian;
    bool flac_failed;      // an error reported, or a frame that does not fit
    uint32_t flac_writes;  // frames written during one process_single
};

namespace {

void* counted_alloc(CodecDecoders& d, size_t size)
{
    ++d.allocations;
    return malloc(size ? size : 1);
}

// zlib's, liblzma's and libzstd's allocators, all counting into the state.
voidpf zlib_alloc(voidpf opaque, uInt items, uInt size)
{
    if (size && items > SIZE_MAX / size)
        return Z_NULL;
    return counted_alloc(*static_cast<CodecDecoders*>(opaque), size_t{items} * size);
}
void zlib_free(voidpf, voidpf address)
{
    free(address);
}
void* lzma_alloc_counted(void* opaque, size_t nmemb, size_t size)
{
    if (size && nmemb > SIZE_MAX / size)
        return nullptr;
    return counted_alloc(*static_cast<CodecDecoders*>(opaque), nmemb * size);
}
void lzma_free_counted(void*, void* address)
{
    free(address);
}
void* zstd_alloc(void* opaque, size_t size)
{
    return counted_alloc(*static_cast<CodecDecoders*>(opaque), size);
}
void zstd_free(void*, void* address)
{
    free(address);
}

// libFLAC's callbacks: the header and the frames as one stream, its position,
// the frames' samples into the caller's buffer, and any error.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* client)
{
    CodecDecoders& d = *static_cast<CodecDecoders*>(client);
    uint64_t total = uint64_t{FLAC_HEADER_SIZE} + d.flac_in_size;
    size_t room = *bytes;
    size_t given = 0;
    while (given < room && d.flac_served < total) {
        const unsigned char* from;
        uint64_t left;
        if (d.flac_served < FLAC_HEADER_SIZE) {
            from = d.flac_header + d.flac_served;
            left = FLAC_HEADER_SIZE - d.flac_served;
        } else {
            from = d.flac_in + (d.flac_served - FLAC_HEADER_SIZE);
            left = total - d.flac_served;
        }
        size_t count = left < room - given ? static_cast<size_t>(left) : room - given;
        memcpy(buffer + given, from, count);
        given += count;
        d.flac_served += count;
    }
    *bytes = given;
    return given ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<CodecDecoders*>(client)->flac_served;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client)
{
    CodecDecoders& d = *static_cast<CodecDecoders*>(client);
    ++d.flac_writes;
    const FLAC__FrameHeader& header = frame->header;
    uint32_t samples = header.blocksize;
    // Frames numbered from 0 without a gap (libFLAC numbers them in samples).
    bool in_order = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER &&
                    header.number.sample_number == d.flac_out_at / 4;
    if (header.channels != 2 || header.bits_per_sample != 16 || !in_order || samples == 0 ||
        samples > (d.flac_out_size - d.flac_out_at) / 4) {
        d.flac_failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    unsigned char* out = d.flac_out + d.flac_out_at;
    const FLAC__int32* left = buffer[0];
    const FLAC__int32* right = buffer[1];
    if (d.flac_big_endian) {
        for (uint32_t i = 0; i < samples; ++i, out += 4) {
            uint32_t l = static_cast<uint32_t>(left[i]), r = static_cast<uint32_t>(right[i]);
            out[0] = static_cast<unsigned char>(l >> 8);
            out[1] = static_cast<unsigned char>(l);
            out[2] = static_cast<unsigned char>(r >> 8);
            out[3] = static_cast<unsigned char>(r);
        }
    } else {
        for (uint32_t i = 0; i < samples; ++i, out += 4) {
            uint32_t l = static_cast<uint32_t>(left[i]), r = static_cast<uint32_t>(right[i]);
            out[0] = static_cast<unsigned char>(l);
            out[1] = static_cast<unsigned char>(l >> 8);
            out[2] = static_cast<unsigned char>(r);
            out[3] = static_cast<unsigned char>(r >> 8);
        }
    }
    d.flac_out_at += samples * 4;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<CodecDecoders*>(client)->flac_failed = true;
}

bool usable(const CodecState& state, const unsigned char* in, uint32_t in_size, const unsigned char* out,
            uint32_t out_size)
{
    return state.decoders && in && in_size > 0 && (out || out_size == 0);
}

}  // namespace

bool codec_state_open(CodecState& state, uint32_t max_output)
{
    codec_state_close(state);
    CodecDecoders* d = new (std::nothrow) CodecDecoders;
    if (!d)
        return false;
    memset(d, 0, sizeof *d);
    state.decoders = d;

    d->inflater.zalloc = zlib_alloc;
    d->inflater.zfree = zlib_free;
    d->inflater.opaque = d;
    if (inflateInit2(&d->inflater, -MAX_WBITS) != Z_OK) {
        codec_state_close(state);
        return false;
    }
    d->inflater_ready = true;

    d->lzma = LZMA_STREAM_INIT;
    d->lzma_memory.alloc = lzma_alloc_counted;
    d->lzma_memory.free = lzma_free_counted;
    d->lzma_memory.opaque = d;
    d->lzma.allocator = &d->lzma_memory;
    d->max_output = max_output;
    d->lzma_options.dict_size = max_output < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : max_output;
    d->lzma_options.lc = 3;
    d->lzma_options.lp = 0;
    d->lzma_options.pb = 2;
    d->lzma_options.ext_flags = 0;  // no end marker
    d->lzma_filters[0].id = LZMA_FILTER_LZMA1EXT;
    d->lzma_filters[0].options = &d->lzma_options;
    d->lzma_filters[1].id = LZMA_VLI_UNKNOWN;
    d->lzma_filters[1].options = nullptr;
    // Sets up the decoder and its dictionary now, so that the first hunk finds them.
    lzma_set_ext_size(d->lzma_options, 0);
    if (lzma_raw_decoder(&d->lzma, d->lzma_filters) != LZMA_OK) {
        codec_state_close(state);
        return false;
    }

    ZSTD_customMem zstd_memory = {zstd_alloc, zstd_free, d};
    d->zstd = ZSTD_createDCtx_advanced(zstd_memory);
    if (!d->zstd) {
        codec_state_close(state);
        return false;
    }

    memcpy(d->flac_header, FLAC_HEADER, FLAC_HEADER_SIZE);
    d->flac = FLAC__stream_decoder_new();
    if (!d->flac || FLAC__stream_decoder_init_stream(d->flac, flac_read, nullptr, flac_tell, nullptr, nullptr,
                                                     flac_write, nullptr, flac_error,
                                                     d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        codec_state_close(state);
        return false;
    }
    d->flac_ready = true;
    return true;
}

void codec_state_close(CodecState& state)
{
    CodecDecoders* d = state.decoders;
    if (!d)
        return;
    if (d->flac) {
        if (d->flac_ready)
            FLAC__stream_decoder_finish(d->flac);
        FLAC__stream_decoder_delete(d->flac);
    }
    if (d->zstd)
        ZSTD_freeDCtx(d->zstd);
    lzma_end(&d->lzma);
    if (d->inflater_ready)
        inflateEnd(&d->inflater);
    delete d;
    state.decoders = nullptr;
}

uint64_t codec_state_allocations(const CodecState& state)
{
    return state.decoders ? state.decoders->allocations : 0;
}

bool codec_inflate_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t* consumed)
{
    if (!usable(state, in, in_size, out, out_size))
        return false;
    z_stream& z = state.decoders->inflater;
    if (inflateReset(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = in_size;
    unsigned char none = 0;
    z.next_out = out_size ? out : &none;
    z.avail_out = out_size;
    int status = inflate(&z, Z_FINISH);
    if (status != Z_STREAM_END && z.avail_out == 0) {
        // Full before its end was seen: the stream must end now, giving no
        // byte more (one byte of room shows a stream that runs over).
        unsigned char over;
        z.next_out = &over;
        z.avail_out = 1;
        status = inflate(&z, Z_FINISH);
        if (z.avail_out == 0)
            return false;
    }
    if (status != Z_STREAM_END || z.total_out != out_size)
        return false;
    if (!consumed)
        return z.avail_in == 0;
    *consumed = in_size - z.avail_in;
    return true;
}

bool codec_lzma_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                    uint32_t out_size)
{
    if (!usable(state, in, in_size, out, out_size))
        return false;
    CodecDecoders& d = *state.decoders;
    if (out_size > d.max_output && out_size > LZMA_DICT_SIZE_MIN)
        return false;
    // Set up again over the allocations it already has (the same filter
    // and dictionary size): only the uncompressed size changes.
    lzma_set_ext_size(d.lzma_options, out_size);
    if (lzma_raw_decoder(&d.lzma, d.lzma_filters) != LZMA_OK)
        return false;
    lzma_stream& s = d.lzma;
    s.next_in = in;
    s.avail_in = in_size;
    unsigned char none = 0;
    s.next_out = out_size ? out : &none;
    s.avail_out = out_size;
    lzma_ret status = LZMA_OK;
    // Each round makes progress or ends: all input is there from the start.
    while (status == LZMA_OK) {
        size_t in_before = s.avail_in, out_before = s.avail_out;
        status = lzma_code(&s, LZMA_FINISH);
        if (status == LZMA_OK && s.avail_in == in_before && s.avail_out == out_before)
            return false;
    }
    return status == LZMA_STREAM_END && s.avail_out == 0 && s.avail_in == 0;
}

bool codec_zstd(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                uint32_t out_size)
{
    if (!usable(state, in, in_size, out, out_size))
        return false;
    ZSTD_DCtx* context = state.decoders->zstd;
    uint32_t at = 0;
    uint32_t made = 0;
    unsigned char none = 0;
    while (at < in_size) {
        // Frame by frame: a zstd frame or a skippable one, never a legacy one
        // (the library would set up a decoder of its own for it).
        if (in_size - at < 4)
            return false;
        uint32_t magic = uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 |
                         uint32_t{in[at + 3]} << 24;
        if (magic != ZSTD_MAGICNUMBER && (magic & ZSTD_MAGIC_SKIPPABLE_MASK) != ZSTD_MAGIC_SKIPPABLE_START)
            return false;
        size_t length = ZSTD_findFrameCompressedSize(in + at, in_size - at);
        if (ZSTD_isError(length) || length == 0 || length > in_size - at)
            return false;
        size_t got = ZSTD_decompressDCtx(context, made < out_size ? out + made : &none, out_size - made, in + at,
                                         length);
        if (ZSTD_isError(got) || got > out_size - made)
            return false;
        made += static_cast<uint32_t>(got);
        at += static_cast<uint32_t>(length);
    }
    return made == out_size;
}

bool codec_flac_frames(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t block_size, bool big_endian, uint32_t* consumed)
{
    if (!usable(state, in, in_size, out, out_size) || out_size == 0 || out_size % 4 != 0 ||
        block_size < FLAC_MIN_BLOCK || block_size > FLAC_MAX_BLOCK)
        return false;
    CodecDecoders& d = *state.decoders;
    d.flac_header[8] = d.flac_header[10] = static_cast<unsigned char>(block_size >> 8);
    d.flac_header[9] = d.flac_header[11] = static_cast<unsigned char>(block_size);
    d.flac_in = in;
    d.flac_in_size = in_size;
    d.flac_served = 0;
    d.flac_out = out;
    d.flac_out_size = out_size;
    d.flac_out_at = 0;
    d.flac_big_endian = big_endian;
    d.flac_failed = false;
    // Back to the start of a stream, keeping the decoder's buffers.
    if (!FLAC__stream_decoder_reset(d.flac))
        return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d.flac) || d.flac_failed ||
        FLAC__stream_decoder_get_state(d.flac) != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)
        return false;
    // A frame a round (at least one sample), so at most out_size / 4 rounds.
    while (d.flac_out_at < out_size) {
        d.flac_writes = 0;
        if (!FLAC__stream_decoder_process_single(d.flac) || d.flac_failed)
            return false;
        // No frame (the input ended), or frames of silence that libFLAC adds
        // for ones missing before this one.
        if (d.flac_writes != 1)
            return false;
    }
    FLAC__uint64 position = 0;
    if (!FLAC__stream_decoder_get_decode_position(d.flac, &position) || position < FLAC_HEADER_SIZE ||
        position - FLAC_HEADER_SIZE > in_size)
        return false;
    uint32_t length = static_cast<uint32_t>(position - FLAC_HEADER_SIZE);
    if (!consumed)
        return length == in_size;
    *consumed = length;
    return true;
}
