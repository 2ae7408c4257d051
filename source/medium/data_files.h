// Finding the data files a descriptor names, in the descriptor's own folder.
#pragma once
#include <cstdint>

// Writes into found (capacity bytes) the path of the regular file that the
// descriptor at descriptor_path means by name: its last component (a name
// written on another system may carry a whole path) in the descriptor's
// folder, exactly, else in any letter case; a name starting "*" stands for
// the descriptor's own name with its extension replaced by the rest ("*" alone:
// the descriptor itself). False when there is no such regular file.
bool find_data_file(const char* descriptor_path, const char* name, char* found, uint32_t capacity);
