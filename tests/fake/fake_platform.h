// A scripted, in-memory stand-in for every platform service, so tests can
// reach read errors, short writes and console dialogues at will.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fake {

struct File {
    std::vector<unsigned char> data;
    bool directory = false;
    // Writes beyond this many bytes are refused (a full disk).
    uint64_t capacity = UINT64_MAX;
    // Zero bytes that follow data, so a part can be larger than memory.
    uint64_t zero_tail = 0;
    // Written bytes beyond data's first kept_head bytes are only counted.
    uint64_t kept_head = UINT64_MAX;
    uint64_t written_beyond_head = 0;
    // Sector offset -> reads still to fail there (-1: every read fails).
    std::map<uint64_t, int> bad_sectors;
};

struct ReadCall {
    std::string path;
    uint64_t offset;
    uint32_t count;
    uint32_t delivered;
    std::thread::id thread;  // that made the read
};

// Every file the fake knows, source and destination alike, by exact name.
extern std::map<std::string, File> files;
extern std::vector<ReadCall> reads;
extern std::vector<std::string> created;
// Of those, the parts created to be written behind the copy (DEST_WRITE_BEHIND).
extern std::vector<std::string> written_behind;

// Text the console line reads take from, and keys the key reads return;
// when either runs out the console read fails.
extern std::string console_lines;
extern std::vector<int> console_keys;
// Called after each key is taken, so a test can "insert a disc".
extern std::function<void(int key)> on_key;

// Standard output: a terminal of this many columns (0: it does not tell), or
// not a terminal at all.
extern bool output_terminal;
extern int output_columns;
// The steady clock, which each source read moves on by read_ms (a slow drive);
// reads queued ahead move it on another thread.
extern std::atomic<uint64_t> now_ms;
extern uint64_t read_ms;

// Source parts are read as from an image file or a disk, with reads queued
// ahead of the copy (false: as from a drive, one chunk at a time).
extern bool reads_in_flight;
// What source_single_read_limit returns: by default a raw image's span.
extern uint32_t single_read_limit;

// Paths whose creation or reopening fails.
extern std::vector<std::string> refuse_open;
// Paths whose flush at the close fails (write-back error, quota, lost disk).
extern std::vector<std::string> refuse_flush;
extern int directory_syncs;

// Number of source parts open right now.
int open_sources();

void reset();

// The content of a file, empty when there is none.
std::vector<unsigned char> bytes_of(const std::string& path);

} // namespace fake
