// Turns a volume (an .iso's 2048-byte sectors) into the images rippers write:
// raw sectors of each layout with their sync, header and EDC, and the cue,
// .mds, .nrg and .ccd descriptors around them. Used by the unit, end-to-end,
// wine and bench runs alike (the ripimage tool is its command line).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

enum RipMode { RIP_AUDIO, RIP_MODE1, RIP_MODE2_FORM1, RIP_MODE2_FORM2 };

// Supplies 2048-byte sector `index` of a data track.
using RipReader = std::function<void(uint32_t index, unsigned char* sector)>;

struct RipTrack {
    RipMode mode = RIP_MODE1;
    uint32_t session = 1;
    uint32_t first_sector = 0;  // its address on the disc
    uint32_t sectors = 0;
    RipReader read;             // data tracks only
};

struct RipDisc {
    std::vector<RipTrack> tracks;  // in address order
};

// A data track over bytes in memory, padded with zeros to whole sectors.
RipTrack memory_track(std::vector<unsigned char> bytes, RipMode mode, uint32_t first_sector, uint32_t session = 1);
RipTrack audio_track(uint32_t sectors, uint32_t first_sector, uint32_t session = 1);

// One stored sector of `stride` bytes (2048: the user data alone; 2352, 2368,
// 2448: raw, with 16 or 96 bytes of subchannel after; 2336: Mode 2 without
// sync and header) at disc address `address`.
void rip_sector(RipMode mode, uint32_t stride, uint32_t address, const unsigned char* user, unsigned char* out);

// Where the bytes of a written image go: appended to the named file.
using RipSink = std::function<void(const std::string& file, const unsigned char* bytes, size_t count)>;

// In-memory files, for the tests over the fake file primitive.
struct RipFiles {
    std::map<std::string, std::vector<unsigned char>> files;
    RipSink sink();
};

struct CueOptions {
    uint32_t stride = 2352;        // of the data tracks: 2048, 2352 (Mode 1 or 2 by the track) or 2336
    bool file_per_track = false;   // one FILE (name-NN.bin) a track
    std::string name_in_sheet;     // what FILE says for the (single) data file; empty: its own name
    bool lower_case = false;
    bool crlf = false;
    bool byte_order_mark = false;
    bool quoted = true;
    // A gap before a track inside its session is stored in the file, from
    // INDEX 00, rather than left out with PREGAP.
    bool store_pregap = false;
};

// name.bin (or name-NN.bin) and name.cue. Sessions are marked with REM SESSION.
void write_cue(const RipDisc& disc, const std::string& name, const CueOptions& options, const RipSink& sink);

// Headerless: the tracks' stored sectors back to back in `file` (stride as
// for rip_sector), after lead_in zero bytes.
void write_raw(const RipDisc& disc, const std::string& file, uint32_t stride, uint32_t lead_in, const RipSink& sink);

// name.mds and name.mdf (stride 2048, 2352 or 2448), the data file named "*.mdf".
void write_mds(const RipDisc& disc, const std::string& name, uint32_t stride, const RipSink& sink);

// name.nrg: the tracks (stride 2048, 2336, 2352 or 2448) with a 150-sector
// pregap before the first, a chunk list per session and the footer ("NER5"
// with 64-bit fields, or the old "NERO"); disc-at-once or track-at-once tables.
struct NrgOptions {
    uint32_t stride = 2048;
    bool old_format = false;
    bool track_at_once = false;
    // Disc-at-once: a gap before a track inside its session is stored from
    // the track's pregap offset on (as a Nero recorder does), not left out.
    bool store_pregap = false;
    // Track-at-once: the address field of each track's entry, where it is
    // not the track's own address (a table that disagrees with the disc).
    std::vector<uint32_t> etn_addresses;
};
void write_nrg(const RipDisc& disc, const std::string& name, const NrgOptions& options, const RipSink& sink);

// name.toc and its data file name.bin (or name-NN.bin, one a track) as the
// Linux disc-at-once reader writes them: a data track's `stride` gives its
// mode (2048 MODE1 or MODE2_FORM1, or MODE2_FORM2 at 2324; 2336 MODE2 or
// MODE2_FORM_MIX; 2352 MODE1_RAW or MODE2_RAW), audio tracks are AUDIO. A gap
// before a track (its first_sector after the previous track's end) is written
// as ZERO or SILENCE then START (not stored), as stored sectors then START,
// or as PREGAP.
enum TocGap { TOC_GAP_ZERO, TOC_GAP_STORED, TOC_GAP_PREGAP };
struct TocOptions {
    uint32_t stride = 2352;
    bool form_mix = false;         // 2336: MODE2_FORM_MIX rather than MODE2
    bool subchannel = false;       // RW: 96 bytes after each sector
    TocGap gap = TOC_GAP_ZERO;
    bool file_per_track = false;
    uint32_t data_offset = 0;      // bytes before the first track in the data file, passed over by #offset
    bool counts = false;           // lengths as bytes (data) and samples (audio) rather than MM:SS:FF
    bool decorated = false;        // comments, CATALOG, CD_TEXT blocks, ISRC and flags
};
void write_toc(const RipDisc& disc, const std::string& name, const TocOptions& options, const RipSink& sink);
// The default options as `set` changes them, for tables of cases.
TocOptions toc_options(const std::function<void(TocOptions&)>& set);

// The mode word of a TOC track of that rip mode and stride.
std::string toc_mode(RipMode mode, uint32_t stride, bool form_mix);

// name.ccd, name.img (2352-byte sectors) and name.sub. A gap before a track
// inside its session is stored, as the drive read it, and marked INDEX 0.
void write_ccd(const RipDisc& disc, const std::string& name, const RipSink& sink);

// An image in a format the tool knows but does not read, by the first bytes
// that format's writers put there (CHD v5 header, ECM's magic and first
// record, an ISZ and a DAA header, a BlindWrite 5/6 descriptor), followed
// by the volume's sectors; "cdi": the volume after a 150-sector pregap of
// 2048-byte sectors, then a version 3.5 descriptor and its tail ("cdi-raw":
// the same in 2352-byte Mode 1 sectors). Empty for an unknown name.
std::vector<unsigned char> unread_image(const std::string& format, const std::vector<unsigned char>& volume);
extern const char* const UNREAD_FORMATS[7];  // chd ecm cdi-raw isz daa b5t b6t

// The EDC as ECMA-130 defines it, computed bit by bit from the polynomial's
// two factors: the tests' own reckoning, apart from the reader's table.
uint32_t reference_edc(const unsigned char* bytes, size_t count);

// The P and Q parity (bytes 2076..2351) of a raw sector as ECMA-130 counts
// its codewords, written in place; with zero_header the header counts as
// zero (Mode 2 Form 1). The tests' own reckoning, apart from the reader's.
void reference_parity(unsigned char* sector, bool zero_header);
