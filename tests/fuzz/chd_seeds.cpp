// Writes the CHD fuzz target's seeds: small CHDs of a volume's frames with
// stored, deflated, self-referring and parent-referring hunks, a map that
// fails its CRC and a hunk that fails its own.
//   chd_seeds DIR
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/rips/chd_builder.h"

namespace {

void write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
        fprintf(stderr, "chd_seeds: cannot write %s\n", path.c_str());
        exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: chd_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    // 20 sectors: a volume descriptor at 16, text and zeros around it.
    std::vector<unsigned char> volume(20 * 2048, 0);
    volume[16 * 2048] = 1;
    memcpy(volume.data() + 16 * 2048 + 1, "CD001", 5);
    for (size_t i = 17 * 2048; i < volume.size(); ++i)
        volume[i] = static_cast<unsigned char>("spanfetch reads a CHD "[i % 22]);
    ChdBuild build;
    build.logical = chd_frames_of(volume);
    build.hunk_bytes = 4 * 2448;
    build.tracks = {chd_track_text(1, "MODE1_RAW", 20)};
    write(dir + "/stored.chd", build_chd(build));
    ChdBuild deflated = build;
    deflated.hunks.assign(5, ChdBuildHunk{CHD_BUILD_ZLIB, 0, false});
    deflated.hunks[3] = ChdBuildHunk{CHD_BUILD_SELF, 1, false};
    write(dir + "/deflated.chd", build_chd(deflated));
    ChdBuild bad_hunk = deflated;
    bad_hunk.hunks[2].wrong_crc = true;
    write(dir + "/bad_hunk.chd", build_chd(bad_hunk));
    ChdBuild bad_map = build;
    bad_map.wrong_map_crc = true;
    write(dir + "/bad_map.chd", build_chd(bad_map));
    ChdBuild child = deflated;
    for (int i = 0; i < 20; ++i)
        child.sha1[i] = child.parent_sha1[i] = static_cast<unsigned char>(i + 1);
    child.hunks[4] = ChdBuildHunk{CHD_BUILD_PARENT, 4, false};
    write(dir + "/child.chd", build_chd(child));
    ChdBuild two_tracks = build;
    two_tracks.tracks = {chd_track_text(1, "AUDIO", 3), chd_track_text(2, "MODE1", 13)};
    write(dir + "/two_tracks.chd", build_chd(two_tracks));
    return 0;
}
