// kvntool render: loads a scene and its textures in a hidden window, draws one frame with the
// scene renderer (or the lit preview), reads the picture back and saves it as a PNG through the
// texture loader.
#include "render.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_textures.h"
#include "Korvane/txman.h"
#include "Modules/gl.h"
#include "Modules/glu.h"
#include "Modules/tl.h"
#include "Modules/wm.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char* const RENDER_ARGS = "FILE FRAME OUT.png [--textures DIR] [--lit] [--size WxH]";
const char* const RENDER_HELP =
    "Loads the scene FILE and its textures in a hidden window, draws it at FRAME (a number of\n"
    "frames, fractions allowed) with the scene renderer and writes the picture to OUT.png.\n"
    "\n"
    "  --textures DIR  folder of the scene's texture images (default: \"textures\" beside FILE)\n"
    "  --lit           draw the lit preview instead: selected objects outlined in white\n"
    "  --size WxH      picture size in pixels (default 800x600); the view keeps its 4:3 shape\n"
    "\n"
    "Needs a display (run under xvfb-run on a machine without one). A scene without a camera\n"
    "track cannot be drawn: exit status 1.";

namespace {

struct Options {
    const char* file = nullptr;
    float frame = 0;
    const char* out = nullptr;
    std::string textures;
    bool lit = false;
    int width = 800, height = 600;
};

bool parseFrame(const char* text, float& frame) {
    errno = 0;
    char* end = nullptr;
    frame = strtof(text, &end);
    return *text && end && *end == 0 && errno == 0 && std::isfinite(frame);
}

bool parseSize(const char* text, int& w, int& h) {
    char* end = nullptr;
    const long lw = strtol(text, &end, 10);
    if (end == text || *end != 'x') return false;
    const char* rest = end + 1;
    const long lh = strtol(rest, &end, 10);
    if (end == rest || *end != 0 || lw < 1 || lh < 1 || lw > 8192 || lh > 8192) return false;
    w = int(lw);
    h = int(lh);
    return true;
}

// False (after one line on standard error) on bad arguments.
bool parseArgs(char** argv, Options& o) {
    std::vector<const char*> positional;
    for (char** a = argv; *a; a++) {
        if (!strcmp(*a, "--lit")) {
            o.lit = true;
        } else if (!strcmp(*a, "--textures") || !strcmp(*a, "--size")) {
            if (!a[1]) {
                fprintf(stderr, "kvntool render: %s needs a value\n", *a);
                return false;
            }
            if (!strcmp(*a, "--textures")) {
                o.textures = a[1];
            } else if (!parseSize(a[1], o.width, o.height)) {
                fprintf(stderr, "kvntool render: --size wants WxH (1..8192 each), not \"%s\"\n",
                        a[1]);
                return false;
            }
            a++;
        } else if (!strncmp(*a, "--", 2)) {
            fprintf(stderr, "kvntool render: unknown option %s\n", *a);
            return false;
        } else {
            positional.push_back(*a);
        }
    }
    if (positional.size() != 3) {
        fprintf(stderr, "usage: kvntool render %s\n", RENDER_ARGS);
        return false;
    }
    o.file = positional[0];
    o.out = positional[2];
    if (!parseFrame(positional[1], o.frame)) {
        fprintf(stderr, "kvntool render: FRAME must be a number, not \"%s\"\n", positional[1]);
        return false;
    }
    if (o.textures.empty()) {
        const std::string f = o.file;
        const size_t slash = f.find_last_of('/');
        o.textures = slash == std::string::npos ? "textures" : f.substr(0, slash) + "/textures";
    }
    return true;
}

// Opens the hidden window with its GL context; false when there is no display.
bool startGL(const Options& o) {
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
    WM_init();
    GL_init();
    GLU_init();
    TL_init();
    TXMAN_init();
    KORVANE_init();
    SYS_SYSINIT();
    void* window = wmCreateWindow(0, 0, o.width, o.height);
    if (!window) return false;
    wmOptions(window, WM_OPTION_HIDDEN, 1);
    if (!wmShowWindow(window)) return false;
    GLINITEXT();
    glViewport(0, 0, o.width, o.height);
    return true;
}

} // namespace

int RENDER(char** argv) {
    Options o;
    if (!parseArgs(argv, o)) return 2;
    if (FILE* f = OPENFILE(o.file, "rb")) {
        fclose(f);
    } else {
        fprintf(stderr, "kvntool render: cannot read %s\n", o.file);
        return 1;
    }
    if (!startGL(o)) {
        fprintf(stderr, "kvntool render: no GL window (is a display set? try xvfb-run)\n");
        return 1;
    }
    fprintf(stderr, "kvntool render: loading %s\n", o.file);
    KVN_SCENE s{};
    KVN_LOAD(s, o.file);
    if (s.CAMPOSKEYS <= 0 || s.CAMTARGETKEYS <= 0) {
        fprintf(stderr,
                "kvntool render: %s has no camera position or target track; nothing to "
                "draw\n",
                o.file);
        KVN_FREE(s);
        return 1;
    }
    KVN_LOADTEXTURES(s, o.textures);
    KVN_CLEAR();
    if (o.lit)
        KVN_RENDERSCENEANIM_LIT(s, o.frame);
    else
        KVN_RENDERSCENEANIM(s, o.frame);
    glFinish();
    const bool saved = KVN_SAVEPICTURE(o.out, o.width, o.height);
    KVN_RELEASETEXTURES(s);
    KVN_FREE(s);
    if (!saved) {
        fprintf(stderr, "kvntool render: cannot write %s\n", o.out);
        return 1;
    }
    fprintf(stderr, "kvntool render: %s frame %g -> %s (%dx%d)\n", o.file, double(o.frame), o.out,
            o.width, o.height);
    return 0;
}
