// Decoders of image descriptors (cue sheet, TOC sheet, .mds, .nrg chunk list, .ccd):
// each turns the descriptor's bytes into the names of its data files and a
// track table, checking every count, offset and length it reads. A decoder
// reads nothing but the bytes it is given.
#pragma once
#include <cstdint>

#include "source/medium/tracks/track_table.h"

// Descriptors larger than this hold no parts (a cue sheet or .ccd of 99
// tracks takes a few KiB, an .mds or a Nero chunk list less).
constexpr uint32_t DESCRIPTOR_MAX_BYTES = 256 * 1024;
constexpr uint32_t DESCRIPTOR_NAMES_CAPACITY = 16 * 1024;

struct Descriptor {
    TrackTable table;
    // The data files the tracks' `file` index, as the descriptor names them
    // (a name starting "*." stands for the descriptor's own name with that extension).
    uint32_t file_count;
    uint32_t name_at[TRACK_MAX];  // offset of each name in names
    char names[DESCRIPTOR_NAMES_CAPACITY];
    uint32_t names_used;
};

// Bytes that are a descriptor's, by content.
bool cue_recognised(const unsigned char* bytes, uint32_t length);
bool ccd_recognised(const unsigned char* bytes, uint32_t length);
bool mds_recognised(const unsigned char* bytes, uint32_t length);
bool toc_recognised(const unsigned char* bytes, uint32_t length);

// A cue sheet: names of its FILE lines, and with file_sizes (one for each
// file named, in order; nullptr while they are not known) its track table,
// settled. False when the sheet does not hold together.
bool cue_decode(const unsigned char* text, uint32_t length, const uint64_t* file_sizes, Descriptor& out);

// A TOC sheet: names of its DATAFILE and FILE statements, settled with
// file_sizes likewise; only what lies from each data track's INDEX 01 on is
// in the table (a stored pregap is passed over), addresses counted from the
// first track's INDEX 01, and of a run longer than its file only the
// sectors the file holds.
bool toc_decode(const unsigned char* text, uint32_t length, const uint64_t* file_sizes, Descriptor& out);

// A CloneCD control file (its data file "*.img"); the table is settled with
// the size of the data file when data_size is not nullptr.
bool ccd_decode(const unsigned char* text, uint32_t length, const uint64_t* data_size, Descriptor& out);

// An Alcohol media descriptor, version 1; settled likewise.
bool mds_decode(const unsigned char* bytes, uint32_t length, const uint64_t* data_size, Descriptor& out);

// The footer of a Nero image: the last 12 bytes (or more) of a file of
// file_size bytes. Sets where its chunk list starts; false when there is no
// valid footer.
bool nrg_footer(const unsigned char* tail, uint32_t tail_length, uint64_t file_size, uint64_t& chunks_at);

// Where track-at-once tracks lie on the disc: one after another, each after
// a pregap of 150 sectors the image does not store (and the gap between
// sessions), or at the address each entry records. Images exist where the
// two disagree.
enum NrgPlacement { NRG_CUMULATIVE, NRG_RECORDED };

// A Nero chunk list (the bytes from chunks_at up to the footer) of an image
// of file_size bytes, which is its own data file.
bool nrg_decode(const unsigned char* chunks, uint32_t length, uint64_t file_size, NrgPlacement placement,
                Descriptor& out);

// Shared by the decoders: clears out; appends a data file's name (length
// bytes), false when it does not fit.
void descriptor_clear(Descriptor& out);
bool descriptor_add_name(Descriptor& out, const char* name, uint32_t length);
const char* descriptor_name(const Descriptor& descriptor, uint32_t file);
