// The progress figure behind a part's copy line: shown only on a terminal,
// redrawn in place a few times a second, and taken back before anything else
// is printed, so the screen ends as it would without it.
#include "transfer/progress.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/terminal_output.h"
#include "transfer/image_header.h"

namespace {

// A part copied within a second shows nothing; after that the figure is
// redrawn at most five times a second.
constexpr uint64_t FIRST_FIGURE_MS = 1000;
constexpr uint64_t FIGURE_INTERVAL_MS = 200;

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;
// Parts of this size and more are counted in MiB, smaller ones in KiB.
constexpr uint64_t PART_IN_MIB = 10 * MIB;

constexpr int FIGURE_CAPACITY = 128;
constexpr int VARIANTS = 3;

bool watched = false;      // standard output is a terminal and a part is being copied
uint64_t part_size = 0;
uint64_t started_ms = 0;
uint64_t drawn_ms = 0;
bool drawn_once = false;
int line_bytes = -1;       // bytes on the copy line's last row; -1 when a control character makes its column unknown
bool line_ascii = true;
int drawn_length = 0;      // characters of the figure on the screen now

void repeat(char c, int count)
{
    for (int i = 0; i < count; ++i)
        output_text(&c, 1);
}

// Where the output stands on a terminal width columns wide, or -1 when that
// cannot be known. A row that did not wrap is safe either way: no character
// takes more columns than bytes. A wrapped row is known only in ASCII, and not
// when it filled the last column (terminals differ in where the cursor is then).
int current_column(int width)
{
    if (line_bytes < 0)
        return -1;
    if (line_bytes < width)
        return line_bytes;
    if (!line_ascii || line_bytes % width == 0)
        return -1;
    return line_bytes % width;
}

// Puts text (length characters; 0 for none) where the figure stands, over
// the one drawn before, and leaves the output right after it.
void draw(const char* text, int length)
{
    if (length == 0 && drawn_length == 0)
        return;
    repeat('\b', drawn_length);
    output_text(text, static_cast<size_t>(length));
    if (length < drawn_length) {
        repeat(' ', drawn_length - length);
        repeat('\b', drawn_length - length);
    }
    drawn_length = length;
    fflush(stdout);
}

// Whether a figure is to be drawn now.
bool due(uint64_t now)
{
    if (!watched || now - started_ms < FIRST_FIGURE_MS)
        return false;
    if (drawn_once && now - drawn_ms < FIGURE_INTERVAL_MS)
        return false;
    drawn_once = true;
    drawn_ms = now;
    return true;
}

// Draws the first of the variants, longest first, that fits between the
// output's column and the terminal's last column, which stays free (a
// character there wraps or cannot be backspaced over on some terminals).
// Draws none where none fits or the width is unknown.
void show(char variants[VARIANTS][FIGURE_CAPACITY])
{
    int width = output_width();
    int column = width > 0 ? current_column(width) : -1;
    int room = column < 0 ? 0 : width - 1 - column;
    for (int i = 0; i < VARIANTS; ++i) {
        int length = static_cast<int>(strlen(variants[i]));
        if (length > 0 && length <= room) {
            draw(variants[i], length);
            return;
        }
    }
    draw("", 0);
}

unsigned long long percent_of_part(uint64_t bytes)
{
    if (bytes > part_size)
        bytes = part_size;
    return static_cast<unsigned long long>(bytes * 100 / part_size);
}

} // namespace

void progress_start(uint64_t size, const char* line)
{
    part_size = size;
    watched = size > 0 && output_is_terminal();
    started_ms = monotonic_ms();
    drawn_once = false;
    drawn_length = 0;

    const char* row = strrchr(line, '\n');
    row = row ? row + 1 : line;
    line_bytes = 0;
    line_ascii = true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(row); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7f) {
            line_bytes = -1;
            return;
        }
        line_ascii = line_ascii && *p < 0x80;
        ++line_bytes;
    }
}

void progress_copied(uint64_t copied)
{
    uint64_t now = monotonic_ms();
    if (!due(now))
        return;
    uint64_t unit = part_size >= PART_IN_MIB ? MIB : KIB;
    const char* unit_name = unit == MIB ? "MiB" : "KiB";
    uint64_t per_second = copied * 1000 / (now - started_ms);
    char rate[40];
    if (per_second >= MIB)
        snprintf(rate, sizeof rate, "%llu.%llu MiB/s", static_cast<unsigned long long>(per_second / MIB),
                 static_cast<unsigned long long>(per_second * 10 / MIB % 10));
    else
        snprintf(rate, sizeof rate, "%llu KiB/s", static_cast<unsigned long long>(per_second / KIB));

    char variants[VARIANTS][FIGURE_CAPACITY];
    unsigned long long percent = percent_of_part(copied);
    unsigned long long done = (copied > part_size ? part_size : copied) / unit;
    unsigned long long total = part_size / unit;
    snprintf(variants[0], FIGURE_CAPACITY, " %3llu%%  %llu of %llu %s  %s", percent, done, total, unit_name, rate);
    snprintf(variants[1], FIGURE_CAPACITY, " %3llu%%  %llu of %llu %s", percent, done, total, unit_name);
    snprintf(variants[2], FIGURE_CAPACITY, " %3llu%%", percent);
    show(variants);
}

void progress_rereading(uint64_t offset, int attempt, int tries)
{
    if (!due(monotonic_ms()))
        return;
    unsigned long long sector = offset / SECTOR_SIZE;
    char variants[VARIANTS][FIGURE_CAPACITY];
    snprintf(variants[0], FIGURE_CAPACITY, " %3llu%%  reading sector %llu again, try %d of %d",
             percent_of_part(offset), sector, attempt, tries);
    snprintf(variants[1], FIGURE_CAPACITY, " sector %llu, try %d of %d", sector, attempt, tries);
    snprintf(variants[2], FIGURE_CAPACITY, " try %d of %d", attempt, tries);
    show(variants);
}

void progress_end()
{
    if (drawn_length > 0) {
        repeat('\b', drawn_length);
        repeat(' ', drawn_length);
        repeat('\b', drawn_length);
        fflush(stdout);
    }
    drawn_length = 0;
    watched = false;
}
