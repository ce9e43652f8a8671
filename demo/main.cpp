// The demo's entry: start the units, run, end through the exit run.
#include "driver.h"

int main() {
    DEMO_UNITS_init();
    DEMO_START();
    DEMO_RUN();
    DEMO_SHUTDOWN();
}
