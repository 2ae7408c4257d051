// The error detection code of a raw CD sector: the CRC-32 that ECMA-130
// defines with P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), bits
// taken least significant first, starting from zero, nothing inverted.
#pragma once
#include <cstdint>

// The EDC of length bytes, by the fastest way this processor has.
uint32_t edc_compute(const unsigned char* bytes, uint32_t length);

// The two ways, for the tests that hold one against the other: tables,
// sixteen bytes a step, on every processor; carry-less multiplication,
// sixty-four bytes a step, only where edc_folding_available() says so.
uint32_t edc_compute_by_tables(const unsigned char* bytes, uint32_t length);
bool edc_folding_available();
uint32_t edc_compute_by_folding(const unsigned char* bytes, uint32_t length);
