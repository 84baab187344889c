// The C runtime's plain random sequence, reproduced exactly: data-file
// scrambling, the archive key file, encrypted archives, save headers and the
// Game.dat defaults depend on its values. Never the host C library's rand.
#pragma once

#include <cstdint>

// The largest value CrtRand returns.
constexpr int32_t kCrtRandMax = 0x7FFF;

// Sets the calling thread's state. Each thread starts with state 1.
void CrtSrand(uint32_t seed);
// Advances the calling thread's state (state * 214013 + 2531011, modulo 2^32)
// and returns bits 16 to 30 of the new state, 0..32767.
int32_t CrtRand();
