// One logical sector of the medium that a UDF volume lies on.
#pragma once
#include <cstdint>

#include "source/medium/sector_input.h"

// Reads sector `sector` of the medium; false past its end or when the read fails.
bool udf_read_sector(const SectorInput& input, uint64_t sector, unsigned char* buffer);
