// Base module: start-up and shut-down. Each concern is a file of its own: memory.cpp,
// huge_pages.cpp, log.cpp, library.cpp, paths.cpp, resolve.cpp, timer.cpp, packing.cpp and
// files.cpp.
#include "base_local.h"

BASE_EXPORT int32_t SYS_BaseInit(void*, int32_t, char**, void** cpu) {
    memoryStart();
    const std::string baseDir = pathsStart();
    timerStart();
    if (cpu) *cpu = nullptr;
    logStart(baseDir);
    return 1;
}

BASE_EXPORT void SYS_BaseDone() {
    logFlush();
}
