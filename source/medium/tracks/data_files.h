// Finding the data files a descriptor names, in the descriptor's own folder,
// and the files kept beside an image under its own name.
#pragma once
#include <cstdint>

// Writes into found (capacity bytes) the path of the regular file that the
// descriptor at descriptor_path means by name: its last component (a name
// written on another system may carry a whole path) in the descriptor's
// folder, exactly, else in any letter case; a name starting "*" stands for
// the descriptor's own name with its extension replaced by the rest ("*" alone:
// the descriptor itself). False when there is no such regular file.
bool find_data_file(const char* descriptor_path, const char* name, char* found, uint32_t capacity);

// The files beside the file at path named as it with each of `suffixes`
// added, then (where it has an extension) as it with its extension replaced
// by each, offered in that order to visit until it returns true; each name
// exactly, else the first the folder lists in any letter case, and only
// regular files. True when visit returned true.
using BesideVisit = bool (*)(void* context, const char* found);
bool visit_files_beside(const char* path, const char* const* suffixes, uint32_t suffix_count, BesideVisit visit,
                        void* context);
