// Demo driver: start-up, main loop and shutdown.
#include "driver.h"
#include "edit.h"
#include "show.h"
#include "timeline.h"

#include "Modules/gl.h"
#include "Modules/tl.h"
#include "Bass/bass.h"

#include <sched.h>

// Shared by the event handler, start-up, the main loop and the edit unit; QUIT is set by events
// and read by both loops.
DemoState DEMO;

// The show is parsed into a local and moved into DEMO_SHOW only when there is no error, so a
// failed file leaves the current show as it was.
std::string DEMO_OPENSHOW(const std::string& PATH) {
    DemoShow show;
    const std::string error = PATH.empty()
                                  ? DEMO_PARSESHOW(DEMO_DEFAULTSHOW, DEMO_DEFAULTSHOWNAME, show)
                                  : DEMO_READSHOW(PATH, show);
    if (error.empty()) DEMO_SHOW = std::move(show);
    return error;
}

int32_t DEMO_EVENT(wm_event_t* event) {
    switch (event->type) {
    case WM_EVENT_KEY:
        SYS_DbgPrintf(" ! key: %d %d\n", event->key.code, DEMO.TIME);
        // Esc quits on any key event, whatever its state, while edit keys are passed on only when
        // the state is 1.
        if (event->key.code == WM_KEY_ESCAPE) DEMO.QUIT = true;
        if (DEMO.EDIT && event->key.state == 1) DEMO_EDITKEY(event->key);
        break;
    case WM_EVENT_MOUSE: {
        const int32_t* v = event->mouse.v;
        const char* wheel = "no";
        if (v[5] == 1) wheel = "down";
        // Tested after v[5], so "up" is logged when both are 1.
        if (v[4] == 1) wheel = "up";
        SYS_DbgPrintf(" ! mouse event: %d:%d:%d -> %d,%d delta: %d,%d wheel: %s\n", v[1], v[3],
                      v[2], v[6], v[7], v[8], v[9], wheel);
        if (v[1] == 1) wmOptions(event->window, WM_OPTION_HIDECURSOR, 1);
        break;
    }
    case WM_EVENT_WINDOW:
        if (event->conf.v[0] == WM_CONF_CLOSED) DEMO.QUIT = true;
        break;
    default:
        break;
    }
    return 0;
}

void DEMO_START(const DemoHost& host) {
    SYS_SYSINIT();
    DEMO.WINDOW = wmCreateWindow(0, 0, 800, 600);
    if (host.HIDDEN) wmOptions(DEMO.WINDOW, WM_OPTION_HIDDEN, 1);
    if (host.WINDOWED || host.EDIT) wmOptions(DEMO.WINDOW, WM_OPTION_WINDOWED, 1);
    wmOptions(DEMO.WINDOW, WM_OPTION_RESIZABLE, 1);
    wmOptions(DEMO.WINDOW, WM_OPTION_CALLBACK, reinterpret_cast<intptr_t>(&DEMO_EVENT));
    wmOptions(DEMO.WINDOW, WM_OPTION_HIDECURSOR, 1);
    wmSetVideoMode(800, 600, 32, 75.0f);
    wmShowWindow(DEMO.WINDOW);
    // No foreground-window handle on this platform; silent when the device does not open.
    BASSINIT(host.SOUND_DEVICE, 0);
    GLINITEXT();
    txOptions(TX_OPTION_MIPMAPS, 1);
    glEnable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    wmUpdate(DEMO.WINDOW);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_LIGHTING);
    DEMO_LOAD_LOADING();
    for (int i = 0; i < 2; i++) {
        DEMO_DRAW_LOADING();
        wmUpdate(DEMO.WINDOW);
    }
    DEMO_LOAD();
    BASSPLAYMUSIC(0);
    DEMO.FROM = host.FROM;
    DEMO.EDIT = host.EDIT;
    // The millisecond offset goes to seconds and then to the channel's byte position, so the music
    // starts FROM ms in.
    if (host.FROM > 0)
        BASSSETMUSICPOSITION(BASS_ChannelSeconds2Bytes(BASSPLAYEDMUSIC, host.FROM / 1000.0));
    // The timer is reset last, so its 0 lines up with FROM and with the music's position as set
    // above.
    SYS_TimerReset();
}

bool DEMO_FRAME() {
    // The demo ends a second after the show (201000 ms for the default one).
    if (DEMO.QUIT || DEMO.TIME >= DEMO_SHOW.END + 1000) return false;
    DEMO.TIME = DEMO.FROM + SYS_TimerGet();
    DEMO_DRAW(DEMO.TIME);
    wmUpdate(DEMO.WINDOW);
    BASS_Update();
    return true;
}

void DEMO_RUN() {
    // The preview runs its own loop and returns when it ends.
    if (DEMO.EDIT) return DEMO_EDITRUN();
    while (DEMO_FRAME())
        sched_yield();
}

void DEMO_SHUTDOWN() {
    wmDestroyWindow(DEMO.WINDOW);
    BASSDONE();
    SYS_SYSEXIT(0);
}
