// The UDF test volume builder: lays a volume out sector by sector, writing
// each descriptor with its tag signed as a writer would.
#include "tests/source/udf/udf_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t S = 2048;
constexpr uint32_t PARTITION_START = 320;
constexpr uint32_t SPARE_AREA = 272;       // sparable: one packet of spare sectors
constexpr uint32_t PACKET = 32;
constexpr uint32_t SPARING_TABLE = 258;    // the first table; the second follows it
constexpr uint32_t METADATA_BLOCKS = 64;   // the metadata file's size in blocks
constexpr uint32_t INTEGRITY = 64;         // the logical volume integrity descriptor

uint16_t crc_itu(const unsigned char* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t{p[i]} << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<uint16_t>(crc);
}

struct Place {
    uint32_t partition;  // reference number
    uint32_t block;      // in that partition
    uint32_t sector;     // of the image
};

struct Builder {
    const UdfVolumePlan& plan;
    UdfImage image;
    uint32_t next_block = 0;   // physical partition's next free block
    uint32_t next_meta = 0;    // metadata partition's next free block
    uint32_t meta_start = 2;   // metadata file's data, in the physical partition
    std::vector<uint32_t> vat; // virtual block -> physical block
    uint16_t version;

    explicit Builder(const UdfVolumePlan& s) : plan(s), version(s.revision >= 0x0200 ? 3 : 2)
    {
        if (plan.kind == UDF_METADATA)
            next_block = meta_start + 2 * METADATA_BLOCKS;
    }

    unsigned char* at(uint32_t sector, uint32_t byte = 0)
    {
        uint64_t end = (uint64_t{sector} + 1) * S;
        if (image.bytes.size() < end)
            image.bytes.resize(end);
        return image.bytes.data() + uint64_t{sector} * S + byte;
    }

    static void put16(unsigned char* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
    static void put32(unsigned char* p, uint32_t v) { put16(p, v & 0xFFFF); put16(p + 2, v >> 16); }
    static void put64(unsigned char* p, uint64_t v) { put32(p, static_cast<uint32_t>(v)); put32(p + 4, static_cast<uint32_t>(v >> 32)); }

    void sign(unsigned char* d, uint16_t ident, uint32_t location, uint32_t crc_length)
    {
        put16(d, ident);
        put16(d + 2, version);
        put16(d + 6, 1);
        put16(d + 8, crc_itu(d + 16, crc_length));
        put16(d + 10, crc_length);
        put32(d + 12, location);
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            if (i != 4)
                sum += d[i];
        d[4] = static_cast<unsigned char>(sum);
    }

    static void regid(unsigned char* p, const char* ident, uint16_t suffix)
    {
        memcpy(p + 1, ident, strlen(ident));
        put16(p + 24, suffix);
    }

    static void charspec(unsigned char* p)
    {
        p[0] = 0;
        memcpy(p + 1, "OSTA Compressed Unicode", 23);
    }

    // ECMA 167 3/10.10: a closed integrity descriptor with UDF's counts.
    void write_integrity(uint32_t sector, uint32_t partitions, uint32_t files, uint32_t folders)
    {
        unsigned char* d = at(sector);
        memset(d, 0, S);
        put32(d + 28, 1);
        put32(d + 72, partitions);
        put32(d + 76, 46);
        uint32_t use = 80 + 8 * partitions;
        for (uint32_t i = 0; i < partitions; ++i)
            put32(d + 80 + 4 * partitions + 4 * i, next_block + 16);
        regid(d + use, "*spanfetch test", 0);
        put32(d + use + 32, files);
        put32(d + use + 36, folders);
        put16(d + use + 40, plan.revision);
        put16(d + use + 42, plan.revision);
        put16(d + use + 44, plan.revision);
        sign(d, 9, sector, use + 46 - 16);
    }

    uint32_t descriptor_partition() const { return plan.kind == UDF_VIRTUAL || plan.kind == UDF_METADATA ? 1 : 0; }

    // One block for a descriptor, in the partition descriptors go to.
    Place descriptor_block()
    {
        if (plan.kind == UDF_VIRTUAL) {
            uint32_t physical = next_block++;
            vat.push_back(physical);
            return {1, static_cast<uint32_t>(vat.size() - 1), PARTITION_START + physical};
        }
        if (plan.kind == UDF_METADATA) {
            if (next_meta == METADATA_BLOCKS) {
                fprintf(stderr, "udf_builder: metadata file full\n");
                abort();
            }
            uint32_t block = next_meta++;
            return {1, block, PARTITION_START + meta_start + block};
        }
        uint32_t block = next_block++;
        return {0, block, PARTITION_START + block};
    }

    // Contiguous blocks for file data: through the VAT on a virtual volume,
    // in the physical partition on a metadata one.
    Place data_blocks(uint32_t count)
    {
        if (plan.kind == UDF_VIRTUAL) {
            Place first{1, static_cast<uint32_t>(vat.size()), PARTITION_START + next_block};
            for (uint32_t i = 0; i < count; ++i)
                vat.push_back(next_block++);
            return first;
        }
        Place first{0, next_block, PARTITION_START + next_block};
        next_block += count;
        return first;
    }

    void gap()
    {
        ++next_block;
    }

    static uint32_t ad_size(int kind) { return kind == 0 ? 8 : kind == 1 ? 16 : 20; }

    static void put_ad(unsigned char* p, int kind, uint32_t length, uint32_t type, uint32_t block, uint32_t partition)
    {
        uint32_t word = length | type << 30;
        put32(p, word);
        if (kind == 0) {
            put32(p + 4, block);
        } else if (kind == 1) {
            put32(p + 4, block);
            put16(p + 8, partition);
        } else {
            put32(p + 4, type == 0 ? length : 0);
            put32(p + 8, length);
            put32(p + 12, block);
            put16(p + 16, partition);
        }
    }

    struct Ad {
        uint32_t length, type, block, partition;
    };

    // Writes an entry (FE or EFE) at place with its descriptors, spilling
    // into continuation blocks where they do not fit.
    void write_entry(const Place& place, bool extended, uint32_t file_type, uint64_t length, int kind,
                     const std::vector<Ad>& ads, const std::vector<unsigned char>* embedded)
    {
        unsigned char* d = at(place.sector);
        memset(d, 0, S);
        uint32_t fixed = extended ? 216 : 176;
        put16(d + 20, 4);       // strategy 4
        put16(d + 24, 1);       // one entry
        d[27] = static_cast<unsigned char>(file_type);
        put16(d + 34, static_cast<uint32_t>(kind));
        put32(d + 44, 0x7FFF);  // permissions
        put16(d + 48, 1);       // link count
        put64(d + 56, length);
        if (extended)
            put64(d + 64, length);
        uint32_t ad_length = 0;
        if (kind == 3) {
            ad_length = static_cast<uint32_t>(embedded->size());
            if (ad_length > S - fixed) {
                fprintf(stderr, "udf_builder: embedded data too long\n");
                abort();
            }
            memcpy(d + fixed, embedded->data(), ad_length);
        } else {
            uint32_t size = ad_size(kind);
            uint32_t room = (S - fixed) / size;
            size_t index = 0;
            unsigned char* area = d + fixed;
            uint32_t* area_length = &ad_length;
            Place area_place = place;
            uint32_t area_room = room;
            std::vector<std::pair<Place, uint32_t>> blocks;  // continuation blocks and their lengths
            while (index < ads.size()) {
                size_t left = ads.size() - index;
                if (left <= area_room) {
                    for (; index < ads.size(); ++index, *area_length += size)
                        put_ad(area + *area_length, kind, ads[index].length, ads[index].type, ads[index].block,
                               ads[index].partition);
                    break;
                }
                for (uint32_t i = 0; i + 1 < area_room; ++i, ++index, *area_length += size)
                    put_ad(area + *area_length, kind, ads[index].length, ads[index].type, ads[index].block,
                           ads[index].partition);
                Place next = descriptor_block();
                if (next.partition != place.partition) {
                    fprintf(stderr, "udf_builder: continuation in another partition\n");
                    abort();
                }
                put_ad(area + *area_length, kind, S, 3, next.block, next.partition);
                *area_length += size;
                if (area_place.sector != place.sector)
                    blocks.push_back({area_place, *area_length});
                image.layout.extent_blocks.push_back(next.sector);
                area_place = next;
                unsigned char* block = at(next.sector);
                memset(block, 0, S);
                area = block + 24;
                area_room = (S - 24) / size;
                static uint32_t continuation_length;
                continuation_length = 0;
                area_length = &continuation_length;
                blocks.push_back({next, 0});
            }
            // Sign the continuation blocks with their lengths.
            if (area_place.sector != place.sector)
                blocks.back().second = *area_length;
            std::map<uint32_t, uint32_t> lengths;
            for (auto& b : blocks)
                lengths[b.first.sector] = b.second;
            for (auto& b : blocks) {
                unsigned char* block = at(b.first.sector);
                uint32_t length = lengths[b.first.sector];
                put32(block + 20, length);
                sign(block, 0x102, b.first.block, 24 + length - 16);
            }
        }
        // A continuation block's write may have grown (moved) the image.
        d = at(place.sector);
        put32(d + fixed - 8, 0);
        put32(d + fixed - 4, ad_length);
        sign(d, extended ? 0x10A : 0x105, place.block, fixed + ad_length - 16);
    }

    void write_bytes(uint32_t sector, const unsigned char* p, size_t n)
    {
        for (size_t done = 0; done < n; done += S) {
            size_t take = n - done < S ? n - done : S;
            memcpy(at(sector + static_cast<uint32_t>(done / S)), p + done, take);
        }
    }

    // UTF-8 to code points.
    static std::vector<uint32_t> code_points(const std::string& name)
    {
        std::vector<uint32_t> codes;
        for (size_t i = 0; i < name.size();) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            uint32_t code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
            for (int k = 1; k <= extra; ++k)
                code = code << 6 | (static_cast<unsigned char>(name[i + k]) & 0x3F);
            i += static_cast<size_t>(extra) + 1;
            codes.push_back(code);
        }
        return codes;
    }

    // An OSTA CS0 d-string: Latin-1 in 8 bits, UTF-16BE in 16.
    static std::vector<unsigned char> name_bytes(const std::string& name, bool name16)
    {
        std::vector<unsigned char> out{static_cast<unsigned char>(name16 ? 16 : 8)};
        for (uint32_t code : code_points(name)) {
            if (!name16) {
                out.push_back(static_cast<unsigned char>(code));
                continue;
            }
            auto unit = [&](uint32_t u) {
                out.push_back(static_cast<unsigned char>(u >> 8));
                out.push_back(static_cast<unsigned char>(u));
            };
            if (code >= 0x10000) {
                unit(0xD800 + ((code - 0x10000) >> 10));
                unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                unit(code);
            }
        }
        return out;
    }

    struct Entry {
        std::vector<unsigned char> name;  // d-string as recorded, empty for the parent
        unsigned characteristics;
        Place icb;
    };

    static uint32_t fid_size(const Entry& e) { return (38 + static_cast<uint32_t>(e.name.size()) + 3) & ~3u; }

    // Writes a directory's FIDs (after its parent's) at dir_place, in its
    // entry or in blocks of its own.
    void write_directory(const Place& dir_place, const Place& parent, const std::vector<Entry>& entries,
                         bool embedded, bool extended)
    {
        std::vector<Entry> all;
        all.push_back({{}, 0x0A, parent});
        all.insert(all.end(), entries.begin(), entries.end());
        uint32_t total = 0;
        for (const Entry& e : all)
            total += fid_size(e);
        uint32_t fixed = extended ? 216 : 176;
        bool inside = embedded && total <= S - fixed;
        std::vector<Place> blocks;
        if (!inside)
            for (uint32_t i = 0; i < (total + S - 1) / S; ++i)
                blocks.push_back(descriptor_block());
        std::vector<unsigned char> bytes(total);
        uint32_t pos = 0;
        for (const Entry& e : all) {
            unsigned char* f = bytes.data() + pos;
            uint32_t size = fid_size(e);
            put16(f + 16, 1);
            f[18] = static_cast<unsigned char>(e.characteristics);
            f[19] = static_cast<unsigned char>(e.name.size());
            put32(f + 20, S);
            put32(f + 24, e.icb.block);
            put16(f + 28, e.icb.partition);
            if (!e.name.empty())
                memcpy(f + 38, e.name.data(), e.name.size());
            uint32_t location = inside ? dir_place.block : blocks[pos / S].block;
            sign(f, 0x101, location, size - 16);
            pos += size;
        }
        if (inside) {
            write_entry(dir_place, extended, 4, total, 3, {}, &bytes);
            image.layout.root_directory = dir_place.sector;
            return;
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            size_t take = total - i * S < S ? total - i * S : S;
            memcpy(at(blocks[i].sector), bytes.data() + i * S, take);
        }
        int kind = descriptor_partition() == 0 ? 0 : 1;
        write_entry(dir_place, extended, 4, total, kind, {{total, 0, blocks[0].block, blocks[0].partition}}, nullptr);
        image.layout.root_directory = blocks[0].sector;
    }

    // Lays a file's data out and writes its entry; returns what it reads as.
    std::vector<unsigned char> write_file(const UdfFilePlan& f, const Place& place)
    {
        int kind = f.ad_kind;
        if (plan.kind == UDF_METADATA && kind == 0)
            kind = 1;  // the data lies in another partition than the entry
        std::vector<unsigned char> reads;
        image.file_sectors.emplace_back();
        if (kind == 3) {
            write_entry(place, f.extended, 5, f.contents.size(), 3, {}, &f.contents);
            image.layout.file_data.push_back(place.sector);
            image.file_sectors.back().push_back({place.sector, 1});
            return f.contents;
        }
        std::vector<Ad> ads;
        uint64_t size = f.contents.size();
        uint32_t blocks = static_cast<uint32_t>((size + S - 1) / S);
        uint32_t pieces = f.pieces < 1 ? 1 : f.pieces;
        uint32_t per = (blocks + pieces - 1) / pieces;
        if (per == 0)
            per = 1;
        uint64_t done = 0;
        bool first = true;
        while (done < size) {
            uint32_t take_blocks = per;
            uint64_t take = uint64_t{take_blocks} * S;
            if (take > size - done)
                take = size - done;
            if (!first)
                gap();
            Place data = data_blocks(static_cast<uint32_t>((take + S - 1) / S));
            if (first)
                image.layout.file_data.push_back(data.sector);
            write_bytes(data.sector, f.contents.data() + done, static_cast<size_t>(take));
            image.file_sectors.back().push_back({data.sector, static_cast<uint32_t>((take + S - 1) / S)});
            ads.push_back({static_cast<uint32_t>(take), 0, data.block, data.partition});
            reads.insert(reads.end(), f.contents.begin() + static_cast<long>(done),
                         f.contents.begin() + static_cast<long>(done + take));
            done += take;
            if (first && f.sparse_blocks > 0) {
                ads.push_back({f.sparse_blocks * S, 2, 0, data.partition});
                reads.insert(reads.end(), size_t{f.sparse_blocks} * S, 0);
            }
            first = false;
        }
        if (size == 0)
            image.layout.file_data.push_back(0);
        write_entry(place, f.extended, 5, reads.size(), kind, ads, nullptr);
        return reads;
    }

    void write_vat(uint32_t previous)
    {
        std::vector<unsigned char> data;
        bool v2 = plan.revision >= 0x0200;
        if (v2) {
            data.resize(152);
            put16(data.data(), 152);
            put32(data.data() + 132, previous);
            put16(data.data() + 144, plan.revision);
            put16(data.data() + 146, plan.revision);
            put16(data.data() + 148, plan.revision);
        }
        for (uint32_t physical : vat) {
            unsigned char e[4];
            put32(e, physical);
            data.insert(data.end(), e, e + 4);
        }
        if (!v2) {
            unsigned char trailer[36] = {};
            regid(trailer, "*UDF Virtual Alloc Tbl", 0x0150);
            put32(trailer + 32, previous);
            data.insert(data.end(), trailer, trailer + 36);
        }
        uint32_t fixed = 176;
        if (data.size() <= S - fixed) {
            Place icb{0, next_block, PARTITION_START + next_block};
            ++next_block;
            write_entry(icb, false, v2 ? 248 : 0, data.size(), 3, {}, &data);
            image.layout.vat_entry = icb.sector;
            image.vat_sectors = {icb.sector};
            return;
        }
        uint32_t blocks = static_cast<uint32_t>((data.size() + S - 1) / S);
        Place first{0, next_block, PARTITION_START + next_block};
        next_block += blocks;
        write_bytes(first.sector, data.data(), data.size());
        Place icb{0, next_block, PARTITION_START + next_block};
        ++next_block;
        write_entry(icb, false, v2 ? 248 : 0, data.size(), 0,
                    {{static_cast<uint32_t>(data.size()), 0, first.block, 0}}, nullptr);
        image.layout.vat_entry = icb.sector;
        image.vat_sectors.clear();
        for (uint32_t sector = first.sector; sector <= icb.sector; ++sector)
            image.vat_sectors.push_back(sector);
    }

    // The descriptors of both sequences, the anchors.
    void write_volume_descriptors(uint32_t partition_length, const Place& file_set, uint32_t last)
    {
        for (uint32_t base : {image.layout.main_sequence, image.layout.reserve_sequence}) {
            unsigned char* pvd = at(base);
            memset(pvd, 0, S);
            memcpy(pvd + 25, "UDFTEST", 7);
            pvd[24] = 8;
            pvd[24 + 31] = 8;
            charspec(pvd + 200);
            charspec(pvd + 264);
            sign(pvd, 1, base, 512 - 16);

            unsigned char* pd = at(base + 1);
            memset(pd, 0, S);
            put32(pd + 16, 1);
            put16(pd + 20, 1);
            put16(pd + 22, 0);
            regid(pd + 24, version == 3 ? "+NSR03" : "+NSR02", 0);
            put32(pd + 184, plan.kind == UDF_VIRTUAL ? 2 : 1);
            put32(pd + 188, PARTITION_START);
            put32(pd + 192, partition_length);
            sign(pd, 5, base + 1, 512 - 16);

            unsigned char* lvd = at(base + 2);
            memset(lvd, 0, S);
            put32(lvd + 16, 2);
            charspec(lvd + 20);
            put32(lvd + 212, S);
            put32(lvd + 432, S);
            put32(lvd + 436, INTEGRITY);
            regid(lvd + 216, "*OSTA UDF Compliant", plan.revision);
            put32(lvd + 248, S);
            put32(lvd + 252, file_set.block);
            put16(lvd + 256, file_set.partition);
            std::vector<unsigned char> maps;
            auto type1 = [&]() {
                unsigned char m[6] = {1, 6, 1, 0, 0, 0};
                maps.insert(maps.end(), m, m + 6);
            };
            auto type2 = [&](const char* ident) {
                unsigned char m[64] = {};
                m[0] = 2;
                m[1] = 64;
                regid(m + 4, ident, plan.revision);
                put16(m + 36, 1);
                put16(m + 38, 0);
                if (strcmp(ident, "*UDF Sparable Partition") == 0) {
                    put16(m + 40, PACKET);
                    m[42] = 2;
                    put32(m + 44, sparing_size());
                    put32(m + 48, SPARING_TABLE);
                    put32(m + 52, SPARING_TABLE + sparing_sectors());
                } else if (strcmp(ident, "*UDF Metadata Partition") == 0) {
                    put32(m + 40, 0);
                    put32(m + 44, 1);
                    put32(m + 48, 0xFFFFFFFF);
                    put32(m + 52, 32);
                    put16(m + 56, 1);
                }
                maps.insert(maps.end(), m, m + 64);
            };
            uint32_t count = 1;
            if (plan.kind == UDF_PLAIN) {
                type1();
            } else if (plan.kind == UDF_SPARABLE) {
                type2("*UDF Sparable Partition");
            } else {
                type1();
                type2(plan.kind == UDF_VIRTUAL ? "*UDF Virtual Partition" : "*UDF Metadata Partition");
                count = 2;
            }
            put32(lvd + 264, static_cast<uint32_t>(maps.size()));
            put32(lvd + 268, count);
            memcpy(lvd + 440, maps.data(), maps.size());
            sign(lvd, 6, base + 2, 440 + static_cast<uint32_t>(maps.size()) - 16);
            write_integrity(INTEGRITY, count, static_cast<uint32_t>(plan.files.size() + plan.second_session.size()), 1);
            if (base == image.layout.main_sequence)
                image.layout.lvd = base + 2;

            unsigned char* td = at(base + 3);
            memset(td, 0, S);
            sign(td, 8, base + 3, 512 - 16);
        }
        std::vector<uint32_t> anchors{256};
        if (plan.closed && plan.kind != UDF_VIRTUAL)
            anchors.push_back(last);
        for (uint32_t sector : anchors) {
            unsigned char* a = at(sector);
            memset(a, 0, S);
            put32(a + 16, 16 * S);
            put32(a + 20, image.layout.main_sequence);
            put32(a + 24, 16 * S);
            put32(a + 28, image.layout.reserve_sequence);
            sign(a, 2, sector, 512 - 16);
        }
    }

    uint32_t sparing_size() const { return 56 + 8 * plan.sparing_entries; }
    uint32_t sparing_sectors() const { return (sparing_size() + S - 1) / S; }

    // Two copies of the table, each over as many sectors as its entries take;
    // the one entry that maps (or the spare packet's own) last, free ones before it.
    void write_sparing(uint32_t original, uint32_t mapped, bool remapped)
    {
        if (plan.sparing_entries < 2 || SPARING_TABLE + 2 * sparing_sectors() > SPARE_AREA) {
            fprintf(stderr, "udf_builder: sparing table of a size it cannot place\n");
            abort();
        }
        for (uint32_t copy = 0; copy < 2; ++copy) {
            uint32_t sector = SPARING_TABLE + copy * sparing_sectors();
            // At least a sector: g++ would otherwise see the table's header written into nothing.
            std::vector<unsigned char> t(uint64_t{std::max(sparing_sectors(), 1u)} * S);
            regid(t.data() + 16, "*UDF Sparing Table", 0x0150);
            put16(t.data() + 48, plan.sparing_entries);
            put32(t.data() + 52, 1);
            for (uint32_t i = 0; i + 1 < plan.sparing_entries; ++i) {
                put32(t.data() + 56 + 8 * i, 0xFFFFFFF0);
                put32(t.data() + 60 + 8 * i, SPARE_AREA);
            }
            uint32_t last = 56 + 8 * (plan.sparing_entries - 1);
            put32(t.data() + last, remapped ? original : 0xFFFFFFF0);
            put32(t.data() + last + 4, remapped ? mapped : SPARE_AREA);
            sign(t.data(), 0, sector, sparing_size() - 16);
            write_bytes(sector, t.data(), t.size());
        }
        image.layout.sparing_tables = {SPARING_TABLE, SPARING_TABLE + sparing_sectors()};
        image.layout.sparing_remap = 56 + 8 * (plan.sparing_entries - 1);
    }

    // Root and folders with their files; returns the root's place.
    void write_tree(const std::vector<UdfFilePlan>& files, const Place& root, size_t first_index,
                    std::vector<Entry>& root_entries)
    {
        std::map<std::string, Place> folders;
        std::map<std::string, std::vector<Entry>> folder_entries;
        for (const UdfFilePlan& f : files)
            if (!f.folder.empty() && folders.find(f.folder) == folders.end())
                folders[f.folder] = descriptor_block();
        for (size_t i = 0; i < files.size(); ++i) {
            const UdfFilePlan& f = files[i];
            Place place = descriptor_block();
            image.layout.file_entries.push_back(place.sector);
            std::vector<unsigned char> reads = write_file(f, place);
            if (image.file_bytes.size() <= first_index + i)
                image.file_bytes.resize(first_index + i + 1);
            image.file_bytes[first_index + i] = reads;
            Entry e{name_bytes(f.name, f.name16), 0, place};
            (f.folder.empty() ? root_entries : folder_entries[f.folder]).push_back(e);
        }
        for (auto& folder : folders) {
            write_directory(folder.second, root, folder_entries[folder.first], true, plan.extended_directories);
            // 8 bits where Latin-1 spells the name, else 16.
            bool beyond_latin1 = false;
            for (uint32_t code : code_points(folder.first))
                beyond_latin1 = beyond_latin1 || code > 0xFF;
            root_entries.push_back({name_bytes(folder.first, beyond_latin1), 0x02, folder.second});
        }
    }

    void build()
    {
        for (uint32_t i = 0; i < 3; ++i) {
            static const char* const ids[] = {"BEA01", version == 3 ? "NSR03" : "NSR02", "TEA01"};
            unsigned char* v = at(16 + i);
            v[0] = 0;
            memcpy(v + 1, ids[i], 5);
            v[6] = 1;
        }
        image.layout.partition_start = PARTITION_START;
        Place file_set = descriptor_block();
        Place root = descriptor_block();
        image.layout.file_set = file_set.sector;
        image.layout.root_entry = root.sector;
        std::vector<Entry> root_entries;
        write_tree(plan.files, root, 0, root_entries);
        write_directory(root, root, root_entries, plan.directory_embedded, plan.extended_directories);

        unsigned char* fsd = at(file_set.sector);
        memset(fsd, 0, S);
        put16(fsd + 28, 3);
        put16(fsd + 30, 3);
        put32(fsd + 32, 1);
        put32(fsd + 36, 1);
        charspec(fsd + 48);
        charspec(fsd + 240);
        put32(fsd + 400, S);
        put32(fsd + 404, root.block);
        put16(fsd + 408, root.partition);
        regid(fsd + 416, "*OSTA UDF Compliant", plan.revision);
        sign(fsd, 0x100, file_set.block, 512 - 16);

        if (plan.kind == UDF_VIRTUAL) {
            if (plan.vat_extra > 0)
                image.layout.vat_extra_block = data_blocks(plan.vat_extra).block;
            write_vat(0xFFFFFFFF);
            if (!plan.second_session.empty()) {
                image.layout.first_vat_entry = image.layout.vat_entry;
                uint32_t previous = image.layout.vat_entry - PARTITION_START;
                // The root's entry written anew elsewhere, its VAT entry pointing there.
                write_tree(plan.second_session, root, plan.files.size(), root_entries);
                uint32_t physical = next_block++;
                vat[root.block] = physical;
                Place new_root{1, root.block, PARTITION_START + physical};
                image.layout.root_entry = new_root.sector;
                write_directory(new_root, new_root, root_entries, plan.directory_embedded,
                                plan.extended_directories);
                write_vat(previous);
            }
        }
        if (plan.kind == UDF_METADATA) {
            // The metadata file, its mirror (a copy) and their entries.
            image.layout.metadata_start = PARTITION_START + meta_start;
            std::vector<unsigned char> copy(image.bytes.begin() + uint64_t{PARTITION_START + meta_start} * S,
                                            image.bytes.begin() + uint64_t{PARTITION_START + meta_start + METADATA_BLOCKS} * S);
            write_bytes(PARTITION_START + meta_start + METADATA_BLOCKS, copy.data(), copy.size());
            for (uint32_t i = 0; i < 2; ++i) {
                Place p{0, i, PARTITION_START + i};
                write_entry(p, plan.revision >= 0x0200, 250 + i, uint64_t{METADATA_BLOCKS} * S, 0,
                            {{METADATA_BLOCKS * S, 0, meta_start + i * METADATA_BLOCKS, 0}}, nullptr);
            }
            image.layout.metadata_entry = PARTITION_START;
            image.layout.mirror_entry = PARTITION_START + 1;
        }
        if (plan.kind == UDF_SPARABLE) {
            uint32_t original = 0, mapped = SPARE_AREA;
            if (plan.remap_packet && !image.layout.file_data.empty()) {
                uint32_t data = image.layout.file_data[0] - PARTITION_START;
                uint32_t blocks = static_cast<uint32_t>((image.file_bytes[0].size() + S - 1) / S);
                original = (data + blocks / 2) & ~(PACKET - 1);
                at(PARTITION_START + original + PACKET - 1);
                std::vector<unsigned char> packet(image.bytes.begin() + uint64_t{PARTITION_START + original} * S,
                                                  image.bytes.begin() + uint64_t{PARTITION_START + original + PACKET} * S);
                write_bytes(SPARE_AREA, packet.data(), packet.size());
                memset(at(PARTITION_START + original), 0xEE, uint64_t{PACKET} * S);
                image.layout.remapped_from = PARTITION_START + original;
                image.layout.remapped_to = SPARE_AREA;
            }
            write_sparing(original, mapped, plan.remap_packet);
        }
        uint32_t partition_length;
        uint32_t last;
        if (plan.kind == UDF_VIRTUAL) {
            partition_length = next_block + 4096;  // an open disc: room left to write
            last = PARTITION_START + next_block - 1;
        } else {
            partition_length = next_block + 16;
            last = PARTITION_START + partition_length + 256;
        }
        write_volume_descriptors(partition_length, file_set, last);
        at(last);
    }
};

} // namespace

UdfImage build_udf(const UdfVolumePlan& plan)
{
    Builder builder(plan);
    builder.build();
    return builder.image;
}

void udf_reseal(std::vector<unsigned char>& image, uint32_t sector, uint32_t byte)
{
    unsigned char* d = image.data() + uint64_t{sector} * S + byte;
    uint32_t crc_length = d[10] | d[11] << 8;
    uint16_t crc = crc_itu(d + 16, crc_length);
    d[8] = crc & 0xFF;
    d[9] = crc >> 8;
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum += d[i];
    d[4] = static_cast<unsigned char>(sum);
}

namespace {

void put_le(std::vector<unsigned char>& image, uint64_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        image[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Fills in a tag at sector: identifier, the version of the tag at `like`, location, CRC length.
void retag(std::vector<unsigned char>& image, uint32_t sector, uint16_t ident, uint32_t like, uint32_t location,
           uint32_t crc_length)
{
    uint64_t d = uint64_t{sector} * S;
    put_le(image, d, ident, 2);
    image[d + 2] = image[uint64_t{like} * S + 2];
    image[d + 3] = image[uint64_t{like} * S + 3];
    put_le(image, d + 10, crc_length, 2);
    put_le(image, d + 12, location, 4);
    udf_reseal(image, sector);
}

void put_ads(std::vector<unsigned char>& image, uint64_t at, const std::vector<UdfShortAd>& ads)
{
    for (size_t i = 0; i < ads.size(); ++i) {
        put_le(image, at + 8 * i, ads[i].length, 4);
        put_le(image, at + 8 * i + 4, ads[i].block, 4);
    }
}

} // namespace

void udf_put_entry_ads(std::vector<unsigned char>& image, uint32_t sector, const std::vector<UdfShortAd>& ads,
                       uint64_t length)
{
    constexpr uint32_t FIXED = 176;
    if (FIXED + 8 * ads.size() > S || image[uint64_t{sector} * S] != 0x05) {
        fprintf(stderr, "udf_builder: no File Entry, or too many descriptors for it\n");
        abort();
    }
    uint64_t d = uint64_t{sector} * S;
    std::fill(image.begin() + static_cast<long>(d + FIXED), image.begin() + static_cast<long>(d + S), 0);
    image[d + 34] = 0;  // short descriptors
    put_le(image, d + 56, length, 8);
    put_le(image, d + 168, 0, 4);
    put_le(image, d + 172, 8 * ads.size(), 4);
    put_ads(image, d + FIXED, ads);
    uint32_t location = static_cast<uint32_t>(image[d + 12] | image[d + 13] << 8 | image[d + 14] << 16 |
                                              uint32_t{image[d + 15]} << 24);
    retag(image, sector, 0x105, sector, location, static_cast<uint32_t>(FIXED + 8 * ads.size() - 16));
}

void udf_put_extent_block(std::vector<unsigned char>& image, uint32_t sector, uint32_t block, uint32_t like,
                          const std::vector<UdfShortAd>& ads)
{
    if (24 + 8 * ads.size() > S) {
        fprintf(stderr, "udf_builder: too many descriptors for a block\n");
        abort();
    }
    if (image.size() < (uint64_t{sector} + 1) * S)
        image.resize((uint64_t{sector} + 1) * S);
    uint64_t d = uint64_t{sector} * S;
    std::fill(image.begin() + static_cast<long>(d), image.begin() + static_cast<long>(d + S), 0);
    put_le(image, d + 20, 8 * ads.size(), 4);
    put_ads(image, d + 24, ads);
    retag(image, sector, 0x102, like, block, static_cast<uint32_t>(24 + 8 * ads.size() - 16));
}

void udf_set_partition_length(std::vector<unsigned char>& image, const UdfLayout& layout, uint32_t blocks)
{
    for (uint32_t pd : {layout.main_sequence + 1, layout.reserve_sequence + 1}) {
        put_le(image, uint64_t{pd} * S + 192, blocks, 4);
        udf_reseal(image, pd);
    }
}

bool udf_read_file(const char* path, std::vector<unsigned char>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return fclose(file) == 0;
}
