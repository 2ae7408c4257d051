// A bound on the medium reads one fuzz input may cost, so that libFuzzer
// reports work out of proportion to the input as it reports a crash.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Reads allowed per sector the input holds, and for any input.
constexpr uint64_t READ_BUDGET_PER_SECTOR = 64;
constexpr uint64_t READ_BUDGET_BASE = 256;

struct ReadBudget {
    uint64_t reads = 0;
    uint64_t limit = 0;
};

// Starts counting for one call into the reader over an input of input_size bytes.
inline void read_budget_start(ReadBudget& budget, uint64_t input_size)
{
    budget.reads = 0;
    budget.limit = READ_BUDGET_BASE + READ_BUDGET_PER_SECTOR * (input_size / 2048);
}

// Counts a read; aborts (a finding) past the budget.
inline void read_budget_count(ReadBudget& budget)
{
    if (++budget.reads > budget.limit) {
        fprintf(stderr, "read budget exceeded: more than %llu reads\n", static_cast<unsigned long long>(budget.limit));
        abort();
    }
}
