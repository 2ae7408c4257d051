#include "tests/chd/codec_encoders.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace codec_test {

namespace {

uint64_t next(uint64_t& state)
{
    // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "codec_encoders: %s\n", what);
    abort();
}

}  // namespace

Bytes text_bytes(size_t size, uint64_t seed)
{
    static const char* const words[] = {"disc", "sector", "hunk", "track", "frame", "the", "of", "a",
                                        "copy", "image", "part", "read", "and", "data", "map", "audio"};
    Bytes out;
    uint64_t state = seed;
    while (out.size() < size) {
        std::string line = "line " + std::to_string(out.size()) + ":";
        for (int i = 0; i < 9; ++i) {
            line += ' ';
            line += words[next(state) % 16];
        }
        line += '\n';
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(size);
    return out;
}

Bytes zero_bytes(size_t size)
{
    return Bytes(size, 0);
}

Bytes noise_bytes(size_t size, uint64_t seed)
{
    Bytes out(size);
    uint64_t state = seed * 7919 + 13;
    for (size_t i = 0; i < size; i += 8) {
        uint64_t word = next(state);
        for (size_t j = i; j < size && j < i + 8; ++j, word >>= 8)
            out[j] = static_cast<unsigned char>(word);
    }
    return out;
}

Bytes mixed_bytes(size_t size, uint64_t seed)
{
    Bytes out;
    const size_t piece = 3000;
    for (unsigned kind = 0; out.size() < size; kind = (kind + 1) % 3) {
        Bytes part = kind == 0 ? text_bytes(piece, seed + out.size()) : kind == 1 ? zero_bytes(piece / 2)
                                                                                 : noise_bytes(piece / 3, seed + out.size());
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}

Bytes cd_sectors(uint32_t frames, uint64_t seed)
{
    Bytes out;
    for (uint32_t f = 0; f < frames; ++f) {
        Bytes sector(2352, 0);
        sector[0] = 0;
        memset(&sector[1], 0xFF, 10);
        sector[11] = 0;
        sector[12] = static_cast<unsigned char>(f / 75 / 60);
        sector[13] = static_cast<unsigned char>(f / 75 % 60);
        sector[14] = static_cast<unsigned char>(f % 75);
        sector[15] = 1;
        Bytes user = f % 3 == 2 ? zero_bytes(2048) : text_bytes(2048, seed + f);
        memcpy(&sector[16], user.data(), 2048);
        Bytes parity = noise_bytes(288, seed + f);  // EDC and parity look random
        memcpy(&sector[2064], parity.data(), 288);
        out.insert(out.end(), sector.begin(), sector.end());
    }
    return out;
}

Bytes audio_bytes(uint32_t sample_pairs, bool big_endian, uint64_t seed)
{
    Bytes out;
    out.reserve(size_t{sample_pairs} * 4);
    uint64_t state = seed;
    for (uint32_t i = 0; i < sample_pairs; ++i) {
        double t = i / 44100.0;
        int noise = static_cast<int>(next(state) % 201) - 100;
        int left = static_cast<int>(12000 * std::sin(2 * 3.14159265358979 * 440 * t)) + noise;
        int right = static_cast<int>(9000 * std::sin(2 * 3.14159265358979 * 659.25 * t + 1)) - noise;
        for (int value : {left, right}) {
            uint16_t v = static_cast<uint16_t>(value);
            if (big_endian) {
                out.push_back(static_cast<unsigned char>(v >> 8));
                out.push_back(static_cast<unsigned char>(v));
            } else {
                out.push_back(static_cast<unsigned char>(v));
                out.push_back(static_cast<unsigned char>(v >> 8));
            }
        }
    }
    return out;
}

Bytes deflate_raw(const Bytes& plain, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2");
    Bytes out(deflateBound(&z, plain.size()) + 16);
    unsigned char none = 0;
    z.next_in = plain.empty() ? &none : const_cast<unsigned char*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        fail("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes lzma_raw(const Bytes& plain, uint32_t preset, uint32_t dict_size)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        fail("lzma_lzma_preset");
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = dict_size < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dict_size;
    options.ext_flags = 0;  // no end marker
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK)
        fail("lzma_raw_encoder");
    Bytes out(plain.size() + plain.size() / 2 + 1024);
    s.next_in = plain.data();
    s.avail_in = plain.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret status;
    do
        status = lzma_code(&s, LZMA_FINISH);
    while (status == LZMA_OK);
    if (status != LZMA_STREAM_END)
        fail("lzma_code");
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

Bytes zstd_frame(const Bytes& plain, int level, bool checksum)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context)
        fail("ZSTD_createCCtx");
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    Bytes out(ZSTD_compressBound(plain.size()));
    size_t size = ZSTD_compress2(context, out.data(), out.size(), plain.data(), plain.size());
    if (ZSTD_isError(size))
        fail("ZSTD_compress2");
    out.resize(size);
    ZSTD_freeCCtx(context);
    return out;
}

namespace {

struct FlacSink {
    Bytes bytes;
    std::vector<size_t>* frame_ends;
};

FLAC__StreamEncoderWriteStatus flac_sink(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                         uint32_t samples, uint32_t, void* client)
{
    FlacSink& sink = *static_cast<FlacSink*>(client);
    // Metadata (the stream header) is written with no samples: dropped.
    if (samples == 0)
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    sink.bytes.insert(sink.bytes.end(), buffer, buffer + bytes);
    if (sink.frame_ends)
        sink.frame_ends->push_back(sink.bytes.size());
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

Bytes flac_frames(const Bytes& plain, bool big_endian, uint32_t block_size, uint32_t level,
                  std::vector<size_t>* frame_ends, uint32_t channels, uint32_t bits_per_sample)
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder)
        fail("FLAC__stream_encoder_new");
    FLAC__stream_encoder_set_channels(encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, bits_per_sample);
    FLAC__stream_encoder_set_sample_rate(encoder, 44100);
    FLAC__stream_encoder_set_compression_level(encoder, level);
    FLAC__stream_encoder_set_blocksize(encoder, block_size);
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    FlacSink sink{{}, frame_ends};
    if (frame_ends)
        frame_ends->clear();
    if (FLAC__stream_encoder_init_stream(encoder, flac_sink, nullptr, nullptr, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        fail("FLAC__stream_encoder_init_stream");
    const uint32_t width = bits_per_sample / 8;
    const size_t count = plain.size() / (width * channels);
    std::vector<FLAC__int32> samples(count * channels);
    for (size_t i = 0; i < samples.size(); ++i) {
        const unsigned char* p = &plain[i * width];
        int32_t value;
        if (width == 1)
            value = static_cast<int8_t>(p[0]);
        else
            value = static_cast<int16_t>(big_endian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
        samples[i] = value;
    }
    if (count && !FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<uint32_t>(count)))
        fail("FLAC__stream_encoder_process_interleaved");
    if (!FLAC__stream_encoder_finish(encoder))
        fail("FLAC__stream_encoder_finish");
    FLAC__stream_encoder_delete(encoder);
    return sink.bytes;
}

}  // namespace codec_test
