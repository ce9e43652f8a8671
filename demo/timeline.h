// Demo timeline: the asset slots, their loading in order, and what each timer reading draws.
//
// The show is a pure function of the timer reading: DEMO_PLAN(t) says what is drawn at t and
// DEMO_DRAW(t) draws exactly that. Nothing here reads the timer or touches the window, so any host
// with a current 800 x 600 GL context (the demo's loop, the capture tool with its own clock) can
// load the assets once and draw the show at whatever readings it likes.
#pragma once

#include "Korvane/kvn_types.h"
#include "Modules/gl.h"
#include "ife/ife_type.h"
#include "postfx.h"

#include <cstdint>

// The asset slots; each is loaded once (DEMO_LOAD_LOADING, DEMO_LOAD) and never freed.
struct DemoAssets {
    KVN_SCENE SCENE_TRAIN, SCENE_LABOR, SCENE_TEREM;
    ife_interface OVERLAY_LOADING, OVERLAY_INTRO, OVERLAY_FADEIN, OVERLAY_XFADE, OVERLAY_GREETS,
        OVERLAY_TITLE, OVERLAY_CREDITS;
    GLhandleARB SHADER_SATURATE, SHADER_BLUR;
};
extern DemoAssets DEMO_ASSETS;

// The end of the timeline: from this reading on nothing is drawn.
constexpr int32_t DEMO_SHOW_END = 200000;

enum class DemoWindow : uint8_t { NONE, INTRO, FIRST_SCENE, SECOND_SCENE, THIRD_SCENE };

// One overlay drawn at one overlay time.
struct DemoOverlayDraw {
    const ife_interface* OVERLAY;
    float TIME;
};

// What one timer reading draws. SCENE is null outside the scene windows; overlays are drawn in
// the order given, after the scene and its post-processing.
struct DemoPlan {
    DemoWindow WINDOW = DemoWindow::NONE;
    const KVN_SCENE* SCENE = nullptr;
    float FRAME = 0;
    DemoVariant VARIANT = DemoVariant::NONE;
    float BLUR = 0; // variant A's blur strength
    int32_t OVERLAYS = 0;
    DemoOverlayDraw OVERLAY[2] = {};
};

// Loads the loading screen's overlay ("2ddata/loading.ife"). Needs a current GL context, as do
// all routines below.
void DEMO_LOAD_LOADING();
// Draws the loading screen: clears colour and depth and draws the loading overlay at time 0.
void DEMO_DRAW_LOADING();
// Loads everything else, in this order: the three scenes with their textures, the other six
// overlays, the capture textures, the two shader programs, and the music (music entry 0). A
// shader or overlay file that cannot be read ends the program (status 217).
void DEMO_LOAD();

// What the timer reading T (milliseconds since the music started) draws. Touches no GL state.
DemoPlan DEMO_PLAN(int32_t T);
// Draws DEMO_PLAN(T); draws nothing from DEMO_SHOW_END on.
void DEMO_DRAW(int32_t T);
