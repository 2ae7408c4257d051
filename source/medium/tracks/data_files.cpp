// The data files of a descriptor: looked for by name in its folder, exactly
// and then in any letter case, and only regular files.
#include "source/medium/tracks/data_files.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/disc_file.h"
#include "platform/path_rules.h"

namespace {

bool is_separator(char c)
{
    return c == '/' || c == PATH_SEPARATOR;
}

// Length of path's folder, its last separator included (0: the current folder).
uint32_t folder_length(const char* path)
{
    uint32_t length = static_cast<uint32_t>(strlen(path));
    while (length > 0 && !is_separator(path[length - 1]))
        --length;
    return length;
}

// folder (folder_length bytes) then name (name_length bytes) into found.
bool compose(const char* folder, uint32_t folder_length, const char* name, uint32_t name_length, char* found,
             uint32_t capacity)
{
    if (uint64_t{folder_length} + name_length >= capacity)
        return false;
    memcpy(found, folder, folder_length);
    memcpy(found + folder_length, name, name_length);
    found[folder_length + name_length] = '\0';
    return true;
}

bool same_ignoring_case(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    return b[length] == '\0';
}

} // namespace

bool find_data_file(const char* descriptor_path, const char* name, char* found, uint32_t capacity)
{
    uint32_t folder = folder_length(descriptor_path);
    // The wanted name: the descriptor's with another extension, or the name's last component.
    char wanted[PATH_BUFFER_SIZE];
    uint32_t wanted_length;
    if (name[0] == '*') {
        const char* own = descriptor_path + folder;
        uint32_t own_length = static_cast<uint32_t>(strlen(own));
        const char* dot = strrchr(own, '.');
        uint32_t stem = dot != nullptr ? static_cast<uint32_t>(dot - own) : own_length;
        uint32_t extension = name[1] == '\0' ? own_length - stem : static_cast<uint32_t>(strlen(name + 1));
        if (stem + extension >= sizeof wanted)
            return false;
        memcpy(wanted, own, stem);
        memcpy(wanted + stem, name[1] == '\0' ? own + stem : name + 1, extension);
        wanted_length = stem + extension;
    } else {
        // Either separator: the descriptor may come from another system.
        uint32_t start = static_cast<uint32_t>(strlen(name));
        while (start > 0 && name[start - 1] != '/' && name[start - 1] != '\\')
            --start;
        wanted_length = static_cast<uint32_t>(strlen(name + start));
        if (wanted_length >= sizeof wanted)
            return false;
        memcpy(wanted, name + start, wanted_length);
    }
    wanted[wanted_length] = '\0';
    if (wanted_length == 0 || strcmp(wanted, ".") == 0 || strcmp(wanted, "..") == 0)
        return false;
    if (!compose(descriptor_path, folder, wanted, wanted_length, found, capacity))
        return false;
    if (disc_path_kind(found) == PATH_FILE)
        return true;

    // Another letter case: the first such name the folder lists.
    char listed_folder[PATH_BUFFER_SIZE];
    if (!compose(descriptor_path, folder, folder == 0 ? "." : "", folder == 0 ? 1 : 0, listed_folder,
                 sizeof listed_folder))
        return false;
    DiscDirectory* listing = disc_directory_open(listed_folder);
    if (listing == nullptr)
        return false;
    bool matched = false;
    while (const char* entry = disc_directory_next(listing)) {
        if (!same_ignoring_case(wanted, entry, wanted_length))
            continue;
        if (compose(descriptor_path, folder, entry, wanted_length, found, capacity) &&
            disc_path_kind(found) == PATH_FILE) {
            matched = true;
            break;
        }
    }
    disc_directory_close(listing);
    return matched;
}

namespace {

// Names looked for beside a file: its own with a suffix added or replacing its extension.
constexpr uint32_t BESIDE_MAX = 8;
char beside_names[BESIDE_MAX][PATH_BUFFER_SIZE];
uint32_t beside_lengths[BESIDE_MAX];  // of each name, kept as it is made
char beside_listed[BESIDE_MAX][PATH_BUFFER_SIZE];  // the same name as the folder spells it, "" when not there
char beside_path[PATH_BUFFER_SIZE];

bool add_beside_name(uint32_t& count, const char* stem, uint32_t stem_length, const char* suffix)
{
    uint32_t suffix_length = static_cast<uint32_t>(strlen(suffix));
    if (count == BESIDE_MAX || uint64_t{stem_length} + suffix_length >= PATH_BUFFER_SIZE)
        return false;
    memcpy(beside_names[count], stem, stem_length);
    memcpy(beside_names[count] + stem_length, suffix, suffix_length + 1);
    beside_lengths[count] = stem_length + suffix_length;
    beside_listed[count][0] = '\0';
    ++count;
    return true;
}

// Fills beside_listed for the names that are not there exactly: one listing of the folder.
void list_beside(const char* path, uint32_t folder, uint32_t count, const bool* exact)
{
    char listed_folder[PATH_BUFFER_SIZE];
    if (!compose(path, folder, folder == 0 ? "." : "", folder == 0 ? 1 : 0, listed_folder, sizeof listed_folder))
        return;
    DiscDirectory* listing = disc_directory_open(listed_folder);
    if (listing == nullptr)
        return;
    while (const char* entry = disc_directory_next(listing))
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = beside_lengths[i];
            if (!exact[i] && beside_listed[i][0] == '\0' && same_ignoring_case(beside_names[i], entry, length))
                memcpy(beside_listed[i], entry, length + 1);
        }
    disc_directory_close(listing);
}

} // namespace

bool visit_files_beside(const char* path, const char* const* suffixes, uint32_t suffix_count, BesideVisit visit,
                        void* context)
{
    uint32_t folder = folder_length(path);
    const char* own = path + folder;
    uint32_t own_length = static_cast<uint32_t>(strlen(own));
    const char* dot = strrchr(own, '.');
    uint32_t count = 0;
    for (uint32_t i = 0; i < suffix_count; ++i)
        add_beside_name(count, own, own_length, suffixes[i]);
    if (dot != nullptr && dot > own)
        for (uint32_t i = 0; i < suffix_count; ++i)
            add_beside_name(count, own, static_cast<uint32_t>(dot - own), suffixes[i]);

    bool exact[BESIDE_MAX];
    bool all_exact = true;
    for (uint32_t i = 0; i < count; ++i) {
        exact[i] = compose(path, folder, beside_names[i], beside_lengths[i], beside_path, sizeof beside_path) &&
                   disc_path_kind(beside_path) == PATH_FILE;
        all_exact = all_exact && exact[i];
    }
    if (!all_exact)
        list_beside(path, folder, count, exact);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = exact[i] ? beside_names[i] : beside_listed[i];
        if (name[0] == '\0' ||
            !compose(path, folder, name, static_cast<uint32_t>(strlen(name)), beside_path, sizeof beside_path) ||
            disc_path_kind(beside_path) != PATH_FILE)
            continue;
        if (visit(context, beside_path))
            return true;
    }
    return false;
}
