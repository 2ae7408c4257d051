// Writes UDF images built to cost a reader work out of proportion to their
// size, for the lookup benchmark; each holds KORVADIS.IMG in its root (but
// directory-long, where the name is absent after 16 MB of descriptors).
//
//   udf_hostile KIND IMAGE
//
//   vat-huge-extent  a virtual partition whose VAT maps 1 GiB of blocks in
//                    order (a sparse file of 1 GiB and 2 MB of VAT); the
//                    file's 234 descriptors all name that one extent
//   chain-long       8000 continuation blocks of 252 one-block descriptors (16 MiB)
//   chain-loop       the same, the last block going on at the 4000th
//   directory-long   a root directory of 16 MB: 256000 identifiers
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/source/udf/udf_builder.h"

namespace {

constexpr uint32_t S = 2048;

UdfVolumePlan plan_of(UdfBuildKind kind)
{
    UdfVolumePlan plan;
    plan.kind = kind;
    plan.revision = 0x0201;
    UdfFilePlan readme;
    readme.name = "README.TXT";
    readme.contents.assign(3000, 'r');
    plan.files.push_back(readme);
    UdfFilePlan part = readme;
    part.name = "KORVADIS.IMG";
    plan.files.push_back(part);
    return plan;
}

uint32_t le32(const std::vector<unsigned char>& image, uint64_t at)
{
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | uint32_t{image[at + 3]} << 24;
}

// Writes the sectors of `image` that are not all zeros at their places, and
// the file out to `sectors` sectors (a sparse file where the system makes one).
bool write_sparse(FILE* out, const std::vector<unsigned char>& image, uint64_t first_sector)
{
    for (uint64_t at = 0; at < image.size(); at += S) {
        bool zeros = true;
        for (uint64_t i = at; i < at + S && i < image.size() && zeros; ++i)
            zeros = image[i] == 0;
        if (zeros)
            continue;
        size_t take = image.size() - at < S ? image.size() - at : S;
        if (fseek(out, static_cast<long>((first_sector * S) + at), SEEK_SET) != 0 ||
            fwrite(image.data() + at, 1, take, out) != take)
            return false;
    }
    return true;
}

// The VAT rewritten: the builder's entries, then 2^19 - 1 more mapping the
// blocks after the volume in order; the VAT's data and its entry after those.
bool vat_huge_extent(const char* path)
{
    UdfImage built = build_udf(plan_of(UDF_VIRTUAL));
    std::vector<unsigned char>& image = built.bytes;
    const UdfLayout& layout = built.layout;
    const uint32_t extra = (1u << 19) - 1;
    uint64_t old_entry = uint64_t{layout.vat_entry} * S;
    uint32_t old_length = le32(image, old_entry + 56);
    std::vector<unsigned char> vat(image.begin() + static_cast<long>(old_entry + 176),
                                   image.begin() + static_cast<long>(old_entry + 176 + old_length));
    uint32_t first_virtual = (old_length - 152) / 4;
    uint32_t first_physical = static_cast<uint32_t>(image.size() / S) - layout.partition_start;
    for (uint32_t i = 0; i < extra; ++i)
        for (int b = 0; b < 4; ++b)
            vat.push_back(static_cast<unsigned char>((first_physical + i) >> (8 * b)));
    uint32_t vat_block = first_physical + extra;
    uint32_t vat_blocks = static_cast<uint32_t>((vat.size() + S - 1) / S);
    uint32_t icb_block = vat_block + vat_blocks;

    // The VAT's new entry, from a copy of the old one.
    std::vector<unsigned char> icb(image.begin() + static_cast<long>(old_entry),
                                   image.begin() + static_cast<long>(old_entry + S));
    for (int b = 0; b < 4; ++b)
        icb[12 + b] = static_cast<unsigned char>(icb_block >> (8 * b));
    udf_put_entry_ads(icb, 0, {{static_cast<uint32_t>(vat.size()), vat_block}}, vat.size());

    udf_put_entry_ads(image, layout.file_entries[1],
                      std::vector<UdfShortAd>(234, UdfShortAd{extra * S, first_virtual}), uint64_t{234} * extra * S);
    udf_set_partition_length(image, layout, icb_block + 1);

    FILE* out = fopen(path, "wb");
    bool written = out != nullptr && write_sparse(out, image, 0) &&
                   write_sparse(out, vat, layout.partition_start + vat_block) &&
                   write_sparse(out, icb, layout.partition_start + icb_block);
    return out != nullptr && fclose(out) == 0 && written;
}

// The file's entry and a chain of continuation blocks after the volume, each
// descriptor naming the file's one block; with `loop_back`, the last block
// goes on at that one of the chain.
bool chain(const char* path, uint32_t loop_back)
{
    UdfImage built = build_udf(plan_of(UDF_PLAIN));
    std::vector<unsigned char>& image = built.bytes;
    const UdfLayout& layout = built.layout;
    const uint32_t blocks = 8000, per_block = 252, in_entry = 233;
    uint32_t data = layout.file_data[1] - layout.partition_start;
    uint32_t first = static_cast<uint32_t>(image.size() / S);
    auto block_of = [&](uint32_t i) { return first + i - layout.partition_start; };
    std::vector<UdfShortAd> ads(in_entry, UdfShortAd{S, data});
    ads.push_back({S | 3u << 30, block_of(0)});
    // A chain that loops claims more than it holds, so that the loop is followed.
    uint64_t length = uint64_t{in_entry + (blocks + (loop_back != 0 ? 100 : 0)) * per_block} * S;
    uint32_t entry = layout.file_entries[1];
    udf_put_entry_ads(image, entry, ads, length);
    for (uint32_t i = 0; i < blocks; ++i) {
        ads.assign(per_block, UdfShortAd{S, data});
        if (i + 1 < blocks)
            ads.push_back({S | 3u << 30, block_of(i + 1)});
        else if (loop_back != 0)
            ads.push_back({S | 3u << 30, block_of(loop_back)});
        udf_put_extent_block(image, first + i, block_of(i), entry, ads);
    }
    udf_set_partition_length(image, layout, block_of(blocks));
    FILE* out = fopen(path, "wb");
    bool written = out != nullptr && fwrite(image.data(), 1, image.size(), out) == image.size();
    return out != nullptr && fclose(out) == 0 && written;
}

// The root's entry rewritten to one extent of 8000 blocks after the volume,
// each holding 32 identifiers of 64 bytes, all naming README.TXT's entry.
bool directory_long(const char* path)
{
    UdfImage built = build_udf(plan_of(UDF_PLAIN));
    std::vector<unsigned char>& image = built.bytes;
    const UdfLayout& layout = built.layout;
    const uint32_t blocks = 8000, fid = 64, name = fid - 38;
    uint32_t first = static_cast<uint32_t>(image.size() / S);
    image.resize((uint64_t{first} + blocks) * S);
    uint32_t readme = layout.file_entries[0] - layout.partition_start;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint32_t block = first + i - layout.partition_start;
        for (uint32_t j = 0; j < S / fid; ++j) {
            unsigned char* f = image.data() + uint64_t{first + i} * S + j * fid;
            f[0] = 0x01;
            f[1] = 0x01;
            f[2] = image[uint64_t{layout.root_entry} * S + 2];
            f[10] = fid - 16;
            for (int b = 0; b < 4; ++b)
                f[12 + b] = static_cast<unsigned char>(block >> (8 * b));
            f[16] = 1;
            f[19] = name;
            f[21] = S >> 8;
            for (int b = 0; b < 4; ++b)
                f[24 + b] = static_cast<unsigned char>(readme >> (8 * b));
            f[38] = 8;
            char text[32];
            snprintf(text, sizeof text, "F%024u", i * (S / fid) + j);
            memcpy(f + 39, text, name - 1);
            udf_reseal(image, first + i, j * fid);
        }
    }
    udf_put_entry_ads(image, layout.root_entry, {{blocks * S, first - layout.partition_start}}, uint64_t{blocks} * S);
    udf_set_partition_length(image, layout, first + blocks - layout.partition_start);
    FILE* out = fopen(path, "wb");
    bool written = out != nullptr && fwrite(image.data(), 1, image.size(), out) == image.size();
    return out != nullptr && fclose(out) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: udf_hostile vat-huge-extent|chain-long|chain-loop|directory-long IMAGE\n");
        return 2;
    }
    std::string kind = argv[1];
    bool written = kind == "vat-huge-extent" ? vat_huge_extent(argv[2])
                 : kind == "chain-long"      ? chain(argv[2], 0)
                 : kind == "chain-loop"      ? chain(argv[2], 4000)
                 : kind == "directory-long"  ? directory_long(argv[2])
                                             : (fprintf(stderr, "udf_hostile: no kind %s\n", argv[1]), false);
    if (!written)
        fprintf(stderr, "udf_hostile: cannot write %s\n", argv[2]);
    return written ? 0 : 1;
}
