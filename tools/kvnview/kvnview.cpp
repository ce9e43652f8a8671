// kvnview: opens a scene file in a window, plays and scrubs it, shows it plain, lit, shadowed and
// with flares and particles, and picks objects with the mouse; or renders one picture off screen.
#include "view.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_textures.h"
#include "Korvane/txman.h"
#include "Modules/gl.h"
#include "Modules/glu.h"
#include "Modules/tl.h"
#include "Modules/wm.h"
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const char* const HELP =
    "Opens the scene file SCENE in an 800 x 600 window (resizable, the picture keeps its 4:3\n"
    "shape) to play, scrub and inspect it.\n"
    "\n"
    "  --textures DIR  folder of the scene's texture images (default: \"textures\" beside SCENE)\n"
    "  --config CFG    scene config file applied after loading (reloaded by R as well)\n"
    "  --frame N       start at frame N (fractions allowed)\n"
    "  --mode MODE     start in mode plain, lit, shadows or flares\n"
    "  --particles     particles on from the start\n"
    "  --select NAME   select (outline) the objects named NAME, as a click on them does\n"
    "  --shot OUT.png  draw frame N in MODE off screen, write it to OUT.png and exit\n"
    "\n"
    "Keys:\n"
    "  Space           play / pause (30 frames per second)\n"
    "  Left, Right     one frame back / on        PgUp, PgDn   ten frames back / on\n"
    "  Home, End       first / last frame         mouse wheel  zoom (lit and shadow views)\n"
    "  1 2 3 4         plain, lit preview, shadows (first enabled light), flares\n"
    "  P               particles on / off (a pool of 10000)\n"
    "  click           pick the object under the pointer: toggles its outline, prints\n"
    "                  \"picked: NAME (object N, material NAME, F triangles)\"\n"
    "  R               reload the scene, its textures and config\n"
    "  F12             screenshot beside the scene file\n"
    "  Esc             quit\n"
    "\n"
    "Needs a display (xvfb-run on a machine without one). A missing or damaged scene, texture\n"
    "folder or config file: one line on standard error and exit status 1; a wrong command line:\n"
    "status 2.";

const CLI_TOOL TOOL = {"kvnview",
                       "SCENE [--textures DIR] [--config CFG] [--frame N] [--mode MODE]\n"
                       "               [--particles] [--select NAME] [--shot OUT.png]",
                       HELP};

struct Options {
    std::string scene, textures, config, shot, select;
    float frame = 0;
    int mode = MODE_PLAIN;
    bool particles = false;
};

int fail(const std::string& why) {
    return CLI_FAIL(TOOL, why);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

// Empty on success, else the usage problem.
std::string parseArgs(char** argv, Options& o) {
    CLI_ARGS args;
    std::string why =
        CLI_SPLIT(argv, {"--particles"},
                  {"--textures", "--config", "--frame", "--mode", "--shot", "--select"}, args);
    if (!why.empty()) return why;
    for (const auto& [name, value] : args.OPTIONS) {
        if (name == "--textures") {
            o.textures = value;
        } else if (name == "--config") {
            o.config = value;
        } else if (name == "--select") {
            o.select = value;
        } else if (name == "--shot") {
            o.shot = value;
        } else if (name == "--frame") {
            char* end = nullptr;
            errno = 0;
            o.frame = strtof(value.c_str(), &end);
            if (value.empty() || *end || errno || !std::isfinite(o.frame) || o.frame < 0)
                return "--frame wants a frame number, not \"" + value + "\"";
        } else if (name == "--mode") {
            o.mode = MODEBYNAME(value);
            if (!o.mode) return "--mode wants plain, lit, shadows or flares, not \"" + value + "\"";
        } else if (name == "--particles") {
            o.particles = true;
        }
    }
    if (why = CLI_COUNT("SCENE", args.POSITIONAL); !why.empty()) return why;
    o.scene = args.POSITIONAL[0];
    return "";
}

// ---- the window and its events ----

VIEWER* viewer = nullptr;
bool quit = false;
int windowWidth = 800, windowHeight = 600;

void step(VIEWER& v, float by) {
    v.FRAME = std::clamp(std::floor(v.FRAME + 0.5f) + by, 0.0f, v.LASTFRAME);
}

void onKey(VIEWER& v, const wm_key_t& k) {
    const std::string key = k.text;
    if (key == "Escape")
        quit = true;
    else if (key == "Space")
        v.PLAYING = !v.PLAYING;
    else if (key == "Left")
        step(v, -1);
    else if (key == "Right")
        step(v, 1);
    else if (key == "PageUp")
        step(v, -10);
    else if (key == "PageDown")
        step(v, 10);
    else if (key == "Home")
        v.FRAME = 0;
    else if (key == "End")
        v.FRAME = v.LASTFRAME;
    else if (key.size() == 1 && key[0] >= '1' && key[0] <= '4')
        v.MODE = key[0] - '0';
    else if (key == "P")
        VIEW_TOGGLEPARTICLES(v);
    else if (key == "R")
        VIEW_RELOAD(v);
    else if (key == "F12")
        VIEW_SCREENSHOT(v);
}

// A pointer position in the window, as a pixel of the 800 x 600 picture the window shows scaled
// with its aspect kept; false outside the picture.
bool toPicture(int x, int y, int& px, int& py) {
    int w = windowWidth, h = windowWidth * 600 / 800;
    if (h > windowHeight) {
        h = windowHeight;
        w = windowHeight * 800 / 600;
    }
    const int ox = (windowWidth - w) / 2, oy = (windowHeight - h) / 2;
    if (w <= 0 || h <= 0 || x < ox || y < oy || x >= ox + w || y >= oy + h) return false;
    px = (x - ox) * 800 / w;
    py = (y - oy) * 600 / h;
    return true;
}

int32_t onEvent(wm_event_t* e) {
    VIEWER& v = *viewer;
    if (e->type == 0 && e->key.state == 1) {
        onKey(v, e->key);
    } else if (e->type == 1) {
        const int32_t* m = e->mouse.v;
        int px = 0, py = 0;
        if (m[0] == 1 && m[2] == 1 && toPicture(m[6], m[7], px, py)) VIEW_PICK(v, px, py);
        if (m[0] == 3 && m[4]) KVN_ENGINE.KVN_GSCALE *= 1.1f;
        if (m[0] == 3 && m[5]) KVN_ENGINE.KVN_GSCALE /= 1.1f;
    } else if (e->type == 2) {
        if (e->conf.v[0] == 5) quit = true;
        if (e->conf.v[0] == 2) {
            windowWidth = e->conf.v[3];
            windowHeight = e->conf.v[4];
        }
    }
    return 0;
}

void* openWindow(bool hidden) {
    WM_init();
    GL_init();
    GLU_init();
    TL_init();
    TXMAN_init();
    KORVANE_init();
    SYS_SYSINIT();
    void* window = wmCreateWindow(0, 0, 800, 600);
    if (!window) return nullptr;
    wmOptions(window, hidden ? WM_OPTION_HIDDEN : WM_OPTION_RESIZABLE, 1);
    if (!wmShowWindow(window)) return nullptr;
    GLINITEXT();
    txOptions(3, 1);
    return window;
}

void run(VIEWER& v, void* window) {
    viewer = &v;
    wmOptions(window, WM_OPTION_CALLBACK, reinterpret_cast<intptr_t>(&onEvent));
    int32_t last = SYS_TimerGet(), second = last, frames = 0;
    while (!quit) {
        const int32_t now = SYS_TimerGet();
        if (v.PLAYING) {
            v.FRAME += float(now - last) * 0.03f;
            if (v.FRAME > v.LASTFRAME) v.FRAME = 0;
        }
        last = now;
        VIEW_DRAW(v);
        VIEW_STATUS(v);
        frames++;
        if (now - second >= 1000) {
            v.FPS = float(frames) * 1000.0f / float(now - second);
            frames = 0;
            second = now;
        }
        wmUpdate(window);
        if (!v.PLAYING && !v.PARTICLES) usleep(15000); // a still picture needs no busy loop
    }
}

} // namespace

int main(int, char** argv) {
    if (CLI_HELPORVERSION(TOOL, argv + 1)) return CLI_DONE;
    Options o;
    if (const std::string why = parseArgs(argv + 1, o); !why.empty())
        return CLI_BADUSAGE(TOOL, why);
    VIEWER v;
    // The base module moves into the program's folder: the user's paths are made absolute first.
    v.SCENEFILE = absolute(o.scene);
    v.TEXTURESGIVEN = !o.textures.empty();
    v.TEXTURES = absolute(
        v.TEXTURESGIVEN ? o.textures
                        : (std::filesystem::path(o.scene).parent_path() / "textures").string());
    v.CONFIG = o.config.empty() ? "" : absolute(o.config);
    const std::string shot = o.shot.empty() ? "" : absolute(o.shot);
    BASE_init();
    KVN_IO_init();

    std::string error;
    if (!VIEW_CHECKFILES(v, error)) return fail(error);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return fail("no display (run it under xvfb-run on a machine without one)");
    void* window = openWindow(!shot.empty());
    if (!window) return fail("no GL window could be opened");
    if (!VIEW_LOAD(v, v.SCENE, error)) return fail(error);
    KVN_LOADTEXTURES(v.SCENE, v.TEXTURES);
    v.LASTFRAME = VIEW_LASTFRAME(v.SCENE);
    v.FRAME = std::min(o.frame, v.LASTFRAME);
    v.MODE = o.mode;
    if (o.particles) VIEW_TOGGLEPARTICLES(v);
    if (!o.select.empty() && !VIEW_SELECT(v, o.select))
        return fail("the scene has no object named " + o.select);

    if (!shot.empty()) {
        // Particles need a few passes to show a trail: the thirty frames before N run first.
        if (v.PARTICLES) {
            const float target = v.FRAME;
            for (v.FRAME = std::max(0.0f, target - 30); v.FRAME < target; v.FRAME += 1)
                VIEW_DRAW(v);
            v.FRAME = target;
        }
        VIEW_DRAW(v);
        if (!KVN_SAVEPICTURE(shot, KVN_CAPTURE_WIDTH, KVN_CAPTURE_HEIGHT))
            return fail("cannot write " + shot);
        printf("kvnview: %s frame %g (%s) -> %s\n", v.SCENEFILE.c_str(), double(v.FRAME),
               MODENAME(v.MODE), shot.c_str());
    } else {
        run(v, window);
    }
    VIEW_RELEASE(v);
    wmDestroyWindow(window);
    fflush(stdout);
    SYS_SYSEXIT(0);
}
