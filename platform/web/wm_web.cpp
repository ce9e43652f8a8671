// The window-manager module for the page: the canvas's WebGL 2 context (RGBA 8888, depth 24,
// stencil 8), which the system draws into directly, and the page's keys as the module's key
// events.
#include "gl_emu.h"

#include "../wm/wm_api.h"

#include <GLES3/gl3.h>
#include <emscripten/html5.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

struct Window {
    int32_t width = 0, height = 0;
    wm_callback_t callback = nullptr;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
};

Window* window = nullptr;
std::vector<wm_event_t> pending; // filled by the page's key handlers, delivered by wmUpdate

// Esc is 27, printable keys their lower-case code, others 256 and up.
int32_t keyCode(const EmscriptenKeyboardEvent* e) {
    if (!strcmp(e->key, "Escape")) return WM_KEY_ESCAPE;
    if (strlen(e->key) == 1) return tolower(static_cast<unsigned char>(e->key[0]));
    return 256 + int32_t(e->keyCode);
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void*) {
    if (!window) return EM_FALSE;
    wm_event_t ev{};
    ev.type = WM_EVENT_KEY;
    ev.window = window;
    ev.key.state = type == EMSCRIPTEN_EVENT_KEYDOWN ? 1 : 0;
    strncpy(ev.key.text, e->key, sizeof ev.key.text - 1);
    ev.key.code = keyCode(e);
    pending.push_back(ev);
    return EM_FALSE;
}

} // namespace

extern "C" {

static int32_t wmInit() {
    return 0;
}

static void wmDone() {}

static void* wmGetVideoModes() {
    return nullptr;
}

// The page decides the canvas's size on screen; the picture keeps its own.
static int32_t wmSetVideoMode(int32_t, int32_t, int32_t, float) {
    return 1;
}

static void* wmCreateWindow(int32_t, int32_t, int32_t width, int32_t height) {
    if (window || width <= 0 || height <= 0) return nullptr;
    window = new Window;
    window->width = width;
    window->height = height;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    return window;
}

// The context stays, so the canvas keeps the last frame after the show.
static int32_t wmDestroyWindow(void* w) {
    return w == window ? 1 : 0;
}

static int32_t wmOptions(void* w, int32_t code, intptr_t value) {
    if (!w || w != window) return 0;
    if (code == WM_OPTION_CALLBACK) window->callback = reinterpret_cast<wm_callback_t>(value);
    return 1;
}

static int32_t wmShowWindow(void* w) {
    if (!w || w != window) return 0;
    if (window->gl) return 1;
    emscripten_set_canvas_element_size("#canvas", window->width, window->height);
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.alpha = EM_TRUE;
    attrs.depth = EM_TRUE;
    attrs.stencil = EM_TRUE;
    attrs.antialias = EM_FALSE;
    attrs.preserveDrawingBuffer = EM_TRUE;
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    window->gl = emscripten_webgl_create_context("#canvas", &attrs);
    if (window->gl <= 0) {
        window->gl = 0;
        return 0;
    }
    emscripten_webgl_make_context_current(window->gl);
    return 1;
}

static void wmUpdate(void* w) {
    if (!w || w != window || !window->gl) return;
    KVNWEB_OPAQUE();
    std::vector<wm_event_t> events;
    events.swap(pending);
    for (wm_event_t& ev : events)
        if (window->callback) window->callback(&ev);
}

} // extern "C"

const KvnwebSymbol KVNWEB_WM_SYMBOLS[] = {
    {"wmInit", reinterpret_cast<void*>(&wmInit)},
    {"wmDone", reinterpret_cast<void*>(&wmDone)},
    {"wmGetVideoModes", reinterpret_cast<void*>(&wmGetVideoModes)},
    {"wmSetVideoMode", reinterpret_cast<void*>(&wmSetVideoMode)},
    {"wmCreateWindow", reinterpret_cast<void*>(&wmCreateWindow)},
    {"wmDestroyWindow", reinterpret_cast<void*>(&wmDestroyWindow)},
    {"wmOptions", reinterpret_cast<void*>(&wmOptions)},
    {"wmShowWindow", reinterpret_cast<void*>(&wmShowWindow)},
    {"wmUpdate", reinterpret_cast<void*>(&wmUpdate)},
    {nullptr, nullptr}};
