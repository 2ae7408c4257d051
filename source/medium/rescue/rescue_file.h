// The mapfile GNU ddrescue kept beside a rescued image: found by name,
// confirmed by content.
#pragma once
#include <cstdint>

#include "source/medium/rescue/rescue_map.h"

// Looks beside the image file at image_path (image_size bytes) for IMAGE.map,
// IMAGE.mapfile, IMAGE.log, then the same with the image's extension
// replaced, and parses the first that is a mapfile (rescue_map_parse) into
// areas. RESCUE_NOT_A_MAPFILE when none is (files of those names holding
// other text are passed over); RESCUE_DAMAGED when the first that begins as
// one does not hold together, or a file of those names cannot be read.
RescueMapKind rescue_file_read(const char* image_path, uint64_t image_size, RescueArea* areas, uint32_t capacity,
                               uint32_t& count);
