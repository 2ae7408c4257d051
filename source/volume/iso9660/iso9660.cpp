// Reading an ISO9660 volume through a sector callback: the volume descriptors
// and a lookup that goes folder by folder through the Joliet tree and then
// the primary one.
//
// What counts as damage (VOLUME_DAMAGED), once the session's first descriptor
// says "CD001":
// - a later descriptor without "CD001", unreadable, or past the medium; no
//   terminator among the first ISO_MAX_DESCRIPTORS; no primary descriptor;
// - a primary descriptor of another version than 1, or a logical block size
//   other than 2048 (a volume, but one this reader does not support);
// - a directory on the way (the root or a folder) of size 0 or over
//   ISO_MAX_DIRECTORY_SIZE, starting in the system area, or not wholly inside
//   the medium; one of its sectors unreadable;
// - a record shorter than 34 bytes (a 0 length byte only ends its sector's
//   records), running past its sector or past the directory's recorded size,
//   or with a name running past the record;
// - the file looked up recorded interleaved (never written by current tools),
//   or a multi-extent chain that ends with the directory, meets another name
//   or a directory, comes back to data it already holds (overlapping
//   extents), or holds more than VOLUME_MAX_EXTENTS extents;
// - a directory whose records' Rock Ridge continuation areas take more reads
//   than a walk through it may make (see rock_ridge.h).
// A Joliet descriptor whose root cannot be walked is passed over, as is the
// Rock Ridge name of a record whose entries are broken (a continuation chain
// that loops included): the primary names still serve. A Rock Ridge
// placeholder of a moved directory whose target holds no "." record of its
// own place counts as damage on the way. A file whose Rock Ridge entries
// hold a ZF entry of algorithm "pz" is zisofs-compressed (VolumeFile.encoding),
// whichever name found it: a file found by its Joliet name takes this from the
// primary record of the same extents, never from what its data looks like.
#include "source/volume/iso9660/iso9660.h"

#include <cstring>

#include "source/volume/iso9660/joliet.h"
#include "source/volume/iso9660/rock_ridge.h"

namespace {

// The buffer descriptors are read into, aligned for direct reads from a device.
alignas(4096) unsigned char sector[DISC_SECTOR_SIZE];

constexpr uint32_t SYSTEM_AREA_SECTORS = 16;

// Volume descriptor fields.
constexpr unsigned VD_TYPE = 0;
constexpr unsigned VD_IDENTIFIER = 1;
constexpr unsigned VD_VERSION = 6;
constexpr unsigned VD_BLOCK_SIZE = 128;  // both-endian 16-bit
constexpr unsigned VD_ROOT_RECORD = 156;
constexpr unsigned char TYPE_PRIMARY = 1;
constexpr unsigned char TYPE_TERMINATOR = 255;

// A name longer than any recorded one (a Joliet name in UTF-8 included)
// matches none and is not measured further.
constexpr uint32_t LONGEST_NAME = JOLIET_NAME_CAPACITY;

uint32_t le16(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

unsigned char upper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool same_ignoring_case(const unsigned char* a, const unsigned char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// The part of a name that is compared: up to a ';' version suffix, less a
// '.' just before it (or at the end).
uint32_t compared_length(const unsigned char* name, uint32_t length)
{
    uint32_t kept = 0;
    while (kept < length && name[kept] != ';')
        ++kept;
    if (kept > 0 && name[kept - 1] == '.')
        --kept;
    return kept;
}

// A name looked for: whole (as Rock Ridge names are compared) and less its
// version suffix (as the others are). Lengths of 0 match nothing.
struct Wanted {
    const unsigned char* bytes;
    uint32_t length;
    uint32_t compared;
    uint64_t data_offset;  // NAMES_EXTENT: where the record's data starts
};

Wanted wanted_name(const char* name, uint32_t length)
{
    Wanted wanted{reinterpret_cast<const unsigned char*>(name), 0, 0, 0};
    if (name == nullptr)
        return wanted;
    wanted.length = length <= LONGEST_NAME ? length : 0;
    uint32_t compared = compared_length(wanted.bytes, length);
    wanted.compared = compared <= LONGEST_NAME ? compared : 0;
    return wanted;
}

// A file name's length, as far as a path can spell it.
uint32_t name_length_of(const char* name)
{
    uint32_t length = 0;
    while (name != nullptr && length < PATH_BUFFER_SIZE && name[length] != '\0')
        ++length;
    return length;
}

enum NameSpace {
    NAMES_PRIMARY,     // the record's own name
    NAMES_ROCK_RIDGE,  // the record's NM entries
    NAMES_JOLIET,      // the record's own name, in UCS-2
    NAMES_EXTENT,      // no name: the record whose data starts where wanted
};

struct Names {
    NameSpace space;
    bool rock_ridge;   // the tree carries Rock Ridge entries (whatever names are compared)
    uint32_t rr_skip;  // then: bytes before the entries of every system use area
};

unsigned char joliet_decoded[JOLIET_NAME_CAPACITY];
// The Rock Ridge entries of the record last compared by its Rock Ridge name.
RrRecord rock_ridge;

bool matches_compared(const unsigned char* name, uint32_t length, const Wanted& wanted)
{
    return wanted.compared != 0 && compared_length(name, length) == wanted.compared &&
           same_ignoring_case(name, wanted.bytes, wanted.compared);
}

bool record_matches(const SectorInput& input, const IsoRecord& record, const Names& names, const Wanted& wanted,
                    RrCache& cache)
{
    switch (names.space) {
    case NAMES_PRIMARY:
        return matches_compared(record.name, record.name_length, wanted);
    case NAMES_JOLIET: {
        uint32_t length = joliet_name_utf8(record.name, record.name_length, joliet_decoded);
        return matches_compared(joliet_decoded, length, wanted);
    }
    case NAMES_EXTENT:
        return record.data_offset == wanted.data_offset;
    case NAMES_ROCK_RIDGE:
        return wanted.length != 0 &&
               rr_read(input, record.system_use, record.system_use_length, names.rr_skip, cache, rock_ridge) &&
               rock_ridge.named && rock_ridge.name_length == wanted.length &&
               same_ignoring_case(rock_ridge.name, wanted.bytes, wanted.length);
    }
    return false;
}

bool is_self_or_parent(const IsoRecord& record)
{
    return record.name_length == 1 && record.name[0] <= 1;
}

// Whether the record that just matched has Rock Ridge entries that can be
// read, then left in rock_ridge.
bool has_entries(const SectorInput& input, const IsoRecord& record, const Names& names, RrCache& cache)
{
    if (!names.rock_ridge)
        return false;
    return names.space == NAMES_ROCK_RIDGE ||
           rr_read(input, record.system_use, record.system_use_length, names.rr_skip, cache, rock_ridge);
}

// Whether the record that just matched is the Rock Ridge placeholder of a
// moved directory (its entries then in rock_ridge).
bool is_placeholder(const SectorInput& input, const IsoRecord& record, const Names& names, RrCache& cache)
{
    return has_entries(input, record, names, cache) && rock_ridge.relocated;
}

// The directory a Rock Ridge placeholder leads to (a folder deeper than
// plain ISO9660 allows, moved nearer the root): its "." record, first at
// the block, tells its size.
VolumeLookup moved_directory(const SectorInput& input, uint32_t block, IsoDirectory& folder)
{
    IsoRecord place{};
    place.data_offset = uint64_t{block} * DISC_SECTOR_SIZE;
    place.data_length = DISC_SECTOR_SIZE;
    IsoDirectory first;
    if (!iso_directory_of(place, input.size, first))
        return VOLUME_DAMAGED;
    IsoWalk walk;
    iso_walk_start(walk, first);
    IsoRecord self;
    if (iso_walk_next(input, walk, self) != ISO_STEP_RECORD || !is_self_or_parent(self) || self.name[0] != 0 ||
        self.data_offset != place.data_offset)
        return VOLUME_DAMAGED;
    return iso_directory_of(self, input.size, folder) ? VOLUME_FOUND : VOLUME_DAMAGED;
}

// Looks a folder up among the directories of `directory`.
VolumeLookup find_folder(const SectorInput& input, const IsoDirectory& directory, const Names& names,
                         const Wanted& wanted, IsoDirectory& folder)
{
    IsoWalk walk;
    iso_walk_start(walk, directory);
    RrCache cache;
    rr_cache_start(cache, directory.size);
    IsoRecord record;
    for (;;) {
        IsoStep step = iso_walk_next(input, walk, record);
        if (step == ISO_STEP_END)
            return VOLUME_ABSENT;
        if (step == ISO_STEP_DAMAGED)
            return VOLUME_DAMAGED;
        bool is_directory = record.flags & ISO_FLAG_IS_DIRECTORY;
        // Only Rock Ridge tells the placeholder of a moved directory from a file.
        bool matches = !is_self_or_parent(record) && !(record.flags & ISO_FLAG_IS_ASSOCIATED) &&
                       (is_directory || names.rock_ridge) && record_matches(input, record, names, wanted, cache);
        bool placeholder = matches && !is_directory && is_placeholder(input, record, names, cache);
        if (cache.exhausted)
            return VOLUME_DAMAGED;
        if (matches && is_directory)
            return iso_directory_of(record, input.size, folder) ? VOLUME_FOUND : VOLUME_DAMAGED;
        if (placeholder)
            return moved_directory(input, rock_ridge.child_block, folder);
    }
}

// Adds a file record's extent; false for an interleaved one, which would
// need its gaps skipped, and for one that overlaps an extent of the chain
// already taken (a chain that comes back on itself would deliver the same
// bytes twice).
bool add_extent(const IsoRecord& record, VolumeFile& file)
{
    if (record.interleaved)
        return false;
    for (uint32_t i = 0; i < file.extent_count; ++i) {
        const VolumeExtent& taken = file.extents[i];
        if (record.data_length != 0 && taken.length != 0 && record.data_offset < taken.offset + taken.length &&
            taken.offset < record.data_offset + record.data_length)
            return false;
    }
    file.extents[file.extent_count++] = {record.data_offset, record.data_length};
    file.size += record.data_length;
    return true;
}

// Marks the file found as zisofs-compressed as its ZF entry tells.
void take_zisofs(const RrRecord& entries, VolumeFile& file)
{
    file.encoding = ENCODING_ZISOFS;
    file.stored_size = file.size;
    file.size = entries.zisofs_size;
    file.zisofs_header_size = entries.zisofs_header_size;
    file.zisofs_block_log2 = entries.zisofs_block_log2;
}

// Walks the directory's records in order for the first file of that name,
// then for the rest of its multi-extent chain.
VolumeLookup find_file(const SectorInput& input, const IsoDirectory& directory, const Names& names,
                       const Wanted& wanted, VolumeFile& file)
{
    // The chain's name as recorded: every record of a file carries the same one.
    unsigned char chain_name[255];
    uint32_t chain_name_length = 0;
    bool in_chain = false;
    // The ZF entry of the chain's first record.
    RrRecord compressed{};

    IsoWalk walk;
    iso_walk_start(walk, directory);
    RrCache cache;
    rr_cache_start(cache, directory.size);
    IsoRecord record;
    for (;;) {
        IsoStep step = iso_walk_next(input, walk, record);
        if (step == ISO_STEP_END)
            return in_chain ? VOLUME_DAMAGED : VOLUME_ABSENT;
        if (step == ISO_STEP_DAMAGED)
            return VOLUME_DAMAGED;
        if (in_chain) {
            if ((record.flags & ISO_FLAG_IS_DIRECTORY) || record.name_length != chain_name_length ||
                memcmp(record.name, chain_name, chain_name_length) != 0)
                return VOLUME_DAMAGED;
        } else {
            bool matches = !is_self_or_parent(record) &&
                           !(record.flags & (ISO_FLAG_IS_DIRECTORY | ISO_FLAG_IS_ASSOCIATED)) &&
                           record_matches(input, record, names, wanted, cache);
            bool entries = matches && has_entries(input, record, names, cache);
            if (cache.exhausted)
                return VOLUME_DAMAGED;
            if (!matches || (entries && rock_ridge.relocated))
                continue;
            if (entries && rock_ridge.zisofs)
                compressed = rock_ridge;
            memcpy(chain_name, record.name, record.name_length);
            chain_name_length = record.name_length;
            in_chain = true;
        }
        if (!add_extent(record, file))
            return VOLUME_DAMAGED;
        if (!(record.flags & ISO_FLAG_HAS_MORE_EXTENTS)) {
            if (compressed.zisofs)
                take_zisofs(compressed, file);
            return VOLUME_FOUND;
        }
        if (file.extent_count == VOLUME_MAX_EXTENTS)
            return VOLUME_DAMAGED;
    }
}

// A tree's name spaces in the order they are asked: Rock Ridge names before
// primary ones where the volume has them.
struct Tree {
    IsoDirectory root;
    Names first;
};

// The folders of the path walked so far, the root first: a folder met again
// is a loop.
IsoDirectory path_walked[ISO_MAX_DEPTH + 1];

// The name spaces of a tree after its first: primary names after Rock Ridge ones.
bool has_second(const Tree& tree, Names& second)
{
    second = Names{NAMES_PRIMARY, tree.first.rock_ridge, tree.first.rr_skip};
    return tree.first.space == NAMES_ROCK_RIDGE;
}

// Walks the folders of the path from the tree's root to the last one.
VolumeLookup find_directory(const SectorInput& input, const Tree& tree, const char* folder, IsoDirectory& directory)
{
    uint32_t depth = 0;
    path_walked[0] = tree.root;
    Names second;
    const bool second_asked = has_second(tree, second);
    for (const char* at = folder; *at != '\0';) {
        const char* end = strchr(at, '/');
        uint32_t length = static_cast<uint32_t>(end ? end - at : strlen(at));
        if (length > 0) {
            if (depth == ISO_MAX_DEPTH)
                return VOLUME_ABSENT;
            Wanted wanted = wanted_name(at, length);
            IsoDirectory next;
            VolumeLookup found = find_folder(input, path_walked[depth], tree.first, wanted, next);
            if (found == VOLUME_ABSENT && second_asked)
                found = find_folder(input, path_walked[depth], second, wanted, next);
            if (found != VOLUME_FOUND)
                return found;
            for (uint32_t i = 0; i <= depth; ++i)
                if (path_walked[i].offset == next.offset)
                    return VOLUME_ABSENT;
            path_walked[++depth] = next;
        }
        at += end ? length + 1 : length;
    }
    directory = path_walked[depth];
    return VOLUME_FOUND;
}

// Looks the file up by name in a directory, in each name space of the tree.
VolumeLookup find_named_file(const SectorInput& input, const Tree& tree, const IsoDirectory& directory,
                             const char* name, VolumeFile& file)
{
    Names second;
    Wanted wanted = wanted_name(name, name_length_of(name));
    VolumeLookup found = find_file(input, directory, tree.first, wanted, file);
    if (found == VOLUME_ABSENT && has_second(tree, second))
        found = find_file(input, directory, second, wanted, file);
    return found;
}

VolumeLookup find_in_tree(const SectorInput& input, const Tree& tree, const char* folder, const char* name,
                          VolumeFile& file)
{
    IsoDirectory directory;
    VolumeLookup found = find_directory(input, tree, folder, directory);
    if (found == VOLUME_FOUND)
        found = find_named_file(input, tree, directory, name, file);
    return found;
}

bool is_descriptor()
{
    return memcmp(sector + VD_IDENTIFIER, "CD001", 5) == 0;
}

// Reads descriptor `index` of the session (session_offset aligned and inside
// the medium); false when it lies past the medium or cannot be read.
bool read_descriptor(const SectorInput& input, uint32_t index)
{
    uint64_t end = uint64_t{SYSTEM_AREA_SECTORS + index + 1} * DISC_SECTOR_SIZE;
    if (end > input.size - input.session_offset)
        return false;
    return input.read(input.context, input.session_offset + end - DISC_SECTOR_SIZE, sector);
}

// The session's first descriptor, left in the buffer; without it the medium is no volume.
bool read_first_descriptor(const SectorInput& input)
{
    if (input.session_offset % DISC_SECTOR_SIZE != 0 || input.session_offset > input.size)
        return false;
    return read_descriptor(input, 0) && is_descriptor();
}

struct Roots {
    IsoDirectory primary;
    IsoDirectory joliet;
    bool has_joliet;
};

// Takes the primary volume's root directory from its descriptor in the buffer.
VolumeLookup take_primary(uint64_t medium_size, Roots& roots)
{
    if (sector[VD_VERSION] != 1 || le16(sector + VD_BLOCK_SIZE) != DISC_SECTOR_SIZE)
        return VOLUME_DAMAGED;
    return iso_root_directory(sector + VD_ROOT_RECORD, medium_size, roots.primary) ? VOLUME_FOUND : VOLUME_DAMAGED;
}

// Reads the descriptor set up to its terminator and places the primary
// volume's root directory, and the first Joliet root that can be walked.
// VOLUME_FOUND here means the primary root is placed.
VolumeLookup find_roots(const SectorInput& input, Roots& roots)
{
    if (!read_first_descriptor(input))
        return VOLUME_NOT_A_VOLUME;
    bool placed = false;
    roots.has_joliet = false;
    for (uint32_t index = 0; index < ISO_MAX_DESCRIPTORS; ++index) {
        if (index > 0 && !(read_descriptor(input, index) && is_descriptor()))
            return VOLUME_DAMAGED;
        if (sector[VD_TYPE] == TYPE_TERMINATOR)
            return placed ? VOLUME_FOUND : VOLUME_DAMAGED;
        if (sector[VD_TYPE] == TYPE_PRIMARY && !placed) {
            VolumeLookup taken = take_primary(input.size, roots);
            if (taken != VOLUME_FOUND)
                return taken;
            placed = true;
        } else if (!roots.has_joliet && joliet_descriptor(sector) &&
                   le16(sector + VD_BLOCK_SIZE) == DISC_SECTOR_SIZE) {
            roots.has_joliet = iso_root_directory(sector + VD_ROOT_RECORD, input.size, roots.joliet);
        }
    }
    return VOLUME_DAMAGED;
}

// Whether the primary tree carries Rock Ridge: an SP entry in the root
// directory's first record (".").
bool find_rock_ridge(const SectorInput& input, const IsoDirectory& root, uint32_t& skip)
{
    IsoWalk walk;
    iso_walk_start(walk, root);
    IsoRecord record;
    return iso_walk_next(input, walk, record) == ISO_STEP_RECORD && record.name_length == 1 &&
           record.name[0] == 0 && rr_volume_skip(record.system_use, record.system_use_length, skip);
}

void clear(VolumeFile& file)
{
    file.extent_count = 0;
    file.size = 0;
    file.encoding = ENCODING_PLAIN;
    file.stored_size = 0;
}

bool same_extents(const VolumeFile& a, const VolumeFile& b)
{
    if (a.extent_count != b.extent_count)
        return false;
    for (uint32_t i = 0; i < a.extent_count; ++i)
        if (a.extents[i].offset != b.extents[i].offset || a.extents[i].length != b.extents[i].length)
            return false;
    return true;
}

// Folders the search for a primary record by its extent walks, each once.
constexpr uint32_t PRIMARY_SEARCH_FOLDERS = 4096;
IsoDirectory searched[PRIMARY_SEARCH_FOLDERS];

bool already_searched(uint32_t count, const IsoDirectory& folder)
{
    for (uint32_t i = 0; i < count; ++i)
        if (searched[i].offset == folder.offset)
            return true;
    return false;
}

// The folder of the primary tree holding a file record whose data starts at
// `offset`, its folders walked breadth first, each once, and no more bytes of
// them than the medium holds (folders that overlap cost no more). False when
// none does within those bounds.
bool find_folder_holding(const SectorInput& input, const IsoDirectory& root, uint64_t offset, IsoDirectory& holder)
{
    uint32_t count = 0;
    searched[count++] = root;
    uint64_t budget = input.size;
    for (uint32_t next = 0; next < count; ++next) {
        const IsoDirectory directory = searched[next];
        if (directory.size > budget)
            return false;
        budget -= directory.size;
        IsoWalk walk;
        iso_walk_start(walk, directory);
        IsoRecord record;
        // A damaged folder ends its own walk; the others are still searched.
        while (iso_walk_next(input, walk, record) == ISO_STEP_RECORD) {
            if (is_self_or_parent(record) || (record.flags & ISO_FLAG_IS_ASSOCIATED))
                continue;
            if (!(record.flags & ISO_FLAG_IS_DIRECTORY)) {
                if (record.data_offset != offset)
                    continue;
                holder = directory;
                return true;
            }
            IsoDirectory folder;
            if (count < PRIMARY_SEARCH_FOLDERS && iso_directory_of(record, input.size, folder) &&
                !already_searched(count, folder))
                searched[count++] = folder;
        }
    }
    return false;
}

// A file found in the Joliet tree is compressed where the primary record of
// the same extents carries a ZF entry. That record is found by where its data
// starts: first in the primary folder of the same path, then anywhere in the
// primary tree (a Joliet name, a folder's too, may be cut short or spelt
// otherwise than the Rock Ridge one). Without such a record it is read as
// recorded, as it would be found by a primary name: one disc, one result.
void take_primary_encoding(const SectorInput& input, const Tree& primary, const char* folder, VolumeFile& file)
{
    // A zisofs stream is never empty: it holds its header at least.
    if (!primary.first.rock_ridge || file.extent_count == 0 || file.size == 0)
        return;
    const Wanted at_data{nullptr, 0, 0, file.extents[0].offset};
    const Names by_extent{NAMES_EXTENT, true, primary.first.rr_skip};
    VolumeFile same;
    clear(same);
    IsoDirectory directory;
    bool found = find_directory(input, primary, folder, directory) == VOLUME_FOUND &&
                 find_file(input, directory, by_extent, at_data, same) == VOLUME_FOUND && same_extents(same, file);
    if (!found) {
        clear(same);
        found = find_folder_holding(input, primary.root, at_data.data_offset, directory) &&
                find_file(input, directory, by_extent, at_data, same) == VOLUME_FOUND && same_extents(same, file);
    }
    if (found && same.encoding == ENCODING_ZISOFS) {
        file.encoding = same.encoding;
        file.stored_size = same.stored_size;
        file.size = same.size;
        file.zisofs_header_size = same.zisofs_header_size;
        file.zisofs_block_log2 = same.zisofs_block_log2;
    }
}

}  // namespace

VolumeLookup iso_find(const SectorInput& input, const char* folder, const char* name, VolumeFile& file)
{
    clear(file);
    Roots roots;
    VolumeLookup placed = find_roots(input, roots);
    if (placed != VOLUME_FOUND)
        return placed;

    uint32_t skip = 0;
    bool rock_ridge = find_rock_ridge(input, roots.primary, skip);
    Tree primary{roots.primary, {rock_ridge ? NAMES_ROCK_RIDGE : NAMES_PRIMARY, rock_ridge, skip}};
    bool joliet_damaged = false;
    if (roots.has_joliet) {
        VolumeLookup found = find_in_tree(input, Tree{roots.joliet, {NAMES_JOLIET, false, 0}}, folder, name, file);
        if (found == VOLUME_FOUND) {
            take_primary_encoding(input, primary, folder, file);
            return found;
        }
        joliet_damaged = found == VOLUME_DAMAGED;
        clear(file);
    }
    VolumeLookup found = find_in_tree(input, primary, folder, name, file);
    if (found != VOLUME_FOUND)
        clear(file);
    return found == VOLUME_ABSENT && joliet_damaged ? VOLUME_DAMAGED : found;
}

bool iso_is_volume(const SectorInput& input)
{
    return read_first_descriptor(input);
}

bool iso_primary_descriptor(const SectorInput& input, unsigned char* descriptor)
{
    if (!read_first_descriptor(input))
        return false;
    for (uint32_t index = 0; index < ISO_MAX_DESCRIPTORS; ++index) {
        if (index > 0 && !(read_descriptor(input, index) && is_descriptor()))
            return false;
        if (sector[VD_TYPE] == TYPE_TERMINATOR)
            return false;
        if (sector[VD_TYPE] == TYPE_PRIMARY) {
            memcpy(descriptor, sector, DISC_SECTOR_SIZE);
            return true;
        }
    }
    return false;
}
