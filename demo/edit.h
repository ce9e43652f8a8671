// The maker's preview (demo --edit): the show on a clock that pauses, seeks and loops with the
// music, a status line and the keys on screen.
#pragma once

#include "Modules/wm.h"

#include <cstdint>
#include <string>

struct DemoEdit {
    bool PAUSED = false;     // space
    int32_t ANCHOR = 0;      // show time at the timer reading ANCHORTIMER (DEMO_EDITSEEK)
    int32_t ANCHORTIMER = 0; // DEMO_EDITSEEK, space
    int32_t LOOPIN = -1;     // '[': the loop's in point; -1 none
    int32_t LOOPOUT = -1;    // ']': its out point; -1 none
    bool LOOP = false;       // L: the span between them repeats
    bool HELP = false;       // H: the keys on screen
    int32_t FRAMES = 0;      // DEMO_EDITRUN: frames since FPSSINCE
    int32_t FPSSINCE = 0;    // its timer reading when the count began
    float FPS = 0;           // frames per second over the last half second
};
extern DemoEdit DEMO_EDITSTATE;

// The show time now.
int32_t DEMO_EDITTIME();
// Moves the show and its music to T (kept within the show); paused stays paused.
void DEMO_EDITSEEK(int32_t T);
// The time of the cut before T (a window's start or end at least 250 ms before it, else 0) and of
// the one after it (else the show's last moment).
int32_t DEMO_PREVCUT(int32_t T);
int32_t DEMO_NEXTCUT(int32_t T);
// A show time as m:ss.mmm.
std::string DEMO_CLOCKTEXT(int32_t T);
// The status line at T, the files that keep their last good version over it (DEMO_RELOADERRORS)
// and, with H, the keys.
void DEMO_EDITTEXT(int32_t T);
// The edit keys; every action writes "[edit] KEY: ..." with the show time to the log.
void DEMO_EDITKEY(const wm_key_t& KEY);
// The loop of the preview until Esc or the window closes: the show at the clock's time, the
// status line (and the keys with H) over it.
void DEMO_EDITRUN();
