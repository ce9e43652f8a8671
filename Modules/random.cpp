// The program-wide MT19937 and its uniform integers.
#include "random.h"

#include <random>

namespace {

constexpr uint32_t SEED = 5489u; // the generator's customary default seed

std::mt19937 generator(SEED);

} // namespace

uint32_t SYS_RANDOM(uint32_t N) {
    if (N <= 1) return 0;
    // Rejecting the top partial block of 2^32 keeps every value equally likely; the result does not
    // depend on the standard library's distribution code.
    const uint32_t limit = uint32_t(0) - (uint32_t(0) - N) % N; // largest multiple of N, mod 2^32
    for (;;) {
        uint32_t r = uint32_t(generator());
        if (limit == 0 || r < limit) return r % N;
    }
}

void SYS_RANDOMRESET() {
    generator.seed(SEED);
}
