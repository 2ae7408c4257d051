// The error detection code of a raw CD sector: the CRC-32 that ECMA-130
// defines with P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), bits
// taken least significant first, starting from zero, nothing inverted.
#pragma once
#include <cstdint>

uint32_t edc_compute(const unsigned char* bytes, uint32_t length);
