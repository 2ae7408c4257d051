// The sector of a disc: the logical sector of every volume the tool reads,
// and the unit that direct reads from image files and drives are aligned to.
#pragma once
#include <cstdint>

constexpr uint32_t DISC_SECTOR_SIZE = 2048;
