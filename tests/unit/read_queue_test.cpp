// Reads queued ahead of the copy: the image is cut where one chunk at a time
// cuts it, a short read in the middle of the queue goes to the sector-by-sector
// recovery with nothing queued after it written, and a drive keeps its one
// chunk at a time on the copy's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "front/status.h"
#include "source/source_file.h"
#include "tests/unit/image_parts.h"
#include "transfer/copy_engine.h"
#include "transfer/read_queue.h"

namespace {

constexpr uint64_t CHUNK = CHUNK_SIZE;
constexpr uint64_t S = SECTOR_SIZE;
constexpr uint64_t BATCH = QUEUE_BATCH_CHUNKS * CHUNK;

int convert_quietly(const ImageSet& set, bool in_flight, const std::map<uint64_t, int>& part1_bad_sectors = {},
                    uint32_t single_read_limit = SOURCE_WIDE_READ_SECTORS * SECTOR_SIZE)
{
    fake::reset();
    fake::reads_in_flight = in_flight;
    fake::single_read_limit = single_read_limit;
    parts::install(set);
    fake::files["disc/KORVADIS.001"].bad_sectors = part1_bad_sectors;
    testing::internal::CaptureStdout();
    int status = parts::convert();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake::open_sources(), 0) << "every source part is closed";
    return status;
}

void expect_destination(const ImageSet& set, const CopyEnd& end)
{
    auto wanted = expected_parts(set, end);
    for (uint32_t part = 0; part < wanted.size(); ++part)
        EXPECT_TRUE(fake::bytes_of(parts::name("out/disk", part)) == wanted[part]) << "destination part " << part;
    EXPECT_EQ(fake::files.count(parts::name("out/disk", end.part + 1)), 0u) << "nothing is created after the end";
}

// In batches of QUEUE_BATCH_CHUNKS where one read of the source's file is a
// raw image's span, and of QUEUE_LARGE_BATCH_CHUNKS where it is any count.
TEST(QueuedReads, CutTheImageWhereOneChunkAtATimeCutsIt)
{
    struct Case {
        const char* name;
        std::vector<uint64_t> part_sizes;
        std::vector<MarkerPlace> markers;
    };
    for (uint32_t read_limit : {uint32_t{SOURCE_WIDE_READ_SECTORS * SECTOR_SIZE}, UINT32_MAX}) {
        const uint64_t batch = (read_limit == UINT32_MAX ? QUEUE_LARGE_BATCH_CHUNKS : QUEUE_BATCH_CHUNKS) * CHUNK;
        const Case cases[] = {
            {"marker several batches into a part", {3 * batch + 5000, 2 * batch},
             {{1, batch + 3 * CHUNK + 6 * S}}},
            {"marker at the start of a batch", {2 * batch}, {{0, batch}}},
            {"marker in the first chunk of part 0 is data", {batch + CHUNK, CHUNK}, {{0, 4 * S}, {1, 2 * S}}},
            {"marker in the partial last sector of a part", {batch + 3 * S + 700}, {{0, batch + 3 * S}}},
            {"two markers in one batch: the first chunk holding one ends the copy", {3 * batch},
             {{0, CHUNK + 2 * S}, {0, 5 * CHUNK}}},
            {"empty part and a part smaller than a chunk", {batch, 0, 5000, batch}, {{3, batch - S}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(batch / CHUNK);
            ImageSet set;
            set.part_sizes = c.part_sizes;
            set.markers = c.markers;
            ASSERT_EQ(convert_quietly(set, true, {}, read_limit), STATUS_OK);
            expect_destination(set, conversion_end(set));
            uint64_t longest = 0;
            for (const fake::ReadCall& call : fake::reads)
                longest = std::max<uint64_t>(longest, call.count);
            EXPECT_EQ(longest, batch) << "the parts were read a batch at a time";
            EXPECT_EQ(fake::written_behind, fake::created) << "every part was written behind the copy";
        }
    }
}

// Part 1 is 20 chunks, read in batches of QUEUE_BATCH_CHUNKS; chunk 10, in
// the second batch, has a sector that stays bad.
TEST(QueuedReads, AShortReadInTheMiddleOfTheQueueIsRecoveredAndNothingAfterItIsWritten)
{
    const uint64_t bad_chunk = 10 * CHUNK;
    const uint64_t bad_sector = bad_chunk + 5 * S;
    static_assert(10 * CHUNK > BATCH && 10 * CHUNK < 2 * BATCH, "the bad chunk is in the middle of a batch");
    struct Case {
        const char* name;
        std::vector<MarkerPlace> markers;
        int status;
        uint64_t dest1_size;
    };
    const Case cases[] = {
        {"no marker", {}, STATUS_SOURCE_READ, bad_chunk},
        {"marker before the bad sector", {{1, bad_chunk + 3 * S}}, STATUS_OK, bad_chunk + 3 * S},
        {"marker read past the bad chunk is never taken", {{1, bad_chunk + 2 * CHUNK}}, STATUS_SOURCE_READ,
         bad_chunk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSet set;
        set.part_sizes = {CHUNK, 20 * CHUNK};
        set.markers = c.markers;
        EXPECT_EQ(convert_quietly(set, true, {{bad_sector, -1}}), c.status);
        expect_destination(set, {1, c.dest1_size, c.status == STATUS_OK});

        // The queue asked for more than the bad chunk; after the bad chunk's
        // own read, only its sectors are read, one at a time, in order, the
        // bad one four times.
        bool read_past = false;
        size_t chunk_read = fake::reads.size();
        std::vector<int> per_sector;
        for (size_t i = 0; i < fake::reads.size(); ++i) {
            const fake::ReadCall& call = fake::reads[i];
            if (call.path != "disc/KORVADIS.001")
                continue;
            read_past = read_past || call.offset + call.count > bad_chunk + CHUNK;
            if (call.offset == bad_chunk && call.count == CHUNK && call.delivered < CHUNK && chunk_read > i) {
                chunk_read = i;
                continue;
            }
            if (i < chunk_read)
                continue;
            ASSERT_EQ(call.count, S);
            ASSERT_GE(call.offset, bad_chunk);
            size_t sector = static_cast<size_t>((call.offset - bad_chunk) / S);
            ASSERT_GE(sector + 1, per_sector.size()) << "sectors are read in order";
            per_sector.resize(sector + 1);
            ++per_sector[sector];
        }
        EXPECT_TRUE(read_past) << "reads were queued past the bad chunk";
        ASSERT_LT(chunk_read, fake::reads.size()) << "the bad chunk was read on its own";
        EXPECT_EQ(per_sector, std::vector<int>({1, 1, 1, 1, 1, 4}));
    }
}

TEST(QueuedReads, ADriveIsReadOneChunkAtATimeOnTheCopysThread)
{
    ImageSet set;
    set.part_sizes = {BATCH, 3 * BATCH};
    set.markers = {{1, BATCH + 2 * CHUNK + 6 * S}};
    const uint64_t bad_sector = BATCH + 2 * CHUNK + 9 * S;
    EXPECT_EQ(convert_quietly(set, false, {{bad_sector, -1}}), STATUS_OK);
    expect_destination(set, conversion_end(set));
    for (const fake::ReadCall& call : fake::reads) {
        EXPECT_LE(call.count, CHUNK);
        EXPECT_EQ(call.thread, std::this_thread::get_id());
        EXPECT_LT(call.offset, bad_sector + S) << "nothing is read past the chunk that came up short";
    }
    EXPECT_TRUE(fake::written_behind.empty()) << "a drive's parts are written as they come, on the copy's thread";
}

} // namespace
