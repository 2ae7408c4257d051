// Finding and reading the mapfile beside a rescued image.
#include "source/medium/rescue/rescue_file.h"

#include "platform/disc_file.h"
#include "source/medium/tracks/data_files.h"

namespace {

const char* const MAPFILE_SUFFIXES[] = {".map", ".mapfile", ".log"};

// At most RESCUE_MAP_MAX_BYTES of a candidate are read into this one buffer. A longer file reaches
// rescue_map_parse with whole false, so the parse drops its cut-off last line.
alignas(4096) unsigned char map_text[RESCUE_MAP_MAX_BYTES + DISC_SECTOR_SIZE];

// Carries the parse's inputs and outputs through visit_files_beside's context pointer. kind starts
// as RESCUE_NOT_A_MAPFILE and holds the result of the last file tried.
struct Lookup {
    uint64_t image_size;
    RescueArea* areas;
    uint32_t capacity;
    uint32_t* count;
    RescueMapKind kind;
};

// Parses the file at path; true (the search ends) once it is a mapfile, sound or not.
bool try_mapfile(void* context, const char* path)
{
    Lookup& lookup = *static_cast<Lookup*>(context);
    DiscFile* file = disc_open(path);
    // A file found by one of the names that cannot be opened ends the search as damaged rather
    // than being passed over.
    if (file == nullptr) {
        lookup.kind = RESCUE_DAMAGED;
        return true;
    }
    uint64_t size = disc_size(file);
    // For example, a 300-byte file is read whole and parsed with whole true. A file larger than
    // the limit gets only the limit's bytes.
    uint32_t wanted = size < RESCUE_MAP_MAX_BYTES ? static_cast<uint32_t>(size) : RESCUE_MAP_MAX_BYTES;
    uint32_t got = wanted == 0 ? 0 : disc_read_at(file, 0, map_text, wanted);
    disc_close(file);
    if (got != wanted) {
        lookup.kind = RESCUE_DAMAGED;
        return true;
    }
    lookup.kind = rescue_map_parse(map_text, got, size == got, lookup.image_size, lookup.areas, lookup.capacity,
                                   *lookup.count);
    // Returning false lets visit_files_beside go on to the next name.
    return lookup.kind != RESCUE_NOT_A_MAPFILE;
}

} // namespace

RescueMapKind rescue_file_read(const char* image_path, uint64_t image_size, RescueArea* areas, uint32_t capacity,
                               uint32_t& count)
{
    count = 0;
    Lookup lookup{image_size, areas, capacity, &count, RESCUE_NOT_A_MAPFILE};
    visit_files_beside(image_path, MAPFILE_SUFFIXES, 3, try_mapfile, &lookup);
    // A damaged map may have filled some areas already; resetting count makes them count for
    // nothing.
    if (lookup.kind != RESCUE_MAPFILE)
        count = 0;
    return lookup.kind;
}
