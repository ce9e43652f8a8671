// kvntool render: loads a scene and its textures in a hidden window, draws one frame with the
// scene renderer (or the lit preview), reads the picture back and saves it as a PNG through the
// texture loader.
#include "render.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_textures.h"
#include "scene_textures.h"
#include "Modules/gl.h"
#include "Modules/wm.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Parses the command line into Options, checks that the scene file opens, then opens a hidden
// window exactly as large as the picture and points the GL viewport at all of it. The scene is
// loaded and refused when either camera track has no keys; otherwise its textures are loaded,
// missing ones are reported in one line, and one frame is drawn and read back by KVN_SAVEPICTURE.
// After loading, the scene is freed on both the refusal and the drawing path, and the exit status
// comes from the save.
const char* const KVNTOOL_RENDER_ARGS = "FILE FRAME OUT.png [--textures DIR] [--lit] [--size WxH]";
const char* const KVNTOOL_RENDER_HELP =
    "Loads the scene FILE and its textures in a hidden window, draws it at FRAME (a number of\n"
    "frames, fractions allowed) with the scene renderer and writes the picture to OUT.png.\n"
    "\n"
    "  --textures DIR  folder of the scene's texture images (default: \"textures\" beside FILE,\n"
    "                  else \"../textures\" beside it)\n"
    "  --lit           draw the lit preview instead: selected objects outlined in white\n"
    "  --size WxH      picture size in pixels (default 800x600); the view keeps its 4:3 shape\n"
    "\n"
    "Needs a display (run under xvfb-run on a machine without one). A scene without a camera\n"
    "track cannot be drawn: exit status 1.";

namespace {

// Defaults: frame 0, the scene renderer rather than the lit preview, and an 800 x 600 picture.
struct Options {
    std::string file;
    float frame = 0;
    std::string out;
    std::string textures;
    bool lit = false;
    int width = 800, height = 600;
};

// Accepts only text that is wholly a finite number: empty text fails on *text, trailing characters
// fail on *end, out-of-range values set errno, and "inf" or "nan" parse but fail isfinite. So
// "12.5" gives 12.5 while "12x" fails. Negative frames are not refused here.
bool parseFrame(const char* text, float& frame) {
    errno = 0;
    char* end = nullptr;
    frame = strtof(text, &end);
    return *text && end && *end == 0 && errno == 0 && std::isfinite(frame);
}

// Two base-10 numbers joined by one 'x', with nothing after, each in 1..8192: "1920x1080" gives
// 1920 and 1080, while "0x600", "800x" and "800x600px" fail. W and H are written only on success.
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

// Empty on success, else the usage problem.
std::string parseArgs(char** argv, Options& o) {
    CLI_ARGS args;
    // --lit takes no value, while --textures and --size take one each. Options are applied in the
    // order they come, so a later --size overwrites an earlier one.
    std::string why = CLI_SPLIT(argv, {"--lit"}, {"--textures", "--size"}, args);
    if (!why.empty()) return why;
    for (const auto& [name, value] : args.OPTIONS) {
        // Any name other than --lit and --textures is handled as --size.
        if (name == "--lit")
            o.lit = true;
        else if (name == "--textures")
            o.textures = value;
        else if (!parseSize(value.c_str(), o.width, o.height))
            return "--size wants WxH (1..8192 each), not \"" + value + "\"";
    }
    // The positionals are indexed 0 to 2 below only after CLI_COUNT has reported no problem.
    if (why = CLI_COUNT("FILE FRAME OUT.png", args.POSITIONAL); !why.empty()) return why;
    o.file = args.POSITIONAL[0];
    o.out = args.POSITIONAL[2];
    if (!parseFrame(args.POSITIONAL[1].c_str(), o.frame))
        return "FRAME must be a number, not \"" + args.POSITIONAL[1] + "\"";
    // The default texture folder is worked out from the scene's path, and only when --textures was
    // not given.
    if (o.textures.empty()) o.textures = SCENE_TEXTUREDIR(o.file);
    return "";
}

// One line for what went wrong on the way to a picture (the debug log has each problem).
void reportProblems(const char* what, const std::vector<std::string>& problems) {
    // Prints nothing for an empty list. With three problems the line shows the first, then "(and 2
    // more; ...)".
    if (problems.empty()) return;
    if (problems.size() == 1)
        fprintf(stderr, "kvntool render: %s%s\n", what, problems[0].c_str());
    else
        fprintf(stderr, "kvntool render: %s%s (and %zu more; the debug log lists them)\n", what,
                problems[0].c_str(), problems.size() - 1);
}

// Opens the hidden window with its GL context; false when there is no display.
bool startGL(const Options& o) {
    // Checked before any window call, so a machine without a display gets the caller's message.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
    SYS_SYSINIT();
    void* window = wmCreateWindow(0, 0, o.width, o.height);
    if (!window) return false;
    // Hidden before it is shown, so no window appears on screen.
    wmOptions(window, WM_OPTION_HIDDEN, 1);
    if (!wmShowWindow(window)) return false;
    GLINITEXT();
    // The viewport matches the picture size, so the frame fills exactly the width x height area
    // that is read back.
    glViewport(0, 0, o.width, o.height);
    return true;
}

} // namespace

int KVNTOOL_RENDER(const CLI_TOOL& tool, char** argv) {
    Options o;
    if (const std::string why = parseArgs(argv, o); !why.empty()) return CLI_BADUSAGE(tool, why);
    // Opening and closing the file only proves it is readable before a window is made for it.
    if (FILE* f = OPENFILE(o.file, "rb"))
        fclose(f);
    else
        return CLI_FAIL(tool, "cannot read " + o.file);
    if (!startGL(o)) return CLI_FAIL(tool, "no GL window (is a display set? try xvfb-run)");
    KVN_SCENE s{};
    KVN_LOAD(s, o.file);
    reportProblems("loading: ", KVN_LOADPROBLEMS());
    // The renderer draws from the camera tracks, so without a key in each there is no view. The
    // scene is freed before any textures are loaded for it.
    if (s.CAMPOSKEYS <= 0 || s.CAMTARGETKEYS <= 0) {
        KVN_FREE(s);
        return CLI_FAIL(tool, o.file + " has no camera position or target track; nothing to draw");
    }
    KVN_LOADTEXTURES(s, o.textures);
    std::vector<std::string> missing;
    for (const std::string& name : SCENE_MISSINGTEXTURES(s))
        missing.push_back(o.textures + "/" + name);
    reportProblems("cannot load the texture ", missing);
    KVN_CLEAR();
    if (o.lit)
        KVN_RENDERSCENEANIM_LIT(s, o.frame);
    else
        KVN_RENDERSCENEANIM(s, o.frame);
    // Waits until all drawing has finished before the pixels are read back.
    glFinish();
    const bool saved = KVN_SAVEPICTURE(o.out, o.width, o.height);
    // Runs whether or not the save worked: textures are released before the scene they belong to
    // is freed.
    KVN_RELEASETEXTURES(s);
    KVN_FREE(s);
    return saved ? CLI_DONE : CLI_FAIL(tool, "cannot write " + o.out);
}
