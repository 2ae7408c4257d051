// The decompressors over zlib, liblzma, libzstd and libFLAC.
#include "source/medium/chd/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <new>

struct CodecDecoders {
    z_stream inflater;
    bool inflater_ready;
    lzma_stream lzma;
    ZSTD_DCtx* zstd;
    FLAC__StreamDecoder* flac;
    // What the FLAC callbacks read from and write to during one call.
    const unsigned char* flac_in;
    uint32_t flac_in_size;
    uint32_t flac_in_at;
    unsigned char* flac_out;
    uint32_t flac_out_size;
    uint32_t flac_out_at;
    bool flac_big_endian;
    bool flac_failed;
};

namespace {

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    CodecDecoders& state = *static_cast<CodecDecoders*>(data);
    size_t left = state.flac_in_size - state.flac_in_at;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*bytes > left)
        *bytes = left;
    memcpy(buffer, state.flac_in + state.flac_in_at, *bytes);
    state.flac_in_at += static_cast<uint32_t>(*bytes);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    *offset = static_cast<CodecDecoders*>(data)->flac_in_at;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data)
{
    CodecDecoders& state = *static_cast<CodecDecoders*>(data);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        state.flac_failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (uint32_t i = 0; i < frame->header.blocksize; ++i)
        for (uint32_t c = 0; c < 2; ++c) {
            if (state.flac_out_size - state.flac_out_at < 2) {
                state.flac_failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            uint16_t sample = static_cast<uint16_t>(channels[c][i]);
            unsigned char* at = state.flac_out + state.flac_out_at;
            at[state.flac_big_endian ? 0 : 1] = static_cast<unsigned char>(sample >> 8);
            at[state.flac_big_endian ? 1 : 0] = static_cast<unsigned char>(sample);
            state.flac_out_at += 2;
        }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
{
    static_cast<CodecDecoders*>(data)->flac_failed = true;
}

void close_decoders(CodecDecoders* state)
{
    if (state == nullptr)
        return;
    if (state->inflater_ready)
        inflateEnd(&state->inflater);
    lzma_end(&state->lzma);
    ZSTD_freeDCtx(state->zstd);
    if (state->flac != nullptr)
        FLAC__stream_decoder_delete(state->flac);
    delete state;
}

} // namespace

bool codec_state_open(CodecState& opened, uint32_t)
{
    codec_state_close(opened);
    CodecDecoders* state = new (std::nothrow) CodecDecoders{};
    if (state == nullptr)
        return false;
    state->inflater_ready = inflateInit2(&state->inflater, -15) == Z_OK;
    state->lzma = LZMA_STREAM_INIT;
    state->zstd = ZSTD_createDCtx();
    state->flac = FLAC__stream_decoder_new();
    if (!state->inflater_ready || state->zstd == nullptr || state->flac == nullptr) {
        close_decoders(state);
        return false;
    }
    opened.decoders = state;
    return true;
}

void codec_state_close(CodecState& state)
{
    close_decoders(state.decoders);
    state.decoders = nullptr;
}

bool codec_inflate_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t* consumed)
{
    if (state.decoders == nullptr)
        return false;
    z_stream& z = state.decoders->inflater;
    if (inflateReset(&z) != Z_OK)
        return false;
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = in_size;
    z.next_out = out;
    z.avail_out = out_size;
    int result = inflate(&z, Z_FINISH);
    if (consumed != nullptr)
        *consumed = in_size - z.avail_in;
    return (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) && z.total_out == out_size;
}

bool codec_lzma_raw(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out,
                    uint32_t out_size)
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 9))
        return false;
    options.dict_size = out_size < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : out_size;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (state.decoders == nullptr)
        return false;
    lzma_stream& stream = state.decoders->lzma;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        return false;
    stream.next_in = in;
    stream.avail_in = in_size;
    stream.next_out = out;
    stream.avail_out = out_size;
    lzma_ret result = LZMA_OK;
    while (stream.avail_out > 0 && result == LZMA_OK) {
        size_t before = stream.avail_in + stream.avail_out;
        result = lzma_code(&stream, LZMA_RUN);
        if (stream.avail_in + stream.avail_out == before)
            break;
    }
    return (result == LZMA_OK || result == LZMA_STREAM_END) && stream.avail_out == 0;
}

bool codec_zstd(CodecState& state, const unsigned char* in, uint32_t in_size, unsigned char* out, uint32_t out_size)
{
    if (state.decoders == nullptr)
        return false;
    size_t result = ZSTD_decompressDCtx(state.decoders->zstd, out, out_size, in, in_size);
    return !ZSTD_isError(result) && result == out_size;
}

bool codec_flac_frames(CodecState& opened, const unsigned char* in, uint32_t in_size, unsigned char* out,
                       uint32_t out_size, uint32_t, bool big_endian, uint32_t* consumed)
{
    if (opened.decoders == nullptr)
        return false;
    CodecDecoders& state = *opened.decoders;
    state.flac_in = in;
    state.flac_in_size = in_size;
    state.flac_in_at = 0;
    state.flac_out = out;
    state.flac_out_size = out_size;
    state.flac_out_at = 0;
    state.flac_big_endian = big_endian;
    state.flac_failed = false;
    if (FLAC__stream_decoder_init_stream(state.flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                         nullptr, flac_error, &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    while (state.flac_out_at < out_size && !state.flac_failed) {
        if (!FLAC__stream_decoder_process_single(state.flac))
            break;
        FLAC__StreamDecoderState now = FLAC__stream_decoder_get_state(state.flac);
        if (now == FLAC__STREAM_DECODER_END_OF_STREAM || now == FLAC__STREAM_DECODER_ABORTED)
            break;
    }
    FLAC__uint64 position = 0;
    bool placed = FLAC__stream_decoder_get_decode_position(state.flac, &position) && position <= in_size;
    FLAC__stream_decoder_finish(state.flac);
    if (consumed != nullptr)
        *consumed = placed ? static_cast<uint32_t>(position) : 0;
    return placed && !state.flac_failed && state.flac_out_at == out_size;
}
