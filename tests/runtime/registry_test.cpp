// Init/exit registry, log routines and string conversion.
#include "support/test_support.h"

#include "Modules/base.h"

#include <gtest/gtest.h>

TEST(Registry, SmokeLog) {
    LogCapture log;
    LOG("hello");
    EXPECT_EQ(log.text(), "hello\n");
}
