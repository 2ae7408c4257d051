// The P and Q parity of raw sectors over GF(2^8) (x^8+x^4+x^3+x^2+1,
// alpha = 2). Bytes 12..2247 form 26 rows of 86: each of the 86 P codewords
// is a column (24 bytes and its 2 parity bytes in rows 24 and 25); each of
// the 52 Q codewords runs diagonally, element i of Q codeword 2m+b being byte
// b of column pair i in row (m + i) mod 26, its 2 parity bytes at 2248 and
// 2300. A codeword c_0..c_{n-1} is whole when the sum of its bytes and the
// sum of c_i * alpha^(n-1-i) are both zero.
#include "source/medium/sector/parity.h"

#include <cstdint>
#include <cstring>

#include "source/medium/sector/edc.h"

namespace {

constexpr uint32_t ROW = 86;
constexpr uint32_t ROWS = 26;  // 24 of P's data, then its two parity rows
constexpr uint32_t P_COUNT = 86, P_LENGTH = 26;
constexpr uint32_t Q_COUNT = 52, Q_LENGTH = 45;
constexpr uint32_t P_PARITY = 2076;
constexpr uint32_t Q_PARITY = 2248;
constexpr uint32_t SECTOR_BYTES = 2352;
// Rounds of Q then P decoding: damage within reach settles in far fewer.
constexpr uint32_t MEND_ROUNDS = 24;

constexpr uint32_t times_alpha(uint32_t value)
{
    return ((value << 1) ^ ((value & 0x80) ? 0x11D : 0)) & 0xFF;
}

struct Field {
    uint8_t exp[512];
    uint8_t log[256];
    uint8_t by_alpha[256];         // x * alpha
    uint8_t by_alpha_squared[256]; // x * alpha^2
    uint8_t over_alpha_plus_1[256];// x / (alpha + 1)
    constexpr Field() : exp(), log(), by_alpha(), by_alpha_squared(), over_alpha_plus_1()
    {
        uint32_t value = 1;
        for (uint32_t i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = static_cast<uint8_t>(value);
            log[value] = static_cast<uint8_t>(i);
            value = times_alpha(value);
        }
        exp[510] = exp[511] = exp[0];
        for (uint32_t x = 0; x < 256; ++x) {
            by_alpha[x] = static_cast<uint8_t>(times_alpha(x));
            by_alpha_squared[x] = static_cast<uint8_t>(times_alpha(times_alpha(x)));
        }
        // alpha + 1 = 3; log(3) is the divisor's logarithm.
        for (uint32_t x = 1; x < 256; ++x)
            over_alpha_plus_1[x] = exp[(log[x] + 255 - log[3]) % 255];
    }
    constexpr uint8_t divide(uint8_t a, uint8_t b) const  // b != 0
    {
        return a == 0 ? 0 : exp[log[a] + 255 - log[b]];
    }
};

constexpr Field field;

// Byte offsets of every element of every codeword.
struct Geometry {
    uint16_t p[P_COUNT][P_LENGTH];
    uint16_t q[Q_COUNT][Q_LENGTH];
    constexpr Geometry() : p(), q()
    {
        for (uint32_t k = 0; k < P_COUNT; ++k)
            for (uint32_t i = 0; i < P_LENGTH; ++i)
                p[k][i] = static_cast<uint16_t>(12 + k + ROW * i);
        for (uint32_t k = 0; k < Q_COUNT; ++k) {
            for (uint32_t i = 0; i < Q_LENGTH - 2; ++i)
                q[k][i] = static_cast<uint16_t>(12 + (k & 1) + ROW * (((k >> 1) + i) % ROWS) + 2 * i);
            q[k][Q_LENGTH - 2] = static_cast<uint16_t>(Q_PARITY + k);
            q[k][Q_LENGTH - 1] = static_cast<uint16_t>(Q_PARITY + Q_COUNT + k);
        }
    }
};

constexpr Geometry geometry;

// Eight byte lanes at once: each multiplied by alpha.
inline uint64_t lanes_times_alpha(uint64_t lanes)
{
    uint64_t high = (lanes >> 7) & 0x0101010101010101ull;
    return ((lanes & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (high * 0x1D);
}

// Parity of `count` codewords whose data bytes were summed (sum) and run
// through Horner's rule (horner: sum of c_i * alpha^(data-1-i)): the two
// bytes that make both syndromes zero, written at first[k] and second[k].
void finish_parity(const unsigned char* sum, const unsigned char* horner, uint32_t count, unsigned char* first,
                   unsigned char* second)
{
    for (uint32_t k = 0; k < count; ++k) {
        unsigned char p0 = field.over_alpha_plus_1[sum[k] ^ field.by_alpha_squared[horner[k]]];
        first[k] = p0;
        second[k] = static_cast<unsigned char>(sum[k] ^ p0);
    }
}

// Lanes of a row: 88 bytes, the last two ignored (they are the next row's
// or the P parity's, always inside the sector).
constexpr uint32_t LANES = 11;

void write_p(unsigned char* sector)
{
    uint64_t sum[LANES] = {}, horner[LANES] = {};
    for (uint32_t row = 0; row < ROWS - 2; ++row) {
        uint64_t lanes[LANES];
        memcpy(lanes, sector + 12 + ROW * row, sizeof lanes);
        for (uint32_t l = 0; l < LANES; ++l) {
            sum[l] ^= lanes[l];
            horner[l] = lanes_times_alpha(horner[l]) ^ lanes[l];
        }
    }
    unsigned char sum_bytes[LANES * 8], horner_bytes[LANES * 8];
    memcpy(sum_bytes, sum, sizeof sum_bytes);
    memcpy(horner_bytes, horner, sizeof horner_bytes);
    finish_parity(sum_bytes, horner_bytes, P_COUNT, sector + P_PARITY, sector + P_PARITY + P_COUNT);
}

void write_q(unsigned char* sector)
{
    // Column pair i of every row, rotated so that lane 2m+b is codeword 2m+b's element i.
    constexpr uint32_t Q_LANES = 7;
    uint64_t sum[Q_LANES] = {}, horner[Q_LANES] = {};
    for (uint32_t i = 0; i < Q_LENGTH - 2; ++i) {
        unsigned char column[Q_LANES * 8] = {};
        const unsigned char* pair = sector + 12 + 2 * i;
        for (uint32_t m = 0; m < ROWS; ++m) {
            uint32_t row = (m + i) % ROWS;
            column[2 * m] = pair[ROW * row];
            column[2 * m + 1] = pair[ROW * row + 1];
        }
        uint64_t lanes[Q_LANES];
        memcpy(lanes, column, sizeof lanes);
        for (uint32_t l = 0; l < Q_LANES; ++l) {
            sum[l] ^= lanes[l];
            horner[l] = lanes_times_alpha(horner[l]) ^ lanes[l];
        }
    }
    unsigned char sum_bytes[Q_LANES * 8], horner_bytes[Q_LANES * 8];
    memcpy(sum_bytes, sum, sizeof sum_bytes);
    memcpy(horner_bytes, horner, sizeof horner_bytes);
    finish_parity(sum_bytes, horner_bytes, Q_COUNT, sector + Q_PARITY, sector + Q_PARITY + Q_COUNT);
}

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

bool edc_holds(const unsigned char* sector, bool form1)
{
    return form1 ? edc_compute(sector + 16, 2056) == little32(sector + 2072)
                 : edc_compute(sector, 2064) == little32(sector + 2064);
}

// One kind of codeword: how many, how long, where their bytes lie.
struct Code {
    uint32_t count;
    uint32_t length;
    const uint16_t* offsets;  // count rows of length
};

const Code P_CODE = {P_COUNT, P_LENGTH, &geometry.p[0][0]};
const Code Q_CODE = {Q_COUNT, Q_LENGTH, &geometry.q[0][0]};

// The two syndromes of codeword k.
void syndromes(const Code& code, const unsigned char* sector, uint32_t k, uint8_t& s0, uint8_t& s1)
{
    const uint16_t* at = code.offsets + k * code.length;
    uint8_t sum = 0, horner = 0;
    for (uint32_t i = 0; i < code.length; ++i) {
        uint8_t c = sector[at[i]];
        sum ^= c;
        horner = field.by_alpha[horner] ^ c;
    }
    s0 = sum;
    s1 = horner;
}

// Corrects every codeword of code with a single error; marks in failing
// the ones left failing. Returns how many bytes it changed.
uint32_t correct_singles(const Code& code, unsigned char* sector, bool* failing)
{
    uint32_t changed = 0;
    for (uint32_t k = 0; k < code.count; ++k) {
        uint8_t s0, s1;
        syndromes(code, sector, k, s0, s1);
        failing[k] = s0 != 0 || s1 != 0;
        if (s0 == 0 || s1 == 0)
            continue;
        uint32_t power = (field.log[s1] + 255 - field.log[s0]) % 255;
        if (power >= code.length)
            continue;
        sector[code.offsets[k * code.length + code.length - 1 - power]] ^= s0;
        failing[k] = false;
        ++changed;
    }
    return changed;
}

// The P and the Q codeword holding byte `offset`, or -1 for none.
int p_codeword_of(uint32_t offset)
{
    return offset >= 12 && offset < Q_PARITY ? static_cast<int>((offset - 12) % ROW) : -1;
}

int q_codeword_of(uint32_t offset)
{
    if (offset >= Q_PARITY)
        return static_cast<int>((offset - Q_PARITY) % Q_COUNT);
    uint32_t row = (offset - 12) / ROW, column = (offset - 12) % ROW;
    uint32_t i = column / 2;
    return static_cast<int>(2 * ((row + ROWS - i % ROWS) % ROWS) + (column & 1));
}

// Solves each failing codeword of code that has exactly two bytes in failing
// codewords of the other kind (`other` by codeword_of) as two erasures.
// Returns how many bytes it changed.
uint32_t correct_erasures(const Code& code, unsigned char* sector, const bool* failing, const bool* other,
                          int (*codeword_of)(uint32_t))
{
    uint32_t changed = 0;
    for (uint32_t k = 0; k < code.count; ++k) {
        if (!failing[k])
            continue;
        const uint16_t* at = code.offsets + k * code.length;
        uint32_t found[2];
        uint32_t suspects = 0;
        for (uint32_t i = 0; i < code.length && suspects <= 2; ++i) {
            int owner = codeword_of(at[i]);
            if (owner >= 0 && other[owner]) {
                if (suspects < 2)
                    found[suspects] = i;
                ++suspects;
            }
        }
        if (suspects != 2)
            continue;
        uint8_t s0, s1;
        syndromes(code, sector, k, s0, s1);
        uint8_t weight_i = field.exp[code.length - 1 - found[0]];
        uint8_t weight_j = field.exp[code.length - 1 - found[1]];
        uint8_t numerator = s1 ^ (s0 == 0 ? 0 : field.exp[field.log[s0] + field.log[weight_j]]);
        uint8_t error_i = field.divide(numerator, weight_i ^ weight_j);
        uint8_t error_j = s0 ^ error_i;
        sector[at[found[0]]] ^= error_i;
        sector[at[found[1]]] ^= error_j;
        changed += (error_i != 0) + (error_j != 0);
    }
    return changed;
}

// Decodes in place until nothing changes, the rounds run out or the EDC holds.
bool decode(unsigned char* sector, bool form1)
{
    bool p_failing[P_COUNT], q_failing[Q_COUNT];
    for (uint32_t round = 0; round < MEND_ROUNDS; ++round) {
        uint32_t changed = correct_singles(Q_CODE, sector, q_failing);
        changed += correct_singles(P_CODE, sector, p_failing);
        if (changed == 0) {
            // Nothing changed this round: the marks of failing codewords are fresh.
            changed = correct_erasures(Q_CODE, sector, q_failing, p_failing, p_codeword_of);
            if (changed == 0)
                changed = correct_erasures(P_CODE, sector, p_failing, q_failing, q_codeword_of);
        }
        if (edc_holds(sector, form1))
            return true;
        if (changed == 0)
            return false;
    }
    return false;
}

} // namespace

void parity_write(unsigned char* sector, bool zero_header)
{
    unsigned char header[4];
    memcpy(header, sector + 12, 4);
    if (zero_header)
        memset(sector + 12, 0, 4);
    write_p(sector);
    write_q(sector);
    memcpy(sector + 12, header, 4);
}

bool parity_mend(unsigned char* sector, bool zero_header)
{
    // A sector whose EDC holds is what a drive hands over as it is.
    if (edc_holds(sector, zero_header))
        return true;
    unsigned char original[SECTOR_BYTES];
    memcpy(original, sector, SECTOR_BYTES);
    if (zero_header)
        memset(sector + 12, 0, 4);
    bool mended = decode(sector, zero_header);
    if (!mended) {
        memcpy(sector, original, SECTOR_BYTES);
        return false;
    }
    // The data is right by its EDC, and its parity follows from it: what
    // decoding stopped short of in the parity bytes is written whole.
    write_p(sector);
    write_q(sector);
    if (zero_header)
        memcpy(sector + 12, original + 12, 4);
    return true;
}
