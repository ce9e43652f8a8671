// Swap probe for the start-up benchmark, preloaded into the demo: after every presented frame it
// writes "swap N NANOSECONDS RESIDENT_KB" (monotonic clock) to file descriptor 3.
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

extern "C" void SDL_GL_SwapWindow(void* window) {
    using Swap = void (*)(void*);
    static Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    static int count = 0;
    if (real) real(window);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    char line[96];
    int n = snprintf(line, sizeof line, "swap %d %lld %ld\n", ++count,
                     static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec,
                     resident * (sysconf(_SC_PAGESIZE) / 1024));
    if (write(3, line, static_cast<size_t>(n)) < 0) return; // nobody listening: fine
}
