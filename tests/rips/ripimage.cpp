// ripimage: writes an .iso's volume as the image a ripper would have written,
// for the end-to-end, wine and bench runs.
//   ripimage FORMAT ISO DIR NAME [--audio-first SECTORS [--pregap SECTORS]]
//            [--session2 ISO ADDRESS] [--sheet-name TEXT] [--lower] [--crlf] [--bom]
//            [--gap SECTORS zero|stored|pregap] [--decorated]
// FORMAT: cue-2048 cue-2352 cue-m2-2352 cue-2336 raw-2352 raw-m2-2352 raw-2368
// raw-2448 raw-2336 lead-in mds-2048 mds-2352 mds-2448 nrg-2048 nrg-2352
// nrg-old nrg-tao ccd toc-2048 toc-2352 toc-m2-2352 toc-2336, and unread-chd,
// unread-cdi, unread-cdi-raw, unread-isz, unread-daa, unread-b5t,
// unread-b6t (NAME is the whole file name: a format the tool does not read,
// the volume after its header), ecm (ISO is any file, NAME its ECM file)
// and damage (ISO a raw image, NAME a copy with 1 in 100 of its Mode 1
// sectors damaged within their parity's reach). The volume of ISO lies at its
// own address: 0, or SECTORS after an audio track of that length (an .iso
// made for that start), and after a pregap of --pregap sectors, which the cue
// (INDEX 00), .ccd and disc-at-once .nrg store. With --gap the audio track is
// that much shorter and a TOC sheet writes the gap as it says; without an
// audio track the gap is the data track's own pregap, before the disc's
// address 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/rips/rip_writer.h"

namespace {

// A data track read from an .iso file as the writer asks for its sectors,
// which is in order: one sequential pass, for images larger than memory.
RipTrack file_track(const std::string& path, RipMode mode, uint32_t first_sector, uint32_t session)
{
    std::shared_ptr<FILE> file(fopen(path.c_str(), "rb"), [](FILE* f) { if (f) fclose(f); });
    if (!file) {
        fprintf(stderr, "ripimage: cannot open %s\n", path.c_str());
        exit(1);
    }
    uint64_t size = 0;
    std::vector<unsigned char> block(1 << 16);
    while (size_t got = fread(block.data(), 1, block.size(), file.get()))
        size += got;
    rewind(file.get());
    RipTrack track;
    track.mode = mode;
    track.session = session;
    track.first_sector = first_sector;
    track.sectors = static_cast<uint32_t>((size + 2047) / 2048);
    auto next = std::make_shared<uint32_t>(0);
    track.read = [file, next, path](uint32_t index, unsigned char* sector) {
        if (index != *next) {
            // A second pass (another FILE of the same track) starts over.
            rewind(file.get());
            for (*next = 0; *next < index; ++*next)
                if (fread(sector, 1, 2048, file.get()) == 0)
                    break;
        }
        memset(sector, 0, 2048);
        if (fread(sector, 1, 2048, file.get()) == 0 && ferror(file.get())) {
            fprintf(stderr, "ripimage: cannot read %s\n", path.c_str());
            exit(1);
        }
        *next = index + 1;
    };
    return track;
}

// The Q codeword holding byte `offset` (12..2351) of a raw sector.
uint32_t q_codeword(uint32_t offset)
{
    if (offset >= 2248)
        return (offset - 2248) % 52;
    uint32_t row = (offset - 12) / 86, column = (offset - 12) % 86;
    return 2 * ((row + 26 - column / 2 % 26) % 26) + (column & 1);
}

// Copies the raw image `from` to `to` with 1 in 100 of its Mode 1 sectors
// damaged within their parity's reach: 1 to 30 random bytes each, never two
// in one Q codeword, so that one pass over Q mends them.
bool damage_sectors(const std::string& from, const std::string& to)
{
    FILE* in = fopen(from.c_str(), "rb");
    FILE* out = fopen(to.c_str(), "wb");
    bool ok = in != nullptr && out != nullptr;
    uint64_t damaged = 0, sectors = 0;
    uint64_t state = 30;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    std::vector<unsigned char> sector(2352);
    while (ok && fread(sector.data(), 1, sector.size(), in) == sector.size()) {
        ++sectors;
        if (sector[15] == 1 && sector[1] == 0xFF && next() % 100 == 0) {
            bool hit[52] = {};
            uint32_t bytes = 1 + next() % 30;
            for (uint32_t i = 0; i < bytes; ++i) {
                uint32_t offset = 12 + next() % (2352 - 12);
                if (hit[q_codeword(offset)])
                    continue;
                hit[q_codeword(offset)] = true;
                sector[offset] ^= static_cast<unsigned char>(1 + next() % 255);
            }
            ++damaged;
        }
        ok = fwrite(sector.data(), 1, sector.size(), out) == sector.size();
    }
    if (in != nullptr)
        fclose(in);
    if (out != nullptr && fclose(out) != 0)
        ok = false;
    if (ok)
        printf("ripimage: %llu of %llu sectors damaged\n", static_cast<unsigned long long>(damaged),
               static_cast<unsigned long long>(sectors));
    else
        fprintf(stderr, "ripimage: cannot damage %s into %s\n", from.c_str(), to.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: ripimage FORMAT ISO DIR NAME [options]\n");
        return 2;
    }
    std::string format = argv[1], iso = argv[2], dir = argv[3], name = argv[4];
    uint32_t audio = 0;
    uint32_t pregap = 0;
    std::string session2;
    uint32_t session2_at = 0;
    CueOptions cue;
    TocOptions toc;
    uint32_t gap = 0;
    for (int i = 5; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--audio-first" && i + 1 < argc)
            audio = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (option == "--pregap" && i + 1 < argc)
            pregap = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (option == "--session2" && i + 2 < argc)
            session2 = argv[++i], session2_at = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (option == "--sheet-name" && i + 1 < argc)
            cue.name_in_sheet = argv[++i];
        else if (option == "--lower")
            cue.lower_case = true;
        else if (option == "--crlf")
            cue.crlf = true;
        else if (option == "--bom")
            cue.byte_order_mark = true;
        else if (option == "--gap" && i + 2 < argc) {
            gap = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
            std::string kind = argv[++i];
            toc.gap = kind == "stored" ? TOC_GAP_STORED : kind == "pregap" ? TOC_GAP_PREGAP : TOC_GAP_ZERO;
        } else if (option == "--decorated")
            toc.decorated = true;
        else {
            fprintf(stderr, "ripimage: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    bool mode2 = format.find("m2") != std::string::npos || format.find("2336") != std::string::npos;
    RipMode mode = mode2 ? RIP_MODE2_FORM1 : RIP_MODE1;
    RipDisc disc;
    if (audio > gap)
        disc.tracks.push_back(audio_track(audio - gap, 0));
    if (pregap > 0 && audio == 0) {
        fprintf(stderr, "ripimage: --pregap needs --audio-first\n");
        return 2;
    }
    disc.tracks.push_back(file_track(iso, mode, audio + pregap, 1));
    if (audio == 0)
        toc.first_pregap = gap;
    cue.store_pregap = true;
    if (!session2.empty())
        disc.tracks.push_back(file_track(session2, mode, session2_at, 2));

    if (format == "damage")
        return damage_sectors(iso, dir + "/" + name) ? 0 : 1;
    if (format.rfind("unread-", 0) == 0 || format == "ecm") {
        std::vector<unsigned char> volume;
        FILE* in = fopen(iso.c_str(), "rb");
        std::vector<unsigned char> block(1 << 16);
        while (size_t got = in ? fread(block.data(), 1, block.size(), in) : 0)
            volume.insert(volume.end(), block.begin(), block.begin() + static_cast<long>(got));
        if (in)
            fclose(in);
        std::vector<unsigned char> bytes = format == "ecm" ? ecm_encode(volume) : unread_image(format.substr(7), volume);
        FILE* out = bytes.empty() ? nullptr : fopen((dir + "/" + name).c_str(), "wb");
        bool written = out != nullptr && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out != nullptr && fclose(out) != 0)
            written = false;
        if (!written)
            fprintf(stderr, "ripimage: cannot write %s as %s\n", name.c_str(), format.c_str());
        return written ? 0 : 1;
    }

    bool failed = false;
    std::set<std::string> started;  // files written afresh, then appended to
    RipSink sink = [&](const std::string& file, const unsigned char* bytes, size_t count) {
        FILE* out = fopen((dir + "/" + file).c_str(), started.insert(file).second ? "wb" : "ab");
        if (out == nullptr || fwrite(bytes, 1, count, out) != count)
            failed = true;
        if (out != nullptr && fclose(out) != 0)
            failed = true;
    };
    // The sector size a format name ends with; the writers divide by it.
    uint32_t stride = static_cast<uint32_t>(atoi(format.c_str() + format.rfind('-') + 1));
    bool takes_stride = format.rfind("cue-", 0) == 0 || format.rfind("toc-", 0) == 0 || format.rfind("raw-", 0) == 0 || format.rfind("mds-", 0) == 0;
    if (takes_stride && stride != 2048 && stride != 2336 && stride != 2352 && stride != 2368 && stride != 2448) {
        fprintf(stderr, "ripimage: unknown format %s\n", format.c_str());
        return 2;
    }
    if (format.rfind("cue-", 0) == 0) {
        cue.stride = stride;
        write_cue(disc, name, cue, sink);
    } else if (format.rfind("toc-", 0) == 0) {
        toc.stride = stride;
        write_toc(disc, name, toc, sink);
    } else if (format.rfind("raw-", 0) == 0) {
        write_raw(disc, name, stride, 0, sink);
    } else if (format == "lead-in") {
        write_raw(disc, name, 2048, 150 * 2048, sink);
    } else if (format.rfind("mds-", 0) == 0) {
        write_mds(disc, name, stride, sink);
    } else if (format == "nrg-2048" || format == "nrg-2352") {
        NrgOptions options;
        options.stride = stride;
        options.store_pregap = true;
        write_nrg(disc, name, options, sink);
    } else if (format == "nrg-old" || format == "nrg-tao") {
        NrgOptions options;
        options.old_format = format == "nrg-old";
        options.track_at_once = format == "nrg-tao";
        write_nrg(disc, name, options, sink);
    } else if (format == "ccd") {
        write_ccd(disc, name, sink);
    } else {
        fprintf(stderr, "ripimage: unknown format %s\n", format.c_str());
        return 2;
    }
    if (failed) {
        fprintf(stderr, "ripimage: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
