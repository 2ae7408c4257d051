// Writes ISO9660 images for the checks against independent readers:
//
//   iso_make images DIR   builder.iso (Rock Ridge and Joliet: a multi-extent
//                         file, a zisofs file) and the files it holds, by
//                         their Rock Ridge names, under DIR/files/
//   iso_make path-table IMAGE
//                         adds a path table of the root directory (our
//                         builder writes none; libarchive reads no volume
//                         without one), in a block appended to IMAGE
//   iso_make hostile IMAGE RECORDS BYTES
//                         a root of RECORDS Rock Ridge records whose
//                         continuation areas each lead back to themselves,
//                         the image made BYTES long (sparse)
//   iso_make mutate IMAGE DIR COUNT SEED
//                         COUNT copies of IMAGE with a few bytes of its
//                         descriptors and directories changed, DIR/m<N>.iso
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/source/iso/iso_builder.h"
#include "tests/source/iso/zisofs_stream.h"

namespace {

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "iso_make: cannot write %s\n", path.c_str());
    return written;
}

std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (unsigned char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

int path_table(const char* path);

int images(const std::string& dir)
{
    // A multi-extent file: 4096 + 4096 + 1000 bytes, its extents out of order on the medium.
    const std::vector<unsigned char> multi = pattern(9192, 1);
    const uint32_t lengths[3] = {4096, 4096, 1000};
    const uint32_t at[3] = {8, 0, 4};  // blocks after the image's own
    std::vector<unsigned char> text;
    for (int i = 0; text.size() < 100000; ++i) {
        std::string line = "zisofs line " + std::to_string(i) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(100000);
    std::fill(text.begin() + 32768, text.begin() + 65536, 0);

    IsoLayout layout;
    layout.rock_ridge = true;
    layout.joliet = true;
    IsoRecordLayout plain;
    plain.name = "PLAIN.BIN;1";
    plain.rock_ridge_name = plain.joliet_name = "plain.bin";
    plain.contents = pattern(5000, 2);
    IsoRecordLayout zipped;
    zipped.name = "ZIPPED.TXT;1";
    zipped.rock_ridge_name = zipped.joliet_name = "zipped.txt";
    zipped.contents = zisofs_test::stream(text, 15);
    zipped.rock_ridge_extra = zisofs_test::zf_entry(static_cast<uint32_t>(text.size()), 15);
    layout.records = {plain, zipped};
    const IsoImage first = build_iso(layout);
    const uint32_t base = static_cast<uint32_t>(first.bytes.size() / 2048);
    for (int i = 0; i < 3; ++i) {
        IsoRecordLayout piece = placed_record("MULTI.BIN;1", base + at[i], lengths[i], i < 2 ? ISO_FLAG_MORE_EXTENTS : 0);
        piece.rock_ridge_name = piece.joliet_name = "multi.bin";
        layout.records.push_back(piece);
    }
    IsoImage image = build_iso(layout);
    if (image.bytes.size() != first.bytes.size()) {
        fprintf(stderr, "iso_make: the image grew with the multi-extent records\n");
        return 1;
    }
    image.bytes.resize(image.bytes.size() + 12 * 2048, 0);
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        std::copy(multi.begin() + static_cast<long>(from), multi.begin() + static_cast<long>(from + lengths[i]),
                  image.bytes.begin() + static_cast<long>(uint64_t{base + at[i]} * 2048));
        from += lengths[i];
    }
    // The volume's size covers the data appended.
    put_both32(image.bytes, image.pvd + 80, static_cast<uint32_t>(image.bytes.size() / 2048));
    bool ok = write_file(dir + "/builder.iso", image.bytes) && path_table((dir + "/builder.iso").c_str()) == 0;
    ok &= write_file(dir + "/files/plain.bin", plain.contents);
    ok &= write_file(dir + "/files/zipped.txt", text);
    ok &= write_file(dir + "/files/multi.bin", multi);
    return ok ? 0 : 1;
}

bool read_file(const char* path, std::vector<unsigned char>& bytes)
{
    FILE* in = fopen(path, "rb");
    if (!in) {
        fprintf(stderr, "iso_make: cannot read %s\n", path);
        return false;
    }
    unsigned char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, in)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(in);
    return true;
}

int path_table(const char* path)
{
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes) || bytes.size() % 2048 != 0)
        return 1;
    // The primary descriptor: the first of type 1 from sector 16 on.
    size_t pvd = 0;
    for (size_t at = 16 * 2048; at + 2048 <= bytes.size() && bytes[at] != 255; at += 2048)
        if (bytes[at] == 1 && std::string(bytes.begin() + at + 1, bytes.begin() + at + 6) == "CD001") {
            pvd = at;
            break;
        }
    if (pvd == 0)
        return 1;
    const uint32_t block = static_cast<uint32_t>(bytes.size() / 2048);
    const unsigned char* root = &bytes[pvd + 156];
    const uint32_t root_lba = uint32_t{root[2]} | uint32_t{root[3]} << 8 | uint32_t{root[4]} << 16 | uint32_t{root[5]} << 24;
    bytes.resize(bytes.size() + 2 * 2048, 0);
    // One entry each: the root, its own parent. Type L little-endian, type M big-endian.
    unsigned char* l = &bytes[uint64_t{block} * 2048];
    unsigned char* m = l + 2048;
    l[0] = m[0] = 1;
    for (int i = 0; i < 4; ++i) {
        l[2 + i] = static_cast<unsigned char>(root_lba >> (8 * i));
        m[2 + i] = static_cast<unsigned char>(root_lba >> (8 * (3 - i)));
    }
    l[6] = 1;
    m[7] = 1;
    put_both32(bytes, pvd + 132, 10);
    for (int i = 0; i < 4; ++i) {
        bytes[pvd + 140 + i] = static_cast<unsigned char>(block >> (8 * i));
        bytes[pvd + 148 + i] = static_cast<unsigned char>((block + 1) >> (8 * (3 - i)));
    }
    bytes[pvd + 881] = 1;  // file structure version
    put_both32(bytes, pvd + 80, block + 2);
    return write_file(path, bytes) ? 0 : 1;
}

int hostile(const char* path, int records, uint64_t size)
{
    IsoImage image = build_self_continuing_iso(records);
    if (!write_file(path, image.bytes))
        return 1;
    return size > image.bytes.size() && truncate(path, static_cast<off_t>(size)) != 0 ? 1 : 0;
}

int mutate(const char* path, const std::string& dir, unsigned count, unsigned seed)
{
    std::vector<unsigned char> original;
    if (!read_file(path, original))
        return 1;
    // Bytes from the descriptors on, where the structures of small images lie.
    const size_t start = 16 * 2048;
    const size_t end = std::min<size_t>(original.size(), 64 * 2048);
    if (end <= start)
        return 1;
    uint32_t x = seed * 2654435761u + 7;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    for (unsigned n = 0; n < count; ++n) {
        std::vector<unsigned char> bytes = original;
        unsigned changes = 1 + next() % 6;
        for (unsigned c = 0; c < changes; ++c) {
            size_t at = start + next() % (end - start);
            switch (next() % 3) {
            case 0: bytes[at] ^= static_cast<unsigned char>(1u << (next() % 8)); break;
            case 1: bytes[at] = static_cast<unsigned char>(next()); break;
            default: bytes[at] = next() % 2 ? 0 : 0xFF; break;
            }
        }
        if (!write_file(dir + "/m" + std::to_string(n) + ".iso", bytes))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "images")
        return images(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "path-table")
        return path_table(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "hostile")
        return hostile(argv[2], atoi(argv[3]), strtoull(argv[4], nullptr, 10));
    if (argc == 6 && std::string(argv[1]) == "mutate")
        return mutate(argv[2], argv[3], static_cast<unsigned>(atoi(argv[4])), static_cast<unsigned>(atoi(argv[5])));
    fprintf(stderr, "usage: iso_make images DIR | iso_make mutate IMAGE DIR COUNT SEED\n");
    return 2;
}
