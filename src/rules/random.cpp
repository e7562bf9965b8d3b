#include "rules/random.h"

void rand15_seed(Rand15& r, uint32_t seed) {
    r.state = seed;
}

int rand15_next(Rand15& r) {
    // The classic linear congruential step; the high bits are the good ones.
    r.state = r.state * 1103515245u + 12345u;
    return int(r.state >> 16 & 0x7FFF);
}

float rand15_unit(Rand15& r) {
    return float(rand15_next(r)) / 32767.0f;
}

float rand15_range(Rand15& r, float lo, float hi) {
    return lo + (hi - lo) * rand15_unit(r);
}
