// kvnview's viewer state and what it draws: the scene in one of four modes, particles, the status
// line, picking, reloading and screenshots.
#pragma once

#include "Korvane/kvn_types.h"

#include <cstdint>
#include <string>

enum VIEW_MODE { MODE_PLAIN = 1, MODE_LIT, MODE_SHADOWS, MODE_FLARES };

// Name of a mode ("plain", "lit", "shadows", "flares"), and back (0 for none).
const char* MODENAME(int mode);
int MODEBYNAME(const std::string& name);

// Slots of the particle pool the viewer gives a scene.
constexpr int32_t VIEW_PARTICLES = 10000;

struct VIEWER {
    std::string SCENEFILE, TEXTURES, CONFIG; // paths as given (made absolute)
    bool TEXTURESGIVEN = false;              // --textures: the folder must exist
    KVN_SCENE SCENE{};                       // VIEW_LOAD, reloaded by R
    float FRAME = 0, LASTFRAME = 0;          // current frame; last frame of the scene
    int MODE = MODE_PLAIN;
    bool PLAYING = false;
    bool PARTICLES = false; // P: the particle pass runs on every drawn frame
    bool POOL = false;      // the scene has its particle pool
    float FPS = 0;
    int32_t DRAWNFACES = 0, DRAWNOBJECTS = 0, DRAWNPARTICLES = 0; // the last frame's counts
    std::string MESSAGE; // last action, shown in the status line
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
// Draws the current frame in the current mode (and particles) into the 800 x 600 frame.
void VIEW_DRAW(VIEWER& v);
// The status line over the bottom of the frame.
void VIEW_STATUS(const VIEWER& v);
// Picks the object under frame pixel (x, y) (rows from the top), toggles its selection and prints
// the pick line.
void VIEW_PICK(VIEWER& v, int x, int y);
// Selects every object named NAME; false when there is none.
bool VIEW_SELECT(VIEWER& v, const std::string& name);
// F12: a screenshot beside the scene file; says where.
void VIEW_SCREENSHOT(VIEWER& v);
// P: particles on or off (the pool is made on first use).
void VIEW_TOGGLEPARTICLES(VIEWER& v);
