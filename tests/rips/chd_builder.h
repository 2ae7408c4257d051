// Writes small CHDs (version 5) for the tests and the fuzz seeds: a CD's
// CHT2 metadata, hunks stored, deflated or referring to another, and a
// Huffman-coded map whose tree gives every type a 4-bit code; each piece can
// be made wrong on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum ChdBuildKind { CHD_BUILD_ZLIB, CHD_BUILD_STORED, CHD_BUILD_SELF, CHD_BUILD_PARENT };

struct ChdBuildHunk {
    ChdBuildKind kind = CHD_BUILD_STORED;
    uint64_t reference = 0;  // self: the hunk; parent: the unit
    bool wrong_crc = false;  // the map's CRC16 of the hunk does not match its bytes
};

struct ChdBuild {
    std::vector<unsigned char> logical;  // the units, hunk_bytes a hunk (the last one padded with zeros)
    uint32_t hunk_bytes = 8 * 2448;
    uint32_t unit_bytes = 2448;
    std::vector<std::string> tracks;     // metadata entries, one a track: texts, or one binary CHCD table
    const char* tag = "CHT2";            // of every entry
    std::vector<ChdBuildHunk> hunks;     // by hunk; missing ones are stored
    bool wrong_map_crc = false;
    unsigned char parent_sha1[20] = {};
    unsigned char sha1[20] = {};
};

std::vector<unsigned char> build_chd(const ChdBuild& build);

// A CHT2 text: TRACK:n TYPE:type SUBTYPE:NONE FRAMES:frames PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0.
std::string chd_track_text(uint32_t number, const char* type, uint32_t frames);
// The older CHTR text: TRACK:n TYPE:type SUBTYPE:NONE FRAMES:frames.
std::string chd_old_track_text(uint32_t number, const char* type, uint32_t frames);
// The binary CHCD table of one track (its type's number, as the text names go in order).
std::string chd_binary_table(uint32_t type, uint32_t frames);

// Frames of 2448 bytes from a volume's 2048-byte sectors: raw Mode 1
// sectors (sync, header, user data, EDC; parity zero) and zero subcode,
// padded to a multiple of 4 frames.
std::vector<unsigned char> chd_frames_of(const std::vector<unsigned char>& volume);
