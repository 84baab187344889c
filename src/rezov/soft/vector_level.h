// Which vector instructions the pixel loops use: AVX2 where the processor has
// it, otherwise the x86-64 baseline (SSE2). Chosen once, on first use; the
// baseline can be forced so that both sets of loops can be run on one machine.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define REZOV_SOFT_AVX2 1
#else
#define REZOV_SOFT_AVX2 0
#endif

// 1 when the AVX2 loops run, 0 when the baseline loops run, -1 before the first choice.
extern int MemImgAvx2State;

// Makes the first choice from the processor and returns the state.
int MemImgChooseAvx2();

inline bool MemImgUseAvx2() {
    const int state = MemImgAvx2State;
    return (state < 0 ? MemImgChooseAvx2() : state) != 0;
}

// allowed = false forces the baseline loops; true returns to the processor's
// choice. Returns whether the AVX2 loops run now.
bool MemImgAllowAvx2(bool allowed);
