// libFuzzer target for telling what an image file is and reading it: the
// input is a file opened as a medium (plain, raw layouts probed, a Nero
// footer, a descriptor), then as a cue sheet beside a raw image of a small
// volume; logical sectors are read across the medium. Reads must keep to the
// buffer's room and deliver no more than asked, and the file reads the input
// costs (telling what it is included) keep to its read budget.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "source/medium/medium.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/fuzz/medium_reads.h"
#include "tests/fuzz/read_budget.h"

namespace {

Medium medium;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fake_disc::reset();
    fake_disc::put_directory("d");
    std::vector<unsigned char> bytes(data, data + size);
    fake_disc::put_file("d/disc.img", bytes);
    medium_open_and_read_across(medium, "d/disc.img");
    // The input as a descriptor naming the input itself and a few files.
    fake_disc::put_file("d/disc.cue", bytes);
    fake_disc::put_file("d/DISC.MDF", bytes);
    medium_open_and_read_across(medium, "d/disc.cue");
    // Opened twice, each read across: the budget of two inputs.
    medium_fuzz_check(size, 2);
    return 0;
}
