// libFuzzer target for ECM files: the input is an ECM file (its magic put
// in front when missing) opened as a medium by its name, read across its
// decoded file by the medium and by the ECM reader itself, then checked
// whole. Reads keep to what was asked and the file reads keep to the
// input's read budget; a check that passes means the records ended as they
// should.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "source/medium/ecm/ecm_file.h"
#include "source/medium/medium.h"
#include "tests/fake/fake_disc_file.h"
#include "tests/fuzz/read_budget.h"

namespace {

Medium medium;
alignas(4096) unsigned char buffer[40 * DISC_SECTOR_SIZE];
uint64_t inputs;

void read_across(EcmFile* file)
{
    uint64_t size = ecm_size(file);
    const uint64_t positions[] = {0, 1, 2351, size / 2, size > 3000 ? size - 3000 : 0, size};
    for (uint64_t position : positions)
        for (uint32_t count : {1u, 2336u, 2352u, 31u * DISC_SECTOR_SIZE}) {
            memset(buffer + count, 0xA5, 64);
            uint32_t got = ecm_read_at(file, position, buffer, count);
            if (got > count || (position >= size && got != 0))
                abort();
            for (uint32_t i = 0; i < 64; ++i)
                if (buffer[count + i] != 0xA5)
                    abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fake_disc::reset();
    fake_disc::put_directory("d");
    std::vector<unsigned char> bytes = {'E', 'C', 'M', 0};
    bool has_magic = size >= 4 && memcmp(data, "ECM", 4) == 0;
    bytes.insert(has_magic ? bytes.begin() : bytes.end(), data, data + size);
    if (has_magic)
        bytes.resize(size);
    // A name of its own each time: an index is kept for each file a run reads.
    std::string path = "d/disc" + std::to_string(inputs++) + ".bin.ecm";
    fake_disc::put_file(path.c_str(), bytes);
    if (medium_open(path.c_str(), medium)) {
        for (uint64_t position : {uint64_t{0}, 16 * uint64_t{DISC_SECTOR_SIZE}, medium.size / 2 / DISC_SECTOR_SIZE * DISC_SECTOR_SIZE})
            if (medium_read(medium, position, buffer, 31 * DISC_SECTOR_SIZE) > 31 * DISC_SECTOR_SIZE)
                abort();
        medium_close(medium);
    }
    bool is_ecm = false;
    if (EcmFile* file = ecm_open(path.c_str(), is_ecm)) {
        read_across(file);
        ecm_close(file);
    }
    const char* failed = nullptr;
    ecm_confirm_all(&failed);
    if (fake_disc::open_files() != 0)
        abort();
    // Opened as a medium and alone, its whole decoded file checked once.
    read_budget_check(fake_disc::reads.size(), 3 * bytes.size());
    return 0;
}
