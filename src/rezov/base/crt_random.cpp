/*
 * Per-thread linear congruential generator: CrtSrand seeds the state, CrtRand advances it and
 * returns 15 bits.
 */
#include "rezov/base/crt_random.h"

namespace {
thread_local uint32_t crtRandomState = 1;
}

void CrtSrand(uint32_t seed) {
    crtRandomState = seed;
}

int32_t CrtRand() {
    crtRandomState = crtRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((crtRandomState >> 16) & kCrtRandMax);
}
