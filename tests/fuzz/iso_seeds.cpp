// Writes the ISO9660 fuzz target's seed corpus: small valid volumes built
// with the test volume builder, one file each, some with folders, a Joliet
// tree and Rock Ridge names.
//   iso_seeds DIRECTORY
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/source/iso/iso_builder.h"
#include "tests/source/iso/zisofs_stream.h"

namespace {

IsoRecordLayout record(const std::string& name, size_t size, unsigned char flags = 0)
{
    IsoRecordLayout layout;
    layout.name = name;
    layout.contents.assign(size, static_cast<unsigned char>('a' + size % 26));
    layout.flags = flags;
    return layout;
}

IsoRecordLayout folder(const std::string& name, std::vector<IsoRecordLayout> children,
                       const std::string& rock_ridge_name)
{
    IsoRecordLayout layout;
    layout.name = name;
    layout.folder = true;
    layout.children = std::move(children);
    layout.rock_ridge_name = rock_ridge_name;
    return layout;
}

bool write_bytes(const std::string& directory, const char* name, const IsoImage& image)
{
    std::string path = directory + "/" + name;
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(image.bytes.data(), 1, image.bytes.size(), out) == image.bytes.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "iso_seeds: cannot write %s\n", path.c_str());
    return written;
}

bool write_seed(const std::string& directory, const char* name, const IsoLayout& layout)
{
    return write_bytes(directory, name, build_iso(layout));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: iso_seeds DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    bool ok = true;

    IsoLayout plain;
    plain.records = {record("KORVADIS.IMG;1", 3000), record("KORVADIS.001;1", 100), record("FOO.;1", 1)};
    ok &= write_seed(directory, "plain.iso", plain);

    IsoLayout two_sectors;
    for (int i = 0; i < 50; ++i)
        two_sectors.records.push_back(record("FILE" + std::to_string(100 + i) + ".DAT;1", 0));
    two_sectors.records.push_back(record("KORVADIS.001;1", 10));
    two_sectors.records.back().new_sector = true;
    ok &= write_seed(directory, "two_sectors.iso", two_sectors);

    IsoLayout multi_extent;
    multi_extent.records = {placed_record("BIG.;1", 40, 0xFFFFF800, ISO_FLAG_MORE_EXTENTS),
                            placed_record("BIG.;1", 40 + 0x1FFFFF, 0xFFFFF800, ISO_FLAG_MORE_EXTENTS),
                            placed_record("BIG.;1", 40 + 2 * 0x1FFFFF, 5000, 0), record("KORVADIS.IMG;1", 10)};
    ok &= write_seed(directory, "multi_extent.iso", multi_extent);

    IsoLayout varied;
    varied.descriptors = {0, 2, 1, 255};
    varied.records = {placed_record("KORVADIS.IMG", 30, 2048, ISO_FLAG_DIRECTORY), record("KORVADIS.IMG;1", 5),
                      record("KORVADIS.001;1", 5, ISO_FLAG_ASSOCIATED), record("KORVADIS.001;1", 7),
                      record("FOO.", 9, ISO_FLAG_HIDDEN)};
    varied.records[1].ext_attr_blocks = 1;
    varied.records[3].system_use = 60;
    ok &= write_seed(directory, "varied.iso", varied);

    IsoLayout longest_chain;
    for (uint32_t i = 0; i < 64; ++i)
        longest_chain.records.push_back(placed_record("KORVADIS.IMG;1", 100 + i, 2048, i < 63 ? ISO_FLAG_MORE_EXTENTS : 0));
    ok &= write_seed(directory, "longest_chain.iso", longest_chain);

    // Just past the bounds: one extent too many, and a terminator out of reach.
    IsoLayout chain_too_long = longest_chain;
    chain_too_long.records.back().flags = ISO_FLAG_MORE_EXTENTS;
    chain_too_long.records.push_back(placed_record("KORVADIS.IMG;1", 164, 2048, 0));
    ok &= write_seed(directory, "chain_too_long.iso", chain_too_long);

    IsoLayout many_descriptors = plain;
    many_descriptors.descriptors.assign(33, 2);
    many_descriptors.descriptors[0] = 1;
    many_descriptors.descriptors[32] = 255;
    ok &= write_seed(directory, "many_descriptors.iso", many_descriptors);

    // Folders by every kind of name: a Joliet tree, Rock Ridge names (one
    // continued in a continuation area), a folder nested three deep, a folder
    // moved away and reached by its CL entry.
    IsoRecordLayout deep = record("DEEP.BIN;1", 4);
    deep.rock_ridge_name = "DEEP.BIN";
    IsoRecordLayout c = folder("C", {deep}, "c");
    IsoRecordLayout b = folder("B", {c}, "b");
    IsoRecordLayout part = record("PART_OF_.BIN;1", 5);
    part.rock_ridge_name = part.joliet_name = "Part of a long name.bin";
    IsoRecordLayout rock_ridge_only = folder("ROCK_RID", {record("KORVADIS.IMG;1", 7)}, "Rock Ridge Only Folder");
    rock_ridge_only.name_continued = true;
    IsoRecordLayout moved = folder("MOVED", {record("KORVADIS.IMG;1", 8)}, "Moved Folder");
    moved.moved = true;
    IsoLayout folders;
    folders.joliet = true;
    folders.rock_ridge = true;
    folders.records = {record("KORVADIS.IMG;1", 1),
                       folder("BACKUP", {record("KORVADIS.001;1", 3), folder("LOOP", {}, "LOOP")}, "BACKUP"),
                       folder("A", {b}, "a"), folder("MY_BACKU", {part}, "My Backup 2004"), rock_ridge_only,
                       moved};
    folders.records[3].joliet_name = "My Backup 2004";
    ok &= write_seed(directory, "folders.iso", folders);

    // The same with BACKUP/LOOP leading back to BACKUP in both trees.
    IsoImage looped = build_iso(folders);
    const uint64_t backup_lba = looped.contents_at[1] / 2048;
    for (const std::vector<uint64_t>* records : {&looped.record_at, &looped.joliet_record_at}) {
        // LOOP is the fourth record in depth-first order (after BACKUP and its file).
        put_both32(looped.bytes, (*records)[3] + 2, static_cast<uint32_t>(backup_lba));
    }
    ok &= write_bytes(directory, "loop.iso", looped);

    // A zisofs file of three blocks (text, zeros, text), by Rock Ridge and Joliet names.
    std::vector<unsigned char> text;
    for (int i = 0; text.size() < 3 * 32768; ++i) {
        std::string line = "line " + std::to_string(i) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    std::fill(text.begin() + 32768, text.begin() + 65536, 0);
    IsoRecordLayout packed = record("KORVADIS.IMG;1", 0);
    packed.rock_ridge_name = packed.joliet_name = "korvadis.img";
    packed.contents = zisofs_test::stream(text, 15);
    packed.rock_ridge_extra = zisofs_test::zf_entry(static_cast<uint32_t>(text.size()), 15);
    IsoLayout zisofs;
    zisofs.rock_ridge = true;
    zisofs.joliet = true;
    zisofs.records = {packed};
    ok &= write_seed(directory, "zisofs.iso", zisofs);

    return ok ? 0 : 1;
}
