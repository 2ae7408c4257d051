// A worker that decodes the hunk after the one the reader decodes, on
// another core: hunks read in order are decoded two at a time. It reads the
// CHD through a file and buffers of its own and hands the bytes over whole;
// it shares nothing with the reader but the request and its answer.
#pragma once
#include <cstdint>

#include "source/medium/chd/chd_header.h"
#include "source/medium/chd/chd_map.h"

struct ChdAhead;

// A worker for the CHD at path with that header (which outlives it);
// nullptr when it cannot be had (the reader then decodes alone).
ChdAhead* chd_ahead_start(const char* path, const ChdHeader& header);

// Waits for what it is doing, ends it and frees it.
void chd_ahead_stop(ChdAhead* ahead);

// Has the worker decode hunk `index` (as `hunk` says it is stored) unless it
// is busy or holds a hunk not yet taken. False when it took nothing.
bool chd_ahead_issue(ChdAhead& ahead, uint32_t index, const ChdHunk& hunk);

// When hunk `index` is the one issued: waits for it and copies its bytes to
// out; 1 when it decoded, 0 when it did not. -1 when it was not issued (a
// result for another hunk is dropped).
int chd_ahead_take(ChdAhead& ahead, uint32_t index, unsigned char* out);
