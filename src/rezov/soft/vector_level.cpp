/*
 * Keeps the choice of vector loops in one shared state: -1 until the first choice, then 1 or 0
 * from the processor's AVX2 support, or 0 when forced off.
 */
#include "rezov/soft/vector_level.h"

int MemImgAvx2State = -1;

namespace {

bool ProcessorHasAvx2() {
#if REZOV_SOFT_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

} // namespace

int MemImgChooseAvx2() {
    MemImgAvx2State = ProcessorHasAvx2() ? 1 : 0;
    return MemImgAvx2State;
}

bool MemImgAllowAvx2(bool allowed) {
    MemImgAvx2State = allowed && ProcessorHasAvx2() ? 1 : 0;
    return MemImgAvx2State != 0;
}
