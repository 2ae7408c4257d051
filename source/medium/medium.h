// A volume's medium: an image file or disc device, and how the volume's
// logical sectors lie in it. Both the file systems (through a SectorInput)
// and the reads of a part's data go through here, so neither knows whether
// it reads an image file or a drive.
#pragma once
#include <cstdint>

#include "platform/disc_file.h"
#include "source/medium/medium_file.h"
#include "source/medium/rescue/rescue_map.h"
#include "source/medium/sector_input.h"
#include "source/medium/sector/sector_layout.h"
#include "source/medium/tracks/track_table.h"

struct SpanPrefetch;
struct ChdImage;

enum MediumLayout {
    LAYOUT_PLAIN,   // the logical sectors one after the other from the file's first byte
    LAYOUT_TRACKS,  // a table of tracks in one or more data files (raw sectors, descriptors)
};

// The file opened and the data files a descriptor names, their paths kept
// in a bounded pool.
constexpr uint32_t MEDIUM_MAX_PATHS = TRACK_MAX + 1;
constexpr uint32_t MEDIUM_PATHS_CAPACITY = 16 * 1024;
// Rescued areas kept for all the mapfiles of a medium, some 16,000 gaps in a
// rescue; what a mapfile marks rescued past them counts as not rescued.
constexpr uint32_t MEDIUM_RESCUE_AREAS = 16 * 1024;

// Stored sectors one read of raw sectors spans in the medium's own buffer: a
// chunk of the copy (31 logical sectors) fits, with room to start the read at
// a sector boundary and round its end up.
constexpr uint32_t MEDIUM_SPAN_SECTORS = 32;
// Bytes of a raw span buffer of `sectors` stored sectors, page aligned.
constexpr uint32_t medium_span_bytes(uint32_t sectors)
{
    return (sectors * LAYOUT_MAX_STRIDE + 2 * DISC_SECTOR_SIZE + 4095) / 4096 * 4096;
}
// Bytes read at the file's start to tell what it is: sector 16, where a
// volume's first descriptor lies, in every layout probed without a lead-in.
constexpr uint32_t MEDIUM_HEAD_BYTES = 21 * DISC_SECTOR_SIZE;

struct Medium {
    // The buffers this medium reads with are its own: media read on two
    // threads share none.
    alignas(4096) mutable unsigned char scratch[medium_span_bytes(MEDIUM_SPAN_SECTORS)];  // raw spans
    alignas(4096) mutable unsigned char bounce[DISC_SECTOR_SIZE];  // a sector a part's read does not start on
    alignas(4096) unsigned char head[MEDIUM_HEAD_BYTES];            // the file's start, while it is opened
    uint32_t head_length;
    // A larger span buffer of wide_sectors stored sectors, lent by a reader
    // that reads several chunks at once (nullptr: none). Raw spans are then
    // read straight into it with direct reads, never through the cache.
    unsigned char* wide_scratch;
    uint32_t wide_sectors;
    // With a wide span buffer, the reader's worker that reads the next raw
    // span while the current one is checked (nullptr: none), and the logical
    // byte where the piece of a part being read ends: nothing past it is read
    // ahead. Set by the reader before each read.
    SpanPrefetch* prefetch;
    mutable uint64_t ahead_end;
    mutable MediumFile* file;  // the file read now; nullptr while closed
    MediumLayout layout;
    uint64_t size;            // bytes of logical sectors: the disc's addresses up to the last stored sector
    uint64_t session_offset;  // as in SectorInput
    uint64_t last_written;    // as in SectorInput
    // LAYOUT_TRACKS only. Sector addresses are the disc's: the tracks say
    // which file holds each sector, and how.
    TrackTable tracks;
    mutable uint32_t open_path;              // which of the paths `file` reads
    mutable bool reading_ahead;              // `file` is read through the cache, ahead of the reads
    uint32_t data_path[TRACK_MAX];           // path of each data file the tracks name
    uint32_t path_count;                     // path 0 is the one opened
    uint32_t path_at[MEDIUM_MAX_PATHS];
    char paths[MEDIUM_PATHS_CAPACITY];
    // A data file rescued by GNU ddrescue, its mapfile beside it: only the
    // areas it marks rescued are read, rescued[rescue_first[p]] on,
    // rescue_count[p] of them for path p; any other byte is a bad sector's.
    bool rescue_mapped[MEDIUM_MAX_PATHS];
    uint32_t rescue_first[MEDIUM_MAX_PATHS];
    uint32_t rescue_count[MEDIUM_MAX_PATHS];
    uint32_t rescue_used;
    RescueArea rescued[MEDIUM_RESCUE_AREAS];
    // A CHD (nullptr: none): the tracks' sectors are its units, decoded
    // from its hunks; a track's file_offset is its first unit's logical byte.
    ChdImage* chd;
};

// Opens the image file or disc device at path as a medium, telling by the
// file's content how the volume's sectors lie in it: plain 2048-byte sectors
// (recognised before anything else reads the file), a cue sheet, an .mds, a
// .ccd, a Nero image, a CHD (its parent found beside it), raw sectors
// without a descriptor. The mapfile beside
// an image file or a descriptor's data file (rescue_file.h) leaves the bytes
// it does not mark rescued unreadable. False when it cannot be opened;
// medium.file is then nullptr. A descriptor or mapfile that does not hold
// together leaves a medium of no sectors.
bool medium_open(const char* path, Medium& medium);

// Opens path only when its content is a descriptor naming data files (a cue
// sheet, an .mds, a .ccd), reading no more than its first sector otherwise.
bool medium_open_descriptor(const char* path, Medium& medium);

void medium_close(Medium& medium);

// Reads up to count bytes of the volume's logical sectors from logical byte
// `position` into buffer, which is page aligned and has room for count
// rounded up to a whole DISC_SECTOR_SIZE sector. Returns the count
// delivered, as disc_read_at does: count on success, less where the read
// failed, a raw sector fails its checks or the medium ended.
uint32_t medium_read(const Medium& medium, uint64_t position, unsigned char* buffer, uint32_t count);

// Copies into frame the RAW_SECTOR_SIZE stored bytes of logical sector
// `sector` (its disc address) where the medium stores it raw, with sync and
// header, whatever its checks say: for comparing several copies of a sector
// none of them delivers. False where the medium stores it otherwise (plain,
// cooked, Mode 2 without header, audio), or not at all: outside the tracks,
// bytes its mapfile does not mark rescued, a file that ends or fails before.
bool medium_raw_sector(const Medium& medium, uint32_t sector, unsigned char* frame);

// The medium's sectors for a file system to look into.
SectorInput medium_input(Medium& medium);

// True when path names the file or device the medium reads, or any file of it
// (a descriptor and its data files).
bool medium_is_file(const Medium& medium, const char* path);

// Path i of the medium (0: the one opened, then its data files), or nullptr.
const char* medium_path(const Medium& medium, uint32_t i);
