// Demo start-up and memory benchmark: how long the demo takes from exec to its first timeline
// frame, against the first empty frame of the same run (window and GL context up, nothing loaded),
// and its peak resident memory over the whole show.
//
//   xvfb-run -a build/bench/bench_demo_startup [runs]
//
// The demo program of the build runs as it is, with the swap probe preloaded, which reports every
// presented frame on file descriptor 3. Its frames: 1 the empty frame of the start-up, 2 and 3 the
// loading screen, 4 the first pass of the main loop (the first timeline frame).
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int EMPTY_FRAME = 1, FIRST_TIMELINE_FRAME = 4;

struct Run {
    double emptyMs = 0, firstMs = 0; // exec to frames 1 and 4
    long emptyKb = 0, firstKb = 0;   // resident at frames 1 and 4
    long peakKb = 0;                 // peak resident of the whole run
    int frames = 0;                  // frames presented
    int status = -1;                 // exit status (-1: did not exit normally)
};

long long nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string exeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// Starts DEMO with the probe and TIMERSCALE, reads its frame reports, waits for its end.
bool runDemo(const std::string& demo, const std::string& probe, int timerScale, Run& r,
             std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) return error = "pipe: " + std::string(strerror(errno)), false;
    std::vector<std::string> env = {"KVN_WINDOWED=1", "KVN_LOG=/dev/null",
                                    "KVN_TIMER_SCALE=" + std::to_string(timerScale),
                                    "LD_PRELOAD=" + probe};
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "KVN_", 4) != 0 && strncmp(*e, "LD_PRELOAD=", 11) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string demoArg = demo;
    char* argv[] = {demoArg.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    long long start = nowNs();
    int rc = posix_spawn(&pid, demo.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return error = "cannot start " + demo + ": " + strerror(rc), false;
    }
    FILE* in = fdopen(fds[0], "r");
    int n;
    long long ns;
    long kb;
    while (fscanf(in, "swap %d %lld %ld\n", &n, &ns, &kb) == 3) {
        r.frames = n;
        double ms = (ns - start) / 1e6;
        if (n == EMPTY_FRAME) r.emptyMs = ms, r.emptyKb = kb;
        if (n == FIRST_TIMELINE_FRAME) r.firstMs = ms, r.firstKb = kb;
    }
    fclose(in);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.peakKb = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r.status != 0)
        return error = demo + " ended with status " + std::to_string(r.status), false;
    if (r.frames < FIRST_TIMELINE_FRAME)
        return error = demo + " presented " + std::to_string(r.frames) +
                       " frames (is the display set? run under xvfb-run -a)",
               false;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

const CLI_TOOL TOOL = {
    "bench_demo_startup", "[RUNS]",
    "Starts the demo of this build RUNS times (default 5) and reports the median time from exec\n"
    "to its first timeline frame against its first empty frame, then plays the whole show once\n"
    "with the timer a hundred times faster and reports the peak resident memory. Needs a\n"
    "display: xvfb-run -a bench_demo_startup."};

int main(int, char** argv) {
    std::vector<std::string> args;
    int runs = 0;
    if (int status; !CLI_COUNTED(TOOL, argv + 1, 5, runs, args, status)) return status;
    const std::string dir = exeDir();
    const std::string demo = dir + "/../demo/demo", probe = dir + "/kvn_swap_probe.so";

    std::vector<double> empty, first, emptyKb, firstKb;
    std::string error;
    for (int i = 0; i < runs; i++) {
        Run r;
        if (!runDemo(demo, probe, 1000, r, error)) {
            fprintf(stderr, "bench_demo_startup: %s\n", error.c_str());
            return 1;
        }
        fprintf(stderr, "start-up %d/%d: %.0f ms\n", i + 1, runs, r.firstMs);
        empty.push_back(r.emptyMs);
        first.push_back(r.firstMs);
        emptyKb.push_back(r.emptyKb);
        firstKb.push_back(r.firstKb);
    }
    fprintf(stderr, "playing the whole show (about 2 s)...\n");
    Run show;
    if (!runDemo(demo, probe, 100, show, error)) {
        fprintf(stderr, "bench_demo_startup: %s\n", error.c_str());
        return 1;
    }

    const double e = median(empty), f = median(first);
    printf("demo start-up, median of %d runs\n", runs);
    printf("  exec to the first empty frame (window and GL context): %6.0f ms\n", e);
    printf("  exec to the first timeline frame:                      %6.0f ms  %.2fx the empty "
           "frame (goal: under 1500 ms)\n",
           f, f / e);
    printf("  resident at the first empty frame: %.0f MB, at the first timeline frame: %.0f MB\n",
           median(emptyKb) / 1024, median(firstKb) / 1024);
    printf("whole show (timer x100, %d frames): peak resident %.0f MB, %.2fx the first timeline "
           "frame's (goal: under 300 MB)\n",
           show.frames, show.peakKb / 1024.0, show.peakKb / median(firstKb));
    return 0;
}
