// Live reload benchmark: the edit preview's reload of the default show's files, in one process
// with the preview's frame loop (hidden window, sound off).
//
//   xvfb-run -a build/bench/bench_demo_reload [RELOADS]
//
// Memory: every scene of the show loaded again RELOADS times (100 unless given); resident and
// peak resident memory, the base module's labelled bytes and the texture manager's live textures
// after the first and after the last reload, and their ratios (flat is 1.00).
// Latency: a scene, an overlay and a texture saved again (same bytes, written in place) right
// after a frame has looked for changes, so the notice waits for that whole frame: the time from
// the write to the end of the first frame drawn with the reloaded file (glFinish, then presented),
// median of 5, beside the median frame time of the same window without a reload.
#include "demo/driver.h"
#include "demo/edit.h"
#include "demo/reload.h"
#include "demo/show.h"
#include "demo/timeline.h"

#include "Bass/bass.h"
#include "Korvane/kvn_start.h"
#include "Korvane/txman_local.h"
#include "Modules/gl.h"
#include "cli.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// VmRSS and VmHWM in kB.
void residentKb(long& now, long& peak) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) now = atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) peak = atol(line.c_str() + 6);
    }
}

struct Memory {
    long rss = 0, peak = 0;
    int64_t labelled = 0;
    int32_t textures = 0;
};

Memory memory() {
    Memory m;
    residentKb(m.rss, m.peak);
    SYS_MemCount("", &m.labelled);
    m.textures = TXMAN_COUNT();
    return m;
}

// One preview frame at show time T: changes looked for, the show and its text drawn, finished.
int32_t frame(int32_t t) {
    const int32_t reloaded = DEMO_RELOADCHANGES();
    DEMO_DRAW(t);
    DEMO_EDITTEXT(t);
    glFinish();
    wmUpdate(DEMO.WINDOW);
    return reloaded;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void rewrite(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::ofstream(path, std::ios::binary) << bytes;
}

// Write to the end of the first frame drawn with the file reloaded, the write made right after a
// frame looked for changes.
void latency(const char* what, const std::string& path, int32_t t) {
    std::vector<double> plain, reload;
    for (int i = 0; i < 5; i++) {
        double start = nowMs();
        frame(t);
        plain.push_back(nowMs() - start);
    }
    for (int i = 0; i < 5; i++) {
        DEMO_RELOADCHANGES();
        const double start = nowMs();
        rewrite(path);
        DEMO_DRAW(t);
        glFinish();
        wmUpdate(DEMO.WINDOW);
        int32_t seen = 0;
        for (int n = 0; n < 50 && seen == 0; n++)
            seen = frame(t);
        reload.push_back(nowMs() - start);
    }
    printf("latency %-8s %-28s at %6d ms: %7.1f ms (frame alone %6.1f ms)\n", what, path.c_str(), t,
           median(reload), median(plain));
}

} // namespace

const CLI_TOOL TOOL = {
    "bench_demo_reload", "[RELOADS]",
    "Loads every scene of the default show again RELOADS times (default 100) through the edit\n"
    "preview's reload and reports memory after the first and the last reload, then the time from\n"
    "saving a scene, an overlay and a texture to the first frame drawn with it. Needs a display:\n"
    "xvfb-run -a bench_demo_reload."};

int main(int, char** argv) {
    std::vector<std::string> args;
    int reloads = 0;
    if (int status; !CLI_COUNTED(TOOL, argv + 1, 100, reloads, args, status)) return status;
    KVN_STARTUNITS();
    if (chdir(KVN_DEMO_DIR) != 0) {
        fprintf(stderr, "bench_demo_reload: cannot enter %s\n", KVN_DEMO_DIR);
        return 1;
    }
    if (!DEMO_OPENSHOW("show.toml").empty()) {
        fprintf(stderr, "bench_demo_reload: %s/show.toml does not read\n", KVN_DEMO_DIR);
        return 1;
    }
    DemoHost host;
    host.HIDDEN = true;
    host.SOUND_DEVICE = BASS_DEVICE_NOSOUND;
    host.EDIT = true;
    DEMO_START(host);
    DEMO_RELOADSTART("show.toml");
    const DemoShow& show = DEMO_SHOW;
    for (size_t i = 0; i < show.SCENES.size(); i++) {
        const std::string path = RESOLVEPATH(show.SCENES[i].NAME);
        Memory first, last;
        double ms = 0;
        for (int n = 0; n < reloads; n++) {
            const double start = nowMs();
            DEMO_RELOADFILE(path);
            ms += nowMs() - start;
            if (n == 0) first = memory();
            if (n % 10 == 9) fprintf(stderr, "\r%s: %d/%d reloads", path.c_str(), n + 1, reloads);
        }
        fprintf(stderr, "\n");
        last = memory();
        printf("memory  %-18s %3d reloads (%.0f ms each): resident %ld -> %ld kB (%.2f), peak "
               "%ld -> %ld kB (%.2f), labelled %lld -> %lld bytes (%.2f), textures %d -> %d\n",
               path.c_str(), reloads, ms / reloads, first.rss, last.rss,
               double(last.rss) / double(first.rss), first.peak, last.peak,
               double(last.peak) / double(first.peak), (long long)first.labelled,
               (long long)last.labelled, double(last.labelled) / double(first.labelled),
               first.textures, last.textures);
    }
    if (!DEMO_RELOADERRORS().empty()) printf("error: %s\n", DEMO_RELOADERRORS()[0].MESSAGE.c_str());
    // The first scene's window, with its title overlay, and a texture of that scene.
    latency("overlay", "2ddata/title.ife", 40000);
    latency("texture", "textures/hall/floor.png", 20000);
    for (size_t i = 0; i < show.SCENES.size(); i++)
        for (const DemoShowWindow& w : show.WINDOWS)
            if (w.SCENE == int32_t(i))
                latency("scene", RESOLVEPATH(show.SCENES[i].NAME), (w.START + w.END) / 2);
    DEMO_RELOADSTOP();
    DEMO_SHUTDOWN();
}
