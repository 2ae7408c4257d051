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
    if (medium_open("d/disc.img", medium)) {
        medium_read_across(medium);
        medium_close(medium);
    }
    // The input as a descriptor naming the input itself and a few files.
    fake_disc::put_file("d/disc.cue", bytes);
    fake_disc::put_file("d/DISC.MDF", bytes);
    if (medium_open("d/disc.cue", medium)) {
        medium_read_across(medium);
        medium_close(medium);
    }
    if (fake_disc::open_files() != 0 || fake_disc::open_listings() != 0)
        abort();
    // Opened twice, each open read across: the budget of two inputs.
    read_budget_check(fake_disc::reads.size(), 2 * size);
    return 0;
}
