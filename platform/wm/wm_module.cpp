// Window-manager module on SDL2: one window with a GL context; frames render into an off-screen
// 800 x 600 frame buffer (colour, depth, stencil) that wmUpdate scales onto the window.
//
// Rendering off screen keeps the engine's picture a fixed 800 x 600 whatever the window's size,
// lets full screen run at the desktop's own resolution (the picture is scaled with its 4:3 aspect
// kept, black bars around it), and lets tools and tests render with no window shown at all.
#include "wm_api.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstring>

// Entry points keep their C names and stay visible even when the module is built with hidden
// symbols, so the system's dlsym finds them.
#define WM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

typedef void(APIENTRY* GenFn)(GLsizei, GLuint*);
typedef void(APIENTRY* BindFn)(GLenum, GLuint);
typedef void(APIENTRY* StorageFn)(GLenum, GLenum, GLsizei, GLsizei);
typedef void(APIENTRY* AttachFn)(GLenum, GLenum, GLenum, GLuint);
typedef GLenum(APIENTRY* StatusFn)(GLenum);
typedef void(APIENTRY* BlitFn)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                               GLenum);
typedef void(APIENTRY* ClearBufferFn)(GLenum, GLint, const GLfloat*);
typedef void(APIENTRY* GetIntFn)(GLenum, GLint*);
typedef GLboolean(APIENTRY* IsEnabledFn)(GLenum);
typedef void(APIENTRY* CapFn)(GLenum);

// Filled once, by createFramebuffer, after wmShowWindow makes the context current; present uses
// them on each update.
struct GLFuncs {
    GenFn genFramebuffers, genRenderbuffers;
    BindFn bindFramebuffer, bindRenderbuffer;
    StorageFn renderbufferStorage;
    AttachFn framebufferRenderbuffer;
    StatusFn checkFramebufferStatus;
    BlitFn blitFramebuffer;
    ClearBufferFn clearBufferfv;
    GetIntFn getIntegerv;
    IsEnabledFn isEnabled;
    CapFn enable, disable;
};

struct Window {
    SDL_Window* sdl = nullptr;                    // wmCreateWindow
    SDL_GLContext gl = nullptr;                   // wmShowWindow
    int width = 800, height = 600;                // the picture's size, fixed at creation
    wm_callback_t callback = nullptr;             // option 3
    bool resizable = false;                       // option 100
    bool hideCursor = false;                      // option 101
    bool hidden = false;                          // option 102
    bool windowed = false;                        // option 103
    bool keyUp = false;                           // option 104
    bool fullscreen = false;                      // wmSetVideoMode, Alt+Enter
    GLuint fbo = 0, colour = 0, depthStencil = 0; // wmShowWindow
    GLFuncs f{};                                  // wmShowWindow
};

// wantFullscreen outlives the window: wmSetVideoMode may run before wmCreateWindow, and
// wmShowWindow applies the choice when it shows the window.
struct ModuleState {
    bool initialized = false;    // wmInit
    bool wantFullscreen = false; // wmSetVideoMode
    Window* window = nullptr;    // the one window (the system opens one)
};

ModuleState module;

template <typename T> void load(T& slot, const char* name) {
    slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

// Builds a w.width by w.height frame buffer with an RGBA8 colour and a combined depth-stencil
// renderbuffer. On success it stays bound, so everything the system draws goes into it; present
// rebinds it after each swap.
bool createFramebuffer(Window& w) {
    GLFuncs& f = w.f;
    load(f.genFramebuffers, "glGenFramebuffers");
    load(f.genRenderbuffers, "glGenRenderbuffers");
    load(f.bindFramebuffer, "glBindFramebuffer");
    load(f.bindRenderbuffer, "glBindRenderbuffer");
    load(f.renderbufferStorage, "glRenderbufferStorage");
    load(f.framebufferRenderbuffer, "glFramebufferRenderbuffer");
    load(f.checkFramebufferStatus, "glCheckFramebufferStatus");
    load(f.blitFramebuffer, "glBlitFramebuffer");
    load(f.clearBufferfv, "glClearBufferfv");
    load(f.getIntegerv, "glGetIntegerv");
    load(f.isEnabled, "glIsEnabled");
    load(f.enable, "glEnable");
    load(f.disable, "glDisable");
    // Without these three there is no way to render off screen and copy onto the window, so the
    // call fails and wmShowWindow reports it.
    if (!f.genFramebuffers || !f.blitFramebuffer || !f.clearBufferfv) return false;
    f.genFramebuffers(1, &w.fbo);
    f.genRenderbuffers(1, &w.colour);
    f.genRenderbuffers(1, &w.depthStencil);
    f.bindRenderbuffer(GL_RENDERBUFFER, w.colour);
    f.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w.width, w.height);
    f.bindRenderbuffer(GL_RENDERBUFFER, w.depthStencil);
    f.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w.width, w.height);
    f.bindRenderbuffer(GL_RENDERBUFFER, 0);
    f.bindFramebuffer(GL_FRAMEBUFFER, w.fbo);
    f.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, w.colour);
    f.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              w.depthStencil);
    return f.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Copies the off-screen picture onto the window, scaled with its aspect kept, and presents it.
void present(Window& w) {
    GLFuncs& f = w.f;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w.sdl, &dw, &dh);
    // Scissoring also limits glClearBufferfv and glBlitFramebuffer, so a scissor box left by the
    // engine would clip the bars and the picture; it is turned off here and restored at the end.
    GLboolean scissor = f.isEnabled(GL_SCISSOR_TEST);
    if (scissor) f.disable(GL_SCISSOR_TEST);
    f.bindFramebuffer(GL_READ_FRAMEBUFFER, w.fbo);
    f.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const GLfloat black[4] = {0, 0, 0, 1};
    f.clearBufferfv(GL_COLOR, 0, black);
    // The largest rectangle of the picture's aspect that fits, centred.
    int ow = dw, oh = dw * w.height / w.width;
    // A 1920 x 1080 drawable gives ow 1920 and oh 1440; that is too tall, so oh becomes 1080 and
    // ow 1440, and ox 240, oy 0 centre it with bars left and right.
    if (oh > dh) {
        oh = dh;
        ow = dh * w.width / w.height;
    }
    int ox = (dw - ow) / 2, oy = (dh - oh) / 2;
    // Nearest filtering when the picture lands at exactly its own size, so pixels copy unchanged;
    // linear when it is scaled.
    f.blitFramebuffer(0, 0, w.width, w.height, ox, oy, ox + ow, oy + oh, GL_COLOR_BUFFER_BIT,
                      (ow == w.width && oh == w.height) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(w.sdl);
    // The swap leaves drawing on framebuffer 0; binding both targets back to the off-screen buffer
    // sends the next frame's drawing there.
    f.bindFramebuffer(GL_FRAMEBUFFER, w.fbo);
    if (scissor) f.enable(GL_SCISSOR_TEST);
}

int32_t keyCode(SDL_Keycode sym) {
    if (sym < 256) return sym; // Esc is 27, printable keys their ASCII code
    // SDL gives keys without a character their scancode with bit 30 set; the low nine bits keep
    // the scancode, so F1 (scancode 58) becomes 314.
    return 256 + (sym & 0x1ff);
}

void deliver(Window& w, wm_event_t& e) {
    // Stamps the handle the system got from wmCreateWindow; events arriving before a callback is
    // set are dropped.
    e.window = &w;
    if (w.callback) w.callback(&e);
}

void setFullscreen(Window& w, bool on) {
    // The flag changes even for a hidden window, which never goes full screen; FULLSCREEN_DESKTOP
    // keeps the desktop's resolution and present scales the picture into it.
    w.fullscreen = on;
    if (w.sdl && !w.hidden) SDL_SetWindowFullscreen(w.sdl, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void translate(Window& w, const SDL_Event& ev) {
    wm_event_t e{};
    switch (ev.type) {
    case SDL_KEYUP:
    case SDL_KEYDOWN:
        if (ev.type == SDL_KEYUP && !w.keyUp) return;
        // Alt+Enter toggles full screen inside the module and is never passed on as a key.
        if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_RETURN &&
            (ev.key.keysym.mod & KMOD_ALT)) {
            setFullscreen(w, !w.fullscreen);
            return;
        }
        e.type = WM_EVENT_KEY;
        e.key.state = ev.type == SDL_KEYDOWN ? 1 : 0;
        e.key.code = keyCode(ev.key.keysym.sym);
        SDL_strlcpy(e.key.text, SDL_GetKeyName(ev.key.keysym.sym), sizeof e.key.text);
        deliver(w, e);
        break;
    case SDL_MOUSEMOTION:
        e.type = WM_EVENT_MOUSE;
        // The low three bits of SDL's button mask are left, middle and right, the order wm_mouse_t
        // uses.
        e.mouse.v[3] = static_cast<int32_t>(ev.motion.state & 7);
        e.mouse.v[6] = ev.motion.x;
        e.mouse.v[7] = ev.motion.y;
        e.mouse.v[8] = ev.motion.xrel;
        e.mouse.v[9] = ev.motion.yrel;
        deliver(w, e);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        e.type = WM_EVENT_MOUSE;
        e.mouse.v[0] = down ? 1 : 2;
        e.mouse.v[1] = down ? 1 : 0;
        // SDL numbers left, middle and right as 1, 2 and 3, matching wm_mouse_t; other buttons
        // pass through with their SDL numbers.
        e.mouse.v[2] = ev.button.button;
        e.mouse.v[3] = static_cast<int32_t>(SDL_GetMouseState(nullptr, nullptr) & 7);
        e.mouse.v[6] = ev.button.x;
        e.mouse.v[7] = ev.button.y;
        deliver(w, e);
        break;
    }
    case SDL_MOUSEWHEEL:
        e.type = WM_EVENT_MOUSE;
        e.mouse.v[0] = 3;
        // Only the direction is kept; a scroll of several steps still reports 1.
        e.mouse.v[4] = ev.wheel.y > 0 ? 1 : 0;
        e.mouse.v[5] = ev.wheel.y < 0 ? 1 : 0;
        // The wheel event's position is SDL's current pointer position.
        SDL_GetMouseState(&e.mouse.v[6], &e.mouse.v[7]);
        deliver(w, e);
        break;
    case SDL_DROPFILE:
        e.type = WM_EVENT_DROP;
        e.file = ev.drop.file;
        deliver(w, e);
        // SDL allocated the path and it is freed right after the callback, which is why the file
        // is valid only during it.
        SDL_free(ev.drop.file);
        break;
    case SDL_QUIT:
        e.type = WM_EVENT_WINDOW;
        e.conf.v[0] = WM_CONF_CLOSED;
        deliver(w, e);
        break;
    case SDL_WINDOWEVENT: {
        e.type = WM_EVENT_WINDOW;
        // Position and size are read from the window at this moment for every kind of window
        // event, not taken from the event's data.
        SDL_GetWindowPosition(w.sdl, &e.conf.v[1], &e.conf.v[2]);
        SDL_GetWindowSize(w.sdl, &e.conf.v[3], &e.conf.v[4]);
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_MOVED:
            e.conf.v[0] = 1;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            e.conf.v[0] = 2;
            break;
        case SDL_WINDOWEVENT_SHOWN:
            e.conf.v[0] = 3;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            e.conf.v[0] = 4;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            return; // SDL_QUIT follows for the only window
        default:
            return;
        }
        deliver(w, e);
        break;
    }
    default:
        break;
    }
}

} // namespace

WM_EXPORT int32_t wmInit() {
    // A second call succeeds without initializing SDL again; 0 means success and 1 failure.
    if (module.initialized) return 0;
    // A click that also gives the window the focus still counts as a click (SDL drops a press
    // that it handles within a few milliseconds of the focus event, which a busy machine does).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        SDL_Log("wmInit: %s", SDL_GetError());
        return 1;
    }
    module.initialized = true;
    return 0;
}

WM_EXPORT void wmDone() {
    if (!module.initialized) return;
    SDL_Quit();
    module.initialized = false;
}

// The system never lists modes; the desktop's own mode is the one full screen uses.
WM_EXPORT void* wmGetVideoModes() {
    return nullptr;
}

WM_EXPORT int32_t wmSetVideoMode(int32_t, int32_t, int32_t, float) {
    // Size, depth and rate are ignored: full screen uses the desktop's mode unless the environment
    // sets KVN_WINDOWED or the window has option 103, which counts only if set before this call.
    module.wantFullscreen =
        !SDL_getenv("KVN_WINDOWED") && !(module.window && module.window->windowed);
    // Before a window exists the choice is only recorded; wmShowWindow applies it.
    if (module.window) setFullscreen(*module.window, module.wantFullscreen);
    return 1;
}

WM_EXPORT void* wmCreateWindow(int32_t, int32_t, int32_t width, int32_t height) {
    // Fails before wmInit, for a second window, or for a size of zero or less; x and y are ignored
    // and the window is centred.
    if (!module.initialized || module.window || width <= 0 || height <= 0) return nullptr;
    // A compatibility profile keeps the legacy fixed-function GL; these attributes shape the
    // context wmShowWindow creates.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Window* w = new Window;
    w->width = width;
    w->height = height;
    w->sdl = SDL_CreateWindow("Korvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w->sdl) {
        SDL_Log("wmCreateWindow: %s", SDL_GetError());
        delete w;
        return nullptr;
    }
    module.window = w;
    return w;
}

WM_EXPORT int32_t wmDestroyWindow(void* window) {
    Window* w = static_cast<Window*>(window);
    if (!w || w != module.window) return 0;
    if (w->gl) SDL_GL_DeleteContext(w->gl);
    SDL_DestroyWindow(w->sdl);
    delete w;
    module.window = nullptr;
    return 1;
}

WM_EXPORT int32_t wmOptions(void* window, int32_t code, intptr_t value) {
    Window* w = static_cast<Window*>(window);
    if (!w || w != module.window) return 0;
    switch (code) {
    case WM_OPTION_CALLBACK:
        w->callback = reinterpret_cast<wm_callback_t>(value);
        return 1;
    case WM_OPTION_RESIZABLE:
        w->resizable = value != 0;
        SDL_SetWindowResizable(w->sdl, w->resizable ? SDL_TRUE : SDL_FALSE);
        return 1;
    case WM_OPTION_HIDECURSOR:
        w->hideCursor = value != 0;
        SDL_ShowCursor(w->hideCursor ? SDL_DISABLE : SDL_ENABLE);
        return 1;
    case WM_OPTION_HIDDEN:
        w->hidden = value != 0;
        // Clearing the option does not show the window again; the next wmShowWindow does.
        if (w->hidden) SDL_HideWindow(w->sdl);
        return 1;
    case WM_OPTION_WINDOWED:
        // Read by wmSetVideoMode, so it matters only when set before that call.
        w->windowed = value != 0;
        return 1;
    case WM_OPTION_KEYUP:
        w->keyUp = value != 0;
        return 1;
    case WM_OPTION_TITLE:
        if (!value) return 0;
        SDL_SetWindowTitle(w->sdl, reinterpret_cast<const char*>(value));
        return 1;
    default:
        return 0;
    }
}

WM_EXPORT int32_t wmShowWindow(void* window) {
    Window* w = static_cast<Window*>(window);
    if (!w || w != module.window) return 0;
    // A hidden window stays hidden and windowed; it still gets a context and frame buffer, so
    // frames render off screen.
    if (!w->hidden) {
        SDL_ShowWindow(w->sdl);
        if (module.wantFullscreen) setFullscreen(*w, true);
    }
    if (!w->gl) {
        w->gl = SDL_GL_CreateContext(w->sdl);
        if (!w->gl) {
            SDL_Log("wmShowWindow: %s", SDL_GetError());
            return 0;
        }
        // The context must be current before createFramebuffer loads functions and makes objects
        // in it.
        SDL_GL_MakeCurrent(w->sdl, w->gl);
        SDL_GL_SetSwapInterval(1); // software GL has none; its failure changes nothing
        if (!createFramebuffer(*w)) {
            SDL_Log("wmShowWindow: no off-screen frame buffer");
            return 0;
        }
    }
    return 1;
}

WM_EXPORT void wmUpdate(void* window) {
    Window* w = static_cast<Window*>(window);
    if (!w || w != module.window) return;
    // A hidden window, or one not yet shown, presents nothing, but its events are still polled.
    if (w->gl && !w->hidden) present(*w);
    SDL_Event ev;
    // Drains SDL's whole queue each update, so events reach the system's callback during wmUpdate,
    // after the frame is on screen.
    while (SDL_PollEvent(&ev))
        translate(*w, ev);
}
