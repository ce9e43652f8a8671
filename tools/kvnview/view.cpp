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
#include "screen_text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

const char* const MODES[] = {"plain", "lit", "shadows", "flares"};

bool readable(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// The last line the debug log received while a config file was read.
void keepLastLine(const char* text, void* user) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(user) = line;
}

// The position of the first enabled light at frame f; false when no light is on.
bool firstLight(const KVN_SCENE& s, float f, KVN_VECTOR& pos) {
    for (int32_t i = 0; i < 8; i++) {
        const KVN_LIGHT& l = s.LIGHT[i];
        if (!l.ENABLED) continue;
        pos = l.POS;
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
    if (!firstLight(s, f, light)) return;
    KVN_RENDERSTENCIL(s, light, f);
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -1);
    KVN_RENDERSCENEANIMSHADOW(s, f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_STENCIL_TEST);
}

} // namespace

float VIEW_LASTFRAME(const KVN_SCENE& s) {
    if (s.FRAMES > 0) return float(s.FRAMES);
    int32_t last = 0;
    for (int32_t i = 0; i < s.CAMPOSKEYS; i++)
        last = std::max(last, s.CAMPOSITION[i].KEY);
    return float(last);
}

const char* MODENAME(int mode) {
    return mode >= MODE_PLAIN && mode <= MODE_FLARES ? MODES[mode - 1] : "?";
}

int MODEBYNAME(const std::string& name) {
    for (int m = MODE_PLAIN; m <= MODE_FLARES; m++)
        if (name == MODES[m - 1]) return m;
    return 0;
}

bool VIEW_CHECKFILES(const VIEWER& v, std::string& error) {
    if (!readable(v.SCENEFILE))
        error = "cannot read the scene " + v.SCENEFILE;
    else if (!v.CONFIG.empty() && !readable(v.CONFIG))
        error = "cannot read the config file " + v.CONFIG;
    else if (v.TEXTURESGIVEN && !std::filesystem::is_directory(v.TEXTURES))
        error = "the texture folder " + v.TEXTURES + " does not exist";
    return error.empty();
}

bool VIEW_LOAD(VIEWER& v, KVN_SCENE& out, std::string& error) {
    const std::string& file = v.SCENEFILE;
    if (!VIEW_CHECKFILES(v, error)) return false;
    out = KVN_SCENE{};
    KVN_LOAD(out, file);
    const std::vector<std::string>& problems = KVN_LOADPROBLEMS();
    if (!problems.empty()) {
        error = file + " is damaged: " + problems.front();
    } else if (out.OBJECTS <= 0) {
        error = file + " holds no objects";
    } else if (out.CAMPOSKEYS <= 0 || out.CAMTARGETKEYS <= 0) {
        error = file + " has no camera position or target track; nothing to show";
    } else if (!v.CONFIG.empty()) {
        std::string last;
        SYS_DbgSetSink(&keepLastLine, &last);
        const bool read = KVN_LOADCFG(out, v.CONFIG);
        SYS_DbgSetSink(nullptr, nullptr);
        if (!read) error = "the config file " + v.CONFIG + " is bad: " + last;
    }
    if (!error.empty()) {
        KVN_FREE(out);
        return false;
    }
    return true;
}

void VIEW_RELEASE(VIEWER& v) {
    if (v.POOL) KVN_FREEPARTICLES(v.SCENE);
    v.POOL = false;
    KVN_RELEASETEXTURES(v.SCENE);
    KVN_FREE(v.SCENE);
}

void VIEW_RELOAD(VIEWER& v) {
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
    KVN_LOADTEXTURES(v.SCENE, v.TEXTURES);
    v.LASTFRAME = VIEW_LASTFRAME(v.SCENE);
    v.FRAME = std::min(v.FRAME, v.LASTFRAME);
    v.PARTICLES = false;
    if (particles) VIEW_TOGGLEPARTICLES(v);
    v.MESSAGE = "reloaded " + v.SCENEFILE;
    printf("%s\n", v.MESSAGE.c_str());
    fflush(stdout);
}

void VIEW_TOGGLEPARTICLES(VIEWER& v) {
    v.PARTICLES = !v.PARTICLES;
    if (v.PARTICLES && !v.POOL) {
        KVN_GENPARTICLES(v.SCENE, VIEW_PARTICLES);
        v.POOL = true;
    }
}

void VIEW_DRAW(VIEWER& v) {
    KVN_SCENE& s = v.SCENE;
    const float f = v.FRAME;
    KVN_ENGINESTATE& e = KVN_ENGINE;
    const int32_t faces = e.KVN_RENDERED_FACE, objects = e.KVN_RENDERED_OBJ,
                  particles = e.KVN_RENDERED_PARTICLE;
    glViewport(0, 0, 800, 600);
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
    if (v.PARTICLES) KVN_RENDERPARTICLES(s, f);
    v.DRAWNFACES = e.KVN_RENDERED_FACE - faces;
    v.DRAWNOBJECTS = e.KVN_RENDERED_OBJ - objects;
    v.DRAWNPARTICLES = e.KVN_RENDERED_PARTICLE - particles;
}

void VIEW_STATUS(const VIEWER& v) {
    char line[256];
    snprintf(line, sizeof line,
             "frame %.1f/%.0f %s   mode %d %s   %.1f fps   %d triangles   %d objects   %d "
             "particles   zoom %.2f",
             double(v.FRAME), double(v.LASTFRAME), v.PLAYING ? "playing" : "paused", v.MODE,
             MODENAME(v.MODE), double(v.FPS), v.DRAWNFACES, v.DRAWNOBJECTS,
             v.PARTICLES ? v.DRAWNPARTICLES : 0, double(KVN_ENGINE.KVN_GSCALE));
    std::vector<std::string> lines = {line};
    if (!v.MESSAGE.empty()) lines.push_back(v.MESSAGE.substr(0, 120));
    TEXT_BEGIN(800, 600);
    TEXT_STATUS(lines);
    TEXT_END();
}

void VIEW_PICK(VIEWER& v, int x, int y) {
    KVN_ENGINESTATE& e = KVN_ENGINE;
    e.MOUSEX = x;
    e.MOUSEY = y;
    // The plain and flare views draw without the zoom; picking there must too.
    const float zoom = e.KVN_GSCALE;
    if (v.MODE == MODE_PLAIN || v.MODE == MODE_FLARES) e.KVN_GSCALE = 1;
    const int32_t hit = KVN_RENDERSCENEANIMPICK(v.SCENE, v.FRAME);
    e.KVN_GSCALE = zoom;
    if (hit <= 0 || hit > v.SCENE.OBJECTS) {
        v.MESSAGE = "picked: nothing";
    } else {
        KVN_OBJECT& o = v.SCENE.OBJ[hit - 1];
        o.SELECTED = !o.SELECTED;
        const std::string material = v.SCENE.MATERIAL[o.MATERIAL].NAME.str();
        v.MESSAGE = "picked: " + o.NAME.str() + " (object " + std::to_string(hit - 1) +
                    ", material " + material + ", " + std::to_string(o.FACES) + " triangles)";
    }
    printf("%s\n", v.MESSAGE.c_str());
    fflush(stdout);
}

bool VIEW_SELECT(VIEWER& v, const std::string& name) {
    bool found = false;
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
    for (int n = 0;; n++) {
        char name[64];
        snprintf(name, sizeof name, "-%s-%05.0f-%d.png", MODENAME(v.MODE), double(v.FRAME), n);
        path = (scene.parent_path() / (scene.stem().string() + name)).string();
        if (!std::filesystem::exists(path)) break;
    }
    if (KVN_SAVEPICTURE(path, KVN_CAPTURE_WIDTH, KVN_CAPTURE_HEIGHT))
        v.MESSAGE = "screenshot: " + path;
    else
        v.MESSAGE = "screenshot failed: cannot write " + path;
    printf("%s\n", v.MESSAGE.c_str());
    fflush(stdout);
}
