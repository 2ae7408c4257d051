// The decoded file of an ECM file: an index of its records made once a run
// and kept for every later open (a part's read and the workers reading ahead
// of it open the same file again and again), stretches of the ECM file read
// a window at a time into a buffer of each reader's own, and the check of
// the whole decoded file's EDC on a thread started with the index.
#include "source/medium/ecm/ecm_file.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/ascii.h"
#include "platform/disc_file.h"
#include "platform/path_rules.h"
#include "source/medium/ecm/ecm_records.h"
#include "source/medium/sector/edc.h"

namespace {

// Bytes of the ECM file read at once.
constexpr uint32_t WINDOW = 1u << 20;
constexpr uint32_t WINDOW_ALIGN = 4096;
// ECM files indexed in one run.
constexpr uint32_t INDEXED_MAX = 64;

enum CheckState { CHECK_RUNNING, CHECK_PASSED, CHECK_FAILED };

struct EcmIndex {
    // Which file: its path, size and last bytes (the checksum), so that a
    // file changed in between (another disc in the drive) is indexed afresh.
    char path[PATH_BUFFER_SIZE];
    uint64_t file_size;
    uint32_t tail;
    std::vector<EcmRecord> records;
    uint64_t decoded_size;
    bool complete;  // the records end as they should, the checksum after them
    uint32_t checksum;
    // Set once by the check, under check_lock, which the check then leaves:
    // its thread is detached, so a run that ends early never waits for it.
    int check = CHECK_RUNNING;
    std::mutex check_lock;
    std::condition_variable check_done;
    std::atomic<bool> read_from{false};
    DiscFile* checker_disc = nullptr;  // opened and closed on the readers' thread
    uint32_t users = 0;  // files open on it, under indexes_lock
};

// A stretch of the ECM file in a page-aligned buffer of its reader's own.
struct Window {
    DiscFile* disc = nullptr;
    uint64_t file_size = 0;
    unsigned char* bytes = nullptr;
    uint64_t start = 0;
    uint32_t length = 0;
};

bool window_init(Window& window, DiscFile* disc, uint64_t file_size)
{
    window.disc = disc;
    window.file_size = file_size;
    window.bytes = static_cast<unsigned char*>(
        ::operator new(WINDOW + 2 * WINDOW_ALIGN, std::align_val_t(WINDOW_ALIGN), std::nothrow));
    window.start = 0;
    window.length = 0;
    return window.bytes != nullptr;
}

void window_free(Window& window)
{
    if (window.bytes != nullptr)
        ::operator delete(window.bytes, std::align_val_t(WINDOW_ALIGN));
    window.bytes = nullptr;
}

// The ECM file's bytes from position, at least `wanted` of them (at most
// WINDOW / 2) where the file has them; *available says how many follow in
// the window. nullptr when the file holds none there or cannot be read.
const unsigned char* window_at(Window& window, uint64_t position, uint32_t wanted, uint32_t& available)
{
    if (position >= window.file_size)
        return nullptr;
    uint64_t end = window.start + window.length;
    bool inside = position >= window.start && position < end;
    if (!inside || (end - position < wanted && end < window.file_size)) {
        window.start = position / WINDOW_ALIGN * WINDOW_ALIGN;
        window.length = disc_read_at(window.disc, window.start, window.bytes, WINDOW);
        end = window.start + window.length;
        if (position >= end)
            return nullptr;
    }
    available = static_cast<uint32_t>(end - position);
    return window.bytes + (position - window.start);
}

uint32_t little32(const unsigned char* bytes)
{
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Indexes the records from the magic on; complete only when they end with
// the end head and the checksum. Stops where they break off, are no records
// or are more than an index holds.
void build_index(EcmIndex& index, Window& window)
{
    uint64_t position = ECM_MAGIC_BYTES;
    uint64_t decoded = 0;
    index.complete = false;
    for (;;) {
        uint32_t available = 0;
        const unsigned char* head = window_at(window, position, ECM_HEAD_MAX, available);
        if (head == nullptr)
            break;
        EcmType type;
        uint32_t count = 0;
        bool end = false;
        int used = ecm_decode_head(head, available, type, count, end);
        if (used <= 0)
            break;
        position += static_cast<uint32_t>(used);
        if (end) {
            const unsigned char* checksum = window_at(window, position, ECM_CHECKSUM_BYTES, available);
            if (checksum != nullptr && available >= ECM_CHECKSUM_BYTES) {
                index.checksum = little32(checksum);
                index.complete = true;
            }
            break;
        }
        // Of a record that breaks off, what is there counts: whole sectors.
        uint64_t there = (index.file_size - position) / ecm_stored_size(type);
        bool broken = count > there;
        if (broken)
            count = static_cast<uint32_t>(there);
        uint64_t bytes = uint64_t{count} * ecm_decoded_size(type);
        if (count == 0 || bytes > ECM_DECODED_MAX - decoded || index.records.size() == ECM_RECORDS_MAX)
            break;
        index.records.push_back(EcmRecord{decoded, position, count, type});
        position += uint64_t{count} * ecm_stored_size(type);
        decoded += bytes;
        if (broken)
            break;
    }
    index.decoded_size = decoded;
}

// The running EDC carried over bytes of a buffer the caller owns (their
// first four bytes are spent on it): the EDC starts from zero and is never
// inverted, so a running value is the same as those bytes changed by it.
uint32_t edc_after(uint32_t running, unsigned char* bytes, uint32_t length)
{
    if (length >= 4) {
        for (uint32_t i = 0; i < 4; ++i)
            bytes[i] ^= static_cast<unsigned char>(running >> (8 * i));
        return edc_compute(bytes, length);
    }
    for (uint32_t i = 0; i < length; ++i) {
        running ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            running = (running & 1) ? (running >> 1) ^ 0xD8018001u : running >> 1;
    }
    return running;
}

// The EDC of the whole decoded file, decoded again from the start through a
// file and window of its own; false where the ECM file cannot be read.
bool decoded_edc(const EcmIndex& index, Window& window, uint32_t& edc)
{
    edc = 0;
    unsigned char sector[2352];
    for (const EcmRecord& record : index.records) {
        uint64_t at = record.stored;
        if (record.type == ECM_LITERAL) {
            uint64_t left = record.count;
            while (left > 0) {
                uint32_t available = 0;
                const unsigned char* bytes = window_at(window, at, 1, available);
                if (bytes == nullptr)
                    return false;
                uint32_t take = left < available ? static_cast<uint32_t>(left) : available;
                // The window's bytes are spent here and never read again.
                edc = edc_after(edc, const_cast<unsigned char*>(bytes), take);
                at += take;
                left -= take;
            }
            continue;
        }
        uint32_t stored = ecm_stored_size(record.type);
        uint32_t decoded = ecm_decoded_size(record.type);
        for (uint32_t k = 0; k < record.count; ++k, at += stored) {
            uint32_t available = 0;
            const unsigned char* bytes = window_at(window, at, stored, available);
            if (bytes == nullptr || available < stored)
                return false;
            ecm_regenerate(record.type, bytes, sector);
            edc = edc_after(edc, sector, decoded);
        }
    }
    return true;
}

void check_decoded(EcmIndex* index)
{
    Window window;
    bool passed = false;
    if (window_init(window, index->checker_disc, index->file_size)) {
        uint32_t edc = 0;
        passed = decoded_edc(*index, window, edc) && edc == index->checksum;
    }
    window_free(window);
    // The index is not touched past this: once the state is set it may go.
    std::lock_guard<std::mutex> hold(index->check_lock);
    index->check = passed ? CHECK_PASSED : CHECK_FAILED;
    index->check_done.notify_all();
}

int check_state(EcmIndex& index)
{
    std::lock_guard<std::mutex> hold(index.check_lock);
    return index.check;
}

// Waits for the check to end and closes its file.
void end_check(EcmIndex& index)
{
    {
        std::unique_lock<std::mutex> hold(index.check_lock);
        index.check_done.wait(hold, [&index] { return index.check != CHECK_RUNNING; });
    }
    if (index.checker_disc != nullptr)
        disc_close(index.checker_disc);
    index.checker_disc = nullptr;
}

std::mutex indexes_lock;
EcmIndex* indexes[INDEXED_MAX];
uint32_t index_count;

// A slot for one more index: a free one, or that of an index no file reads,
// whose check is over and was asked for. INDEXED_MAX when there is none.
uint32_t free_slot()
{
    if (index_count < INDEXED_MAX)
        return index_count++;
    for (uint32_t i = 0; i < INDEXED_MAX; ++i) {
        EcmIndex* index = indexes[i];
        if (index->users == 0 && !index->read_from.load() && check_state(*index) != CHECK_RUNNING) {
            end_check(*index);
            delete index;
            return i;
        }
    }
    return INDEXED_MAX;
}

// The index of the ECM file at path (read through window, its reader's),
// made now when this run has none of it, with one more user. nullptr when
// no more can be kept.
EcmIndex* index_for(const char* path, Window& window)
{
    uint32_t available = 0;
    const unsigned char* last = window.file_size < 4 ? nullptr : window_at(window, window.file_size - 4, 4, available);
    uint32_t tail = last == nullptr || available < 4 ? 0 : little32(last);
    std::lock_guard<std::mutex> hold(indexes_lock);
    for (uint32_t i = 0; i < index_count; ++i)
        if (strcmp(indexes[i]->path, path) == 0 && indexes[i]->file_size == window.file_size &&
            indexes[i]->tail == tail) {
            ++indexes[i]->users;
            return indexes[i];
        }
    size_t length = strlen(path);
    EcmIndex* index = length < PATH_BUFFER_SIZE ? new (std::nothrow) EcmIndex : nullptr;
    uint32_t slot = index == nullptr ? INDEXED_MAX : free_slot();
    if (slot == INDEXED_MAX) {
        delete index;
        return nullptr;
    }
    memcpy(index->path, path, length + 1);
    index->file_size = window.file_size;
    index->tail = tail;
    build_index(*index, window);
    index->checker_disc = index->complete ? disc_open(path) : nullptr;
    if (index->checker_disc != nullptr) {
        disc_read_ahead(index->checker_disc);
        std::thread(check_decoded, index).detach();
    } else {
        index->check = CHECK_FAILED;
    }
    index->users = 1;
    indexes[slot] = index;
    return index;
}

} // namespace

struct EcmFile {
    EcmIndex* index;
    DiscFile* disc;
    Window window;
    size_t record;  // the last record read, where the next read most likely starts
    unsigned char sector[2352];
};

bool ecm_named(const char* path)
{
    size_t length = strlen(path);
    return length > 4 && equals_ignoring_ascii_case(path + length - 4, ".ecm");
}

EcmFile* ecm_open(const char* path, bool& is_ecm)
{
    is_ecm = false;
    DiscFile* disc = disc_open(path);
    if (disc == nullptr)
        return nullptr;
    EcmFile* file = new (std::nothrow) EcmFile;
    if (file == nullptr || !window_init(file->window, disc, disc_size(disc))) {
        delete file;
        disc_close(disc);
        return nullptr;
    }
    file->disc = disc;
    file->record = 0;
    // Read through the cache: windows follow one another.
    disc_read_ahead(disc);
    uint32_t available = 0;
    const unsigned char* magic = window_at(file->window, 0, ECM_MAGIC_BYTES, available);
    is_ecm = magic != nullptr && available >= ECM_MAGIC_BYTES && memcmp(magic, "ECM", 4) == 0;
    file->index = is_ecm ? index_for(path, file->window) : nullptr;
    if (file->index == nullptr) {
        ecm_close(file);
        return nullptr;
    }
    return file;
}

DiscFile* ecm_disc(EcmFile* file)
{
    return file->disc;
}

uint64_t ecm_size(const EcmFile* file)
{
    return file->index->decoded_size;
}

namespace {

// The record holding decoded byte `position` (below the decoded size).
size_t record_at(const EcmFile* file, uint64_t position)
{
    const std::vector<EcmRecord>& records = file->index->records;
    size_t guess = file->record;
    if (guess < records.size() && records[guess].decoded <= position &&
        (guess + 1 == records.size() || records[guess + 1].decoded > position))
        return guess;
    size_t low = 0, high = records.size();
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (records[middle].decoded <= position)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Copies up to count decoded bytes of record r from `position` into out.
// Returns the bytes delivered (fewer only where the ECM file fails).
uint32_t read_record(EcmFile* file, const EcmRecord& record, uint64_t position, unsigned char* out, uint32_t count)
{
    uint64_t within = position - record.decoded;
    if (record.type == ECM_LITERAL) {
        uint64_t left_in_record = record.count - within;
        uint32_t take = left_in_record < count ? static_cast<uint32_t>(left_in_record) : count;
        uint32_t available = 0;
        const unsigned char* bytes = window_at(file->window, record.stored + within, take, available);
        if (bytes == nullptr)
            return 0;
        take = take < available ? take : available;
        memcpy(out, bytes, take);
        return take;
    }
    uint32_t stored = ecm_stored_size(record.type);
    uint32_t decoded = ecm_decoded_size(record.type);
    uint64_t index = within / decoded;
    uint32_t offset = static_cast<uint32_t>(within % decoded);
    uint32_t available = 0;
    const unsigned char* bytes = window_at(file->window, record.stored + index * stored, stored, available);
    if (bytes == nullptr || available < stored)
        return 0;
    if (offset == 0 && count >= decoded) {
        ecm_regenerate(record.type, bytes, out);
        return decoded;
    }
    ecm_regenerate(record.type, bytes, file->sector);
    uint32_t take = decoded - offset < count ? decoded - offset : count;
    memcpy(out, file->sector + offset, take);
    return take;
}

} // namespace

uint32_t ecm_read_at(EcmFile* file, uint64_t position, unsigned char* buffer, uint32_t count)
{
    EcmIndex& index = *file->index;
    index.read_from.store(true);
    uint32_t delivered = 0;
    while (delivered < count && position < index.decoded_size) {
        size_t r = record_at(file, position);
        file->record = r;
        uint32_t got = read_record(file, index.records[r], position, buffer + delivered, count - delivered);
        if (got == 0)
            break;
        delivered += got;
        position += got;
    }
    return delivered;
}

void ecm_close(EcmFile* file)
{
    if (file->index != nullptr) {
        std::lock_guard<std::mutex> hold(indexes_lock);
        --file->index->users;
    }
    window_free(file->window);
    disc_close(file->disc);
    delete file;
}

bool ecm_confirm_all(const char** failed_path)
{
    std::lock_guard<std::mutex> hold(indexes_lock);
    bool passed = true;
    for (uint32_t i = 0; i < index_count; ++i) {
        EcmIndex& index = *indexes[i];
        end_check(index);
        // Asked again, only what was read since counts.
        if (index.read_from.exchange(false) && passed && index.check != CHECK_PASSED) {
            *failed_path = index.path;
            passed = false;
        }
    }
    return passed;
}
