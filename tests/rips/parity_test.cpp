// The parity of raw sectors: written as the tests' own reckoning of the
// standard writes it, and mended within its reach, never past it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "source/medium/sector/edc.h"
#include "source/medium/sector/parity.h"
#include "tests/rips/rip_writer.h"

namespace {

// The full raw sector length; the parity that reference_parity writes fills bytes 2076 to this
// end, 172 bytes of P and then 104 of Q.
constexpr uint32_t RAW = 2352;

// A Mode 1 or Form 1 sector of random user data with its EDC and parity.
std::vector<unsigned char> parity_sector(bool form1, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> sector(RAW, 0);
    // Header, user data and EDC field all get random bytes; the steps below overwrite the fields
    // that a valid sector needs.
    for (uint32_t i = 12; i < 2076; ++i)
        sector[i] = static_cast<unsigned char>(random());
    // Bytes 1..10 become 0xFF, and bytes 0 and 11 stay zero from the vector's fill.
    memset(sector.data() + 1, 0xFF, 10);
    sector[15] = form1 ? 2 : 1;
    if (form1) {
        // The subheader's two copies, 16..19 and 20..23, are made equal, with 0x08 in both.
        sector[18] = sector[22] = 0x08;
        sector[16] = sector[20];
        sector[17] = sector[21];
        sector[19] = sector[23];
        // The Form 1 EDC covers subheader and user data, 8 + 2048 = 2056 bytes from offset 16, and
        // lands at 2072.
        uint32_t edc = reference_edc(sector.data() + 16, 2056);
        memcpy(sector.data() + 2072, &edc, 4);
    } else {
        // Mode 1 keeps eight zero bytes at 2068..2075, and its EDC covers bytes 0..2063.
        memset(sector.data() + 2068, 0, 8);
        uint32_t edc = reference_edc(sector.data(), 2064);
        memcpy(sector.data() + 2064, &edc, 4);
    }
    // Form 1 parity is reckoned with the header taken as zero, and Mode 1 parity with the header
    // as stored.
    reference_parity(sector.data(), form1);
    return sector;
}

TEST(Parity, WrittenAsTheStandardCountsItsCodewords)
{
    for (bool form1 : {false, true})
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            std::vector<unsigned char> expected = parity_sector(form1, seed);
            std::vector<unsigned char> written = expected;
            // Filling the parity with 0xA5 makes parity_write recompute every byte of it.
            memset(written.data() + 2076, 0xA5, RAW - 2076);
            parity_write(written.data(), form1);
            ASSERT_EQ(written, expected) << (form1 ? "Form 1" : "Mode 1") << " seed " << seed;
        }
    // The header counts for Mode 1 and not for Form 1.
    std::vector<unsigned char> sector = parity_sector(false, 7);
    std::vector<unsigned char> moved = sector;
    moved[14] ^= 1;
    parity_write(moved.data(), true);
    parity_write(sector.data(), true);
    // Written as Form 1, the header counts as zero, so the flipped bit leaves the parity as it
    // was.
    EXPECT_TRUE(std::equal(moved.begin() + 2076, moved.end(), sector.begin() + 2076));
    // Written as Mode 1, the header enters the codewords, so the parity differs from the one made
    // with a zero header.
    parity_write(moved.data(), false);
    EXPECT_FALSE(std::equal(moved.begin() + 2076, moved.end(), sector.begin() + 2076));
}

// Damage to a sector, and whether its parity brings it back.
struct ParityDamage {
    const char* name;
    void (*damage)(unsigned char* sector, std::mt19937& random);
    bool mended;  // false: left exactly as damaged
};

void random_bytes_at(unsigned char* sector, std::mt19937& random, uint32_t count, uint32_t from, uint32_t to)
{
    // Each pick XORs in a value from 1 to 255; two picks may hit one byte, so fewer than count
    // bytes can end up changed.
    for (uint32_t i = 0; i < count; ++i)
        sector[from + random() % (to - from)] ^= static_cast<unsigned char>(1 + random() % 255);
}

// Byte 2065 lies in the Mode 1 EDC (2064..2067) but in a Form 1 sector's user data; the 30 bytes
// stay below 2076, clear of the parity.
const ParityDamage PARITY_DAMAGES[] = {
    {"a few random bytes", [](unsigned char* s, std::mt19937& r) { random_bytes_at(s, r, 5, 16, RAW); }, true},
    {"30 random bytes", [](unsigned char* s, std::mt19937& r) { random_bytes_at(s, r, 30, 16, 2076); }, true},
    {"a 40-byte burst",
     [](unsigned char* s, std::mt19937& r) {
         // The burst starts between 16 and 2015, so it ends by byte 2054, short of either layout's
         // EDC.
         uint32_t at = 16 + r() % 2000;
         for (uint32_t i = at; i < at + 40; ++i)
             s[i] ^= static_cast<unsigned char>(1 + r() % 255);
     },
     true},
    {"the EDC", [](unsigned char* s, std::mt19937&) { s[2065] ^= 0x40; }, true},
    {"200 random bytes", [](unsigned char* s, std::mt19937& r) { random_bytes_at(s, r, 200, 16, RAW); }, false},
    {"the parity zeroed and a data byte", [](unsigned char* s, std::mt19937&) {
         memset(s + 2076, 0, RAW - 2076);
         s[100] ^= 1;
     },
     false},
};

TEST(Parity, MendsWhatLiesInItsReachAndLeavesTheRestAsItWas)
{
    for (bool form1 : {false, true})
        for (const ParityDamage& d : PARITY_DAMAGES)
            for (uint32_t seed = 1; seed <= 25; ++seed) {
                SCOPED_TRACE(std::string(form1 ? "Form 1, " : "Mode 1, ") + d.name + ", seed " + std::to_string(seed));
                std::vector<unsigned char> whole = parity_sector(form1, seed);
                std::vector<unsigned char> damaged = whole;
                // The damage is seeded apart from the sector, by seed * 977.
                std::mt19937 random(seed * 977);
                d.damage(damaged.data(), random);
                if (form1)  // the Form 1 EDC leaves the header out; its damage is the address check's
                    memcpy(damaged.data() + 12, whole.data() + 12, 4);
                std::vector<unsigned char> sector = damaged;
                bool mended = parity_mend(sector.data(), form1);
                EXPECT_EQ(mended, d.mended);
                EXPECT_EQ(sector, mended ? whole : damaged);
            }
}

TEST(Parity, AMode1HeaderIsMendedAndASectorThatPassesIsNeverTouched)
{
    std::vector<unsigned char> whole = parity_sector(false, 3);
    std::vector<unsigned char> sector = whole;
    // Two header bytes flip and the mode byte turns 2; Mode 1 parity covers the header, so all
    // three are expected back.
    sector[12] ^= 0x11;
    sector[14] ^= 0x02;
    sector[15] = 2;
    EXPECT_TRUE(parity_mend(sector.data(), false));
    EXPECT_EQ(sector, whole);
    // Damage only in the parity bytes: the EDC holds, and that is all a drive asks.
    for (bool form1 : {false, true}) {
        std::vector<unsigned char> passing = parity_sector(form1, 4);
        // Byte 2100 lies in the P parity and 2300 in the Q parity, so the EDC still passes and
        // parity_mend rewrites neither.
        passing[2100] ^= 0xFF;
        passing[2300] ^= 0x01;
        std::vector<unsigned char> before = passing;
        EXPECT_TRUE(parity_mend(passing.data(), form1));
        EXPECT_EQ(passing, before);
    }
}

} // namespace
