// GNU ddrescue's mapfiles: which bytes of a rescued image were read from the
// disc. Where the rescue left a gap, the image holds zeros that no sector of
// the disc ever held; only the mapfile tells them apart. The parser reads
// nothing but the text it is given.
#pragma once
#include <cstdint>

// Bytes [start, end) of the image that the rescue read (a "+" area); areas
// kept in order, adjacent ones joined.
struct RescueArea {
    uint64_t start;
    uint64_t end;
};

enum RescueMapKind {
    RESCUE_NOT_A_MAPFILE,  // other text (or bytes): passed over
    RESCUE_MAPFILE,        // its rescued areas taken
    RESCUE_DAMAGED,        // begins as a mapfile but does not hold together
};

// The most of a mapfile read: a mapfile keeps two lines of some 30 bytes for
// every gap in a rescue, so this holds some 17,000 gaps. What a longer one
// says after its first RESCUE_MAP_MAX_BYTES counts as not rescued.
constexpr uint32_t RESCUE_MAP_MAX_BYTES = 1024 * 1024;

// Parses a mapfile (length bytes of text; whole false when the file goes on
// past them, its last partial line then left out) of an image of image_size
// bytes. It is one when its first line is ddrescue's heading ("# Mapfile.
// Created by GNU ddrescue ..." or "# Rescue Logfile. ...") or its first line
// that is not a comment is a status line (position, one of ?*/-FG+, and
// optionally the pass); after that every line must be a comment or an area
// "pos size status" (numbers as C++ writes integer constants: decimal, 0x
// hex, 0 octal; status one of ?*/-+), each starting where the last ended, and
// no "+" area may lie past image_size. The "+" areas are written to areas;
// past `capacity` of them the rest are left out (so count as not rescued),
// count telling how many were written.
RescueMapKind rescue_map_parse(const unsigned char* text, uint32_t length, bool whole, uint64_t image_size,
                               RescueArea* areas, uint32_t capacity, uint32_t& count);

// The first byte of [from, to) that no area holds (areas as the parser
// leaves them), or `to` when every byte is rescued. Bytes outside every
// area, before the mapfile's first and after its last, count as not rescued.
uint64_t rescue_first_missing(const RescueArea* areas, uint32_t count, uint64_t from, uint64_t to);
