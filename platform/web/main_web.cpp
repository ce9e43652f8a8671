// The demo's entry in the page. The page passes its query as arguments: --t=MS starts the show MS
// milliseconds in, --still draws that one moment and stops (for tests and stills). Frames come
// from the browser's frame callback; each is reported to the page (show time and window) so it
// can measure frame rates, and the page hears when the show ends.
#include "Korvane/kvn_start.h"
#include "demo/driver.h"
#include "demo/timeline.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void frame() {
    if (!DEMO_FRAME()) {
        emscripten_cancel_main_loop();
        EM_ASM(if (Module.kvnEnded) Module.kvnEnded(););
        DEMO_SHUTDOWN();
    }
    EM_ASM(
        {
            if (Module.kvnFrame) Module.kvnFrame($0, $1);
        },
        DEMO.TIME, DEMO_PLAN(DEMO_SHOW, DEMO.TIME).WINDOW);
}

} // namespace

int main(int argc, char** argv) {
    int32_t start = 0;
    bool still = false;
    for (int i = 1; i < argc; i++) {
        if (!strncmp(argv[i], "--t=", 4)) start = int32_t(atoi(argv[i] + 4));
        if (!strcmp(argv[i], "--still")) still = true;
    }
    KVN_STARTUNITS();
    // The built-in show, as the native demo plays it without --show.
    if (const std::string why = DEMO_OPENSHOW(""); !why.empty()) {
        fprintf(stderr, "demo: %s\n", why.c_str());
        return 1;
    }
    DEMO_START({.FROM = start});
    if (still) {
        DEMO.TIME = start;
        DEMO_DRAW(start);
        wmUpdate(DEMO.WINDOW);
        EM_ASM(
            {
                if (Module.kvnStill) Module.kvnStill($0);
            },
            start);
        emscripten_exit_with_live_runtime();
    }
    emscripten_set_main_loop(frame, 0, 1);
}
