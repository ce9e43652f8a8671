// Demo timeline: the asset slots, their loading in order, and what each timer reading draws.
//
// The show is a pure function of the show file and the timer reading: DEMO_PLAN(show, t) says what
// is drawn at t and DEMO_DRAW(t) draws exactly that for DEMO_SHOW. Nothing here reads the timer or
// touches the window, so any host with a current GL context whose viewport is the 800 x 600
// picture, or a 4:3 picture of another size given in KVN_ENGINE.KVN_PICTUREWIDTH and
// KVN_PICTUREHEIGHT (the demo's loop, the capture tool with its own clock and size), can load the
// assets once and draw the show at whatever readings it likes.
#pragma once

#include "Korvane/kvn_types.h"
#include "Modules/gl.h"
#include "ife/ife_type.h"
#include "postfx.h"
#include "show.h"

#include <cstdint>
#include <vector>

// The loaded assets of DEMO_SHOW, slot for slot; each is loaded once (DEMO_LOAD_LOADING,
// DEMO_LOAD). The vectors are sized before anything is loaded into them and never resized, so a
// slot stays where it is.
struct DemoAssets {
    std::vector<KVN_SCENE> SCENES;       // DEMO_SHOW.SCENES
    std::vector<ife_interface> OVERLAYS; // DEMO_SHOW.OVERLAYS
    ife_interface OVERLAY_LOADING;
    GLhandleARB SHADER_SATURATE, SHADER_BLUR;
};
extern DemoAssets DEMO_ASSETS;
// The show the demo plays: set by its host before DEMO_LOAD_LOADING, read by DEMO_DRAW.
extern DemoShow DEMO_SHOW;

// The post-processing programs' files, vertex then fragment: the saturation (0) and the blur (1).
constexpr const char* DEMO_SHADERFILES[2][2] = {
    {"shaders/saturate.vs", "shaders/saturate.ps"},
    {"shaders/gauss_blur_h.vs", "shaders/gauss_blur_h.ps"}};

// One overlay drawn at one overlay time.
struct DemoOverlayDraw {
    int32_t OVERLAY; // index into the show's OVERLAYS
    float TIME;
};

// What one reading draws: WINDOW is the index of the show's window, -1 for none (then nothing is
// drawn); SCENE the index of its scene, -1 for none. Overlays are drawn in the order given, after
// the scene and its post-processing.
struct DemoPlan {
    int32_t WINDOW = -1;
    int32_t SCENE = -1;
    float FRAME = 0;
    DemoVariant VARIANT = DemoVariant::NONE;
    float BLUR = 0; // variant A's blur strength
    std::vector<DemoOverlayDraw> OVERLAYS;
};

// Loads the loading screen's overlay of DEMO_SHOW. Needs a current GL context, as do all routines
// below.
void DEMO_LOAD_LOADING();
// Draws the loading screen: clears colour and depth and draws the loading overlay at time 0.
void DEMO_DRAW_LOADING();
// Loads everything else, in this order: the show's scenes with their textures, its overlays, the
// capture textures, the two shader programs, and the music (music entry 0). A shader or overlay
// file that cannot be read ends the program (status 217).
void DEMO_LOAD();

// What the reading T (milliseconds since the music started) of SHOW draws. Touches no GL state.
// Frames and overlay times: the offset comes off the integer reading, the quotient is taken in
// double precision, the result is single precision.
DemoPlan DEMO_PLAN(const DemoShow& SHOW, int32_t T);
// Draws DEMO_PLAN(DEMO_SHOW, T); draws nothing outside the show's windows.
void DEMO_DRAW(int32_t T);
