// The UDF reader's navigation layer, shared by its files: the volume as
// loaded (partitions and their maps), mapping blocks to sectors, file
// entries and their allocation descriptors, directories.
#pragma once
#include <cstdint>
#include <unordered_set>

#include "source/medium/sector_input.h"
#include "source/volume/udf/udf_descriptors.h"
#include "source/volume/udf/udf_partition.h"
#include "source/volume/udf/udf_sector.h"
#include "source/volume/volume_file.h"

// Bounds no real volume reaches; past them a volume counts as damaged.
constexpr uint32_t UDF_MAX_VRS = 64;             // volume recognition descriptors scanned
constexpr uint32_t UDF_MAX_SEQUENCE = 256;       // descriptors read in a volume descriptor sequence
constexpr uint32_t UDF_MAX_POINTERS = 8;         // volume descriptor pointers followed
constexpr uint32_t UDF_MAX_PARTITIONS = 8;       // partition descriptors of distinct numbers
constexpr uint32_t UDF_VAT_SEARCH = 32;          // sectors before the last one searched for a VAT
constexpr uint32_t UDF_MAX_INDIRECT = 16;        // indirect entries followed to a file's newest entry
constexpr uint64_t UDF_MAX_PIECES = 1u << 21;    // pieces of one file: 4 GiB in 2 KiB blocks
constexpr uint64_t UDF_MAX_DIRECTORY = 16u << 20;  // bytes of a directory walked
constexpr uint32_t UDF_MAX_FOLDER_DEPTH = 64;    // folders of a path walked

struct UdfVolume {
    // The medium it was loaded from, and a serial the files found keep.
    const void* context;
    uint64_t size;
    uint64_t session_offset;
    uint64_t last_written;
    uint32_t serial;

    UdfPartitions partitions;
    UdfLongAd root;
};

// The volume last loaded; files found keep its serial to be read on.
extern UdfVolume udf_volume;

// Loads the volume of input's session into udf_volume: recognition,
// anchors, descriptor sequences, partitions and maps, sparing table, VAT,
// metadata file, and the root directory's ICB.
VolumeLookup udf_load_volume(const SectorInput& input);

// True when the session holds a UDF volume recognition sequence (BEA01, NSR02/03).
bool udf_recognised(const SectorInput& input);

// Reads the file entry of the ICB at icb (following indirect entries to the
// newest one) into buffer and decodes it. `block`/`partition` tell where
// the entry was read. False when there is none sound there.
bool udf_read_entry(const SectorInput& input, UdfLongAd icb, unsigned char* buffer, UdfEntry& entry,
                    uint32_t& block, uint32_t& partition);

// Starts listing the pieces of the entry read at block/partition.
void udf_resume_start(const UdfEntry& entry, uint32_t block, uint32_t partition, VolumeResume& resume);

// The continuation blocks one walk over an allocation has read (partition
// and block): a chain that comes back to one of them is damaged.
struct UdfChainSeen {
    std::unordered_set<uint64_t> blocks;
};

// The file's next allocation descriptor, following continuation blocks:
// 1 with `ad`, 0 at the end of the list, -1 when the list is damaged. With
// `seen`, a walk from the list's start, any block visited twice is damage;
// without it a loop is still found, though only after a few turns.
int udf_next_ad(const SectorInput& input, VolumeResume& resume, UdfLongAd& ad, UdfChainSeen* seen = nullptr);

// Fills file's window from resume onward with the pieces at and after part
// position `from` (those after `keep_from` already in it are kept), merging
// adjacent ones, up to file.size or a bounded number of descriptors and
// pieces past `from`. False when the allocation is damaged or does not cover the size.
bool udf_fill_window(const SectorInput& input, VolumeFile& file, uint64_t from);

// Lists the small file of the entry at block/partition (its runs, or its
// embedded bytes) into small. False when it is damaged or in too many pieces.
bool udf_load_small_file(const SectorInput& input, const UdfEntry& entry, const unsigned char* entry_bytes,
                         uint32_t block, uint32_t partition, UdfSmallFile& small);

// Looks `name` up in the directory of the ICB at `directory`: a folder when
// want_folder, else a file. VOLUME_FOUND with its ICB in found.
VolumeLookup udf_find_in_directory(const SectorInput& input, UdfLongAd directory, const char* name,
                                   uint32_t name_length, bool want_folder, UdfLongAd& found);
