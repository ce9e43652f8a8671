// The driver's event handler: log lines and the quit flag.
#include "support/test_support.h"

#include "demo/driver.h"

#include <gtest/gtest.h>

// The handler returns 0 for a key event and writes one log line per key, whether or not the key
// quits.
TEST(DemoEvent, KeysAreLoggedWithTheTimeAndEscQuits) {
    LogCapture log;
    // DEMO is shared global state, so QUIT and TIME are set first; the key line prints the code
    // and then TIME, as in " ! key: 97 1234".
    DEMO.QUIT = false;
    DEMO.TIME = 1234;
    wm_event_t e{};
    e.type = 0;
    e.key.code = 'a';
    EXPECT_EQ(DEMO_EVENT(&e), 0);
    EXPECT_FALSE(DEMO.QUIT);
    // 27 is the Escape code: it is logged like any other key and then sets QUIT.
    e.key.code = 27;
    DEMO_EVENT(&e);
    EXPECT_TRUE(DEMO.QUIT);
    EXPECT_EQ(log.text(), " ! key: 97 1234\n ! key: 27 1234\n");
}

TEST(DemoEvent, MouseLinesAndWheelText) {
    struct Case {
        int up, down;
        const char* wheel;
    };
    // When both v[4] and v[5] are set, "up" wins; two zeros give "no".
    const Case cases[] = {{0, 0, "no"}, {0, 1, "down"}, {1, 0, "up"}, {1, 1, "up"}};
    for (const Case& c : cases) {
        LogCapture log;
        wm_event_t e{};
        e.type = 1;
        for (int i = 0; i < 10; i++)
            e.mouse.v[i] = 10 + i;
        e.mouse.v[4] = c.up;
        e.mouse.v[5] = c.down;
        DEMO_EVENT(&e);
        // With v[i] = 10 + i, the line shows v[1]:v[3]:v[2], then v[6],v[7] and delta v[8],v[9];
        // v[0] does not appear.
        EXPECT_EQ(log.text(),
                  std::string(" ! mouse event: 11:13:12 -> 16,17 delta: 18,19 wheel: ") + c.wheel +
                      "\n");
    }
}

TEST(DemoEvent, OnlyWindowCloseQuitsAndUnknownTypesDoNothing) {
    LogCapture log;
    // Configure events quit only on code 5; the codes around it leave QUIT false.
    for (int code : {0, 1, 2, 3, 4, 6}) {
        DEMO.QUIT = false;
        wm_event_t e{};
        e.type = 2;
        e.conf.v[0] = code;
        DEMO_EVENT(&e);
        EXPECT_FALSE(DEMO.QUIT) << code;
    }
    // The types -1, 3 and 99 return 0 and change nothing, even with an Escape key code and close
    // code 5 set.
    for (int type : {-1, 3, 99}) {
        wm_event_t e{};
        e.type = type;
        e.key.code = 27;
        e.conf.v[0] = 5;
        EXPECT_EQ(DEMO_EVENT(&e), 0);
        EXPECT_FALSE(DEMO.QUIT) << type;
    }
    // Neither the non-closing configure codes nor the unknown types wrote a log line.
    EXPECT_EQ(log.text(), "");
    wm_event_t e{};
    e.type = 2;
    e.conf.v[0] = 5;
    DEMO_EVENT(&e);
    EXPECT_TRUE(DEMO.QUIT);
}
