// kvnview: opens a scene file in a window, plays and scrubs it, shows it plain, lit, shadowed and
// with flares and particles, and picks objects with the mouse; or renders one picture off screen.
#include "drop.h"
#include "scene_textures.h"
#include "view.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_start.h"
#include "Korvane/kvn_textures.h"
#include "Modules/gl.h"
#include "Modules/tl.h"
#include "Modules/wm.h"
#include "cli.h"
#include "demo/show.h"
#include "demo/timeline.h"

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
    "shape) and plays it, to scrub, inspect and look around it.\n"
    "\n"
    "  --show FILE     instead of SCENE: the scene the show file FILE draws at --at, paused at\n"
    "                  its frame then, with the show's scene textures (the show is read as the\n"
    "                  demo and kvncapture read it; the files it names are in the demo folder)\n"
    "  --at S          with --show: the show time in seconds (default: the start of the first\n"
    "                  window with a scene)\n"
    "  --data DIR      with --show: the demo folder (default: \"demo\" beside this program's\n"
    "                  folder)\n"
    "  --textures DIR  folder of the scene's texture images (default: \"textures\" beside SCENE,\n"
    "                  else \"../textures\" beside it)\n"
    "  --config CFG    scene config file applied after loading (reloaded by R as well)\n"
    "  --frame N       start paused at frame N (fractions allowed)\n"
    "  --mode MODE     start in mode plain, lit, shadows or flares\n"
    "  --particles     particles on from the start\n"
    "  --select NAME   select (outline) the objects named NAME, as a click on them does\n"
    "  --shot OUT.png  draw frame N in MODE off screen, write it to OUT.png and exit\n"
    "  --shot-dir DIR  folder for F12's screenshots (default: the current folder)\n"
    "  --import-memory MB, --import-seconds S\n"
    "                  limits of the importer that a dropped model runs in (default 2048 MB,\n"
    "                  120 s): past them it is stopped and the current scene stays\n"
    "\n"
    "Mouse:\n"
    "  left drag       orbit about the picked object (else the scene's centre)\n"
    "  middle drag, Shift + left drag   pan\n"
    "  wheel           zoom (scene camera), dolly (free camera)\n"
    "  right drag      fly: look around; W A S D move, Q E down / up, wheel sets the speed\n"
    "  click           pick the object under the pointer: toggles its outline, prints\n"
    "                  \"picked: NAME (object N, material NAME, F triangles)\"\n"
    "  timeline bar    click or drag on it to go to that frame\n"
    "Keys:\n"
    "  Space           play / pause (30 frames per second)\n"
    "  Left, Right     one frame back / on        PgUp, PgDn   ten frames back / on\n"
    "  Home, End       first / last frame\n"
    "  1 2 3 4         plain, lit preview, shadows (first enabled light), flares\n"
    "  C               scene camera / free camera   F   frame the selection or the scene\n"
    "  P               particles on / off (a pool of 10000)\n"
    "  R               reload the scene, its textures and config\n"
    "  H, F1           help over the picture\n"
    "  F12             screenshot SCENE-MODE-FRAME-N.png in the current folder (or --shot-dir)\n"
    "  Esc             quit\n"
    "\n"
    "Needs a display (xvfb-run on a machine without one). A missing or damaged scene, texture\n"
    "folder or config file: one line on standard error and exit status 1; a wrong command line:\n"
    "status 2. A texture that cannot be found or read: one warning line naming it; the status\n"
    "line counts them.";

const CLI_TOOL TOOL = {
    "kvnview",
    "SCENE | --show FILE [--at S] [--data DIR] [--textures DIR] [--config CFG]\n"
    "               [--frame N] [--mode MODE]\n"
    "               [--particles] [--select NAME] [--shot OUT.png] [--shot-dir DIR]\n"
    "               [--import-memory MB] [--import-seconds S]",
    HELP};

// The import limits match VIEWIMPORT's defaults. With frameGiven false the viewer starts playing.
struct Options {
    std::string scene, textures, config, shot, select, shotDir;
    std::string show, data; // --show, --data
    double at = -1;         // --at in seconds; -1: not given
    float frame = 0;
    bool frameGiven = false;
    int importMemory = 2048, importSeconds = 120;
    int mode = MODE_PLAIN;
    bool particles = false;
};

int fail(const std::string& why) {
    return CLI_FAIL(TOOL, why);
}

// Absolute and normalised, so the path survives later changes of the current folder: "a/../b.kvn"
// in /work gives "/work/b.kvn". When that fails, the path is kept as given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Empty on success, else the usage problem.
std::string parseArgs(char** argv, Options& o) {
    CLI_ARGS args;
    std::string why =
        CLI_SPLIT(argv, {"--particles"},
                  {"--textures", "--config", "--frame", "--mode", "--shot", "--select",
                   "--shot-dir", "--import-memory", "--import-seconds", "--show", "--at", "--data"},
                  args);
    if (!why.empty()) return why;
    // Options are applied in the order they come; a later value overwrites an earlier one.
    for (const auto& [name, value] : args.OPTIONS) {
        if (name == "--textures") {
            o.textures = value;
        } else if (name == "--config") {
            o.config = value;
        } else if (name == "--select") {
            o.select = value;
        } else if (name == "--shot") {
            o.shot = value;
        } else if (name == "--shot-dir") {
            o.shotDir = value;
        } else if (name == "--import-memory" || name == "--import-seconds") {
            char* end = nullptr;
            errno = 0;
            // A whole number in 1..1000000 with nothing after it; errno catches overflow.
            const long n = strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || errno || n < 1 || n > 1000000)
                return name + " wants a whole number from 1 up, not \"" + value + "\"";
            (name == "--import-memory" ? o.importMemory : o.importSeconds) = int(n);
        } else if (name == "--frame") {
            char* end = nullptr;
            errno = 0;
            o.frame = strtof(value.c_str(), &end);
            o.frameGiven = true;
            if (value.empty() || *end || errno || !std::isfinite(o.frame) || o.frame < 0)
                return "--frame wants a frame number, not \"" + value + "\"";
        } else if (name == "--mode") {
            // An unknown name gives 0, which the check below turns into a usage error.
            o.mode = MODEBYNAME(value);
            if (!o.mode) return "--mode wants plain, lit, shadows or flares, not \"" + value + "\"";
        } else if (name == "--particles") {
            o.particles = true;
        } else if (name == "--show") {
            o.show = value;
        } else if (name == "--data") {
            o.data = value;
        } else if (name == "--at") {
            char* end = nullptr;
            errno = 0;
            o.at = strtod(value.c_str(), &end);
            // !(o.at >= 0) also refuses NaN, which fails every comparison.
            if (value.empty() || *end || errno || !(o.at >= 0) || o.at > 2e6)
                return "--at wants a show time in seconds, not \"" + value + "\"";
        }
    }
    // Without --show, --at and --data have nothing to apply to, and exactly one SCENE must be
    // given.
    if (o.show.empty()) {
        if (o.at >= 0 || !o.data.empty()) return "--at and --data go with --show";
        if (why = CLI_COUNT("SCENE", args.POSITIONAL); !why.empty()) return why;
        o.scene = args.POSITIONAL[0];
        return "";
    }
    // With --show, the scene and its frame come from the show at --at.
    if (!args.POSITIONAL.empty()) return "give SCENE or --show, not both";
    if (o.frameGiven) return "--frame does not go with --show: --at gives the time";
    return "";
}

// ---- the window and its events ----

VIEWER* viewer = nullptr;
// Global, so the event callback and the loop share the one import.
VIEWIMPORT importer;
bool quit = false;
int windowWidth = 800, windowHeight = 600;

// What a held mouse button is doing.
enum DRAG { DRAG_NONE, DRAG_CLICK, DRAG_ORBIT, DRAG_PAN, DRAG_FLY, DRAG_BAR };
// Drag state is shared by onPress, onMove and onRelease, and the loop reads it to decide whether
// to sleep.
DRAG drag = DRAG_NONE;
int dragButton = 0; // the button that started DRAG
// The orbit's or pan's pivot, found once a drag (it walks the vertices).
KVN_VECTOR dragPivot{};
// Kept in window pixels; onMove scales the differences to picture pixels.
int pressX = 0, pressY = 0, lastX = 0, lastY = 0; // window pixels
// A left press becomes an orbit (or a pan) once it moves this many window pixels: less is a click.
constexpr int CLICKSLOP = 3;
bool shift = false;
// Fly keys held: W S A D Q E.
bool held[6] = {};
// The same order as held: W forward, S back, A left, D right, Q down, E up, as run's CAM_MOVE
// reads them.
const char* const FLYKEYS[6] = {"W", "S", "A", "D", "Q", "E"};

void step(VIEWER& v, float by) {
    // Rounds to the nearest whole frame, steps, then clamps: 12.6 + 1 gives 14, and 0.2 - 1 gives
    // 0.
    v.FRAME = std::clamp(std::floor(v.FRAME + 0.5f) + by, 0.0f, v.LASTFRAME);
}

// The free camera on, starting where the scene camera is.
void freeCamera(VIEWER& v) {
    // Returns at once when already free, so a camera that has been moved stays where it is.
    if (v.CAMERA.FREE) return;
    CAM_FROMSCENE(v.CAMERA, v.SCENE, v.FRAME);
    v.CAMERA.FREE = true;
}

void toggleCamera(VIEWER& v) {
    if (v.CAMERA.FREE) {
        // Back to the scene's own view, as the scene shows it.
        v.CAMERA.FREE = false;
        v.CAMERA.ZOOM = 1;
    } else {
        freeCamera(v);
    }
}

void frameView(VIEWER& v) {
    KVN_VECTOR centre;
    float radius = 0;
    // With nothing to frame, the camera is left as it is.
    if (!VIEW_BOUNDS(v, false, centre, radius)) return;
    freeCamera(v);
    CAM_FRAME(v.CAMERA, v.SCENE, centre, radius);
}

// F12: the frame drawn afresh, so it shows every event before the key.
void shoot(VIEWER& v) {
    VIEW_DRAW(v);
    VIEW_STATUS(v);
    VIEW_SCREENSHOT(v);
}

void onKey(VIEWER& v, const wm_key_t& k) {
    const std::string key = k.text;
    // Shift's state follows presses and releases, which arrive because the window asks for
    // key-ups.
    if (key == "Left Shift" || key == "Right Shift") shift = k.state == 1;
    for (int i = 0; i < 6; i++)
        if (key == FLYKEYS[i]) {
            held[i] = k.state == 1;
            // Pressing a fly key switches to the free camera, so the move has a camera to act on.
            if (held[i]) freeCamera(v);
        }
    // Everything below acts on the press only.
    if (k.state != 1) return;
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
        shoot(v);
    else if (key == "H" || key == "F1")
        v.HELP = !v.HELP;
    else if (key == "C")
        toggleCamera(v);
    else if (key == "F")
        frameView(v);
}

// The picture's rectangle in the window: the 800 x 600 frame scaled with its aspect kept.
void pictureRect(int& ox, int& oy, int& w, int& h) {
    // Fits 4:3 inside the window. A 1000 x 600 window gives w 1000 and h 750; 750 is too tall, so
    // h becomes 600, w 800, and the offset is (100, 0).
    w = windowWidth;
    h = windowWidth * 600 / 800;
    if (h > windowHeight) {
        h = windowHeight;
        w = windowHeight * 800 / 600;
    }
    ox = (windowWidth - w) / 2;
    oy = (windowHeight - h) / 2;
}

// A pointer position in the window, as a pixel of the picture; false outside the picture.
bool toPicture(int x, int y, int& px, int& py) {
    int ox, oy, w, h;
    pictureRect(ox, oy, w, h);
    if (w <= 0 || h <= 0 || x < ox || y < oy || x >= ox + w || y >= oy + h) return false;
    // Maps into the 800 x 600 frame that the bar, status and pick coordinates use.
    px = (x - ox) * 800 / w;
    py = (y - oy) * 600 / h;
    return true;
}

// Window pixels to picture pixels, for drag distances.
float pictureScale() {
    int ox, oy, w, h;
    pictureRect(ox, oy, w, h);
    // Picture pixels per window pixel: for an 1600-wide picture this is 0.5, so drags match
    // CAM_PAN's 600-row basis.
    return w > 0 ? 800.0f / float(w) : 1.0f;
}

void onPress(VIEWER& v, int button, int x, int y) {
    int px = 0, py = 0;
    const bool inside = toPicture(x, y, px, py);
    if (drag != DRAG_NONE) return; // one drag at a time
    dragButton = button;
    pressX = lastX = x;
    pressY = lastY = y;
    // The timeline bar is the band of picture rows from VIEW_BARTOP up to VIEW_STATUSTOP.
    if (button == 1 && inside && py >= VIEW_BARTOP && py < VIEW_STATUSTOP) {
        drag = DRAG_BAR;
        v.FRAME = VIEW_BARFRAME(v, px);
    } else if (button == 1) {
        drag = DRAG_CLICK;
    } else if (button == 2) {
        drag = DRAG_PAN;
        // The pan pivot is found once, at the press, and kept for the whole drag.
        dragPivot = VIEW_PIVOT(v);
    } else if (button == 3) {
        drag = DRAG_FLY;
        freeCamera(v);
    }
}

void onMove(VIEWER& v, int x, int y) {
    const float k = pictureScale();
    const float dx = float(x - lastX) * k, dy = float(y - lastY) * k;
    lastX = x;
    lastY = y;
    // A press becomes a drag once it has moved more than 3 window pixels along either axis.
    if (drag == DRAG_CLICK && std::max(std::abs(x - pressX), std::abs(y - pressY)) > CLICKSLOP) {
        // Shift held when the slop is passed turns the drag into a pan.
        drag = shift ? DRAG_PAN : DRAG_ORBIT;
        dragPivot = VIEW_PIVOT(v);
        // The whole movement since the press counts.
        onMove(v, pressX, pressY);
        lastX = pressX;
        lastY = pressY;
        onMove(v, x, y);
        return;
    }
    int px = 0, py = 0;
    switch (drag) {
    case DRAG_ORBIT:
        freeCamera(v);
        CAM_ORBIT(v.CAMERA, dragPivot, dx, dy);
        break;
    case DRAG_PAN:
        freeCamera(v);
        CAM_PAN(v.CAMERA, v.SCENE, dragPivot, dx, dy);
        break;
    case DRAG_FLY:
        CAM_LOOK(v.CAMERA, dx, dy);
        break;
    case DRAG_BAR:
        // The row of the press is used, so drifting off the bar vertically still scrubs; x is
        // clamped into the window.
        toPicture(std::clamp(x, 0, windowWidth - 1), pressY, px, py);
        v.FRAME = VIEW_BARFRAME(v, px);
        break;
    default:
        break;
    }
}

void onRelease(VIEWER& v, int button, int x, int y) {
    // Only the release of the button that started the drag ends it.
    if (button != dragButton) return;
    int px = 0, py = 0;
    // Picks only when the press never passed the slop and is released inside the picture.
    if (drag == DRAG_CLICK && toPicture(x, y, px, py)) VIEW_PICK(v, px, py);
    drag = DRAG_NONE;
}

void onWheel(VIEWER& v, float notches) {
    // While flying, the wheel scales the speed by 1.25 a notch. A free camera dollies. Otherwise
    // the zoom changes by 1.1 a notch within 0.1..100, so three notches from 1 give 1.331.
    if (drag == DRAG_FLY)
        v.CAMERA.SPEED *= std::pow(1.25f, notches);
    else if (v.CAMERA.FREE)
        CAM_DOLLY(v.CAMERA, VIEW_PIVOT(v), notches);
    else
        v.CAMERA.ZOOM = std::clamp(v.CAMERA.ZOOM * std::pow(1.1f, notches), 0.1f, 100.0f);
}

int32_t onEvent(wm_event_t* e) {
    VIEWER& v = *viewer;
    if (e->type == WM_EVENT_KEY) {
        onKey(v, e->key);
    } else if (e->type == WM_EVENT_MOUSE) {
        const int32_t* m = e->mouse.v;
        if (m[0] == 1) onPress(v, m[2], m[6], m[7]);
        if (m[0] == 0) onMove(v, m[6], m[7]);
        if (m[0] == 2) onRelease(v, m[2], m[6], m[7]);
        if (m[0] == 3) onWheel(v, float(m[4] - m[5]));
    } else if (e->type == WM_EVENT_DROP && e->file) {
        VIEW_DROP(v, importer, e->file);
    } else if (e->type == WM_EVENT_WINDOW) {
        if (e->conf.v[0] == WM_CONF_CLOSED) quit = true;
        // This event carries the new window size that pictureRect works from.
        if (e->conf.v[0] == 2) {
            windowWidth = e->conf.v[3];
            windowHeight = e->conf.v[4];
        }
        // Keys released while the window had no focus never arrive.
        if (e->conf.v[0] == 4) {
            shift = false;
            std::fill(std::begin(held), std::end(held), false);
        }
    }
    return 0;
}

void* openWindow(bool hidden) {
    SYS_SYSINIT();
    void* window = wmCreateWindow(0, 0, 800, 600);
    if (!window) return nullptr;
    // Hidden for --shot, resizable otherwise.
    wmOptions(window, hidden ? WM_OPTION_HIDDEN : WM_OPTION_RESIZABLE, 1);
    // Key releases are needed to clear Shift and the held fly keys.
    wmOptions(window, WM_OPTION_KEYUP, 1);
    if (!wmShowWindow(window)) return nullptr;
    GLINITEXT();
    txOptions(3, 1);
    return window;
}

// The title names the scene's file and the view.
void setTitle(const VIEWER& v, void* window) {
    // Remembers the last title, so the window is only told when it changes.
    static std::string shown;
    const std::string title = "kvnview - " +
                              std::filesystem::path(v.SCENEFILE).filename().string() + " - " +
                              MODENAME(v.MODE) + (v.CAMERA.FREE ? ", free camera" : "");
    if (title == shown) return;
    shown = title;
    wmOptions(window, WM_OPTION_TITLE, reinterpret_cast<intptr_t>(title.c_str()));
}

void run(VIEWER& v, void* window) {
    viewer = &v;
    wmOptions(window, WM_OPTION_CALLBACK, reinterpret_cast<intptr_t>(&onEvent));
    // last paces the playback and flying; second and frames measure the FPS.
    int32_t last = SYS_TimerGet(), second = last, frames = 0;
    while (!quit) {
        const int32_t now = SYS_TimerGet();
        if (v.PLAYING) {
            // 0.03 frames a millisecond is 30 frames a second, so 100 ms advances 3 frames; past
            // the last frame, playback wraps to 0.
            v.FRAME += float(now - last) * 0.03f;
            if (v.FRAME > v.LASTFRAME) v.FRAME = 0;
        }
        const bool flying = std::find(std::begin(held), std::end(held), true) != std::end(held);
        if (flying)
            CAM_MOVE(v.CAMERA, float(held[3] - held[2]), float(held[0] - held[1]),
                     float(held[5] - held[4]), float(now - last) / 1000);
        last = now;
        VIEW_IMPORTPOLL(v, importer);
        setTitle(v, window);
        VIEW_DRAW(v);
        VIEW_STATUS(v);
        frames++;
        // Once a second or more has passed: 58 frames over 1004 ms give about 57.8 FPS.
        if (now - second >= 1000) {
            v.FPS = float(frames) * 1000.0f / float(now - second);
            frames = 0;
            second = now;
        }
        wmUpdate(window);
        // A still picture needs no busy loop.
        if (!v.PLAYING && !v.PARTICLES && !flying && drag == DRAG_NONE) usleep(15000);
    }
    // On quitting, a running import is killed and its temporary folders removed.
    VIEW_IMPORTEND(importer);
}

// The scene the show FILE draws at o.at (in the demo folder o.data, which becomes the current
// folder): into o.scene, o.frame and, unless given, o.textures. "" or why not.
std::string openShow(Options& o) {
    // Entering the demo folder lets RESOLVEPATH and the files the show names resolve from there;
    // the user's paths were made absolute before this.
    if (chdir(o.data.c_str()) != 0) return "cannot enter the demo folder " + o.data;
    DemoShow show;
    if (std::string why = DEMO_READSHOW(o.show, show); !why.empty()) return why;
    // Seconds to rounded milliseconds: 2.5 gives 2500.
    int32_t t = int32_t(std::lround(o.at * 1000));
    if (o.at < 0) {
        t = -1;
        // Without --at, the time is the start of the first window in the list that has a scene.
        for (const DemoShowWindow& w : show.WINDOWS)
            if (w.SCENE >= 0 && t < 0) t = w.START;
        if (t < 0) return o.show + ": no window draws a scene";
    }
    const DemoPlan plan = DEMO_PLAN(show, t);
    char at[32];
    snprintf(at, sizeof at, "%g s", t / 1000.0);
    // A time at or past the show's end is refused, even though a plan was already made for it.
    if (t >= show.END) {
        char end[32];
        snprintf(end, sizeof end, "%g s", show.END / 1000.0);
        return o.show + ": " + at + " is past the end of the show (" + end + ")";
    }
    if (plan.WINDOW < 0) return o.show + ": nothing is drawn at " + at;
    const DemoShowWindow& w = show.WINDOWS[size_t(plan.WINDOW)];
    if (plan.SCENE < 0) return o.show + ": window \"" + w.NAME + "\" at " + at + " draws no scene";
    o.scene = absolute(RESOLVEPATH(show.SCENES[size_t(plan.SCENE)].NAME));
    if (o.textures.empty()) o.textures = absolute(RESOLVEPATH(show.SCENETEXTURES.NAME));
    // A negative planned frame is raised to 0.
    o.frame = std::max(0.0f, plan.FRAME);
    // Marking the frame as given makes the viewer start paused there.
    o.frameGiven = true;
    printf("kvnview: %s at %s: window \"%s\", %s, frame %g\n", o.show.c_str(), at, w.NAME.c_str(),
           o.scene.c_str(), double(o.frame));
    return "";
}

} // namespace

int main(int, char** argv) {
    // Help and version are answered before any parsing.
    if (CLI_HELPORVERSION(TOOL, argv + 1)) return CLI_DONE;
    Options o;
    if (const std::string why = parseArgs(argv + 1, o); !why.empty())
        return CLI_BADUSAGE(TOOL, why);
    // The base module moves into the program's folder: the user's paths are made absolute first.
    if (!o.show.empty()) {
        // The show is read in the demo folder, once the units have started.
        for (std::string* path : {&o.show, &o.textures, &o.config, &o.shot})
            if (!path->empty()) *path = absolute(*path);
        o.shotDir = absolute(o.shotDir.empty() ? "." : o.shotDir);
        std::error_code ec;
        o.data = absolute(
            o.data.empty()
                ? std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
                      "demo"
                : std::filesystem::path(o.data));
        KVN_STARTUNITS();
        if (const std::string why = openShow(o); !why.empty()) return fail(why);
    }
    VIEWER v;
    v.SCENEFILE = absolute(o.scene);
    // Remembers whether the texture folder came from --textures or the show, rather than from
    // SCENE_TEXTUREDIR.
    v.TEXTURESGIVEN = !o.textures.empty();
    v.TEXTURES = absolute(v.TEXTURESGIVEN ? o.textures : SCENE_TEXTUREDIR(o.scene));
    v.SHOTDIR = absolute(o.shotDir.empty() ? "." : o.shotDir);
    importer.MEMORYMB = o.importMemory;
    importer.SECONDS = o.importSeconds;
    std::error_code ec;
    importer.KVNTOOL =
        (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "kvntool").string();
    v.CONFIG = o.config.empty() ? "" : absolute(o.config);
    const std::string shot = o.shot.empty() ? "" : absolute(o.shot);
    // For a plain scene the units start here, once every user path has been made absolute.
    if (o.show.empty()) KVN_STARTUNITS();

    std::string error;
    // Missing files are reported, with status 1, before any display or window is needed.
    if (!VIEW_CHECKFILES(v, error)) return fail(error);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return fail("no display (run it under xvfb-run on a machine without one)");
    void* window = openWindow(!shot.empty());
    if (!window) return fail("no GL window could be opened");
    if (!VIEW_LOAD(v, v.SCENE, error)) return fail(error);
    VIEW_LOADTEXTURES(v);
    v.LASTFRAME = VIEW_LASTFRAME(v.SCENE);
    // A --frame past the end becomes the last frame.
    v.FRAME = std::min(o.frame, v.LASTFRAME);
    // Paused when a frame was given, including the frame a show supplied.
    v.PLAYING = !o.frameGiven;
    v.MODE = o.mode;
    if (o.particles) VIEW_TOGGLEPARTICLES(v);
    // A --select name that matches no object fails the run instead of being ignored.
    if (!o.select.empty() && !VIEW_SELECT(v, o.select))
        return fail("the scene has no object named " + o.select);

    if (!shot.empty()) {
        // Particles need a few passes to show a trail: the thirty frames before N run first.
        if (v.PARTICLES) {
            const float target = v.FRAME;
            // Draws up to 30 whole frames before the target: a target of 45.5 draws 15.5 to 44.5,
            // and a target of 10 draws 0 to 9.
            for (v.FRAME = std::max(0.0f, target - 30); v.FRAME < target; v.FRAME += 1)
                VIEW_DRAW(v);
            v.FRAME = target;
        }
        VIEW_DRAW(v);
        // The picture is read at the capture size, whatever the window's size.
        if (!KVN_SAVEPICTURE(shot, KVN_CAPTURE_WIDTH, KVN_CAPTURE_HEIGHT))
            return fail("cannot write " + shot);
        printf("kvnview: %s frame %g (%s) -> %s\n", v.SCENEFILE.c_str(), double(v.FRAME),
               MODENAME(v.MODE), shot.c_str());
    } else {
        run(v, window);
    }
    // Reached after a shot or the end of the loop; the early failures above return without this
    // teardown.
    VIEW_RELEASE(v);
    wmDestroyWindow(window);
    fflush(stdout);
    SYS_SYSEXIT(0);
}
