// Telling which images of a folder are copies of the disc a part is read
// from, by the descriptor that names its volume.
#include "source/copies/disc_copies.h"

#include <cstring>

namespace {

// Writes the candidate's path into path; false when it does not fit.
bool candidate_path(const ImageCandidates& candidates, uint32_t i, char* path, size_t size)
{
    size_t directory = strlen(candidates.directory);
    size_t name = strlen(candidates.names[i]);
    if (directory + name >= size)
        return false;
    memcpy(path, candidates.directory, directory);
    memcpy(path + directory, candidates.names[i], name + 1);
    return true;
}

} // namespace

void copies_start(DiscCopies& copies)
{
    copies.sought = false;
    copies.count = 0;
}

uint32_t copies_find(DiscCopies& copies, Medium& first)
{
    if (copies.sought)
        return copies.count;
    copies.sought = true;
    if (copies.candidates.count == 0)
        return 0;
    // The identity is read as any other sector; nothing is read ahead for it.
    uint64_t ahead_end = first.ahead_end;
    first.ahead_end = 0;
    bool known = volume_identity(medium_input(first), copies.first);
    first.ahead_end = ahead_end;
    if (!known)
        return 0;
    char path[PATH_BUFFER_SIZE];
    for (uint32_t i = 0; i < copies.candidates.count && copies.count < COPIES_MAX - 1; ++i) {
        Medium& medium = copies.media[copies.count];
        if (!candidate_path(copies.candidates, i, path, sizeof path) || !medium_open(path, medium))
            continue;
        if (volume_identity(medium_input(medium), copies.other) && same_volume(copies.first, copies.other))
            ++copies.count;
        else
            medium_close(medium);
    }
    return copies.count;
}

void copies_close(DiscCopies& copies)
{
    for (uint32_t i = 0; i < copies.count; ++i)
        medium_close(copies.media[i]);
    copies.count = 0;
    copies.sought = false;
}
