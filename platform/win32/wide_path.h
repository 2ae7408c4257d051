// Names between the program's UTF-8 and the wide (UTF-16) Windows API, and
// paths as the wide API takes them at any length.
#pragma once
#include <cstddef>

// The longest path the wide API takes, in UTF-16 units with the terminator.
constexpr size_t WIDE_PATH_CAPACITY = 32768;

// UTF-8 text into UTF-16 in out (capacity units, terminator included). False
// when it is not valid UTF-8 or does not fit.
bool utf8_to_wide(const char* text, wchar_t* out, size_t capacity);

// UTF-16 text into UTF-8 in out (capacity bytes, terminator included). False
// when it holds a lone surrogate or does not fit.
bool wide_to_utf8(const wchar_t* text, char* out, size_t capacity);

// path (UTF-8) as the wide API takes it. A path too long for the system's
// usual limit is made absolute and given the \\?\ prefix (\\?\UNC\ for a
// share), so that no call cuts it at MAX_PATH. The text lives in a buffer of
// the calling thread's, valid until its next call; nullptr when path is not
// valid UTF-8 or too long even so.
const wchar_t* wide_path(const char* path);
