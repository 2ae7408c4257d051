// Lays out and encodes a small ISO9660 volume: system area, descriptors, the
// root directory and its folders (and the same tree again for Joliet), each
// directory of whole sectors, each file's contents on its own blocks, and a
// block for every Rock Ridge continuation area.
#include "tests/source/iso/iso_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t SECTOR = 2048;
constexpr uint32_t SP_BYTES = 8;   // the SP entry, padded to an even length
constexpr uint32_t CE_BYTES = 28;
constexpr uint32_t CL_BYTES = 12;

uint32_t blocks_for(uint64_t bytes)
{
    return static_cast<uint32_t>((bytes + SECTOR - 1) / SECTOR);
}

uint32_t record_length(size_t name_length, uint32_t system_use)
{
    // The name is padded to an even record length before the system use area.
    return static_cast<uint32_t>(33 + name_length + (name_length % 2 == 0 ? 1 : 0) + system_use);
}

// UTF-8 (up to three bytes a character) to big-endian UCS-2.
std::string ucs2(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            code = c & (more == 2 ? 0x0F : 0x1F);
        for (size_t k = 1; k <= more && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + more;
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

// The NM entry of a name piece.
std::string nm_entry(const std::string& piece, bool continues)
{
    std::string entry = "NM";
    entry += static_cast<char>(5 + piece.size());
    entry += '\1';
    entry += static_cast<char>(continues ? 1 : 0);
    return entry + piece;
}

// A directory to lay out: the primary tree's or the Joliet tree's.
struct Directory {
    const std::vector<IsoRecordLayout>* records;
    size_t parent;                  // the root is its own parent
    std::vector<size_t> index;      // each record's place in depth-first order
    std::vector<size_t> child;      // each folder record's directory (0 otherwise)
    std::vector<uint32_t> places;   // each record's offset in the directory
    uint32_t lba = 0;
    uint32_t size = 0;
};

struct Tree {
    std::vector<Directory> directories;
    bool joliet;
    bool rock_ridge;
};

// Lists directory `at` and every folder below it, numbering its records in
// depth-first order from next.
void collect(Tree& tree, size_t at, size_t& next)
{
    for (const IsoRecordLayout& record : *tree.directories[at].records) {
        tree.directories[at].index.push_back(next++);
        size_t child = 0;
        if (record.folder) {
            child = tree.directories.size();
            tree.directories.push_back(Directory{&record.children, at, {}, {}, {}});
            collect(tree, child, next);
        }
        tree.directories[at].child.push_back(child);
    }
}

std::string recorded_name(const Tree& tree, const IsoRecordLayout& record)
{
    if (!tree.joliet)
        return record.name;
    return ucs2(record.joliet_name.empty() ? record.name : record.joliet_name);
}

// The Rock Ridge entries of a record: its name, a CL entry for a moved
// folder, and a CE entry last, the places of both left zero; the part of the
// name that goes to a continuation area in *continued.
std::string rock_ridge_entries(const IsoRecordLayout& record, std::string* continued)
{
    std::string entries;
    if (!record.rock_ridge_name.empty() && !record.name_continued)
        entries = nm_entry(record.rock_ridge_name, false);
    size_t half = record.rock_ridge_name.size() / 2;
    if (!record.rock_ridge_name.empty() && record.name_continued)
        entries = nm_entry(record.rock_ridge_name.substr(0, half), true);
    if (record.folder && record.moved)
        entries += std::string("CL\x0C\1", 4) + std::string(CL_BYTES - 4, '\0');
    entries += record.rock_ridge_extra;
    if (!record.rock_ridge_name.empty() && record.name_continued) {
        *continued = nm_entry(record.rock_ridge_name.substr(half), false);
        entries += std::string(CE_BYTES, '\0');
    }
    return entries;
}

uint32_t system_use_of(const Tree& tree, const IsoRecordLayout& record)
{
    if (tree.joliet)
        return 0;
    if (!tree.rock_ridge)
        return record.system_use;
    std::string continued;
    uint32_t length = static_cast<uint32_t>(rock_ridge_entries(record, &continued).size());
    return length + length % 2;
}

uint32_t dot_length(const Tree& tree, size_t directory)
{
    return record_length(1, directory == 0 && tree.rock_ridge ? SP_BYTES : 0);
}

// Places each directory's records (none crosses a sector boundary) and its
// extent from block on.
void place_directories(Tree& tree, uint32_t& block, uint32_t root_sectors)
{
    for (size_t d = 0; d < tree.directories.size(); ++d) {
        Directory& directory = tree.directories[d];
        uint32_t at = dot_length(tree, d) + record_length(1, 0);
        for (const IsoRecordLayout& record : *directory.records) {
            uint32_t size = record_length(recorded_name(tree, record).size(), system_use_of(tree, record));
            if ((record.new_sector && at % SECTOR != 0) || at % SECTOR + size > SECTOR)
                at = (at / SECTOR + 1) * SECTOR;
            directory.places.push_back(at);
            at += size;
        }
        uint32_t sectors = blocks_for(at);
        if (d == 0 && root_sectors > sectors)
            sectors = root_sectors;
        directory.lba = block;
        directory.size = sectors * SECTOR;
        block += sectors;
    }
}

void write_record(std::vector<unsigned char>& bytes, uint64_t at, const std::string& name, uint32_t lba,
                  uint32_t length, unsigned char flags, unsigned char ext_attr_blocks, const std::string& system_use)
{
    uint32_t size = record_length(name.size(), static_cast<uint32_t>(system_use.size()));
    if (size > 255) {
        fprintf(stderr, "iso_builder: record for \"%s\" would take %u bytes\n", name.c_str(), size);
        abort();
    }
    bytes[at] = static_cast<unsigned char>(size);
    bytes[at + 1] = ext_attr_blocks;
    put_both32(bytes, at + ISO_REC_LBA, lba);
    put_both32(bytes, at + ISO_REC_DATA_LENGTH, length);
    const unsigned char date[7] = {124, 1, 1, 12, 0, 0, 0};  // 2024-01-01 12:00 GMT
    memcpy(&bytes[at + 18], date, sizeof date);
    bytes[at + ISO_REC_FLAGS] = flags;
    put_both16(bytes, at + 28, 1);  // volume sequence number
    bytes[at + ISO_REC_NAME_LENGTH] = static_cast<unsigned char>(name.size());
    memcpy(&bytes[at + 33], name.data(), name.size());
    memcpy(&bytes[at + size - system_use.size()], system_use.data(), system_use.size());
}

std::string filler(unsigned count)
{
    std::string bytes;
    for (unsigned i = 0; i < count; ++i)
        bytes += static_cast<char>('S' + i % 7);
    return bytes;
}

void write_text(std::vector<unsigned char>& bytes, uint64_t at, size_t width, const char* text)
{
    memset(&bytes[at], ' ', width);
    memcpy(&bytes[at], text, strlen(text));
}

void write_descriptor(std::vector<unsigned char>& bytes, uint64_t at, unsigned char type)
{
    bytes[at] = type;
    memcpy(&bytes[at + 1], "CD001", 5);
    bytes[at + ISO_PVD_VERSION] = 1;
}

// A primary or (escapes given) Joliet descriptor.
void write_volume_descriptor(std::vector<unsigned char>& bytes, uint64_t at, unsigned char type, uint32_t volume_blocks,
                             uint32_t root_lba, uint32_t root_size, const char* escapes)
{
    write_descriptor(bytes, at, type);
    write_text(bytes, at + 8, 32, "SPANFETCH TEST");
    write_text(bytes, at + 40, 32, "KORVADIS");
    put_both32(bytes, at + 80, volume_blocks);
    if (escapes)
        memcpy(&bytes[at + 88], escapes, 3);
    put_both16(bytes, at + 120, 1);  // volume set size
    put_both16(bytes, at + 124, 1);  // volume sequence number
    put_both16(bytes, at + ISO_PVD_BLOCK_SIZE, SECTOR);
    write_record(bytes, at + ISO_PVD_ROOT_RECORD, std::string(1, '\0'), root_lba, root_size, ISO_FLAG_DIRECTORY, 0, "");
    bytes[at + 881] = 1;  // file structure version
}

// Where every record's data lies, in depth-first order.
struct Placed {
    std::vector<uint32_t> lba;
    std::vector<uint32_t> length;
};

void write_tree(std::vector<unsigned char>& bytes, const Tree& tree, const Placed& placed, const std::vector<uint32_t>& continuation_lba,
                std::vector<uint64_t>& record_at)
{
    record_at.assign(placed.lba.size(), 0);
    size_t continued_count = 0;
    for (size_t d = 0; d < tree.directories.size(); ++d) {
        const Directory& directory = tree.directories[d];
        const Directory& parent = tree.directories[directory.parent];
        uint64_t base = uint64_t{directory.lba} * SECTOR;
        std::string sp;
        if (d == 0 && tree.rock_ridge)
            sp = std::string("SP\7\1\xBE\xEF\0\0", SP_BYTES);
        write_record(bytes, base, std::string(1, '\0'), directory.lba, directory.size, ISO_FLAG_DIRECTORY, 0, sp);
        write_record(bytes, base + dot_length(tree, d), std::string(1, '\1'), parent.lba, parent.size,
                     ISO_FLAG_DIRECTORY, 0, "");
        for (size_t r = 0; r < directory.records->size(); ++r) {
            const IsoRecordLayout& record = (*directory.records)[r];
            size_t index = directory.index[r];
            uint32_t lba = placed.lba[index];
            uint32_t length = placed.length[index];
            unsigned char flags = record.flags;
            bool placeholder = record.folder && record.moved && tree.rock_ridge;
            if (record.folder) {
                const Directory& child = tree.directories[directory.child[r]];
                lba = child.lba;
                length = placeholder ? 0 : child.size;
                flags |= placeholder ? 0 : ISO_FLAG_DIRECTORY;
            }
            std::string system_use;
            if (!tree.joliet && !tree.rock_ridge)
                system_use = filler(record.system_use);
            if (!tree.joliet && tree.rock_ridge) {
                std::string continued;
                system_use = rock_ridge_entries(record, &continued);
                if (placeholder) {
                    std::vector<unsigned char> block(8, 0);
                    put_both32(block, 0, lba);
                    size_t cl = system_use.find(std::string("CL\x0C\1", 4));
                    system_use.replace(cl + 4, 8, std::string(block.begin(), block.end()));
                }
                if (!continued.empty()) {
                    // The CE entry last: block, offset 0, length, each both-endian.
                    std::vector<unsigned char> ce(CE_BYTES, 0);
                    ce[0] = 'C';
                    ce[1] = 'E';
                    ce[2] = CE_BYTES;
                    ce[3] = 1;
                    uint32_t block = continuation_lba[continued_count++];
                    put_both32(ce, 4, block);
                    put_both32(ce, 20, static_cast<uint32_t>(continued.size()));
                    system_use.replace(system_use.size() - CE_BYTES, CE_BYTES, std::string(ce.begin(), ce.end()));
                    memcpy(&bytes[uint64_t{block} * SECTOR], continued.data(), continued.size());
                }
                system_use.resize(system_use.size() + system_use.size() % 2, '\0');
            }
            record_at[index] = base + directory.places[r];
            write_record(bytes, record_at[index], recorded_name(tree, record), lba, length, flags,
                         record.ext_attr_blocks, system_use);
        }
    }
}

}  // namespace

void put_both16(std::vector<unsigned char>& bytes, uint64_t at, uint16_t value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
    bytes[at + 2] = static_cast<unsigned char>(value >> 8);
    bytes[at + 3] = static_cast<unsigned char>(value);
}

void put_both32(std::vector<unsigned char>& bytes, uint64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
        bytes[at + 7 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

IsoRecordLayout placed_record(const std::string& name, uint32_t lba, uint32_t length, unsigned char flags)
{
    IsoRecordLayout record;
    record.name = name;
    record.extent_given = true;
    record.lba = lba;
    record.length = length;
    record.flags = flags;
    return record;
}

IsoImage build_iso(const IsoLayout& layout)
{
    IsoImage image;
    std::vector<unsigned char> descriptors = layout.descriptors;
    if (descriptors.empty())
        descriptors = layout.joliet ? std::vector<unsigned char>{1, 2, 255} : std::vector<unsigned char>{1, 255};
    const uint32_t root_lba = layout.session_block + 16 + static_cast<uint32_t>(descriptors.size());

    Tree primary{{Directory{&layout.records, 0, {}, {}, {}}}, false, layout.rock_ridge};
    size_t count = 0;
    collect(primary, 0, count);
    Tree joliet{{Directory{&layout.records, 0, {}, {}, {}}}, true, false};
    size_t joliet_count = 0;
    if (layout.joliet)
        collect(joliet, 0, joliet_count);
    std::vector<const IsoRecordLayout*> flat(count, nullptr);
    for (const Directory& directory : primary.directories)
        for (size_t r = 0; r < directory.records->size(); ++r)
            flat[directory.index[r]] = &(*directory.records)[r];

    uint32_t block = root_lba;
    place_directories(primary, block, layout.root_sectors);
    if (layout.joliet)
        place_directories(joliet, block, 0);
    image.root = uint64_t{root_lba} * SECTOR;
    image.root_size = primary.directories[0].size;

    // Contents on blocks of their own after the directories, in depth-first order.
    Placed placed;
    std::vector<size_t> folder_directory(count, 0);
    for (const Directory& directory : primary.directories)
        for (size_t r = 0; r < directory.records->size(); ++r)
            folder_directory[directory.index[r]] = directory.child[r];
    for (size_t i = 0; i < count; ++i) {
        const IsoRecordLayout& record = *flat[i];
        if (record.folder) {
            const Directory& child = primary.directories[folder_directory[i]];
            placed.lba.push_back(child.lba);
            placed.length.push_back(child.size);
            image.contents_at.push_back(uint64_t{child.lba} * SECTOR);
        } else if (record.extent_given) {
            placed.lba.push_back(record.lba);
            placed.length.push_back(record.length);
            image.contents_at.push_back(uint64_t{record.lba + record.ext_attr_blocks} * SECTOR);
        } else {
            placed.lba.push_back(block);
            placed.length.push_back(static_cast<uint32_t>(record.contents.size()));
            image.contents_at.push_back(uint64_t{block + record.ext_attr_blocks} * SECTOR);
            block += record.ext_attr_blocks + blocks_for(record.contents.size());
        }
    }
    // A block for each continuation area, in the order the records are written.
    std::vector<uint32_t> continuation_lba;
    if (layout.rock_ridge)
        for (const Directory& directory : primary.directories)
            for (const IsoRecordLayout& record : *directory.records)
                if (!record.rock_ridge_name.empty() && record.name_continued) {
                    continuation_lba.push_back(block);
                    image.continuation_at.push_back(uint64_t{block} * SECTOR);
                    ++block;
                }

    image.bytes.assign(uint64_t{block} * SECTOR, 0);
    std::vector<unsigned char>& bytes = image.bytes;
    bool joliet_written = false;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        uint64_t place = uint64_t{layout.session_block + 16 + static_cast<uint32_t>(i)} * SECTOR;
        if (descriptors[i] == 1) {
            if (image.pvd == 0)
                image.pvd = place;
            write_volume_descriptor(bytes, place, 1, block, root_lba, image.root_size, nullptr);
        } else if (descriptors[i] == 2 && layout.joliet && !joliet_written) {
            write_volume_descriptor(bytes, place, 2, block, joliet.directories[0].lba, joliet.directories[0].size,
                                    "%/E");
            joliet_written = true;
        } else {
            write_descriptor(bytes, place, descriptors[i]);
        }
    }

    write_tree(bytes, primary, placed, continuation_lba, image.record_at);
    if (layout.joliet) {
        write_tree(bytes, joliet, placed, continuation_lba, image.joliet_record_at);
        image.joliet_root = uint64_t{joliet.directories[0].lba} * SECTOR;
    }
    for (size_t i = 0; i < count; ++i) {
        const IsoRecordLayout& record = *flat[i];
        if (!record.folder && !record.extent_given && !record.contents.empty())
            memcpy(&bytes[image.contents_at[i]], record.contents.data(), record.contents.size());
    }
    return image;
}

IsoImage build_self_continuing_iso(int records)
{
    IsoLayout layout;
    layout.rock_ridge = true;
    for (int i = 0; i < records; ++i) {
        IsoRecordLayout record;
        record.name = "F" + std::to_string(i) + ".;1";
        record.rock_ridge_name = "file " + std::to_string(i);
        record.name_continued = true;
        record.contents = {1, 2, 3};
        layout.records.push_back(record);
    }
    IsoImage image = build_iso(layout);
    for (uint64_t at : image.continuation_at) {
        std::vector<unsigned char> ce(28, 0);
        ce[0] = 'C';
        ce[1] = 'E';
        ce[2] = 28;
        ce[3] = 1;
        put_both32(ce, 4, static_cast<uint32_t>(at / 2048));
        put_both32(ce, 12, static_cast<uint32_t>(at % 2048));
        put_both32(ce, 20, 28);
        std::copy(ce.begin(), ce.end(), image.bytes.begin() + static_cast<long>(at));
    }
    return image;
}
