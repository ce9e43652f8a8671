// kvnview's drawing, picking, loading and screenshots.
#include "view.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_config.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_flare.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_math.h"
#include "Korvane/kvn_particles.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_shadow.h"
#include "Korvane/kvn_textures.h"
#include "Modules/gl.h"
#include "scene_textures.h"
#include "screen_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

namespace {

// Indexed by mode minus one because MODE_PLAIN is 1, so the order here must follow the VIEW_MODE
// enum for MODENAME and MODEBYNAME to agree.
const char* const MODES[] = {"plain", "lit", "shadows", "flares"};

// Opens the file for binary reading and closes it at once. Only whether the open succeeded is
// kept, so an empty file still counts as readable.
bool readable(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// The last line the debug log received while a config file was read.
void keepLastLine(const char* text, void* user) {
    // Trailing newlines and carriage returns are stripped. A line that is empty after stripping
    // leaves the stored line as it was, so a blank log call cannot erase the last real message.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(user) = line;
}

// The position of the first enabled light at frame f; false when no light is on.
bool firstLight(const KVN_SCENE& s, float f, KVN_VECTOR& pos) {
    // Only the first eight light slots are scanned, and the scan stops at the first enabled one,
    // so later lights never cast the shadow volume.
    for (int32_t i = 0; i < 8; i++) {
        const KVN_LIGHT& l = s.LIGHT[i];
        if (!l.ENABLED) continue;
        pos = l.POS;
        // A keyed light takes its animated position at frame f; an unkeyed light keeps its static
        // POS.
        if (l.POSKEYS > 0) GETLIGHTPOS(pos, s, i, f);
        return true;
    }
    return false;
}

// Lit render; the volume pass from the first light; then the shadowed drawing where the stencil
// counts a volume, pulled a little towards the eye so it wins the depth test against the lit
// render of the same surfaces (the depth buffer stays whole for the particles after it).
void drawShadows(KVN_SCENE& s, float f) {
    KVN_CLEAR();
    KVN_RENDERSCENEANIM_LIT(s, f);
    KVN_VECTOR light;
    // With no enabled light the lit render stands alone and no stencil state is touched.
    if (!firstLight(s, f, light)) return;
    KVN_RENDERSTENCIL(s, light, f);
    // The shadowed draw lands only where the volume pass left a non-zero stencil count, and it
    // keeps those counts unchanged.
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The negative offset pulls the shadowed fragments towards the eye, so they pass the depth
    // test against the identical lit surfaces already in the buffer.
    glPolygonOffset(-1, -1);
    KVN_RENDERSCENEANIMSHADOW(s, f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_STENCIL_TEST);
}

// P turned by DEGREES about axis 0, 1 or 2 (X, Y, Z), as glRotatef turns it.
KVN_VECTOR turn(KVN_VECTOR p, float degrees, int axis) {
    // Rotates in the plane of the other two axes. For axis 2 (Z), j is 0 and k is 1, so (1,0,0)
    // turned by 90 degrees gives (cos 90, sin 90, 0) = (0,1,0).
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), sn = std::sin(a);
    double v[3] = {p.X, p.Y, p.Z};
    const int j = (axis + 1) % 3, k = (axis + 2) % 3;
    const double vj = v[j], vk = v[k];
    v[j] = c * vj - sn * vk;
    v[k] = sn * vj + c * vk;
    return {float(v[0]), float(v[1]), float(v[2])};
}

// Grows the box (lo, hi) by object i's vertices where the renderers place them at frame f: moved
// by the position track, turned by the static rotation and the rotation and scale keys about the
// pivot. The turn is linear, so it is found once for each axis and summed per vertex.
void growBox(const KVN_SCENE& s, int32_t i, float f, KVN_VECTOR& lo, KVN_VECTOR& hi) {
    const KVN_OBJECT& o = s.OBJ[i];
    KVN_VECTOR by{0, 0, 0};
    if (o.POSKEYS > 0) GETOBJECTPOS(by, s, i, f);
    float keys[16];
    // Elements a*4 to a*4+2 are the a-th column in OpenGL's column-major layout, which is where
    // unit axis a goes under the keys. Without keys the axes stay the identity.
    const bool keyed = KVN_OBJECTKEYMATRIX(s, i, f, keys);
    KVN_VECTOR axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; a++) {
        if (keyed) axis[a] = {keys[a * 4], keys[a * 4 + 1], keys[a * 4 + 2]};
        // Each axis image is turned by the static Z angle first, then Y, then X.
        axis[a] = turn(turn(turn(axis[a], o.STATICROTATE.Z, 2), o.STATICROTATE.Y, 1),
                       o.STATICROTATE.X, 0);
    }
    // The moved pivot is the object's rest position plus the offset from its position track (zero
    // when it has no keys).
    const KVN_VECTOR moved = VECADD(o.POS, by);
    for (int32_t k = 0; k < o.VERTICES; k++) {
        // The vertex offset from the pivot is re-expressed on the turned axes: p = moved +
        // axis0*d.X + axis1*d.Y + axis2*d.Z. With no keys, no static rotation and no track, p
        // equals VERTEX[k].
        const KVN_VECTOR d = VECSUB(o.VERTEX[k], o.POS);
        const KVN_VECTOR p =
            VECADD(moved, VECADD(VECADD(VECSCALE(axis[0], d.X), VECSCALE(axis[1], d.Y)),
                                 VECSCALE(axis[2], d.Z)));
        // lo and hi accumulate across calls, so one box can span several objects. Callers start lo
        // at +infinity and hi at -infinity.
        lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y), std::min(lo.Z, p.Z)};
        hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y), std::max(hi.Z, p.Z)};
    }
}

// The bar's track: columns BARLEFT to BARLEFT + BARWIDTH.
constexpr float BARLEFT = 4, BARWIDTH = 792;

// Around the picture: the pointer and keys, as the help lists them.
const std::vector<std::string> HELPLINES = {
    "Mouse",
    "  left drag\torbit about the picked object (else the scene's centre)",
    "  middle drag, Shift + left drag\tpan",
    "  wheel\tzoom (scene camera), dolly (free camera)",
    "  right drag\tfly: look around; W A S D move, Q E down / up;",
    "\twheel sets the speed",
    "  click\tpick: outline the object under the pointer, or clear it",
    "  click or drag on the bar\tgo to that frame",
    "Keys",
    "  C\tscene camera / free camera (starts where the scene camera is)",
    "  F\tframe the selection, or the whole scene",
    "  Space\tplay / pause",
    "  Left, Right, PgUp, PgDn\tone frame back / on, ten frames back / on",
    "  Home, End\tfirst / last frame",
    "  1 2 3 4\tplain, lit, shadows, flares",
    "  P, R, F12\tparticles, reload, screenshot",
    "  H, F1\tthis help",
    "  Esc\tquit",
    "Drop a scene or a model file onto the window to open it.",
};

} // namespace

float VIEW_LASTFRAME(const KVN_SCENE& s) {
    // A positive FRAMES is the scene's length. Otherwise the result is the highest camera position
    // key, or 0 when there are no keys.
    if (s.FRAMES > 0) return float(s.FRAMES);
    int32_t last = 0;
    for (int32_t i = 0; i < s.CAMPOSKEYS; i++)
        last = std::max(last, s.CAMPOSITION[i].KEY);
    return float(last);
}

const char* MODENAME(int mode) {
    // Out-of-range modes, 0 included, give "?" instead of reading outside MODES.
    return mode >= MODE_PLAIN && mode <= MODE_FLARES ? MODES[mode - 1] : "?";
}

int MODEBYNAME(const std::string& name) {
    // An unknown name gives 0, which is no VIEW_MODE value.
    for (int m = MODE_PLAIN; m <= MODE_FLARES; m++)
        if (name == MODES[m - 1]) return m;
    return 0;
}

bool VIEW_CHECKFILES(const VIEWER& v, std::string& error) {
    // The checks stop at the first failure, so error holds a single reason. The texture folder is
    // checked only when one was given; the screenshot folder is always checked.
    if (!readable(v.SCENEFILE))
        error = "cannot read the scene " + v.SCENEFILE;
    else if (!v.CONFIG.empty() && !readable(v.CONFIG))
        error = "cannot read the config file " + v.CONFIG;
    else if (v.TEXTURESGIVEN && !std::filesystem::is_directory(v.TEXTURES))
        error = "the texture folder " + v.TEXTURES + " does not exist";
    else if (!std::filesystem::is_directory(v.SHOTDIR))
        error = "the screenshot folder " + v.SHOTDIR + " does not exist";
    // Success is judged by error being empty, so the caller must pass in an empty string.
    return error.empty();
}

bool VIEW_LOAD(VIEWER& v, KVN_SCENE& out, std::string& error) {
    const std::string& file = v.SCENEFILE;
    if (!VIEW_CHECKFILES(v, error)) return false;
    // Reset so nothing from a scene previously held in out survives into the load.
    out = KVN_SCENE{};
    KVN_LOAD(out, file);
    // Only the first load problem goes into the message.
    const std::vector<std::string>& problems = KVN_LOADPROBLEMS();
    if (!problems.empty()) {
        error = file + " is damaged: " + problems.front();
    } else if (out.OBJECTS <= 0) {
        error = file + " holds no objects";
    } else if (out.CAMPOSKEYS <= 0 || out.CAMTARGETKEYS <= 0) {
        error = file + " has no camera position or target track; nothing to show";
    } else if (!v.CONFIG.empty()) {
        std::string last;
        // The debug log is routed into last only for the config read, so a failure message can
        // quote the last line logged. The sink is cleared again before error is built.
        SYS_DbgSetSink(&keepLastLine, &last);
        const bool read = KVN_LOADCFG(out, v.CONFIG);
        SYS_DbgSetSink(nullptr, nullptr);
        if (!read) error = "the config file " + v.CONFIG + " is bad: " + last;
    }
    // On any failure the partly loaded scene is freed so out holds nothing. Textures are never
    // loaded here.
    if (!error.empty()) {
        KVN_FREE(out);
        return false;
    }
    return true;
}

void VIEW_RELEASE(VIEWER& v) {
    // The particle pool is freed only when one was made. POOL is reset so the next toggle builds a
    // new pool for the new scene.
    if (v.POOL) KVN_FREEPARTICLES(v.SCENE);
    v.POOL = false;
    KVN_RELEASETEXTURES(v.SCENE);
    KVN_FREE(v.SCENE);
}

void VIEW_RELOAD(VIEWER& v) {
    // The reload goes into a separate scene, so a failure leaves the one on screen untouched.
    KVN_SCENE fresh{};
    std::string error;
    if (!VIEW_LOAD(v, fresh, error)) {
        v.MESSAGE = "reload failed: " + error;
        fprintf(stderr, "kvnview: %s\n", v.MESSAGE.c_str());
        return;
    }
    // The old textures go back first, so the texture manager reads the files again.
    const bool particles = v.PARTICLES;
    VIEW_RELEASE(v);
    v.SCENE = fresh;
    VIEW_LOADTEXTURES(v);
    v.LASTFRAME = VIEW_LASTFRAME(v.SCENE);
    // Clamped so a shorter scene does not resume past its end.
    v.FRAME = std::min(v.FRAME, v.LASTFRAME);
    v.PARTICLES = false;
    if (particles) VIEW_TOGGLEPARTICLES(v);
    v.MESSAGE = "reloaded " + v.SCENEFILE;
    printf("%s\n", v.MESSAGE.c_str());
    fflush(stdout);
}

void VIEW_LOADTEXTURES(VIEWER& v) {
    KVN_LOADTEXTURES(v.SCENE, v.TEXTURES);
    // The missing list is kept for the count shown in the status line.
    v.MISSING = SCENE_MISSINGTEXTURES(v.SCENE);
    for (const std::string& name : v.MISSING)
        fprintf(stderr, "kvnview: warning: texture %s not found or unreadable in %s\n",
                name.c_str(), v.TEXTURES.c_str());
}

void VIEW_TOGGLEPARTICLES(VIEWER& v) {
    v.PARTICLES = !v.PARTICLES;
    // The pool is made once per scene, on the first switch-on. Switching particles off keeps it.
    if (v.PARTICLES && !v.POOL) {
        KVN_GENPARTICLES(v.SCENE, VIEW_PARTICLES);
        v.POOL = true;
    }
}

void VIEW_DRAW(VIEWER& v) {
    KVN_SCENE& s = v.SCENE;
    const float f = v.FRAME;
    KVN_ENGINESTATE& e = KVN_ENGINE;
    // The engine's counters only grow. They are read before drawing so the differences afterwards
    // give this frame's counts.
    const int32_t faces = e.KVN_RENDERED_FACE, objects = e.KVN_RENDERED_OBJ,
                  particles = e.KVN_RENDERED_PARTICLE;
    glViewport(0, 0, 800, 600);
    CAMSAVED camera;
    // CAM_APPLY saves the scene's camera state and CAM_RESTORE puts it back, so the scene's own
    // camera is unchanged after the frame.
    CAM_APPLY(v.CAMERA, s, camera);
    switch (v.MODE) {
    case MODE_LIT:
        KVN_CLEAR();
        KVN_RENDERSCENEANIM_LIT(s, f);
        break;
    case MODE_SHADOWS:
        drawShadows(s, f);
        break;
    case MODE_FLARES:
        KVN_CLEAR();
        // Flare mode draws twice. First comes the KVN_FLAREMAP pass; then the frame is cleared and
        // the scene is drawn plainly with the flares over it.
        KVN_FLAREMAP(s, f);
        KVN_CLEAR();
        KVN_RENDERSCENEANIM(s, f);
        KVN_RENDERFLARES(s, f);
        break;
    default:
        KVN_CLEAR();
        KVN_RENDERSCENEANIM(s, f);
        break;
    }
    // Particles are drawn after the mode's passes, still under the applied camera.
    if (v.PARTICLES) KVN_RENDERPARTICLES(s, f);
    CAM_RESTORE(s, camera);
    v.DRAWNFACES = e.KVN_RENDERED_FACE - faces;
    v.DRAWNOBJECTS = e.KVN_RENDERED_OBJ - objects;
    v.DRAWNPARTICLES = e.KVN_RENDERED_PARTICLE - particles;
}

void VIEW_STATUS(const VIEWER& v) {
    // last is at least 1, which avoids dividing by zero for a scene with no length. at is the
    // filled fraction: frame 150 of 600 gives 0.25, filling the bar to column 4 + 792*0.25 = 202.
    const float last = std::max(v.LASTFRAME, 1.0f), at = std::clamp(v.FRAME / last, 0.0f, 1.0f);
    char bar[128], line[256];
    snprintf(bar, sizeof bar, "frame %.1f / %.0f   %.2f s   %s", double(v.FRAME),
             double(v.LASTFRAME), double(v.FRAME) / 30, v.PLAYING ? "playing" : "paused");
    std::string missing;
    if (!v.MISSING.empty())
        missing = "   " + std::to_string(v.MISSING.size()) + " textures missing";
    snprintf(line, sizeof line,
             "%s   %.1f fps   %d triangles   %d objects   %d particles   zoom %.2f   %s "
             "camera%s   H help",
             MODENAME(v.MODE), double(v.FPS), v.DRAWNFACES, v.DRAWNOBJECTS,
             v.PARTICLES ? v.DRAWNPARTICLES : 0, double(v.CAMERA.ZOOM),
             v.CAMERA.FREE ? "free" : "scene", missing.c_str());
    TEXT_BEGIN(800, 600);
    // The help panel is drawn before the bar and status boxes.
    if (v.HELP) TEXT_PANEL(40, 40, HELPLINES);
    TEXT_BOX(0, VIEW_BARTOP, 800, VIEW_STATUSTOP);
    // The track background comes first, then the filled part up to at, then a two-column marker at
    // the current frame.
    TEXT_BOX(BARLEFT, VIEW_BARTOP + 4, BARLEFT + BARWIDTH, VIEW_STATUSTOP - 2,
             {0.25f, 0.25f, 0.3f, 0.9f});
    TEXT_BOX(BARLEFT, VIEW_BARTOP + 4, BARLEFT + BARWIDTH * at, VIEW_STATUSTOP - 2,
             {0.2f, 0.4f, 0.75f, 0.9f});
    TEXT_BOX(BARLEFT + BARWIDTH * at - 1, VIEW_BARTOP + 1, BARLEFT + BARWIDTH * at + 1,
             VIEW_STATUSTOP, TEXT_INK);
    TEXT_PRINT(BARLEFT + 4, VIEW_BARTOP + 6, bar);
    TEXT_BOX(0, VIEW_STATUSTOP, 800, 600);
    TEXT_PRINT(TEXT_PAD, VIEW_STATUSTOP + 3, line);
    // The message is cut to 130 characters to fit the status box.
    if (!v.MESSAGE.empty()) TEXT_PRINT(TEXT_PAD, VIEW_STATUSTOP + 15, v.MESSAGE.substr(0, 130));
    TEXT_END();
}

float VIEW_BARFRAME(const VIEWER& v, int x) {
    // This inverts the bar drawing: column 4 gives frame 0 and column 796 the last frame. Clicks
    // beyond the track clamp to the ends; x = 400 gives 396/792 = 0.5 of LASTFRAME.
    return std::clamp((float(x) - BARLEFT) / BARWIDTH, 0.0f, 1.0f) * v.LASTFRAME;
}

bool VIEW_BOUNDS(const VIEWER& v, bool all, KVN_VECTOR& centre, float& radius) {
    const KVN_SCENE& s = v.SCENE;
    bool selected = false;
    // This pass only decides whether any usable object is selected. With all set it is skipped, so
    // every usable object counts.
    for (int32_t i = 0; !all && i < s.OBJECTS; i++)
        selected = selected || (KVN_OBJECTUSABLE(s, i) && s.OBJ[i].SELECTED);
    KVN_VECTOR lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (int32_t i = 0; i < s.OBJECTS; i++)
        if (KVN_OBJECTUSABLE(s, i) && (!selected || s.OBJ[i].SELECTED))
            growBox(s, i, v.FRAME, lo, hi);
    // lo.X stays +infinity when no vertex was added, so the test fails. The caller then gets
    // false, and centre and radius are left untouched.
    if (!(lo.X <= hi.X)) return false;
    centre = VECSCALE(VECADD(lo, hi), 0.5f);
    // The radius is half the box diagonal, so the sphere contains the whole box.
    radius = VECLENGTH(VECSUB(hi, lo)) / 2;
    return true;
}

KVN_VECTOR VIEW_PIVOT(const VIEWER& v) {
    const KVN_SCENE& s = v.SCENE;
    KVN_VECTOR centre{0, 0, 0};
    float radius = 0;
    // The pivot object must exist, be usable and still be selected. Picking it again deselects it
    // and sends the orbit back to the scene's centre.
    if (v.PIVOT >= 0 && v.PIVOT < s.OBJECTS && KVN_OBJECTUSABLE(s, v.PIVOT) &&
        s.OBJ[v.PIVOT].SELECTED) {
        KVN_VECTOR lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
        growBox(s, v.PIVOT, v.FRAME, lo, hi);
        if (lo.X <= hi.X) return VECSCALE(VECADD(lo, hi), 0.5f);
    }
    // Falls back to the whole scene's centre. When the scene has no vertices, centre stays at the
    // origin.
    VIEW_BOUNDS(v, true, centre, radius);
    return centre;
}

void VIEW_PICK(VIEWER& v, int x, int y) {
    KVN_ENGINESTATE& e = KVN_ENGINE;
    // The pick pass reads the pointer from the engine state, so it is stored first.
    e.MOUSEX = x;
    e.MOUSEY = y;
    CAMSAVED camera;
    CAM_APPLY(v.CAMERA, v.SCENE, camera);
    const int32_t hit = KVN_RENDERSCENEANIMPICK(v.SCENE, v.FRAME);
    CAM_RESTORE(v.SCENE, camera);
    // hit numbers objects from 1. A hit of 0 or above OBJECTS means nothing was under the pointer,
    // and the selection is left as it was.
    if (hit <= 0 || hit > v.SCENE.OBJECTS) {
        v.MESSAGE = "picked: nothing";
    } else {
        KVN_OBJECT& o = v.SCENE.OBJ[hit - 1];
        // A click toggles the selection. PIVOT still moves to the object even when the click
        // clears it.
        o.SELECTED = !o.SELECTED;
        v.PIVOT = hit - 1;
        const std::string material = v.SCENE.MATERIAL[o.MATERIAL].NAME.str();
        v.MESSAGE = "picked: " + o.NAME.str() + " (object " + std::to_string(hit - 1) +
                    ", material " + material + ", " + std::to_string(o.FACES) + " triangles)";
    }
    printf("%s\n", v.MESSAGE.c_str());
    fflush(stdout);
}

bool VIEW_SELECT(VIEWER& v, const std::string& name) {
    bool found = false;
    // Every object with the name is selected, not only the first, and existing selections stay.
    for (int32_t i = 0; i < v.SCENE.OBJECTS; i++)
        if (v.SCENE.OBJ[i].NAME.view() == name) {
            v.SCENE.OBJ[i].SELECTED = 1;
            found = true;
        }
    return found;
}

void VIEW_SCREENSHOT(VIEWER& v) {
    const std::filesystem::path scene(v.SCENEFILE);
    std::string path;
    // n grows until the name is unused, so earlier shots are never overwritten. Scene demo.kvn in
    // lit mode at frame 42 gives demo-lit-00042-0.png, then demo-lit-00042-1.png next time.
    for (int n = 0;; n++) {
        char name[64];
        snprintf(name, sizeof name, "-%s-%05.0f-%d.png", MODENAME(v.MODE), double(v.FRAME), n);
        path = (std::filesystem::path(v.SHOTDIR) / (scene.stem().string() + name)).string();
        if (!std::filesystem::exists(path)) break;
    }
    // The saved picture uses the capture size constants, not the 800 x 600 viewport.
    if (KVN_SAVEPICTURE(path, KVN_CAPTURE_WIDTH, KVN_CAPTURE_HEIGHT))
        v.MESSAGE = "screenshot: " + path;
    else
        v.MESSAGE = "screenshot failed: cannot write " + path;
    printf("%s\n", v.MESSAGE.c_str());
    fflush(stdout);
}
