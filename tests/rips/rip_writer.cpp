// The rip writer: sectors of each layout and the descriptors around them.
#include "tests/rips/rip_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// User bytes in one cooked sector; memory tracks are cut into pieces of this size, and each gap
// sector reads this many zeros.
constexpr uint32_t SECTOR = 2048;
// Opens each raw data sector written at stride 2352 or wider.
const unsigned char SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Puts one decimal digit in each nibble, so 42 becomes 0x42; only values below 100 fit.
unsigned char to_bcd(uint32_t value)
{
    return static_cast<unsigned char>((value / 10) << 4 | value % 10);
}

// Least significant byte first, into four bytes the caller already owns.
void put_little32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes into an existing vector and never grows it, so at + size must not pass its end.
void put_little(std::vector<unsigned char>& bytes, size_t at, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appends most significant byte first: 0x0102 with size 2 gives 01 02.
void append_big(std::vector<unsigned char>& bytes, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void append_text(std::vector<unsigned char>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Audio has no cooked form, so an audio track keeps the stride only when it is 2368 or 2448 and
// otherwise uses 2352; a data track always takes data_stride. Example: data_stride 2048 gives
// audio 2352.
uint32_t track_stride(const RipTrack& track, uint32_t data_stride)
{
    if (track.mode == RIP_AUDIO)
        return data_stride == 2448 || data_stride == 2368 ? data_stride : 2352;
    return data_stride;
}

// Writes the stored sectors of a track to sink, 64 at a time.
void write_track(const RipTrack& track, uint32_t stride, const std::string& file, const RipSink& sink)
{
    // One user buffer serves every sector; audio tracks never call read, because rip_sector fills
    // audio from the address alone.
    std::vector<unsigned char> user(SECTOR);
    std::vector<unsigned char> stored;
    for (uint32_t i = 0; i < track.sectors; ++i) {
        if (track.mode != RIP_AUDIO)
            track.read(i, user.data());
        size_t at = stored.size();
        stored.resize(at + stride);
        rip_sector(track.mode, stride, track.first_sector + i, user.data(), stored.data() + at);
        // The batch goes to sink once it holds 64 sectors or takes in the track's last sector; a
        // track of zero sectors writes nothing.
        if (stored.size() >= 64 * size_t{stride} || i + 1 == track.sectors) {
            sink(file, stored.data(), stored.size());
            stored.clear();
        }
    }
}

// The stored sectors of the gap from address `from` up to track's first
// sector: blank, in the track's mode.
void write_gap(const RipTrack& track, uint32_t from, uint32_t stride, const std::string& file, const RipSink& sink)
{
    // The gap copies track's mode and stride but starts at from and reads zeros; from must not
    // exceed track.first_sector, or the unsigned count wraps.
    RipTrack gap = track;
    gap.first_sector = from;
    gap.sectors = track.first_sector - from;
    gap.read = [](uint32_t, unsigned char* sector) { memset(sector, 0, SECTOR); };
    if (gap.sectors > 0)
        write_track(gap, stride, file, sink);
}

// The gap before track i inside its session, in sectors (0 for a session's first track).
uint32_t gap_before(const RipDisc& disc, size_t i)
{
    // A track that opens its session has no gap before it, whatever lies between it and the
    // previous track.
    if (i == 0 || disc.tracks[i - 1].session != disc.tracks[i].session)
        return 0;
    const RipTrack& previous = disc.tracks[i - 1];
    uint32_t end = previous.first_sector + previous.sectors;
    // Counted from the previous track's end, with adjacent or overlapping tracks giving 0.
    // Example: previous at 0 with 1000 sectors, this one at 1150: gap 150.
    return disc.tracks[i].first_sector > end ? disc.tracks[i].first_sector - end : 0;
}

std::string two_digits(uint32_t value)
{
    char text[8];
    // Keeps the last two digits, zero-padded: 7 gives "07" and 123 gives "23".
    snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

std::string msf(uint32_t frames)
{
    char text[32];
    // 75 frames to the second, so 4650 gives 01:02:00; minutes are not wrapped.
    snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

} // namespace

namespace {

// GF(2^8) over x^8+x^4+x^3+x^2+1 by logarithms, built bit by bit.
struct ReferenceField {
    // exp[i] holds alpha^i for i from 0 to 254, where alpha is x, the value 2.
    unsigned char exp[255];
    // Inverse of exp for nonzero values; the constructor never sets log[0], so callers test for
    // zero first.
    unsigned char log[256];
    ReferenceField()
    {
        unsigned value = 1;
        for (unsigned i = 0; i < 255; ++i) {
            exp[i] = static_cast<unsigned char>(value);
            log[value] = static_cast<unsigned char>(i);
            // Multiplying by x is a shift; when bit 8 comes up, XOR with 0x11D reduces by the
            // field polynomial.
            value <<= 1;
            if (value & 0x100)
                value ^= 0x11D;
        }
    }
    // Multiplies by alpha^power by adding logarithms modulo 255, and zero stays zero. Example:
    // times_power(1, 3) = exp[3] = 8.
    unsigned char times_power(unsigned char value, unsigned power) const
    {
        return value == 0 ? 0 : exp[(log[value] + power) % 255];
    }
};

// One codeword kind as the standard counts its bytes: `count` codewords of
// `length` bytes (2 of them parity) over bytes 12 on, codeword k starting at
// (k / 2) * first_step + k % 2, each next byte `step` further, wrapping at
// `span` bytes; the parity at `parity` + k and `parity` + count + k.
void reference_code(unsigned char* sector, unsigned count, unsigned length, unsigned first_step, unsigned step,
                    unsigned parity)
{
    static const ReferenceField field;
    // Covers bytes 12 to 12 + span - 1. P: 86 * 24 = 2064, bytes 12..2075. Q: 52 * 43 = 2236,
    // bytes 12..2247, which takes in the P parity.
    const unsigned span = count * (length - 2);
    for (unsigned k = 0; k < count; ++k) {
        // For P (first_step 2) this is just k, and step 86 walks a column: 12 + k, 98 + k and on.
        // A Q codeword starts at (k / 2) * 86 + k % 2 and steps 88 bytes, wrapping modulo span.
        unsigned index = (k / 2) * first_step + k % 2;
        unsigned char s0 = 0, s1 = 0;
        for (unsigned i = 0; i + 2 < length; ++i) {
            unsigned char c = sector[12 + index];
            s0 ^= c;
            // Data byte i gets weight alpha^(length - 1 - i), which leaves alpha^1 and alpha^0 for
            // the two parity bytes that follow the data.
            s1 ^= field.times_power(c, length - 1 - i);
            index = (index + step) % span;
        }
        // p0 + p1 = s0 and alpha * p0 + p1 = s1 make both syndromes zero.
        unsigned char p0 = s0 ^ s1;
        // alpha + 1 is 3 in this field, so p0 = (s0 ^ s1) / 3, which subtracting log[3] modulo 255
        // computes.
        p0 = p0 == 0 ? 0 : field.exp[(field.log[p0] + 255 - field.log[3]) % 255];
        sector[parity + k] = p0;
        // Sets p1 = s0 ^ p0. P parity lands at 2076 + k and 2162 + k, and Q parity at 2248 + k and
        // 2300 + k.
        sector[parity + count + k] = static_cast<unsigned char>(s0 ^ p0);
    }
}

} // namespace

void reference_parity(unsigned char* sector, bool zero_header)
{
    // The header is set aside so it can be zeroed for the arithmetic and restored, so the caller's
    // sector keeps its real header.
    unsigned char header[4];
    memcpy(header, sector + 12, 4);
    if (zero_header)
        memset(sector + 12, 0, 4);
    // P must come first, because the Q span reaches byte 2247 and so reads the P parity just
    // written.
    reference_code(sector, 86, 26, 2, 86, 2076);   // P: columns of 86-byte rows
    reference_code(sector, 52, 45, 86, 88, 2248);  // Q: diagonals
    memcpy(sector + 12, header, 4);
}

uint32_t reference_edc(const unsigned char* bytes, size_t count)
{
    // P(x) as the product of its two factors, multiplied without carries.
    uint64_t first = (1ull << 16) | (1ull << 15) | (1ull << 2) | 1;
    uint64_t second = (1ull << 16) | (1ull << 2) | (1ull << 1) | 1;
    uint64_t product = 0;
    for (int bit = 0; bit <= 16; ++bit)
        if (second >> bit & 1)
            product ^= first << bit;
    // The product has degree 32; its x^32 bit falls off in the cast, and the bit shifted out at
    // the top of each step stands in for it.
    uint32_t low = static_cast<uint32_t>(product);  // x^32 is implied
    // Long division of the message (each byte's least significant bit
    // first) times x^32 by P(x); the remainder's x^31 term is the EDC's first bit.
    uint32_t remainder = 0;
    for (size_t i = 0; i < count; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            // The feedback bit is the outgoing x^31 coefficient XOR the incoming message bit,
            // which divides message * x^32 without feeding in 32 zero bits.
            uint32_t top = (remainder >> 31) ^ (bytes[i] >> bit & 1);
            remainder <<= 1;
            if (top)
                remainder ^= low;
        }
    // Reversing the bits puts the x^31 term in bit 0, which put_little32 stores as the lowest bit
    // of the first EDC byte; an empty message gives 0.
    uint32_t edc = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (remainder >> bit & 1)
            edc |= 1u << (31 - bit);
    return edc;
}

void rip_sector(RipMode mode, uint32_t stride, uint32_t address, const unsigned char* user, unsigned char* out)
{
    // Zeroing first leaves 0 in every byte no branch writes, such as a Mode 1 sector's bytes
    // 2068..2075 and a Form 2 sector's tail after its data.
    memset(out, 0, stride);
    // Cooked sectors (a Form 2 one's 2324 bytes too), with or without subchannel data after.
    uint32_t base = stride == SECTOR || stride == SECTOR + 96 ? SECTOR
                    : stride == 2324 || stride == 2324 + 96   ? 2324
                    : stride == 2336 || stride == 2336 + 96   ? 2336
                                                              : 2352;
    // Cooked strides store only the 2048 user bytes, and at 2324 bytes 2048..2323 stay zero; bytes
    // from base up to stride get the subchannel pattern.
    if (base == SECTOR || base == 2324) {
        memcpy(out, user, SECTOR);
        for (uint32_t i = base; i < stride; ++i)
            out[i] = static_cast<unsigned char>(0x80 | (i & 0x3F));
        return;
    }
    if (mode == RIP_AUDIO) {
        // Audio bytes come from address and position alone, and the | 1 keeps them odd and so
        // never zero; user is not read.
        for (uint32_t i = 0; i < 2352; ++i)
            out[i] = static_cast<unsigned char>((address * 7 + i * 13) | 1);
    } else if (base == 2336) {
        unsigned char submode = mode == RIP_MODE2_FORM2 ? 0x28 : 0x08;
        // A 2336-byte sector is a raw one without sync and header: the two subheader copies sit in
        // bytes 0..7 and user data starts at 8.
        out[2] = out[6] = submode;
        memcpy(out + 8, user, SECTOR);
        if (mode != RIP_MODE2_FORM2) {
            // The EDC covers subheader and data, 2056 bytes, and lands at 2056.
            put_little32(out + 8 + SECTOR, reference_edc(out, 8 + SECTOR));
            // The parity of the whole sector this is the tail of, header taken as zero.
            unsigned char frame[2352] = {};
            // Placing the tail at offset 16 of a zeroed 2352-byte frame lines up the parity
            // offsets, and the tail is then copied back with its parity.
            memcpy(frame + 16, out, 2336);
            reference_parity(frame, true);
            memcpy(out, frame + 16, 2336);
        }
    } else {
        memcpy(out, SYNC, sizeof SYNC);
        // Addresses are written as absolute time, 150 frames on: address 0 becomes 00:02:00 and
        // 4350 becomes 01:00:00, in BCD.
        uint32_t absolute = address + 150;
        out[12] = to_bcd(absolute / 4500);
        out[13] = to_bcd(absolute / 75 % 60);
        out[14] = to_bcd(absolute % 75);
        if (mode == RIP_MODE1) {
            out[15] = 1;
            memcpy(out + 16, user, SECTOR);
            // Covers sync, header and data, bytes 0..2063.
            put_little32(out + 16 + SECTOR, reference_edc(out, 16 + SECTOR));
            reference_parity(out, false);
        } else {
            out[15] = 2;
            unsigned char submode = mode == RIP_MODE2_FORM2 ? 0x28 : 0x08;
            out[18] = out[22] = submode;
            memcpy(out + 24, user, SECTOR);
            if (mode == RIP_MODE2_FORM1) {
                // The Form 1 EDC starts after the header, at 16, and spans 2056 bytes; a Form 2
                // sector gets neither EDC nor parity.
                put_little32(out + 24 + SECTOR, reference_edc(out + 16, 8 + SECTOR));
                reference_parity(out, true);
            }
        }
    }
    // Subchannel bytes after the sector, unlike a sync.
    for (uint32_t i = base; i < stride; ++i)
        out[i] = static_cast<unsigned char>(0x80 | (i & 0x3F));
}

RipTrack memory_track(std::vector<unsigned char> bytes, RipMode mode, uint32_t first_sector, uint32_t session)
{
    // Zero padding fills out the last sector, so 5000 bytes become 6144, three sectors; an empty
    // vector gives zero sectors.
    bytes.resize((bytes.size() + SECTOR - 1) / SECTOR * SECTOR);
    RipTrack track;
    track.mode = mode;
    track.session = session;
    track.first_sector = first_sector;
    track.sectors = static_cast<uint32_t>(bytes.size() / SECTOR);
    // The bytes live in a shared vector, so every copy of the track and of its read function sees
    // the same data.
    auto shared = std::make_shared<std::vector<unsigned char>>(std::move(bytes));
    // index must be below track.sectors, because the copy does no bounds check.
    track.read = [shared](uint32_t index, unsigned char* sector) {
        memcpy(sector, shared->data() + size_t{index} * SECTOR, SECTOR);
    };
    return track;
}

RipTrack audio_track(uint32_t sectors, uint32_t first_sector, uint32_t session)
{
    // No read function is set, and write_track never calls read for audio.
    RipTrack track;
    track.mode = RIP_AUDIO;
    track.session = session;
    track.first_sector = first_sector;
    track.sectors = sectors;
    return track;
}

RipSink RipFiles::sink()
{
    // Appends to the named file and creates it on first use; the sink holds this, so the RipFiles
    // must outlive it.
    return [this](const std::string& file, const unsigned char* bytes, size_t count) {
        std::vector<unsigned char>& to = files[file];
        to.insert(to.end(), bytes, bytes + count);
    };
}

void write_cue(const RipDisc& disc, const std::string& name, const CueOptions& options, const RipSink& sink)
{
    std::string newline = options.crlf ? "\r\n" : "\n";
    auto keyword = [&](const std::string& word) {
        std::string text = word;
        // Lower-cases ASCII letters only, in the whole keyword, so "REM SESSION" becomes "rem
        // session".
        if (options.lower_case)
            for (char& c : text)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    auto quoted = [&](const std::string& file) { return options.quoted ? "\"" + file + "\"" : file; };
    std::string sheet = options.byte_order_mark ? "\xEF\xBB\xBF" : "";
    sheet += keyword("REM") + " written by the tests" + newline;
    // The count of sessions comes from the last track alone.
    bool sessions = !disc.tracks.empty() && disc.tracks.back().session > 1;
    uint32_t frame = 0;       // frames into the current file
    uint32_t disc_end = 0;    // address after the previous track
    uint32_t session = 0;
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const RipTrack& track = disc.tracks[i];
        uint32_t number = static_cast<uint32_t>(i + 1);
        // Per-track files are named name-01.bin, name-02.bin and so on; otherwise every track goes
        // to name.bin.
        std::string file = options.file_per_track ? name + "-" + two_digits(number) + ".bin" : name + ".bin";
        if (options.file_per_track || i == 0) {
            // name_in_sheet changes only the name shown in the sheet, and the data still goes to
            // name.bin.
            bool renamed = !options.file_per_track && !options.name_in_sheet.empty();
            std::string shown = renamed ? options.name_in_sheet : file;
            sheet += keyword("FILE") + " " + quoted(shown) + " " + keyword("BINARY") + newline;
            // Each FILE line restarts the frame count, so INDEX times are relative to their own
            // file.
            frame = 0;
        }
        // session starts at 0, so with sessions shown the first track gets its own REM SESSION
        // line.
        if (sessions && track.session != session)
            sheet += keyword("REM SESSION") + " " + two_digits(track.session) + newline;
        uint32_t stride = track_stride(track, options.stride);
        // A stride of 2336 gives MODE2/2336 even for a Mode 1 track; otherwise the stride is
        // appended, so Mode 1 at 2048 gives MODE1/2048.
        std::string mode = track.mode == RIP_AUDIO ? "AUDIO"
                           : stride == 2336       ? "MODE2/2336"
                           : track.mode == RIP_MODE1 ? "MODE1/" + std::to_string(stride)
                                                     : "MODE2/" + std::to_string(stride);
        sheet += "  " + keyword("TRACK") + " " + two_digits(number) + " " + keyword(mode) + newline;
        // A gap counts only inside one session, from the previous track's end.
        uint32_t gap = i > 0 && track.session == session && track.first_sector > disc_end
                           ? track.first_sector - disc_end
                           : 0;
        // A stored gap puts blank sectors into the file ahead of the track under INDEX 00.
        // Example: frame 1000 and gap 150 give INDEX 00 00:13:25 and INDEX 01 00:15:25.
        if (gap > 0 && options.store_pregap) {
            sheet += "    " + keyword("INDEX") + " 00 " + msf(frame) + newline;
            write_gap(track, disc_end, stride, file, sink);
            frame += gap;
        } else if (gap > 0) {
            // PREGAP describes the gap without storing it, so frame does not advance.
            sheet += "    " + keyword("PREGAP") + " " + msf(gap) + newline;
        }
        sheet += "    " + keyword("INDEX") + " 01 " + msf(frame) + newline;
        write_track(track, stride, file, sink);
        frame += track.sectors;
        disc_end = track.first_sector + track.sectors;
        session = track.session;
    }
    // The sheet goes out last, after all track data.
    sink(name + ".cue", reinterpret_cast<const unsigned char*>(sheet.data()), sheet.size());
}

void write_raw(const RipDisc& disc, const std::string& file, uint32_t stride, uint32_t lead_in, const RipSink& sink)
{
    // lead_in zero bytes come first and then every track back to back; no gap between tracks is
    // stored.
    std::vector<unsigned char> zeros(lead_in);
    if (lead_in > 0)
        sink(file, zeros.data(), zeros.size());
    for (const RipTrack& track : disc.tracks)
        write_track(track, track_stride(track, stride), file, sink);
}

void write_mds(const RipDisc& disc, const std::string& name, uint32_t stride, const RipSink& sink)
{
    uint32_t sessions = disc.tracks.empty() ? 0 : disc.tracks.back().session;
    uint32_t tracks = static_cast<uint32_t>(disc.tracks.size());
    uint32_t blocks = tracks + sessions;  // each session's tracks after its lead-in entry (point 0xA0)
    uint32_t sessions_at = 88;
    uint32_t blocks_at = sessions_at + 24 * sessions;
    uint32_t extras_at = blocks_at + 80 * blocks;
    uint32_t footer_at = extras_at + 8 * tracks;
    uint32_t name_at = footer_at + 16;
    // For one session of two tracks: sessions at 88, three 80-byte blocks at 112, track extras at
    // 352, footer at 368, the name at 384, and 390 bytes in all.
    std::vector<unsigned char> mds(name_at + 6, 0);
    memcpy(mds.data(), "MEDIA DESCRIPTOR", 16);
    mds[16] = 1;
    mds[17] = 3;
    put_little(mds, 20, sessions, 2);
    put_little(mds, 80, sessions_at, 4);
    // The footer's first field points at the file name.
    put_little(mds, footer_at, name_at, 4);
    // Six bytes, so the name's terminating NUL is stored too.
    memcpy(mds.data() + name_at, "*.mdf", 6);

    uint64_t offset = 0;
    uint32_t block = 0;
    uint32_t track_index = 0;
    for (uint32_t s = 1; s <= sessions; ++s) {
        uint32_t session_at = sessions_at + 24 * (s - 1);
        uint32_t in_session = 0;
        for (const RipTrack& track : disc.tracks)
            in_session += track.session == s;
        put_little(mds, session_at + 8, s, 2);
        // The session's block count includes its lead-in block.
        mds[session_at + 10] = static_cast<unsigned char>(in_session + 1);
        mds[session_at + 11] = 1;
        // Points the session at its lead-in block, which comes right before its tracks' blocks.
        put_little(mds, session_at + 20, blocks_at + 80 * block, 4);
        uint32_t lead_in = blocks_at + 80 * block++;
        mds[lead_in] = 0;
        mds[lead_in + 4] = 0xA0;
        // Tracks are visited session by session, so track numbers and file offsets follow session
        // order.
        for (const RipTrack& track : disc.tracks) {
            if (track.session != s)
                continue;
            uint32_t at = blocks_at + 80 * block++;
            uint32_t track_stride_bytes = track_stride(track, stride);
            mds[at] = track.mode == RIP_AUDIO ? 0xA9 : track.mode == RIP_MODE1 ? 0xAA : 0xAC;
            mds[at + 1] = track_stride_bytes == 2448 ? 0x08 : 0;
            mds[at + 4] = static_cast<unsigned char>(track_index + 1);
            uint32_t extra = extras_at + 8 * track_index;
            put_little(mds, at + 12, extra, 4);
            put_little(mds, at + 16, track_stride_bytes, 2);
            put_little(mds, at + 36, track.first_sector, 4);
            // The track's first byte within the .mdf, which is the running sum of the earlier
            // tracks' sizes.
            put_little(mds, at + 40, offset, 8);
            put_little(mds, at + 48, 1, 4);
            put_little(mds, at + 52, footer_at, 4);
            // The sector count lives in the track's 8-byte extra record, at offset 4.
            put_little(mds, extra + 4, track.sectors, 4);
            write_track(track, track_stride_bytes, name + ".mdf", sink);
            offset += uint64_t{track.sectors} * track_stride_bytes;
            ++track_index;
        }
    }
    sink(name + ".mds", mds.data(), mds.size());
}

void write_nrg(const RipDisc& disc, const std::string& name, const NrgOptions& options, const RipSink& sink)
{
    std::string file = name + ".nrg";
    // wide selects the chunk names that carry 8-byte offsets, and old_format keeps 4-byte ones.
    bool wide = !options.old_format;
    // Mode codes by layout.
    auto mode_code = [&](const RipTrack& track, uint32_t stride) -> unsigned char {
        // Stride 2448 has its own codes, and any data stride not listed, 2352 included, falls to
        // the default.
        if (track.mode == RIP_AUDIO)
            return stride == 2448 ? 0x10 : 0x07;
        switch (stride) {
        case 2048: return track.mode == RIP_MODE1 ? 0x00 : 0x02;
        case 2336: return 0x03;
        case 2448: return track.mode == RIP_MODE1 ? 0x0F : 0x11;
        default: return track.mode == RIP_MODE1 ? 0x05 : 0x06;
        }
    };
    // offset runs through the .nrg file, and index0, index1 and ends record where each track's
    // pregap, data and end lie.
    uint64_t offset = 0;
    std::vector<uint64_t> index0, index1, ends;
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const RipTrack& track = disc.tracks[i];
        uint32_t stride = track_stride(track, options.stride);
        index0.push_back(offset);
        // Only disc-at-once images store these 150 sectors, as plain zero bytes, so track 1 gets
        // index0 0 and index1 150 * stride.
        if (i == 0 && !options.track_at_once) {
            // The first track's pregap, 150 blank sectors before address 0.
            std::vector<unsigned char> blank(size_t{150} * stride, 0);
            sink(file, blank.data(), blank.size());
            offset += blank.size();
        }
        uint32_t gap = gap_before(disc, i);
        // A stored gap sits between index0 and index1.
        if (options.store_pregap && !options.track_at_once && gap > 0) {
            write_gap(track, track.first_sector - gap, stride, file, sink);
            offset += uint64_t{gap} * stride;
        }
        index1.push_back(offset);
        write_track(track, stride, file, sink);
        offset += uint64_t{track.sectors} * stride;
        ends.push_back(offset);
    }
    std::vector<unsigned char> chunks;
    // Each chunk is its four-letter id, then its payload length as 4 big-endian bytes, then the
    // payload.
    auto chunk = [&](const char* id, const std::vector<unsigned char>& payload) {
        append_text(chunks, id);
        append_big(chunks, payload.size(), 4);
        chunks.insert(chunks.end(), payload.begin(), payload.end());
    };
    // Sessions run from 1 to the last track's session, and a number with no tracks adds no chunk.
    uint32_t sessions = disc.tracks.empty() ? 0 : disc.tracks.back().session;
    for (uint32_t s = 1; s <= sessions; ++s) {
        std::vector<size_t> in_session;
        for (size_t i = 0; i < disc.tracks.size(); ++i)
            if (disc.tracks[i].session == s)
                in_session.push_back(i);
        if (in_session.empty())
            continue;
        std::vector<unsigned char> table;
        // Track-at-once gives one entry per track (data offset, length, mode code, address from
        // etn_addresses when given for that index, and a zero field) and no cue.
        if (options.track_at_once) {
            for (size_t i : in_session) {
                const RipTrack& track = disc.tracks[i];
                append_big(table, index1[i], wide ? 8 : 4);
                append_big(table, ends[i] - index1[i], wide ? 8 : 4);
                append_big(table, mode_code(track, track_stride(track, options.stride)), 4);
                append_big(table, i < options.etn_addresses.size() ? options.etn_addresses[i] : track.first_sector, 4);
                append_big(table, 0, wide ? 8 : 4);
            }
            chunk(wide ? "ETN2" : "ETNF", table);
            continue;
        }
        std::vector<unsigned char> cue;
        auto cue_entry = [&](uint32_t number, uint32_t index, int64_t address) {
            // Every entry of a session takes its control byte from the session's first track: 0x01
            // if audio, 0x41 otherwise.
            cue.push_back(disc.tracks[in_session[0]].mode == RIP_AUDIO ? 0x01 : 0x41);
            // Track and index numbers are BCD, except the lead-out's 0xAA.
            cue.push_back(number == 0xAA ? 0xAA : to_bcd(number));
            cue.push_back(to_bcd(index));
            cue.push_back(0);
            if (wide) {
                // The wide form stores a signed 32-bit address, so -150 becomes FF FF FF 6A.
                append_big(cue, static_cast<uint32_t>(static_cast<int32_t>(address)), 4);
            } else {
                // The old form stores a zero byte and then the minutes, seconds and frames of
                // address + 150 in plain binary, so -150 becomes 00 00 00 00.
                uint32_t absolute = static_cast<uint32_t>(address + 150);
                cue.push_back(0);
                cue.push_back(static_cast<unsigned char>(absolute / 4500));
                cue.push_back(static_cast<unsigned char>(absolute / 75 % 60));
                cue.push_back(static_cast<unsigned char>(absolute % 75));
            }
        };
        const RipTrack& first = disc.tracks[in_session[0]];
        // Each session opens with a track 0 entry 150 sectors before its first track.
        cue_entry(0, 0, int64_t{first.first_sector} - 150);
        for (size_t i : in_session) {
            uint32_t number = static_cast<uint32_t>(i + 1);
            // The disc's first track has index 0 at -150; the others start at their first sector,
            // less the gap when gaps are stored.
            cue_entry(number, 0, i == 0 ? -150 : disc.tracks[i].first_sector - (options.store_pregap ? gap_before(disc, i) : 0));
            cue_entry(number, 1, disc.tracks[i].first_sector);
        }
        const RipTrack& last = disc.tracks[in_session.back()];
        // The lead-out entry sits right after the session's last sector.
        cue_entry(0xAA, 1, last.first_sector + last.sectors);
        chunk(wide ? "CUEX" : "CUES", cue);

        // Of the 22 header bytes only 20 and 21 are set, to the session's first and last track
        // numbers.
        table.assign(22, 0);
        table[20] = static_cast<unsigned char>(in_session.front() + 1);
        table[21] = static_cast<unsigned char>(in_session.back() + 1);
        for (size_t i : in_session) {
            const RipTrack& track = disc.tracks[i];
            uint32_t stride = track_stride(track, options.stride);
            // Each entry holds 12 zero bytes, the stride in 2 bytes, the mode code and 3 zero
            // bytes, then the index0, index1 and end offsets.
            table.insert(table.end(), 12, 0);
            append_big(table, stride, 2);
            table.push_back(mode_code(track, stride));
            table.insert(table.end(), 3, 0);
            append_big(table, index0[i], wide ? 8 : 4);
            append_big(table, index1[i], wide ? 8 : 4);
            append_big(table, ends[i], wide ? 8 : 4);
        }
        chunk(wide ? "DAOX" : "DAOI", table);
    }
    std::vector<unsigned char> count;
    append_big(count, disc.tracks.size(), 4);
    chunk("SINF", count);
    chunk("END!", {});
    // The footer records where the chunks begin, just after all sector data.
    uint64_t chunks_at = offset;
    if (wide) {
        append_text(chunks, "NER5");
        append_big(chunks, chunks_at, 8);
    } else {
        append_text(chunks, "NERO");
        append_big(chunks, chunks_at, 4);
    }
    sink(file, chunks.data(), chunks.size());
}

TocOptions toc_options(const std::function<void(TocOptions&)>& set)
{
    // Starts from default options and lets the caller change them, as in
    // toc_options([](TocOptions& o) { o.subchannel = true; }).
    TocOptions options;
    set(options);
    return options;
}

std::string toc_mode(RipMode mode, uint32_t stride, bool form_mix)
{
    if (mode == RIP_AUDIO)
        return "AUDIO";
    // Stride 2352 gives the raw names whatever the form, and for 2336 only form_mix decides the
    // name.
    if (stride == 2352)
        return mode == RIP_MODE1 ? "MODE1_RAW" : "MODE2_RAW";
    if (stride == 2336)
        return form_mix ? "MODE2_FORM_MIX" : "MODE2";
    if (mode == RIP_MODE1)
        return "MODE1";
    return mode == RIP_MODE2_FORM2 ? "MODE2_FORM2" : "MODE2_FORM1";
}

void write_toc(const RipDisc& disc, const std::string& name, const TocOptions& options, const RipSink& sink)
{
    bool audio = false, mode2 = false;
    for (const RipTrack& track : disc.tracks) {
        audio = audio || track.mode == RIP_AUDIO;
        mode2 = mode2 || track.mode == RIP_MODE2_FORM1 || track.mode == RIP_MODE2_FORM2;
    }
    std::string sheet;
    if (options.decorated)
        sheet += "// written by the tests\n\nCATALOG \"0123456789012\"\n";
    bool data = false;
    for (const RipTrack& track : disc.tracks)
        data = data || track.mode != RIP_AUDIO;
    // CD_DA only when no track holds data, and any Mode 2 track makes the disc CD_ROM_XA.
    sheet += !data ? "CD_DA\n" : mode2 ? "CD_ROM_XA\n" : "CD_ROM\n";
    if (options.decorated)
        sheet += "CD_TEXT {\n  LANGUAGE_MAP {\n    0 : EN\n  }\n  LANGUAGE 0 {\n"
                 "    TITLE \"A { braced } \\\"title\\\" // not a comment\"\n    PERFORMER \"\"\n"
                 "    SIZE_INFO { 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}\n  }\n}\n";
    // A nonzero data_offset puts that many 0x5A bytes at the start of name.bin, and the first
    // statement then carries it as #offset.
    uint64_t offset = options.data_offset;
    if (options.data_offset > 0) {
        std::vector<unsigned char> junk(options.data_offset, 0x5A);
        sink(name + ".bin", junk.data(), junk.size());
    }
    uint32_t disc_end = 0;
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const RipTrack& track = disc.tracks[i];
        uint32_t number = static_cast<uint32_t>(i + 1);
        // Audio is always stored at 2352, and a Form 2 track asked for at 2048 at 2324; subchannel
        // adds 96, making audio 2448.
        uint32_t stride = track.mode == RIP_AUDIO ? 2352
                          : track.mode == RIP_MODE2_FORM2 && options.stride == SECTOR ? 2324
                                                                                     : options.stride;
        if (options.subchannel)
            stride += 96;
        std::string file = options.file_per_track ? name + "-" + two_digits(number) + ".bin" : name + ".bin";
        if (options.file_per_track)
            offset = 0;
        // The name follows the requested stride, not the per-track one, so a Form 2 track asked
        // for at 2048 is named MODE2_FORM2 though stored at 2324.
        std::string mode = toc_mode(track.mode, options.stride, options.form_mix);
        if (options.decorated)
            sheet += "\n// Track " + std::to_string(number) + "\n";
        sheet += "TRACK " + mode + (options.subchannel ? " RW" : "") + "\n";
        if (options.decorated) {
            sheet += "NO COPY\n";
            if (track.mode == RIP_AUDIO)
                sheet += "NO PRE_EMPHASIS\nTWO_CHANNEL_AUDIO\nISRC \"DEXX00000001\"\n";
            sheet += "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"track " + std::to_string(number) +
                     "\"\n    ISRC { 0, 10, 255 }\n  }\n}\n";
        }
        // This gap, unlike the one in the cue writer, ignores session boundaries.
        uint32_t gap = i > 0 && track.first_sector > disc_end ? track.first_sector - disc_end : 0;
        uint64_t stored = uint64_t{track.sectors} * stride;
        // With counts, audio lengths are given as 588 per sector and data lengths in bytes;
        // otherwise lengths are MSF.
        auto length = [&](uint64_t frames) {
            if (!options.counts)
                return msf(static_cast<uint32_t>(frames));
            return std::to_string(track.mode == RIP_AUDIO ? frames * 588 : frames * stride);
        };
        auto statement = [&](uint64_t frames) {
            // The #offset is left out while offset is 0.
            std::string at = offset > 0 ? " #" + std::to_string(offset) : "";
            // Audio with sub-channel data is read from a DATAFILE only.
            if (track.mode == RIP_AUDIO && !options.subchannel)
                return "FILE \"" + file + "\"" + at + " 0 " + length(frames) + "\n";
            return "DATAFILE \"" + file + "\"" + at + " " + length(frames) + " // length in bytes: " +
                   std::to_string(frames * stride) + "\n";
        };
        // ZERO and PREGAP gaps appear in the sheet but store no bytes.
        if (gap > 0 && options.gap == TOC_GAP_ZERO) {
            sheet += track.mode == RIP_AUDIO ? "SILENCE " + length(gap) + "\n"
                                             : "ZERO " + mode + " " + length(gap) + "\n";
            sheet += "START\n";
        } else if (gap > 0 && options.gap == TOC_GAP_PREGAP) {
            sheet += "PREGAP " + msf(gap) + "\n";
        } else if (gap > 0) {
            // The gap is stored as formatted sectors of the track's mode, zero user data, at the
            // gap's own addresses. Example: gap 150 gives one statement for 150 + sectors and
            // START 00:02:00.
            std::vector<unsigned char> zeros(SECTOR, 0), sectors(size_t{gap} * stride);
            for (uint32_t g = 0; g < gap; ++g)
                rip_sector(track.mode, stride, disc_end + g, zeros.data(), sectors.data() + size_t{g} * stride);
            sink(file, sectors.data(), sectors.size());
            // stored now counts gap and track, so the next #offset lands after both.
            stored += sectors.size();
            sheet += statement(uint64_t{gap} + track.sectors);
            sheet += "START " + msf(gap) + "\n";
        }
        // A stored gap already wrote one statement for gap and track together.
        if (gap == 0 || options.gap != TOC_GAP_STORED)
            sheet += statement(track.sectors);
        write_track(track, stride, file, sink);
        offset += stored;
        disc_end = track.first_sector + track.sectors;
    }
    sink(name + ".toc", reinterpret_cast<const unsigned char*>(sheet.data()), sheet.size());
}

void write_ccd(const RipDisc& disc, const std::string& name, const RipSink& sink)
{
    uint32_t sessions = disc.tracks.empty() ? 0 : disc.tracks.back().session;
    std::string entries;
    uint32_t entry = 0;
    auto add_entry = [&](uint32_t session, uint32_t point, uint32_t control, uint32_t plba) {
        // Times are absolute, 150 frames on, so PLBA 4350 gives PMin 1, PSec 0 and PFrame 0.
        uint32_t absolute = plba + 150;
        // Point is printed as lower-case hex with at least two digits, such as 0x01 or 0xa0.
        entries += "[Entry " + std::to_string(entry++) + "]\nSession=" + std::to_string(session) +
                   "\nPoint=0x" + (point < 16 ? std::string("0") : std::string()) +
                   [&] { char hex[8]; snprintf(hex, sizeof hex, "%x", point); return std::string(hex); }() +
                   "\nADR=0x01\nControl=0x0" + std::to_string(control) +
                   "\nTrackNo=0\nAMin=0\nASec=0\nAFrame=0\nALBA=-150\nZero=0\nPMin=" +
                   std::to_string(absolute / 4500) + "\nPSec=" + std::to_string(absolute / 75 % 60) +
                   "\nPFrame=" + std::to_string(absolute % 75) + "\nPLBA=" + std::to_string(plba) + "\n";
    };
    std::string tracks;
    for (uint32_t s = 1; s <= sessions; ++s) {
        uint32_t first = 0, last = 0, end = 0;
        bool any = false;
        for (size_t i = 0; i < disc.tracks.size(); ++i)
            if (disc.tracks[i].session == s) {
                if (!any)
                    first = static_cast<uint32_t>(i + 1);
                any = true;
                last = static_cast<uint32_t>(i + 1);
                end = disc.tracks[i].first_sector + disc.tracks[i].sectors;
            }
        if (!any)
            continue;
        // A0 and A1 carry the first and last track numbers as the minute of their time, since
        // number * 4500 - 150 makes PMin the number; A2 holds the session's end.
        add_entry(s, 0xA0, 4, first * 4500 - 150);
        add_entry(s, 0xA1, 4, last * 4500 - 150);
        add_entry(s, 0xA2, 4, end);
        for (size_t i = 0; i < disc.tracks.size(); ++i) {
            const RipTrack& track = disc.tracks[i];
            if (track.session != s)
                continue;
            uint32_t number = static_cast<uint32_t>(i + 1);
            // Control is 0 for audio and 4 for data.
            add_entry(s, number, track.mode == RIP_AUDIO ? 0 : 4, track.first_sector);
            uint32_t gap = gap_before(disc, i);
            tracks += "[TRACK " + std::to_string(number) + "]\nMODE=" +
                      (track.mode == RIP_AUDIO ? "0" : track.mode == RIP_MODE1 ? "1" : "2") + "\n" +
                      (gap > 0 ? "INDEX 0=" + std::to_string(track.first_sector - gap) + "\n" : "") +
                      "INDEX 1=" + std::to_string(track.first_sector) + "\n";
        }
    }
    // TocEntries counts the entries of all sessions, so it is built after them.
    std::string text = "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=" + std::to_string(entry) + "\nSessions=" +
                       std::to_string(sessions) + "\nDataTracksScrambled=0\nCDTextLength=0\n";
    for (uint32_t s = 1; s <= sessions; ++s)
        text += "[Session " + std::to_string(s) + "]\nPreGapMode=1\nPreGapSubC=0\n";
    text += entries + tracks;
    std::vector<unsigned char> subchannel;
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const RipTrack& track = disc.tracks[i];
        uint32_t gap = gap_before(disc, i);
        // The image stores each gap before its track as blank 2352-byte sectors; a session's first
        // track has none.
        write_gap(track, track.first_sector - gap, 2352, name + ".img", sink);
        write_track(track, 2352, name + ".img", sink);
        // The .sub file gets 96 zero bytes per stored sector, gap included, which keeps it in step
        // with the .img.
        subchannel.assign(size_t{gap + track.sectors} * 96, 0);
        sink(name + ".sub", subchannel.data(), subchannel.size());
    }
    sink(name + ".ccd", reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Seven format names; unread_image also takes "cdi", which is not among them.
const char* const UNREAD_FORMATS[7] = {"chd", "ecm", "cdi-raw", "isz", "daa", "b5t", "b6t"};

std::vector<unsigned char> unread_image(const std::string& format, const std::vector<unsigned char>& volume)
{
    std::vector<unsigned char> bytes;
    // Takes a length because the magics hold NUL bytes, where a plain C string would stop.
    auto text = [&](const char* magic, size_t length) { bytes.insert(bytes.end(), magic, magic + length); };
    if (format == "chd") {
        // Tag, header length 124 and version 5 (big-endian), the CD codecs.
        text("MComprHD\0\0\0\x7c\0\0\0\x05" "cdlzcdzlcdfl\0\0\0\0", 28);
    } else if (format == "ecm") {
        // Magic, then a record of 2352-byte Mode 1 sectors.
        text("ECM\0\x4d\x01", 6);
    } else if (format == "isz") {
        // Magic, header size 64, version 1.
        text("IsZ!\x40\x01\0\0", 8);
    } else if (format == "daa") {
        // The signature field, then where the chunk sizes lie and format 0x100.
        text("DAA\0\0\0\0\0\0\0\0\0\0\0\0\0\x4c\0\0\0\0\x01\0\0", 24);
    } else if (format == "b5t" || format == "b6t") {
        text("BWT5 STREAM SIGN", 16);
        text(format == "b5t" ? "\x05\0\0\0" : "\x06\0\0\0", 4);
    } else if (format != "cdi" && format != "cdi-raw") {
        // Any other format name gives an empty image.
        return bytes;
    }
    // Only cdi-raw stores raw sectors, and the other formats store 2048-byte ones.
    uint32_t stride = format == "cdi-raw" ? 2352 : SECTOR;
    if (format == "cdi" || format == "cdi-raw") {
        // Each track's pregap is stored before it.
        std::vector<unsigned char> zeros(SECTOR, 0), sector(stride);
        // 150 blank Mode 1 sectors, at addresses 0..149, come before the volume.
        for (uint32_t i = 0; i < 150; ++i) {
            rip_sector(RIP_MODE1, stride, i, zeros.data(), sector.data());
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
    }
    std::vector<unsigned char> sector(stride), user(SECTOR);
    for (size_t at = 0; at < volume.size(); at += SECTOR) {
        // Zeros pad the volume's last piece to a full sector.
        size_t take = volume.size() - at < SECTOR ? volume.size() - at : SECTOR;
        std::fill(user.begin(), user.end(), 0);
        std::copy(volume.begin() + at, volume.begin() + at + take, user.begin());
        // Volume sectors are numbered from 150, right after the pregap.
        rip_sector(RIP_MODE1, stride, 150 + static_cast<uint32_t>(at / SECTOR), user.data(), sector.data());
        bytes.insert(bytes.end(), sector.begin(), sector.end());
    }
    if (format == "cdi" || format == "cdi-raw") {
        // A session and track descriptor (its two track markers), then the
        // version id 0x80000006 and the descriptor's distance from the end.
        std::vector<unsigned char> descriptor = {1, 0, 1, 0};
        const unsigned char marker[10] = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        descriptor.insert(descriptor.end(), marker, marker + 10);
        descriptor.insert(descriptor.end(), marker, marker + 10);
        descriptor.resize(descriptor.size() + 64, 0);
        // The distance covers the 88-byte descriptor and the 8-byte tail, 96 bytes back from the
        // file's end.
        uint32_t distance = static_cast<uint32_t>(descriptor.size() + 8);
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
        unsigned char tail[8];
        put_little32(tail, 0x80000006u);
        put_little32(tail + 4, distance);
        bytes.insert(bytes.end(), tail, tail + 8);
    }
    return bytes;
}
