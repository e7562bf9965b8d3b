// A small seeded generator of 15-bit values (0..32767): the range the spread, particle and
// bot formulas are written for, the same on every C library. One record per user, so a
// test can fix the seed of exactly what it looks at.
#pragma once

#include <cstdint>

struct Rand15 {
    uint32_t state = 1;
};

void rand15_seed(Rand15& r, uint32_t seed);
// The next value, 0..32767.
int rand15_next(Rand15& r);
// Uniform in [0, 1].
float rand15_unit(Rand15& r);
// Uniform in [lo, hi].
float rand15_range(Rand15& r, float lo, float hi);
