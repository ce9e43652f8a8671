// Demo driver: unit start-up, the start-up sequence, the main loop, shutdown and the event handler.
#pragma once

#include "Modules/wm.h"

#include <string>

struct DemoState {
    void* WINDOW = nullptr; // DEMO_START: the window handle
    bool QUIT = false;      // DEMO_EVENT: Esc or a window close
    int32_t TIME = 0;       // DEMO_FRAME: show time of the current pass
    int32_t FROM = 0;       // DEMO_START: the show time the timer's 0 stands for (--from)
    bool EDIT = false;      // DEMO_START: keys go to the preview (DEMO_EDITKEY)
};

extern DemoState DEMO;

// Where the show plays. The demo shows its window and plays the music on the sound device; the
// capture tool draws into a hidden window and mixes the music itself (BASS_DEVICE_NOSOUND).
// The demo's own options: WINDOWED keeps a window instead of full screen; FROM starts the show and
// its music that many milliseconds in.
struct DemoHost {
    bool HIDDEN = false;
    int32_t SOUND_DEVICE = 0;
    bool WINDOWED = false;
    int32_t FROM = 0;
    bool EDIT = false; // the maker's preview (demo --edit): DEMO_RUN runs DEMO_EDITRUN
};

// Makes the show file PATH (relative to the demo's folder, or absolute) the show DEMO_START loads
// and plays; "" is the built-in default show. Returns "" or the one-line reason (the file, line,
// column and what is wrong); the show is then unchanged. Needs the units started.
std::string DEMO_OPENSHOW(const std::string& PATH);
int32_t DEMO_EVENT(wm_event_t* event);
// Opens the window, loads everything behind the loading screen, starts the music and the timer.
void DEMO_START(const DemoHost& host = {});
// One pass of the main loop: draws the show at the timer's reading, presents it, handles events
// and the music's syncs. False a second after the show's end or once quit, without drawing.
bool DEMO_FRAME();
// DEMO_FRAME until it is false (the page calls DEMO_FRAME from the browser's frame callback).
void DEMO_RUN();
[[noreturn]] void DEMO_SHUTDOWN();
