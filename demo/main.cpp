// The demo's entry: start the units, run, end through the exit run.
#include "driver.h"

int main() {
    DEMO_UNITS_init();
    // The built-in show is checked by the tests; failing here is a bug.
    KVN_ASSERT(DEMO_OPENSHOW("").empty());
    DEMO_START();
    DEMO_RUN();
    DEMO_SHUTDOWN();
}
