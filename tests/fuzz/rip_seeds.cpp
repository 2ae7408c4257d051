// Writes the seed corpora of the rip fuzz targets: rips of a small volume in
// each layout (for the medium target), their descriptors, each prefixed
// with the decoder's number and the data file's size (for the descriptor
// target), the TOC sheets with the data file's size before them (for the
// TOC target), the ECM files of the rips (for the ECM target), and raw
// sectors whole and damaged (for the parity target).
//   rip_seeds medium|descriptor|toc|ecm|parity DIRECTORY
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/rips/rip_writer.h"
#include "tests/source/iso/iso_builder.h"

namespace {

bool write_seed(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && fclose(out) != 0)
        written = false;
    if (!written)
        fprintf(stderr, "rip_seeds: cannot write %s\n", path.c_str());
    return written;
}

std::vector<unsigned char> prefixed(unsigned char decoder, uint64_t data_size, const std::vector<unsigned char>& bytes)
{
    unsigned char size[sizeof data_size];
    memcpy(size, &data_size, sizeof data_size);
    std::vector<unsigned char> seed(1, decoder);
    seed.reserve(1 + sizeof size + bytes.size());
    seed.insert(seed.end(), size, size + sizeof size);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
}

// The parity target's seeds: raw Mode 1 and Form 1 sectors as the rip
// writer builds them, whole and with a few bytes changed (flag 0: the sector
// as it lies), and built sectors with damage lists from none to past the
// parity's reach (flag 1, Form 1 with 2).
bool write_parity_seeds(const std::string& directory)
{
    std::vector<unsigned char> user(2048);
    std::mt19937 random(9);
    for (unsigned char& byte : user)
        byte = static_cast<unsigned char>(random());
    bool ok = true;
    int n = 0;
    for (RipMode mode : {RIP_MODE1, RIP_MODE2_FORM1}) {
        for (uint32_t changed : {0u, 1u, 7u, 40u}) {
            // As it lies: flag 0, the sector.
            std::vector<unsigned char> seed(1 + 2352, 0);
            rip_sector(mode, 2352, 1000 + changed, user.data(), seed.data() + 1);
            for (uint32_t i = 0; i < changed; ++i)
                seed[1 + 100 + i * 37] ^= static_cast<unsigned char>(0x5A + i);
            ok &= write_seed(directory + "/" + std::to_string(n++), seed);
            // Built: the flags, the damage list, then the user data.
            std::vector<unsigned char> built = {static_cast<unsigned char>(mode == RIP_MODE1 ? 1 : 3),
                                                static_cast<unsigned char>(changed)};
            for (uint32_t i = 0; i < changed; ++i) {
                uint32_t offset = 16 + i * 53;
                built.insert(built.end(), {static_cast<unsigned char>(offset >> 8),
                                           static_cast<unsigned char>(offset), static_cast<unsigned char>(1 + i)});
            }
            built.insert(built.end(), user.begin(), user.end());
            ok &= write_seed(directory + "/" + std::to_string(n++), built);
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: rip_seeds medium|descriptor|toc|ecm|parity DIRECTORY\n");
        return 2;
    }
    std::string kind = argv[1], directory = argv[2];
    if (kind == "parity")
        return write_parity_seeds(directory) ? 0 : 1;
    IsoLayout layout;
    IsoRecordLayout record;
    record.name = "KORVADIS.IMG;1";
    record.contents.assign(3000, 'k');
    layout.records.push_back(record);
    IsoImage image = build_iso(layout);
    RipDisc disc, two;
    disc.tracks.push_back(memory_track(image.bytes, RIP_MODE1, 0));
    two.tracks.push_back(audio_track(20, 0));
    two.tracks.push_back(memory_track(image.bytes, RIP_MODE2_FORM1, 20, 1));
    two.tracks.push_back(memory_track(image.bytes, RIP_MODE1, 200, 2));
    bool ok = true;
    int n = 0;
    for (const RipDisc* d : {&disc, &two}) {
        RipFiles files;
        CueOptions cue;
        write_cue(*d, "a", cue, files.sink());
        cue.stride = 2048;
        cue.file_per_track = true;
        write_cue(*d, "b", cue, files.sink());
        write_mds(*d, "c", 2352, files.sink());
        write_ccd(*d, "d", files.sink());
        NrgOptions nrg;
        write_nrg(*d, "e", nrg, files.sink());
        nrg.old_format = nrg.track_at_once = true;
        nrg.stride = 2352;
        write_nrg(*d, "f", nrg, files.sink());
        write_raw(*d, "g.bin", 2336, 0, files.sink());
        TocOptions toc;
        write_toc(*d, "h", toc, files.sink());
        toc.decorated = toc.counts = true;
        toc.gap = TOC_GAP_STORED;
        toc.stride = 2048;
        toc.first_pregap = 150;
        write_toc(*d, "i", toc, files.sink());
        toc.file_per_track = toc.subchannel = true;
        toc.gap = TOC_GAP_PREGAP;
        toc.stride = 2336;
        toc.first_pregap = 0;
        write_toc(*d, "j", toc, files.sink());
        TocOptions zero;
        zero.counts = true;
        zero.zero_stride = 2048;
        write_toc(*d, "k", zero, files.sink());
        for (const auto& [name, bytes] : files.files) {
            std::string path = directory + "/" + std::to_string(n++) + "-" + name;
            bool toc = name.size() > 4 && name.compare(name.size() - 4, 4, ".toc") == 0;
            if (kind == "toc") {
                if (toc) {
                    std::vector<unsigned char> seed = prefixed(0, files.files[name.substr(0, 1) + ".bin"].size(), bytes);
                    ok &= write_seed(path, std::vector<unsigned char>(seed.begin() + 1, seed.end()));
                }
                continue;
            }
            if (kind == "ecm") {
                if (name.find(".sub") == std::string::npos)
                    ok &= write_seed(path + ".ecm", ecm_encode(bytes));
                continue;
            }
            if (kind == "medium") {
                if (name.find(".sub") == std::string::npos)
                    ok &= write_seed(path, bytes);
                continue;
            }
            // The data file beside the descriptor, by its usual extension.
            uint64_t data_size = bytes.size();
            for (const char* extension : {".bin", ".mdf", ".img", "-01.bin"})
                if (files.files.count(name.substr(0, 1) + extension))
                    data_size = files.files[name.substr(0, 1) + extension].size();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cue") == 0)
                ok &= write_seed(path, prefixed(0, data_size, bytes));
            else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ccd") == 0)
                ok &= write_seed(path, prefixed(1, data_size, bytes));
            else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mds") == 0)
                ok &= write_seed(path, prefixed(2, data_size, bytes));
            else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".nrg") == 0) {
                // The chunk list: from where the footer points to the end.
                uint64_t at = 0;
                bool wide = memcmp(bytes.data() + bytes.size() - 12, "NER5", 4) == 0;
                for (int i = wide ? 8 : 4; i > 0; --i)
                    at = at << 8 | bytes[bytes.size() - i];
                std::vector<unsigned char> chunks(bytes.begin() + static_cast<long>(at), bytes.end());
                ok &= write_seed(path, prefixed(3, bytes.size(), chunks));
            }
        }
    }
    return ok ? 0 : 1;
}
