// Render test fixtures: small scenes of camera-facing quads, loaded with their GL buffers, and
// pixel read-back.
//
// The camera stands at (0, -10, 0) and looks at the origin with Z up and a 90-degree vertical field
// of view on the 800 x 600 window: a point (x, 0, z) lands on window pixel (400 + 30x, 300 + 30z),
// counted from the lower left.
#pragma once

#include "Korvane/kvn_io.h"

#include <cstdint>
#include <string>
#include <vector>

// One square object facing the camera (normal -Y), centred at (X, Y, Z) with half edge HALF,
// texture coordinates 0..1 from left to right and bottom to top; FLAT: lying in the plane z = Z
// instead, facing up (normal +Z).
struct RQUAD {
    float X, Y, Z, HALF;
    int32_t MATERIAL = 0;
    bool FLAT = false;
};

// A scene of quads, one object each (named "q0", "q1", ..., visible, pass 0, not culled, unlit),
// MATERIALS materials (white, opaque, not lit, tiling 1), eight lights off, saved and loaded again
// so that every object has its buffers. Materials listed in TEXTURED use their texture at load.
KVN_SCENE QUADSCENE(const std::vector<RQUAD>& quads, int32_t materials = 1,
                    const std::vector<int32_t>& textured = {});

// The same scene as built in memory, before it is saved (no buffers, no derived data).
KVN_SCENE QUADSCENEDATA(const std::vector<RQUAD>& quads, int32_t materials = 1);

// Starts GL, sets the 800 x 600 viewport and clears colour, depth and stencil.
void FRESHFRAME();

// FRESHFRAME, then the scene at FRAME with KVN_RENDERSCENEANIM.
void DRAWSCENE(const KVN_SCENE& s, float frame = 0);

struct RGB8 {
    int R, G, B;
};
// The colour at window pixel (x, y), lower-left origin.
RGB8 PIXEL(int x, int y);
// "r,g,b" for messages.
std::string SHOWRGB(RGB8 p);
// The depth buffer value at (x, y).
float DEPTHAT(int x, int y);
// Window depth of a point at eye distance d for the fixture camera (near 1, far 100).
float WINDOWDEPTH(float d);
// True when every channel of a is within tol (0..255 units) of the 0..1 colour (r, g, b).
bool NEAR(RGB8 a, float r, float g, float b, int tol = 3);

// A GL texture of W x H RGB texels (rows from the bottom), nearest filtering.
uint32_t MAKETEXTURE(int w, int h, const std::vector<uint8_t>& rgb);
