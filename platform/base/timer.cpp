// Base module: the millisecond timer, on a monotonic clock. KVN_TIMER_SCALE=N runs it N times
// faster, so tests can play the whole show in a fraction of its time.
#include "base_local.h"

#include <chrono>
#include <cstdlib>

namespace {

struct Timer {
    std::chrono::steady_clock::time_point started; // timerStart, SYS_TimerReset
    double scale = 1.0;                            // timerStart: KVN_TIMER_SCALE
};

Timer timer;

} // namespace

void timerStart() {
    if (const char* scale = getenv("KVN_TIMER_SCALE")) {
        double v = atof(scale);
        if (v > 0) timer.scale = v;
    }
    timer.started = std::chrono::steady_clock::now();
}

BASE_EXPORT void SYS_TimerReset() {
    timer.started = std::chrono::steady_clock::now();
}

BASE_EXPORT int32_t SYS_TimerGet() {
    auto elapsed = std::chrono::steady_clock::now() - timer.started;
    double ms = std::chrono::duration<double, std::milli>(elapsed).count() * timer.scale;
    return static_cast<int32_t>(ms);
}
