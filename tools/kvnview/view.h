// kvnview's viewer state and what it draws: the scene in one of four modes, particles, the status
// line, the timeline bar and the help, picking, reloading and screenshots.
#pragma once

#include "Korvane/kvn_types.h"
#include "camera.h"

#include <cstdint>
#include <string>
#include <vector>

enum VIEW_MODE { MODE_PLAIN = 1, MODE_LIT, MODE_SHADOWS, MODE_FLARES };

// Name of a mode ("plain", "lit", "shadows", "flares"), and back (0 for none).
const char* MODENAME(int mode);
int MODEBYNAME(const std::string& name);

// Slots of the particle pool the viewer gives a scene.
constexpr int32_t VIEW_PARTICLES = 10000;

// Rows of the timeline bar and of the status box below it in the 800 x 600 frame.
constexpr int VIEW_BARTOP = 552, VIEW_STATUSTOP = 572;

struct VIEWER {
    std::string SCENEFILE, TEXTURES, CONFIG; // paths as given (made absolute)
    bool TEXTURESGIVEN = false;              // --textures: the folder must exist
    std::string SHOTDIR;                     // F12 writes here
    KVN_SCENE SCENE{};                       // VIEW_LOAD, reloaded by R
    float FRAME = 0, LASTFRAME = 0;          // current frame; last frame of the scene
    int MODE = MODE_PLAIN;
    bool PLAYING = false;
    bool PARTICLES = false; // P: the particle pass runs on every drawn frame
    bool POOL = false;      // the scene has its particle pool
    float FPS = 0;
    int32_t DRAWNFACES = 0, DRAWNOBJECTS = 0, DRAWNPARTICLES = 0; // the last frame's counts
    std::string MESSAGE; // last action, shown in the status line
    VIEWCAMERA CAMERA;
    int32_t PIVOT = -1;               // the last picked object: the orbit's pivot while selected
    bool HELP = false;                // H, F1
    std::vector<std::string> MISSING; // textures that did not load
};

// The scene and config files can be read and the texture folder given exists; else false with a
// one-line reason.
bool VIEW_CHECKFILES(const VIEWER& v, std::string& error);
// Loads SCENEFILE and applies its config into OUT (textures are the caller's next step). False
// with a one-line reason when the scene cannot be read, is damaged or has no camera, or the config
// or the texture folder is bad; OUT is then empty.
bool VIEW_LOAD(VIEWER& v, KVN_SCENE& out, std::string& error);
// The last frame a scene shows: its length, or its last camera key when it has none.
float VIEW_LASTFRAME(const KVN_SCENE& s);
// R: the scene, its config and textures again; on failure the old scene stays and MESSAGE says why.
void VIEW_RELOAD(VIEWER& v);
// Gives back the scene, its particle pool and textures.
void VIEW_RELEASE(VIEWER& v);
// Takes the scene's textures from TEXTURES; one warning line on standard error for each that
// could not be found or read.
void VIEW_LOADTEXTURES(VIEWER& v);
// Draws the current frame in the current mode (and particles) into the 800 x 600 frame, from the
// free camera when it is on, with the zoom.
void VIEW_DRAW(VIEWER& v);
// The timeline bar, the status line and, when on, the help, over the bottom of the frame.
void VIEW_STATUS(const VIEWER& v);
// The frame a click at column X of the timeline bar asks for.
float VIEW_BARFRAME(const VIEWER& v, int x);
// The sphere around the selected objects (every object when none is or ALL) at the current
// frame; false when there is nothing to go round.
bool VIEW_BOUNDS(const VIEWER& v, bool all, KVN_VECTOR& centre, float& radius);
// The orbit's pivot: the picked object's centre while it is selected, else the scene's centre.
KVN_VECTOR VIEW_PIVOT(const VIEWER& v);
// Picks the object under frame pixel (x, y) (rows from the top), toggles its selection and prints
// the pick line.
void VIEW_PICK(VIEWER& v, int x, int y);
// Selects every object named NAME; false when there is none.
bool VIEW_SELECT(VIEWER& v, const std::string& name);
// F12: a screenshot in SHOTDIR named after the scene, mode and frame; says where.
void VIEW_SCREENSHOT(VIEWER& v);
// P: particles on or off (the pool is made on first use).
void VIEW_TOGGLEPARTICLES(VIEWER& v);
