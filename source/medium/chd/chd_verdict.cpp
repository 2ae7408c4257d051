// Telling the CHDs that hold no volume this reader reads, by header,
// metadata and parent alone.
#include "source/medium/chd/chd_verdict.h"

#include "platform/path_rules.h"
#include "source/medium/chd/chd_image.h"
#include "source/medium/chd/chd_metadata.h"
#include "source/medium/chd/chd_parent.h"

namespace {

// A single disc for every call, kept off the stack for its 99 tracks: two calls at once would
// write the same one.
ChdDisc disc;

} // namespace

ChdVerdict chd_verdict(const char* path)
{
    ChdHeader header;
    // Only a version too old earns its own verdict; any other failure to open is left to the
    // reading that follows.
    switch (chd_header_of(path, header)) {
    case CHD_OPEN_OLD: return CHD_VERDICT_OLD;
    case CHD_OPEN_OK: break;
    default: return CHD_VERDICT_READ;
    }
    DiscFile* file = disc_open(path);
    if (file == nullptr)
        return CHD_VERDICT_READ;
    // Damaged metadata, like a CD's or DVD's, goes on to the parent test.
    ChdDiscKind kind = chd_disc_read(file, disc_size(file), header.meta_offset, disc);
    disc_close(file);
    if (kind == CHD_DISC_GDROM)
        return CHD_VERDICT_GDROM;
    if (kind == CHD_DISC_OTHER)
        return CHD_VERDICT_NOT_DISC;
    char parent[PATH_BUFFER_SIZE];
    // The parent is looked for only once the metadata shows a disc this reader reads.
    if (header.has_parent && !chd_find_parent(path, header.parent_sha1, parent, sizeof parent))
        return CHD_VERDICT_NO_PARENT;
    return CHD_VERDICT_READ;
}
