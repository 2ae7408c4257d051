// libFuzzer target for the CHD reader: the input is a CHD opened as a
// medium (header, metadata, map, then hunks as its sectors are read across
// it), once alone and once beside a copy of itself that may be taken for its
// parent. Reads must keep to the buffer's room and deliver no more than
// asked, and the file reads it costs keep to its read budget.
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    fake_disc::put_file("d/disc.chd", bytes);
    medium_open_and_read_across(medium, "d/disc.chd");
    // Beside a copy of itself: a child naming its own SHA1 finds itself.
    fake_disc::put_file("d/parent.chd", bytes);
    medium_open_and_read_across(medium, "d/disc.chd");
    // Opened twice, each read across: the budget of two inputs.
    medium_fuzz_check(size, 2);
    return 0;
}
