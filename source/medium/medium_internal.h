// What the files that open and read a medium share among themselves; no
// one outside source/medium/ includes this.
#pragma once
#include <cstdint>

#include "source/medium/medium.h"

enum DescriptorKind { DESCRIPTOR_NONE, DESCRIPTOR_CUE, DESCRIPTOR_TOC, DESCRIPTOR_MDS, DESCRIPTOR_CCD };

// Reads count bytes at any position of file into `to` (room for count plus
// two sectors, page aligned), starting the read at a sector boundary. Returns
// where the bytes begin in `to`, or nullptr when fewer than count arrived.
const unsigned char* medium_read_bytes(MediumFile* file, uint64_t position, uint32_t count, unsigned char* to);

// Keeps path in the medium's pool as its next path; false when it is full.
bool medium_add_path(Medium& medium, const char* path);

// No sectors: what a medium whose descriptor does not hold together shows.
void medium_make_empty(Medium& medium);

// Which descriptor the head of a file (length bytes) is, if any.
DescriptorKind medium_descriptor_kind(const unsigned char* head, uint32_t length);

// The medium of a descriptor at path (open in medium.file): its data files
// found and its table settled against their sizes; a medium of no sectors
// when it does not hold together.
void medium_from_descriptor(Medium& medium, const char* path, DescriptorKind kind);

// A Nero image (open in medium.file); false when its footer says it is none.
bool medium_from_nrg(Medium& medium);

// A CHD of a CD or DVD at path (open in medium.file): its tracks from its
// metadata, its parent found; a medium of no sectors when it does not hold
// together or holds no such disc.
void medium_from_chd(Medium& medium, const char* path);

// Closes the CHD a medium reads, if any.
void medium_drop_chd(Medium& medium);

// Reads logical sectors of a CHD's medium, as medium_read does.
uint32_t medium_read_chd(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count);

// Raw sectors (or 2048-byte ones after a lead-in) without a descriptor;
// false when no layout fits.
bool medium_from_raw_sectors(Medium& medium);

// The mapfiles of the files the medium's sectors lie in. False when one does
// not hold together.
bool medium_read_rescue_maps(Medium& medium);

// Switches medium.file to path `index`; false when it cannot be opened.
bool medium_use_path(const Medium& medium, uint32_t index);

// Waits for the spans read ahead and drops them: when the reader reads
// elsewhere, switches files or closes the medium.
void medium_drop_read_ahead(const Medium& medium);
