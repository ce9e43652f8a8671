// kvncapture --bench --passes: where each frame's time goes, step by step.
//
// The steps are told apart by GL calls the show is bound to make in a fixed order: the frame's
// first glClear; the scene renderer's alpha-test switch before each object it draws (objects come
// in pass order); the capture's glCopyTexImage2D; the composition's glClear and its three quads
// (glBegin .. glEnd); each overlay's opening glDisable(GL_LIGHTING). While measuring, those entry
// points are wrappers that close the running step and open the next. Closing a step is a
// glFinish, so work the software GL defers lands in the step that asked for it. Each step is
// measured by a GL timer query, the wall clock, the process's CPU clock (all threads: on a busy
// machine it tells more than the wall clock) and a samples-passed query (the fragments that passed
// the depth test: overdraw). On Mesa's software GL a timer query spans the rasterizer threads'
// work from the first bin to the last, so it reads too long around steps that draw nothing; there
// the CPU clock is the figure to trust. The glFinish calls cost a little themselves: the steps
// add up to more than a frame drawn in one go, the more so with every object its own step.
#include "capture.h"

#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_render.h"
#include "Modules/gl.h"
#include "demo/timeline.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

enum class Phase : uint8_t { START, SCENE, COMPOSITION, OVERLAYS };

struct Step {
    std::string name;
    std::string object;            // in a scene pass: the object drawn
    GLuint timer = 0, samples = 0; // queries
    double wall = 0, cpu = 0;      // at the start, then the time taken (ms)
};

struct PassState {
    // The real entry points while the wrappers stand in.
    decltype(glClear) clear = nullptr;
    decltype(glEnable) enable = nullptr;
    decltype(glDisable) disable = nullptr;
    decltype(glCopyTexImage2D) copyTexImage = nullptr;
    decltype(glBegin) begin = nullptr;
    decltype(glEnd) end = nullptr;

    // The frame being measured.
    bool perObject = false; // each scene object its own step
    Phase phase = Phase::START;
    bool scene = false;
    std::vector<std::pair<int32_t, std::string>> objects; // pass and name of each object the
                                                          // scene renderer will draw
    size_t drawn = 0;                                     // alpha-test switches seen
    int32_t quads = 0, overlays = 0, lightingSkips = 0;
    std::vector<std::string> overlayNames;
    std::vector<Step> steps;
    std::vector<GLuint> freeQueries[2]; // timer and samples-passed queries
};

PassState ps;

double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Ends the running step (if any) and starts NAME (of OBJECT).
void mark(const std::string& name, const std::string& object = "") {
    glFinish();
    const double wall = CAPTURE_NOW() * 1e3, cpu = cpuMs();
    if (!ps.steps.empty()) {
        Step& s = ps.steps.back();
        glEndQuery(GL_TIME_ELAPSED);
        glEndQuery(GL_SAMPLES_PASSED);
        s.wall = wall - s.wall;
        s.cpu = cpu - s.cpu;
    }
    if (name.empty()) return;
    Step s{name, object};
    // A query object keeps the kind it was first used for: one pool per kind.
    for (int k = 0; k < 2; k++) {
        std::vector<GLuint>& pool = ps.freeQueries[k];
        if (pool.empty()) {
            pool.resize(32);
            glGenQueries(32, pool.data());
        }
        (k ? s.samples : s.timer) = pool.back();
        pool.pop_back();
    }
    glBeginQuery(GL_TIME_ELAPSED, s.timer);
    glBeginQuery(GL_SAMPLES_PASSED, s.samples);
    s.wall = CAPTURE_NOW() * 1e3;
    s.cpu = cpuMs();
    ps.steps.push_back(s);
}

const char* const OTHER = "other (state, set-up)";

void wrapClear(GLbitfield mask) {
    if (ps.phase == Phase::START) {
        mark("clear");
        ps.clear(mask);
        mark(OTHER);
        // DEMO_DRAW switches lighting off itself before the scene or the first overlay.
        ps.phase = ps.scene ? Phase::SCENE : Phase::OVERLAYS;
        ps.lightingSkips = 1;
        return;
    }
    if (ps.phase == Phase::COMPOSITION && ps.quads == 0) {
        mark("composition clear");
        ps.clear(mask);
        mark(OTHER);
        return;
    }
    ps.clear(mask);
}

void switched(GLenum cap) {
    if (ps.phase == Phase::SCENE && cap == GL_ALPHA_TEST && ps.drawn < ps.objects.size()) {
        const size_t k = ps.drawn++;
        const auto& [pass, name] = ps.objects[k];
        if (ps.perObject)
            mark("scene pass " + std::to_string(pass), name);
        else if (k == 0 || pass != ps.objects[k - 1].first)
            mark("scene pass " + std::to_string(pass));
    } else if (ps.phase == Phase::OVERLAYS && cap == GL_LIGHTING) {
        if (ps.lightingSkips > 0) {
            ps.lightingSkips--;
        } else if (size_t(ps.overlays) < ps.overlayNames.size()) {
            mark("overlay " + ps.overlayNames[size_t(ps.overlays++)]);
        }
    }
}

void wrapEnable(GLenum cap) {
    switched(cap);
    ps.enable(cap);
}

void wrapDisable(GLenum cap) {
    switched(cap);
    ps.disable(cap);
}

void wrapCopyTexImage(GLenum target, GLint level, GLenum format, GLint x, GLint y, GLsizei w,
                      GLsizei h, GLint border) {
    const bool capture = ps.phase == Phase::SCENE;
    if (capture) mark("frame copy");
    ps.copyTexImage(target, level, format, x, y, w, h, border);
    if (!capture) return;
    mark(OTHER);
    ps.phase = Phase::COMPOSITION;
}

void wrapBegin(GLenum mode) {
    static const char* const QUADS[3] = {"top band", "bottom band", "middle strip"};
    if (ps.phase == Phase::COMPOSITION) mark(QUADS[ps.quads]);
    ps.begin(mode);
}

void wrapEnd() {
    ps.end();
    if (ps.phase != Phase::COMPOSITION) return;
    mark(OTHER);
    if (++ps.quads == 3) {
        ps.phase = Phase::OVERLAYS;
        ps.lightingSkips = 0;
    }
}

// An overlay's name: its file's name without folder and extension.
std::string overlayName(int32_t overlay) {
    return std::filesystem::path(DEMO_SHOW.OVERLAYS[size_t(overlay)].NAME).stem().string();
}

// The objects KVN_RENDERSCENEANIM draws, in its order (pass, then index), with their passes.
std::vector<std::pair<int32_t, std::string>> passOrder(const KVN_SCENE& s) {
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int32_t j = 0; j < (s.OBJ ? s.OBJECTS : 0); j++) {
        const KVN_OBJECT& o = s.OBJ[j];
        if (o.VISIBLE && o.PASSNO >= 0 && o.PASSNO <= s.MAXPASS && KVN_OBJECTDRAWABLE(s, j))
            order.emplace_back(o.PASSNO, j);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::pair<int32_t, std::string>> objects;
    for (const auto& [pass, j] : order)
        objects.emplace_back(pass, std::string(s.OBJ[j].NAME.view()));
    return objects;
}

// One step's figures in one frame: GL timer, wall and CPU ms, and fragments that passed the
// depth test.
struct Figures {
    double gpu = 0, wall = 0, cpu = 0, fragments = 0;
    void add(const Figures& f) {
        gpu += f.gpu, wall += f.wall, cpu += f.cpu, fragments += f.fragments;
    }
};

// One window's frames: per step name and per scene object, the figures of each frame that had
// it; the step names in first-seen order.
struct WindowTimes {
    std::vector<std::string> order;
    std::map<std::string, std::vector<Figures>> steps, objects;
    std::vector<Figures> total;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each figure's median over the frames, fragments in whole pictures.
Figures medians(const std::vector<Figures>& frames) {
    std::vector<double> v[4];
    for (const Figures& f : frames) {
        v[0].push_back(f.gpu), v[1].push_back(f.wall), v[2].push_back(f.cpu);
        v[3].push_back(f.fragments /
                       (double(KVN_ENGINE.KVN_PICTUREWIDTH) * KVN_ENGINE.KVN_PICTUREHEIGHT));
    }
    return {median(v[0]), median(v[1]), median(v[2]), median(v[3])};
}

} // namespace

int PASSES_BENCH(const CaptureOptions& o, double startup) {
    ps.perObject = o.objects;
    ps.clear = glClear, ps.enable = glEnable, ps.disable = glDisable;
    ps.copyTexImage = glCopyTexImage2D, ps.begin = glBegin, ps.end = glEnd;
    glClear = wrapClear, glEnable = wrapEnable, glDisable = wrapDisable;
    glCopyTexImage2D = wrapCopyTexImage, glBegin = wrapBegin, glEnd = wrapEnd;

    std::vector<WindowTimes> windows(DEMO_SHOW.WINDOWS.size());
    const int32_t frames = CAPTURE_FRAMES(o);
    CaptureProgress progress;
    PROGRESS_START(progress, "measuring passes", frames, frames / double(o.fps), o.fromMs,
                   1000.0 / o.fps);
    int32_t drawn = 0;
    while (drawn < frames && !CAPTURE_STOPPED()) {
        const int32_t t = CAPTURE_FRAMETIME(o, drawn++);
        const DemoPlan plan = DEMO_PLAN(DEMO_SHOW, t);
        if (plan.WINDOW < 0) {
            PROGRESS_SHOW(progress, drawn);
            continue; // nothing is drawn
        }
        ps.phase = Phase::START;
        ps.scene = plan.SCENE >= 0;
        ps.objects =
            ps.scene ? passOrder(DEMO_ASSETS.SCENES[size_t(plan.SCENE)]) : decltype(ps.objects){};
        ps.drawn = 0;
        ps.quads = ps.overlays = ps.lightingSkips = 0;
        ps.overlayNames.clear();
        for (const DemoOverlayDraw& d : plan.OVERLAYS)
            ps.overlayNames.push_back(overlayName(d.OVERLAY));
        ps.steps.clear();
        mark(OTHER);
        DEMO_DRAW(t);
        mark("");
        WindowTimes& w = windows[size_t(plan.WINDOW)];
        std::map<std::string, Figures> steps, objects;
        Figures total;
        for (Step& s : ps.steps) {
            GLuint64 ns = 0, fragments = 0;
            glGetQueryObjectui64v(s.timer, GL_QUERY_RESULT, &ns);
            glGetQueryObjectui64v(s.samples, GL_QUERY_RESULT, &fragments);
            ps.freeQueries[0].push_back(s.timer);
            ps.freeQueries[1].push_back(s.samples);
            const Figures f{double(ns) * 1e-6, s.wall, s.cpu, double(fragments)};
            if (!w.steps.count(s.name) && !steps.count(s.name)) w.order.push_back(s.name);
            steps[s.name].add(f);
            if (!s.object.empty()) objects[s.object].add(f);
            total.add(f);
        }
        for (const auto& [name, f] : steps)
            w.steps[name].push_back(f);
        for (const auto& [name, f] : objects)
            w.objects[name].push_back(f);
        w.total.push_back(total);
        PROGRESS_SHOW(progress, drawn);
    }
    PROGRESS_END(progress, drawn);
    glClear = ps.clear, glEnable = ps.enable, glDisable = ps.disable;
    glCopyTexImage2D = ps.copyTexImage, glBegin = ps.begin, glEnd = ps.end;

    printf("kvncapture --bench --passes: %d frames at %d fps, %dx%d, %.3f s to %.3f s%s\n", drawn,
           o.fps, o.width, o.height, o.fromMs / 1000.0,
           (o.fromMs + drawn * 1000.0 / o.fps) / 1000.0, CAPTURE_STOPPED() ? " (stopped)" : "");
    printf("start-up: %.2f s from the program's start to the show's first frame\n", startup);
    printf("median per frame of each step (over the frames that have it); fragments: those that\n"
           "passed the depth test, in whole pictures of %dx%d\n",
           KVN_ENGINE.KVN_PICTUREWIDTH, KVN_ENGINE.KVN_PICTUREHEIGHT);
    const char* const HEAD = "%-24s %9s %9s %9s %9s %7s\n";
    const char* const ROW = "%-24.24s %9.2f %9.2f %9.2f %9.2f %6.1f%%\n";
    for (size_t wi = 0; wi < windows.size(); wi++) {
        const WindowTimes& w = windows[wi];
        if (w.total.empty()) continue;
        printf("\n%s, %zu frames\n", DEMO_SHOW.WINDOWS[wi].NAME.c_str(), w.total.size());
        printf(HEAD, "step", "GL timer", "wall ms", "CPU ms", "fragments", "CPU");
        const Figures whole = medians(w.total);
        for (const std::string& name : w.order) {
            const Figures m = medians(w.steps.at(name));
            printf(ROW, name.c_str(), m.gpu, m.wall, m.cpu, m.fragments, 100 * m.cpu / whole.cpu);
        }
        printf(ROW, "whole frame", whole.gpu, whole.wall, whole.cpu, whole.fragments, 100.0);
        // The scene objects that cost most over the window: CPU ms summed over its frames.
        std::vector<std::pair<double, std::string>> costs;
        for (const auto& [name, figures] : w.objects) {
            double sum = 0;
            for (const Figures& f : figures)
                sum += f.cpu;
            costs.emplace_back(sum, name);
        }
        std::sort(costs.rbegin(), costs.rend());
        if (!costs.empty())
            printf("costliest scene objects (median over the frames that draw them)\n");
        for (size_t i = 0; i < costs.size() && i < 8; i++) {
            const Figures m = medians(w.objects.at(costs[i].second));
            printf(ROW, costs[i].second.c_str(), m.gpu, m.wall, m.cpu, m.fragments,
                   100 * costs[i].first / double(w.total.size()) / whole.cpu);
        }
    }
    return CAPTURE_STOPPED() ? 130 : 0;
}
