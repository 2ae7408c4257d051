// The folder of a child CHD searched for its parent by the headers' SHA1s.
#include "source/medium/chd/chd_parent.h"

#include <cstring>
#include <new>

#include "platform/ascii.h"
#include "platform/disc_file.h"
#include "platform/path_rules.h"
#include "source/medium/chd/chd_image.h"

namespace {

// Names of a folder's CHDs looked at: the first this many, each this long at most.
constexpr uint32_t NAME_MAX_COUNT = 256;
constexpr uint32_t NAME_CAPACITY = 256;

struct FolderNames {
    char names[NAME_MAX_COUNT][NAME_CAPACITY];
    uint32_t count;
};

bool chd_name(const char* name, size_t length)
{
    return length > 4 && equals_ignoring_ascii_case(name + length - 4, ".CHD");
}

// Bytes of child_path up to and with its last separator (0: none).
size_t folder_length(const char* child_path)
{
    size_t length = strlen(child_path);
    while (length > 0 && child_path[length - 1] != PATH_SEPARATOR && child_path[length - 1] != '/')
        --length;
    return length;
}

// The CHDs listed in the folder; the listing is closed before any is opened.
void list_chds(const char* child_path, size_t folder, FolderNames& found)
{
    found.count = 0;
    char listed[PATH_BUFFER_SIZE];
    if (folder == 0) {
        listed[0] = '.';
        listed[1] = '\0';
    } else {
        memcpy(listed, child_path, folder);
        listed[folder] = '\0';
    }
    DiscDirectory* listing = disc_directory_open(listed);
    if (listing == nullptr)
        return;
    while (const char* name = disc_directory_next(listing)) {
        size_t length = strlen(name);
        if (found.count < NAME_MAX_COUNT && length < NAME_CAPACITY && chd_name(name, length))
            memcpy(found.names[found.count++], name, length + 1);
    }
    disc_directory_close(listing);
}

} // namespace

bool chd_find_parent(const char* child_path, const unsigned char* sha1, char* found, uint32_t capacity)
{
    size_t folder = folder_length(child_path);
    if (folder >= PATH_BUFFER_SIZE)
        return false;
    FolderNames* names = new (std::nothrow) FolderNames;
    if (names == nullptr)
        return false;
    list_chds(child_path, folder, *names);
    bool matched = false;
    for (uint32_t i = 0; i < names->count && !matched; ++i) {
        size_t length = strlen(names->names[i]);
        if (folder + length >= capacity)
            continue;
        memcpy(found, child_path, folder);
        memcpy(found + folder, names->names[i], length + 1);
        ChdHeader header;
        matched = chd_header_of(found, header) == CHD_OPEN_OK && memcmp(header.sha1, sha1, CHD_SHA1_BYTES) == 0;
    }
    delete names;
    return matched;
}
