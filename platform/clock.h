// A steady clock for telling how long something took; never set back.
#pragma once
#include <cstdint>

// Milliseconds since some fixed point in the past; never decreases.
uint64_t monotonic_ms();
