// The program-wide pseudo-random generator.
#include "Modules/random.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Random, FixedSeedRepeatsTheSequence) {
    SYS_RANDOMRESET();
    // 2^31 divides 2^32: no draw is rejected, so the first value is MT19937's first output from
    // the seed 5489 (3499211612) modulo 2^31.
    EXPECT_EQ(1351727964u, SYS_RANDOM(0x80000000u));
    std::vector<uint32_t> first;
    for (int i = 0; i < 1000; i++)
        first.push_back(SYS_RANDOM(2000));
    SYS_RANDOMRESET();
    SYS_RANDOM(0x80000000u);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(first[size_t(i)], SYS_RANDOM(2000)) << i;
}

TEST(Random, ValuesCoverTheRangeAndNoMore) {
    SYS_RANDOMRESET();
    const uint32_t sizes[] = {0, 1, 3, 7, 2000};
    for (uint32_t n : sizes) {
        std::vector<int> seen(n ? n : 1, 0);
        for (int i = 0; i < 20000; i++) {
            uint32_t r = SYS_RANDOM(n);
            ASSERT_LT(r, n ? n : 1) << n;
            seen[r]++;
        }
        if (n <= 7) {
            for (uint32_t v = 0; v < seen.size(); v++)
                EXPECT_GT(seen[v], 20000 / int(seen.size()) / 2) << n << " " << v;
        }
    }
}
