// Finding a child CHD's parent: the CHD in the same folder whose own SHA1
// is the one the child names.
#pragma once
#include <cstdint>

// Writes the parent's path into found (capacity bytes); false when no CHD
// of the folder of child_path has that SHA1 (20 bytes).
bool chd_find_parent(const char* child_path, const unsigned char* sha1, char* found, uint32_t capacity);
