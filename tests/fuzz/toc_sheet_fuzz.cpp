// libFuzzer target for the TOC sheet decoder: the input's first eight bytes
// give the size of every data file it names, the rest is the sheet. Whatever
// it says, a table the decoder accepts must lie inside its files and in
// address order, and a sheet it can name files of is recognised by content
// alike every time.
#include <cstdint>
#include <cstring>

#include "tests/fuzz/descriptor_table_check.h"

namespace {

Descriptor descriptor;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size - 8 > DESCRIPTOR_MAX_BYTES)
        return 0;
    const uint64_t* sizes = fuzz_file_sizes(data);
    const unsigned char* bytes = data + 8;
    uint32_t length = static_cast<uint32_t>(size - 8);
    toc_recognised(bytes, length);
    if (toc_decode(bytes, length, nullptr, descriptor) && toc_decode(bytes, length, sizes, descriptor))
        check_table(descriptor, sizes);
    return 0;
}
