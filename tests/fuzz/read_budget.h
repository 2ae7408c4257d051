// The medium reads one fuzz input may cost: a few dozen for every sector it
// holds, plus a constant. An input that costs more fails, so that libFuzzer
// reports work out of all proportion to an image as it reports a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

constexpr uint64_t READ_BUDGET_PER_SECTOR = 64;
constexpr uint64_t READ_BUDGET_BASE = 256;

// The budget of an input of `bytes` bytes, its sectors counted in 2048 bytes.
inline uint64_t read_budget(uint64_t bytes)
{
    return (bytes / 2048 + 1) * READ_BUDGET_PER_SECTOR + READ_BUDGET_BASE;
}

// Aborts, saying why, when `reads` are more than an input of `bytes` bytes may cost.
inline void read_budget_check(uint64_t reads, uint64_t bytes)
{
    if (reads <= read_budget(bytes))
        return;
    fprintf(stderr, "read budget: %llu reads for an input of %llu bytes (budget %llu)\n",
            static_cast<unsigned long long>(reads), static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(read_budget(bytes)));
    abort();
}

// A counter for targets that count as they read, one call into the reader at a time.
struct ReadBudget {
    uint64_t reads = 0;
    uint64_t bytes = 0;
};

// Starts counting for one call into the reader over an input of input_size bytes.
inline void read_budget_start(ReadBudget& budget, uint64_t input_size)
{
    budget.reads = 0;
    budget.bytes = input_size;
}

// Counts a read; aborts (a finding) past the budget.
inline void read_budget_count(ReadBudget& budget)
{
    read_budget_check(++budget.reads, budget.bytes);
}
