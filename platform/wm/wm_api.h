// Window-manager module interface: event records and entry-point types shared by the module and
// the system's binding. The records keep their field order; pointers have the native size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// 0: kind (0 move, 1 button pressed, 2 button released, 3 wheel), 1: 1 on a press,
// 2: button (1 left, 2 middle, 3 right), 3: buttons held (bit 0 left, 1 middle, 2 right),
// 4: 1 = wheel up, 5: 1 = wheel down, 6, 7: pointer x, y, 8, 9: movement dx, dy.
struct wm_mouse_t {
    int32_t v[10];
};

// state: 1 pressed, 0 released (releases only with WM_OPTION_KEYUP); text: the key's name
// ("Escape", "A"); code: the key code (27 is Esc, printable keys their lower-case ASCII code,
// others the module's own codes from 256 up).
struct wm_key_t {
    int32_t state;
    char text[512];
    int32_t code;
};

// v[0] is the event code: 1 moved, 2 resized, 3 shown, 4 focus changed, 5 closed by the user;
// v[1..4]: x, y, width, height of the window.
struct wm_conf_t {
    int32_t v[5];
};

// Event types (wm_event_t.type), the window event closed by the user (wm_conf_t.v[0]) and the key
// code of Esc.
enum {
    WM_EVENT_KEY = 0,
    WM_EVENT_MOUSE = 1,
    WM_EVENT_WINDOW = 2,
    WM_EVENT_DROP = 3, // a file dropped onto the window: wm_event_t.file
    WM_CONF_CLOSED = 5,
    WM_KEY_ESCAPE = 27,
};

struct wm_event_t {
    int32_t type; // WM_EVENT_KEY, WM_EVENT_MOUSE or WM_EVENT_WINDOW
    void* window;
    wm_mouse_t mouse;
    wm_key_t key;
    wm_conf_t conf;
    const char* file; // WM_EVENT_DROP: the file's path, valid during the callback
};

struct wm_videomode_t {
    int32_t width;
    int32_t height;
    float frequency;
};

typedef int32_t (*wm_callback_t)(wm_event_t* event);

// Option codes of wmOptions.
enum {
    WM_OPTION_CALLBACK = 3,     // value: the event callback's address
    WM_OPTION_RESIZABLE = 100,  // 1: the window may be resized; the picture scales, 4:3 kept
    WM_OPTION_HIDECURSOR = 101, // 1: hide the mouse pointer over the window
    WM_OPTION_HIDDEN = 102,     // 1: never show the window; frames render off screen (tools, tests)
    WM_OPTION_WINDOWED = 103,   // 1: wmSetVideoMode keeps a window instead of going full screen
    WM_OPTION_KEYUP = 104,      // 1: key releases are delivered too (state 0)
    WM_OPTION_TITLE = 105,      // value: the address of the window's new title (UTF-8, copied)
};

typedef int32_t (*wmInit_t)();
typedef void (*wmDone_t)();
typedef void* (*wmGetVideoModes_t)();
typedef int32_t (*wmSetVideoMode_t)(int32_t width, int32_t height, int32_t bpp, float hz);
typedef void* (*wmCreateWindow_t)(int32_t x, int32_t y, int32_t width, int32_t height);
typedef int32_t (*wmDestroyWindow_t)(void* window);
typedef int32_t (*wmOptions_t)(void* window, int32_t code, intptr_t value);
typedef int32_t (*wmShowWindow_t)(void* window);
typedef void (*wmUpdate_t)(void* window);
}

static_assert(sizeof(wm_mouse_t) == 40);
static_assert(sizeof(wm_key_t) == 520);
static_assert(sizeof(wm_conf_t) == 20);
static_assert(offsetof(wm_event_t, window) == sizeof(void*));
static_assert(offsetof(wm_event_t, mouse) == 2 * sizeof(void*));
static_assert(offsetof(wm_event_t, key) == 2 * sizeof(void*) + 40);
static_assert(offsetof(wm_event_t, conf) == 2 * sizeof(void*) + 560);
static_assert(sizeof(wm_videomode_t) == 12);
