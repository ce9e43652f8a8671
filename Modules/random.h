// The program's one pseudo-random generator: MT19937 with a fixed seed that never comes from the
// clock, shared by the particle spread and the music player's random play mode, so every run draws
// the same sequence.
#pragma once

#include <cstdint>

// A uniformly distributed integer from 0 to N - 1 (0 when N is 0 or 1, without a draw).
uint32_t SYS_RANDOM(uint32_t N);
// Starts the sequence again from the fixed seed.
void SYS_RANDOMRESET();
