// Effects test fixtures: small meshes, scenes built from them and loaded the way the engine loads
// them (so every derived array exists), and GL read-back helpers.
#pragma once

#include "scene/scene_fixture.h"

#include <vector>

struct MESH {
    std::vector<KVN_VECTOR> V;
    std::vector<KVN_FACE> F;
};

// A square of two triangles in the plane z = Z, x and y from -H to H, counter-clockwise seen from
// +z.
MESH SQUARE(float H, float Z);
// The cube from -H to H on every axis, each face counter-clockwise seen from outside.
MESH CUBE(float H);
// A visible object of the mesh with material 0.
KVN_OBJECT MESHOBJECT(const char* name, const MESH& m);

// A scene of these objects and N materials (plain, unlit), with one camera key at EYE looking at
// TARGET, saved and loaded again: every derived array exists. The caller frees it (FREEATEND).
KVN_SCENE LOADEDSCENE(const std::vector<KVN_OBJECT>& objects, int materials = 1,
                      KVN_VECTOR EYE = {0, -20, 0}, KVN_VECTOR TARGET = {0, 0, 0});

// Binds a buffer object to both buffer targets, as the object renderer may leave them, so a
// client-array draw that forgets to unbind reads the wrong memory.
void BINDSTRAYBUFFERS();

// Read-back of the lower-left-origin 800 x 600 frame.
struct RGBF {
    float R, G, B;
};
RGBF PIXEL(int x, int y);
int STENCIL(int x, int y);
