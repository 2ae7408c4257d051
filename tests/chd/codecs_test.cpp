// The CHD decompressors: tables of streams made by the libraries' own
// encoders here and by independent tools at test time (python3's zlib,
// the LZMA SDK's lzma_alone, zstd, flac), each decoded byte-exact, and every
// one of them damaged: cut short, a byte flipped, asked for a byte more or
// less than it holds, given nothing; never a byte read or written outside
// the buffers, and no allocation once the decoders are set up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "source/medium/chd/chd_codecs.h"
#include "tests/chd/codec_encoders.h"

namespace {

using namespace codec_test;

enum class Codec { DEFLATE, LZMA, ZSTD, FLAC };

const char* codec_name(Codec codec)
{
    switch (codec) {
    case Codec::DEFLATE: return "deflate";
    case Codec::LZMA: return "lzma";
    case Codec::ZSTD: return "zstd";
    case Codec::FLAC: return "flac";
    }
    return "?";
}

struct Stream {
    std::string name;
    Codec codec;
    Bytes packed;
    Bytes plain;
    uint32_t block_size = 0;  // FLAC
    bool big_endian = true;   // FLAC
    bool flips_always_caught = false;  // the stream carries a check of every byte (FLAC, zstd's checksum)
};

// The largest hunk of these tests: the LZMA dictionary of every state here.
constexpr uint32_t MAX_HUNK = 1u << 18;
constexpr size_t GUARD = 64;
constexpr unsigned char GUARD_BYTE = 0xA5;

// A decode into an exactly sized copy of the input (so that the sanitizers
// see a read past it) and a buffer of out_size bytes with guard bytes after
// it (so that a write past it shows in every build).
struct Decoded {
    bool ok;
    Bytes out;
    bool guard_intact;
    uint32_t consumed;
};

Decoded decode(CodecState& state, const Stream& s, const unsigned char* in, size_t in_size, size_t out_size,
               bool ask_consumed, bool big_endian)
{
    std::unique_ptr<unsigned char[]> input(new unsigned char[in_size ? in_size : 1]);
    if (in_size)
        memcpy(input.get(), in, in_size);
    std::unique_ptr<unsigned char[]> output(new unsigned char[out_size + GUARD]);
    memset(output.get(), GUARD_BYTE, out_size + GUARD);
    Decoded d{false, {}, true, 0xFFFFFFFFu};
    uint32_t* consumed = ask_consumed ? &d.consumed : nullptr;
    const uint32_t n = static_cast<uint32_t>(in_size), m = static_cast<uint32_t>(out_size);
    switch (s.codec) {
    case Codec::DEFLATE: d.ok = codec_inflate_raw(state, input.get(), n, output.get(), m, consumed); break;
    case Codec::LZMA: d.ok = codec_lzma_raw(state, input.get(), n, output.get(), m); break;
    case Codec::ZSTD: d.ok = codec_zstd(state, input.get(), n, output.get(), m); break;
    case Codec::FLAC:
        d.ok = codec_flac_frames(state, input.get(), n, output.get(), m, s.block_size, big_endian, consumed);
        break;
    }
    d.out.assign(output.get(), output.get() + out_size);
    for (size_t i = 0; i < GUARD; ++i)
        d.guard_intact = d.guard_intact && output[out_size + i] == GUARD_BYTE;
    return d;
}

Decoded decode(CodecState& state, const Stream& s, const Bytes& in, size_t out_size, bool ask_consumed = false)
{
    return decode(state, s, in.data(), in.size(), out_size, ask_consumed, s.big_endian);
}

bool takes_consumed(Codec codec)
{
    return codec == Codec::DEFLATE || codec == Codec::FLAC;
}

// Everything asked of one stream: byte-exact, and false for every damage.
void check_stream(CodecState& state, const Stream& s)
{
    SCOPED_TRACE(std::string(codec_name(s.codec)) + " stream " + s.name + " (" + std::to_string(s.packed.size()) +
                 " bytes for " + std::to_string(s.plain.size()) + ")");
    const size_t size = s.plain.size();

    Decoded whole = decode(state, s, s.packed, size);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(whole.out == s.plain) << "decoded bytes differ";
    EXPECT_TRUE(whole.guard_intact);

    // Bytes after the stream: refused, unless the caller asks where it ends.
    Bytes trailing = s.packed;
    trailing.push_back(0x00);
    trailing.push_back(0x5A);
    EXPECT_FALSE(decode(state, s, trailing, size).ok) << "trailing bytes accepted";
    if (takes_consumed(s.codec)) {
        Decoded told = decode(state, s, s.packed, size, true);
        EXPECT_TRUE(told.ok);
        EXPECT_EQ(told.consumed, s.packed.size());
        Decoded followed = decode(state, s, trailing, size, true);
        EXPECT_TRUE(followed.ok);
        EXPECT_EQ(followed.consumed, s.packed.size());
        EXPECT_TRUE(followed.out == s.plain);
    }

    // A byte (a sample pair for FLAC) more or less than the stream holds.
    std::vector<size_t> wrong_sizes = {size + 1};
    if (size >= 1)
        wrong_sizes.push_back(size - 1);
    if (s.codec == Codec::FLAC) {
        wrong_sizes.push_back(size + 4);
        if (size >= 4)
            wrong_sizes.push_back(size - 4);
    }
    for (size_t wrong : wrong_sizes) {
        if (s.codec == Codec::LZMA && wrong > MAX_HUNK)
            continue;
        Decoded d = decode(state, s, s.packed, wrong);
        EXPECT_FALSE(d.ok) << "asked for " << wrong << " bytes";
        EXPECT_TRUE(d.guard_intact) << "asked for " << wrong << " bytes";
    }

    // Cut short: the last byte, half of it, all but one byte, all of it.
    for (size_t keep : {s.packed.size() - 1, s.packed.size() / 2, size_t{1}, size_t{0}}) {
        if (keep >= s.packed.size())
            continue;
        Decoded d = decode(state, s, s.packed.data(), keep, size, false, s.big_endian);
        EXPECT_FALSE(d.ok) << "cut to " << keep << " bytes";
        EXPECT_TRUE(d.guard_intact);
        if (takes_consumed(s.codec)) {
            EXPECT_FALSE(decode(state, s, s.packed.data(), keep, size, true, s.big_endian).ok) << "cut to " << keep;
        }
    }

    // One byte flipped, at up to 64 places spread over the stream and the
    // last byte: refused where the stream checks every byte (FLAC's CRCs,
    // zstd's checksum). Raw deflate, LZMA and zstd without checksum check
    // nothing: most flips are still refused, a few decode (to other bytes, or
    // even to the same ones, as a match's distance changed inside a run of
    // zeros does), and the CHD's CRC of the hunk is what sees those; either
    // way nothing is read or written outside the buffers.
    std::vector<size_t> places;
    const size_t n = s.packed.size();
    const size_t step = n <= 64 ? 1 : n / 64;
    for (size_t at = 0; at < n; at += step)
        places.push_back(at);
    places.push_back(n - 1);
    int caught = 0;
    for (size_t at : places) {
        Bytes flipped = s.packed;
        flipped[at] ^= 0xFF;
        Decoded d = decode(state, s, flipped, size);
        EXPECT_TRUE(d.guard_intact) << "flipped at " << at;
        if (!d.ok) {
            ++caught;
            continue;
        }
        EXPECT_FALSE(s.flips_always_caught) << "a flipped byte at " << at << " was not seen";
    }
    EXPECT_GT(caught, 0);

    // The state is as good as new after all that damage.
    Decoded again = decode(state, s, s.packed, size);
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.out == s.plain);
}

struct Sample {
    const char* name;
    Bytes bytes;
};

// Disc-like data: what a CD hunk's sectors and subcode, and other hunks, hold.
std::vector<Sample> samples()
{
    return {
        {"empty", {}},
        {"one byte", text_bytes(1)},
        {"subcode of 8 frames", mixed_bytes(8 * 96, 3)},
        {"8 CD sectors", cd_sectors(8)},
        {"text hunk", text_bytes(19584)},
        {"zero hunk", zero_bytes(19584)},
        {"noise hunk", noise_bytes(19584)},
        {"mixed 4 KiB hunk", mixed_bytes(4096, 5)},
        {"mixed 64 KiB hunk", mixed_bytes(65536, 6)},
        {"mixed 256 KiB hunk", mixed_bytes(MAX_HUNK, 7)},
    };
}

class ChdCodecs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(codec_state_open(state, MAX_HUNK)); }
    void TearDown() override { codec_state_close(state); }
    CodecState state;
};

TEST_F(ChdCodecs, RawDeflateStreamsOfZlib)
{
    for (const Sample& sample : samples())
        for (int level : {1, 9}) {
            Stream s{std::string(sample.name) + " level " + std::to_string(level), Codec::DEFLATE,
                     deflate_raw(sample.bytes, level), sample.bytes};
            check_stream(state, s);
        }
}

TEST_F(ChdCodecs, RawLzmaStreamsOfLiblzmaWithoutEndMarker)
{
    for (const Sample& sample : samples())
        for (uint32_t preset : {0u, 8u}) {
            // The dictionary as chdman sizes it: at least the hunk.
            uint32_t dict = std::max<uint32_t>(static_cast<uint32_t>(sample.bytes.size()), 4096);
            Stream s{std::string(sample.name) + " preset " + std::to_string(preset), Codec::LZMA,
                     lzma_raw(sample.bytes, preset, dict), sample.bytes};
            check_stream(state, s);
        }
}

TEST_F(ChdCodecs, ZstdFramesOfLibzstd)
{
    for (const Sample& sample : samples())
        for (bool checksum : {false, true}) {
            Stream s{std::string(sample.name) + (checksum ? " with checksum" : ""), Codec::ZSTD,
                     zstd_frame(sample.bytes, checksum ? 3 : 19, checksum), sample.bytes};
            s.flips_always_caught = checksum;
            check_stream(state, s);
        }
}

TEST_F(ChdCodecs, FlacFramesOfLibflac)
{
    struct Audio {
        const char* name;
        Bytes bytes;
        uint32_t block_size;
    };
    for (bool big_endian : {true, false}) {
        const std::vector<Audio> table = {
            {"8 CD frames of audio (cdfl)", audio_bytes(8 * 588, big_endian), 2352},
            {"8 CD frames of data sectors (cdfl)", cd_sectors(8), 2352},
            {"8 CD frames of zeros (cdfl)", zero_bytes(8 * 2352), 2352},
            {"4 KiB hunk (flac)", audio_bytes(1024, big_endian, 2), 1024},
            {"64 KiB hunk (flac)", audio_bytes(16384, big_endian, 3), 2048},
            {"noise, one short last frame", noise_bytes(3000 * 4), 2048},
            {"one sample pair", audio_bytes(1, big_endian), 16},
        };
        for (const Audio& audio : table)
            for (uint32_t level : {0u, 8u}) {
                Stream s{std::string(audio.name) + (big_endian ? " big-endian" : " little-endian") + " level " +
                             std::to_string(level),
                         Codec::FLAC, flac_frames(audio.bytes, big_endian, audio.block_size, level), audio.bytes,
                         audio.block_size, big_endian, true};
                check_stream(state, s);
            }
    }
}

// The order of the samples' bytes is the caller's choice, whatever order the
// encoder read them in.
TEST_F(ChdCodecs, FlacSampleOrderAsAsked)
{
    Bytes big = audio_bytes(8 * 588, true);
    Bytes little = audio_bytes(8 * 588, false);
    Stream s{"audio", Codec::FLAC, flac_frames(big, true, 2352), big, 2352, true, true};
    Decoded as_little = decode(state, s, s.packed.data(), s.packed.size(), big.size(), false, false);
    ASSERT_TRUE(as_little.ok);
    EXPECT_TRUE(as_little.out == little);
}

// cdfl: FLAC frames, then the subcode's deflate stream right after them,
// found by the count of bytes the frames took.
TEST_F(ChdCodecs, FlacFramesFollowedByDeflatedSubcode)
{
    Bytes sectors = cd_sectors(8, 9);
    Bytes subcode = mixed_bytes(8 * 96, 11);
    Bytes frames = flac_frames(sectors, true, 2352);
    Bytes hunk = frames;
    Bytes packed_subcode = deflate_raw(subcode);
    hunk.insert(hunk.end(), packed_subcode.begin(), packed_subcode.end());

    Bytes out(sectors.size());
    uint32_t consumed = 0;
    ASSERT_TRUE(codec_flac_frames(state, hunk.data(), static_cast<uint32_t>(hunk.size()), out.data(),
                                  static_cast<uint32_t>(out.size()), 2352, true, &consumed));
    EXPECT_TRUE(out == sectors);
    ASSERT_EQ(consumed, frames.size());
    Bytes sub(subcode.size());
    uint32_t sub_consumed = 0;
    ASSERT_TRUE(codec_inflate_raw(state, hunk.data() + consumed, static_cast<uint32_t>(hunk.size() - consumed),
                                  sub.data(), static_cast<uint32_t>(sub.size()), &sub_consumed));
    EXPECT_EQ(sub_consumed, packed_subcode.size());
    EXPECT_TRUE(sub == subcode);
}

// Frames the CHD codecs never hold: mono, 8 bits, numbered from other than 0,
// one missing (libFLAC would fill it with silence), a frame size out of range.
TEST_F(ChdCodecs, FlacFramesOfAnotherShapeRefused)
{
    Bytes plain = audio_bytes(4 * 1024, true);
    Bytes out(plain.size());
    const uint32_t size = static_cast<uint32_t>(out.size());

    Bytes mono = flac_frames(plain, true, 1024, 5, nullptr, 1, 16);
    EXPECT_FALSE(codec_flac_frames(state, mono.data(), static_cast<uint32_t>(mono.size()), out.data(), size, 1024,
                                   true, nullptr));
    Bytes eight_bits = flac_frames(plain, true, 1024, 5, nullptr, 2, 8);
    EXPECT_FALSE(codec_flac_frames(state, eight_bits.data(), static_cast<uint32_t>(eight_bits.size()), out.data(),
                                   size / 2, 1024, true, nullptr));

    std::vector<size_t> ends;
    Bytes frames = flac_frames(plain, true, 1024, 5, &ends);
    ASSERT_EQ(ends.size(), 4u);
    Bytes without_first(frames.begin() + static_cast<long>(ends[0]), frames.end());
    EXPECT_FALSE(codec_flac_frames(state, without_first.data(), static_cast<uint32_t>(without_first.size()),
                                   out.data(), size - 4096, 1024, true, nullptr));
    Bytes without_second(frames.begin(), frames.begin() + static_cast<long>(ends[0]));
    without_second.insert(without_second.end(), frames.begin() + static_cast<long>(ends[1]), frames.end());
    EXPECT_FALSE(codec_flac_frames(state, without_second.data(), static_cast<uint32_t>(without_second.size()),
                                   out.data(), size - 4096, 1024, true, nullptr));
    EXPECT_FALSE(codec_flac_frames(state, without_second.data(), static_cast<uint32_t>(without_second.size()),
                                   out.data(), size, 1024, true, nullptr));

    for (uint32_t block_size : {0u, 15u, 65536u})
        EXPECT_FALSE(codec_flac_frames(state, frames.data(), static_cast<uint32_t>(frames.size()), out.data(), size,
                                       block_size, true, nullptr));
    EXPECT_FALSE(codec_flac_frames(state, frames.data(), static_cast<uint32_t>(frames.size()), out.data(), size - 2,
                                   1024, true, nullptr));
    EXPECT_FALSE(codec_flac_frames(state, frames.data(), static_cast<uint32_t>(frames.size()), out.data(), 0, 1024,
                                   true, nullptr));
    // The whole stream still decodes after all of these.
    EXPECT_TRUE(codec_flac_frames(state, frames.data(), static_cast<uint32_t>(frames.size()), out.data(), size, 1024,
                                  true, nullptr));
    EXPECT_TRUE(out == plain);
}

// Damage leaves the state good for the next hunk: the FLAC decoder is only
// reset between hunks, so nothing of a damaged stream (a frame header cut
// short, a sync looked ahead at) may carry over into the next one.
TEST_F(ChdCodecs, FlacStateGoodAfterEveryDamage)
{
    Bytes sectors = cd_sectors(8, 21);
    std::vector<size_t> ends;
    Bytes frames = flac_frames(sectors, true, 2352, 8, &ends);
    Bytes out(sectors.size());
    const uint32_t size = static_cast<uint32_t>(out.size());
    // Every byte of the first frame's header and of the second's, changed to
    // every value that keeps or breaks the sync, then the whole stream.
    for (size_t start : {size_t{0}, ends[0]})
        for (size_t at = start; at < start + 8; ++at)
            for (unsigned value : {0x00u, 0x55u, 0xF8u, 0xFFu}) {
                Bytes damaged = frames;
                if (damaged[at] == value)
                    continue;
                damaged[at] = static_cast<unsigned char>(value);
                EXPECT_FALSE(codec_flac_frames(state, damaged.data(), static_cast<uint32_t>(damaged.size()),
                                               out.data(), size, 2352, true, nullptr))
                    << "byte " << at << " set to " << value;
                ASSERT_TRUE(codec_flac_frames(state, frames.data(), static_cast<uint32_t>(frames.size()), out.data(),
                                              size, 2352, true, nullptr))
                    << "after byte " << at << " set to " << value;
                ASSERT_TRUE(out == sectors);
            }
    // Cut inside a run of 0xFF bytes (a sync looked ahead at), then the whole stream.
    Bytes ones = frames;
    ones.insert(ones.begin() + static_cast<long>(ends[0]), 6, 0xFF);
    for (size_t keep = ends[0] + 1; keep <= ends[0] + 6; ++keep) {
        EXPECT_FALSE(codec_flac_frames(state, ones.data(), static_cast<uint32_t>(keep), out.data(), size, 2352, true,
                                       nullptr));
        ASSERT_TRUE(codec_flac_frames(state, frames.data(), static_cast<uint32_t>(frames.size()), out.data(), size,
                                      2352, true, nullptr))
            << "after a cut at " << keep;
    }
}

// zstd: frames in a row, skippable frames between them; not the legacy formats.
TEST_F(ChdCodecs, ZstdFramesInARow)
{
    Bytes first = text_bytes(10000, 4), second = noise_bytes(5000, 4);
    Bytes packed = zstd_frame(first);
    const unsigned char skippable[] = {0x50, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
    packed.insert(packed.end(), skippable, skippable + sizeof skippable);
    Bytes packed_second = zstd_frame(second, 3, true);
    packed.insert(packed.end(), packed_second.begin(), packed_second.end());
    Bytes plain = first;
    plain.insert(plain.end(), second.begin(), second.end());
    Stream s{"two frames and a skippable one", Codec::ZSTD, packed, plain};
    check_stream(state, s);

    // A zstd 0.7 frame's magic (legacy): not a CHD's.
    Bytes legacy = zstd_frame(first);
    legacy[0] = 0x27;
    Bytes out(first.size());
    EXPECT_FALSE(codec_zstd(state, legacy.data(), static_cast<uint32_t>(legacy.size()), out.data(),
                            static_cast<uint32_t>(out.size())));
}

// Streams that would decode to far more than asked stop at what was asked.
TEST_F(ChdCodecs, WorkBoundedByTheSizesGiven)
{
    Bytes zeros = zero_bytes(16u << 20);
    Bytes deflated = deflate_raw(zeros), packed_zstd = zstd_frame(zeros);
    Bytes audio = audio_bytes(65535 * 4, true);
    Bytes big_frames = flac_frames(audio, true, 65535, 0);
    Bytes out(4096);
    for (int round = 0; round < 50; ++round) {
        EXPECT_FALSE(codec_inflate_raw(state, deflated.data(), static_cast<uint32_t>(deflated.size()), out.data(),
                                       4096, nullptr));
        EXPECT_FALSE(codec_zstd(state, packed_zstd.data(), static_cast<uint32_t>(packed_zstd.size()), out.data(),
                                4096));
        EXPECT_FALSE(codec_flac_frames(state, big_frames.data(), static_cast<uint32_t>(big_frames.size()),
                                       out.data(), 4096, 65535, true, nullptr));
    }
    // LZMA is never asked for more than the dictionary holds.
    Bytes big = mixed_bytes(MAX_HUNK + 1);
    Bytes packed_lzma = lzma_raw(big, 0, MAX_HUNK * 2);
    Bytes big_out(big.size());
    EXPECT_FALSE(codec_lzma_raw(state, packed_lzma.data(), static_cast<uint32_t>(packed_lzma.size()),
                                big_out.data(), static_cast<uint32_t>(big_out.size())));
}

// Once each decoder has seen a hunk, decoding more hunks allocates nothing.
TEST_F(ChdCodecs, SteadyStateAllocatesNothing)
{
    Bytes hunk = mixed_bytes(19584, 12);
    Bytes sectors = cd_sectors(8, 12);
    Bytes deflated = deflate_raw(hunk), lzma = lzma_raw(hunk, 8, 19584), zstd = zstd_frame(hunk, 19, true);
    Bytes flac = flac_frames(sectors, true, 2352);
    Bytes out(hunk.size());
    auto all = [&](uint32_t size_cut) {
        const uint32_t n = static_cast<uint32_t>(hunk.size()) - size_cut;
        bool ok = codec_inflate_raw(state, deflated.data(), static_cast<uint32_t>(deflated.size()), out.data(), n,
                                    nullptr) == (size_cut == 0);
        ok = ok && codec_lzma_raw(state, lzma.data(), static_cast<uint32_t>(lzma.size()), out.data(), n) ==
                       (size_cut == 0);
        ok = ok && codec_zstd(state, zstd.data(), static_cast<uint32_t>(zstd.size()), out.data(), n) ==
                       (size_cut == 0);
        ok = ok && codec_flac_frames(state, flac.data(), static_cast<uint32_t>(flac.size()), out.data(),
                                     static_cast<uint32_t>(sectors.size()) - size_cut * 4, 2352, true,
                                     nullptr) == (size_cut == 0);
        return ok;
    };
    ASSERT_TRUE(all(0));
    ASSERT_TRUE(all(1));
    const uint64_t settled = codec_state_allocations(state);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(all(0));
        ASSERT_TRUE(all(1));
    }
    EXPECT_EQ(codec_state_allocations(state), settled);
}

TEST(ChdCodecState, ClosedOrZeroStateDecodesNothing)
{
    Bytes plain = text_bytes(1000);
    Bytes deflated = deflate_raw(plain), lzma = lzma_raw(plain), zstd = zstd_frame(plain);
    Bytes out(plain.size());
    const uint32_t n = static_cast<uint32_t>(out.size());
    CodecState state;
    EXPECT_FALSE(codec_inflate_raw(state, deflated.data(), static_cast<uint32_t>(deflated.size()), out.data(), n,
                                   nullptr));
    EXPECT_FALSE(codec_lzma_raw(state, lzma.data(), static_cast<uint32_t>(lzma.size()), out.data(), n));
    EXPECT_FALSE(codec_zstd(state, zstd.data(), static_cast<uint32_t>(zstd.size()), out.data(), n));
    codec_state_close(state);  // harmless

    ASSERT_TRUE(codec_state_open(state, 0));  // a 4 KiB dictionary
    ASSERT_TRUE(codec_state_open(state, 4096));  // open again: the first one is closed
    EXPECT_TRUE(codec_lzma_raw(state, lzma.data(), static_cast<uint32_t>(lzma.size()), out.data(), n));
    EXPECT_TRUE(out == plain);
    codec_state_close(state);
    codec_state_close(state);
    EXPECT_EQ(state.decoders, nullptr);
    EXPECT_FALSE(codec_zstd(state, zstd.data(), static_cast<uint32_t>(zstd.size()), out.data(), n));
}

// Two states are independent: one thread's damage leaves another's decoding alone.
TEST(ChdCodecState, StatesAreIndependent)
{
    CodecState a, b;
    ASSERT_TRUE(codec_state_open(a, 19584));
    ASSERT_TRUE(codec_state_open(b, 19584));
    Bytes sectors = cd_sectors(8, 5);
    Bytes frames = flac_frames(sectors, true, 2352);
    Bytes out(sectors.size());
    EXPECT_FALSE(codec_flac_frames(a, frames.data(), static_cast<uint32_t>(frames.size() / 2), out.data(),
                                   static_cast<uint32_t>(out.size()), 2352, true, nullptr));
    EXPECT_TRUE(codec_flac_frames(b, frames.data(), static_cast<uint32_t>(frames.size()), out.data(),
                                  static_cast<uint32_t>(out.size()), 2352, true, nullptr));
    EXPECT_TRUE(out == sectors);
    codec_state_close(a);
    codec_state_close(b);
}

// Streams made at test time by independent tools (tests/chd/make_codec_streams.sh,
// run as this test's fixture): a manifest line a stream,
//   CODEC STREAM PLAIN BLOCK_SIZE ORDER STRICT
// where ORDER is be or le (FLAC) and STRICT 1 when every flipped byte must be seen.
// CODEC_STREAMS_DIR is their folder as this build's programs name it.

std::string streams_path(const std::string& name)
{
    return std::string(CODEC_STREAMS_DIR) + "/" + name;
}

bool read_file(const std::string& path, Bytes& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

TEST_F(ChdCodecs, StreamsOfIndependentTools)
{
    std::ifstream manifest(streams_path("manifest.txt"));
    if (!manifest)
        GTEST_SKIP() << "no streams made by the tools at " << streams_path("manifest.txt");
    std::string line;
    int checked = 0;
    std::vector<std::string> codecs_seen;
    while (std::getline(manifest, line)) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            // A tool that was not there (its reason), said once.
            printf("%s\n", line.c_str());
            continue;
        }
        std::istringstream fields(line);
        std::string codec, packed_name, plain_name, order;
        uint32_t block_size = 0;
        int strict = 0;
        ASSERT_TRUE(static_cast<bool>(fields >> codec >> packed_name >> plain_name >> block_size >> order >> strict))
            << line;
        Stream s;
        s.name = packed_name;
        if (codec == "deflate")
            s.codec = Codec::DEFLATE;
        else if (codec == "lzma")
            s.codec = Codec::LZMA;
        else if (codec == "zstd")
            s.codec = Codec::ZSTD;
        else if (codec == "flac")
            s.codec = Codec::FLAC;
        else
            FAIL() << "unknown codec in " << line;
        ASSERT_TRUE(read_file(streams_path(packed_name), s.packed)) << packed_name;
        ASSERT_TRUE(read_file(streams_path(plain_name), s.plain)) << plain_name;
        s.block_size = block_size;
        s.big_endian = order == "be";
        s.flips_always_caught = strict != 0;
        check_stream(state, s);
        if (std::find(codecs_seen.begin(), codecs_seen.end(), codec) == codecs_seen.end())
            codecs_seen.push_back(codec);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    std::string seen;
    for (const std::string& codec : codecs_seen)
        seen += " " + codec;
    printf("%d streams of independent tools decoded; codecs:%s\n", checked, seen.c_str());
}

}  // namespace
