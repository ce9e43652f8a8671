// Internal errors: KVN_ASSERT names the condition, file and line and stops; a holding one goes on.
#include "Modules/base.h"

#include <gtest/gtest.h>

#include <string>

TEST(InternalErrorDeathTest, NamesTheConditionFileAndLineThenStops) {
    const std::string line = std::to_string(__LINE__ + 1);
    auto fail = [] { KVN_ASSERT(1 + 1 == 3); };
    EXPECT_DEATH(fail(), "internal error: 1 \\+ 1 == 3 "
                         "\\(tests/runtime/internal_error_test\\.cpp:" +
                             line + "\\)");
}

TEST(InternalError, AHoldingConditionIsEvaluatedOnceAndGoesOn) {
    int evaluated = 0;
    KVN_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
}
