// The EDC by carry-less multiplication: four 16-byte lanes folded forward 64
// bytes a step, then into one lane, then the last 16 bytes and the tail
// through the tables. The CRC starts from zero and is never inverted, so
// the CRC of the message is that of any bytes congruent to it modulo P(x)
// in the same place: the folded lane followed by the tail.
#include <cstring>

#include "source/medium/sector/edc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// P(x) without its x^32 term, most significant bit first.
constexpr uint32_t EDC_POLYNOMIAL = 0x8001801Bu;

constexpr uint32_t reflect32(uint32_t value)
{
    uint32_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        reflected |= ((value >> bit) & 1u) << (31 - bit);
    return reflected;
}

// x^n mod P(x), its bits reversed and shifted left once: a 64-bit factor
// whose carry-less product with a reversed 64-bit lane half lands where the
// 128-bit lane expects it.
constexpr uint64_t fold_factor(uint32_t n)
{
    uint32_t remainder = 1;
    for (uint32_t i = 0; i < n; ++i)
        remainder = (remainder & 0x80000000u) ? (remainder << 1) ^ EDC_POLYNOMIAL : remainder << 1;
    return uint64_t{reflect32(remainder)} << 1;
}

// Moving a lane d bits on: its first half (the higher powers) times x^(d+32),
// its second half times x^(d-32).
constexpr uint64_t FOLD_512_FIRST = fold_factor(512 + 32);
constexpr uint64_t FOLD_512_SECOND = fold_factor(512 - 32);
constexpr uint64_t FOLD_128_FIRST = fold_factor(128 + 32);
constexpr uint64_t FOLD_128_SECOND = fold_factor(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i factors)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, factors, 0x00), _mm_clmulepi64_si128(lane, factors, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const unsigned char* bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

__attribute__((target("pclmul,sse2"))) uint32_t fold_with_clmul(const unsigned char* bytes, uint32_t length)
{
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(FOLD_512_SECOND), static_cast<long long>(FOLD_512_FIRST));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FOLD_128_SECOND), static_cast<long long>(FOLD_128_FIRST));
    __m128i lane0 = load(bytes);
    __m128i lane1 = load(bytes + 16);
    __m128i lane2 = load(bytes + 32);
    __m128i lane3 = load(bytes + 48);
    const unsigned char* at = bytes + 64;
    uint32_t left = length - 64;
    for (; left >= 64; at += 64, left -= 64) {
        lane0 = _mm_xor_si128(fold(lane0, by512), load(at));
        lane1 = _mm_xor_si128(fold(lane1, by512), load(at + 16));
        lane2 = _mm_xor_si128(fold(lane2, by512), load(at + 32));
        lane3 = _mm_xor_si128(fold(lane3, by512), load(at + 48));
    }
    __m128i lane = _mm_xor_si128(fold(lane0, by128), lane1);
    lane = _mm_xor_si128(fold(lane, by128), lane2);
    lane = _mm_xor_si128(fold(lane, by128), lane3);
    for (; left >= 16; at += 16, left -= 16)
        lane = _mm_xor_si128(fold(lane, by128), load(at));
    unsigned char rest[32];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), lane);
    std::memcpy(rest + 16, at, left);
    return edc_compute_by_tables(rest, 16 + left);
}

} // namespace

bool edc_folding_available()
{
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

uint32_t edc_compute_by_folding(const unsigned char* bytes, uint32_t length)
{
    // Below four lanes the tables are as quick.
    return length < 64 ? edc_compute_by_tables(bytes, length) : fold_with_clmul(bytes, length);
}

#else

bool edc_folding_available()
{
    return false;
}

uint32_t edc_compute_by_folding(const unsigned char* bytes, uint32_t length)
{
    return edc_compute_by_tables(bytes, length);
}

#endif
