// Korvane scene records: the in-memory form of a scene, its materials, objects, lights and
// particles.
//
// Plain, trivially copyable records. Fields keep the order of the scene data model; booleans that
// the scene file stores are bytes (any value other than 0 counts as true); strings are the file's
// 256-byte form (ShortString). The small records are copied straight from file chunks, so their
// sizes are checked below.
//
// Variable-length data lives in separately allocated arrays held by a pointer to the first element
// and paired with a count field. The array types of the data model (_KVN_VECTOR_ARRAY, wordARRAY,
// booleanARRAY, ...) are these element pointers; their nominal capacities are not enforced.
//
// Name mapping (leading underscores before a capital are dropped, _KVN_SCENE -> KVN_SCENE), and:
//   scene INFINITY -> INFINITYFACTOR   (INFINITY is a macro of <cmath>)
// Added beyond the data model:
//   object BROKEN  -> set by the loader when the object failed validation; such an object must not
//                     be drawn, stored or indexed through (see KVN_OBJECTUSABLE in kvn_common.h).
#pragma once

#include "Modules/base.h"

#include <cstdint>
#include <type_traits>

struct KVN_VECTOR {
    float X, Y, Z;
};

struct KVN_RGB {
    float R, G, B;
};

struct KVN_RGBA {
    float R, G, B, A;
};

struct KVN_TEXTCOORD {
    float U, V;
};

// Corner indices of a triangle, or (in NEIGHBOUR) triangle indices.
struct KVN_FACE {
    int32_t A, B, C;
};

// A*x + B*y + C*z + D = 0
struct KVN_PLANE {
    float A, B, C, D;
};

struct KVN_KEYVECTOR {
    int32_t KEY;
    float X, Y, Z;
};

struct KVN_KEYQUAT {
    int32_t KEY;
    float X, Y, Z, W;
};

struct KVN_FOGPARAM {
    float DENSITY, FOGSTART, FOGEND;
};

// Four rows of four.
struct KVN_MATRIX {
    float M[4][4];
};

// Emitter settings of an object.
struct KVN_PARTICLEDATA {
    uint8_t ENABLED;
    KVN_VECTOR DELTAVECTOR;
    KVN_VECTOR DELTAVECTORSPREAD;
    KVN_RGB COLOR;
    KVN_RGB COLORSPREAD;
    uint8_t COLORATTRIB;
    float POWER;
    float DELTAPOWER;
    int32_t NEWPARTICLE;
    ShortString TEXTURENAME; // sprite image file name
    int32_t TEXTURE;         // GL texture name
    float SIZE;
};

// One slot of the particle pool.
struct KVN_PARTICLE {
    uint8_t DELETED;
    KVN_VECTOR POS;
    KVN_RGB COLOR;
    KVN_VECTOR DELTAVECTOR;
    uint8_t COLORATTRIB;
    float POWER;
    float DELTAPOWER;
    int32_t SOURCE; // index of the emitting object
};

struct KVN_LIGHT {
    ShortString NAME;
    KVN_VECTOR POS; // used when the light has no keys
    int32_t POSKEYS;
    KVN_RGB AMBIENT, DIFFUSE, SPECULAR;
    uint8_t ENABLED;
    KVN_KEYVECTOR* POSITION; // POSKEYS keys
};

struct KVN_MATERIAL {
    ShortString NAME;
    ShortString TEXTNAME; // relative to the texture directory; "$framebuffer$.jpg" = capture slot 0
    float TRANSPARENCY;   // 0 = opaque; only the config dump reads it
    int32_t TEXTURE;      // GL texture name of TEXTNAME, set when textures are loaded
    float UTILE, VTILE;
    uint8_t TEXTURETYPE; // bits per pixel of the loaded image: 24 or 32
    uint8_t TEXTURED;
    KVN_RGB AMBIENT, DIFFUSE, SPECULAR;
    int32_t SHINE;
    ShortString ENVTEXTNAME;
    uint8_t ENVMAP;
    int32_t ENVTEXTURE;
    int32_t MAGTYPE; // 0 nearest, 1 linear, 2 nearest + mipmaps, 3 linear + mipmaps
    uint8_t RECEIVELIGHT;
    float ALPHATEST;     // 0 = no alpha test
    uint8_t DEPTHTEST;   // 0 read+write, 1 read, 2 write, 3 neither
    uint8_t BLEND;       // 0 none, 1 additive, 2 alpha, 3 inverted alpha, 4 colour
    uint8_t TEXTUREWRAP; // 1 clamp to edge, otherwise repeat
    float CONSTANTALPHA;
    float FLARESIZE; // > 0: objects of this material are flare sources
    uint8_t SELECTED;
    uint8_t DEPTHMODE; // 0 less, 1 less-or-equal, 2 equal, 3 greater, 4 greater-or-equal
    KVN_RGB ENVMAPCOLOR;
    float ENVMAPALPHA;
    uint8_t ENVMODE; // 1 alpha blending, 0 additive
};

struct KVN_OBJECT {
    uint8_t RENDERMODE; // 1 = draw from STRIP where offered
    uint8_t NORMALS;
    uint8_t TEXTURE;
    uint8_t COLOR;
    uint8_t VISIBLE;
    ShortString NAME;
    int32_t VERTICES;
    int32_t FACES;
    int32_t MATERIAL;
    int32_t POSKEYS, ROTKEYS, SCALEKEYS;
    int32_t STRIPLENGTH;
    uint8_t BACKFACECULL;
    int32_t PASSNO;
    uint8_t LOD; // 0 always, 1 within DRAWDISTANCE, otherwise never
    int32_t FACEVBO, VERTEXVBO, NORMALVBO, UVWVBO;
    KVN_MATRIX INITMATRIX;
    KVN_VECTOR POS; // pivot
    KVN_RGB TEMPCOLOR;
    KVN_PARTICLEDATA PARTICLE;
    uint8_t SELECTED;
    uint8_t PICKED;
    KVN_VECTOR STATICROTATE; // degrees about X, Y, Z around POS
    KVN_VECTOR UVDELTA;
    uint16_t* STRIP;          // STRIPLENGTH
    KVN_FACE* FACE;           // FACES
    KVN_FACE* ORIG_FACE;      // FACES, used only to match edges
    KVN_VECTOR* VERTEX;       // VERTICES
    KVN_RGB* CVERTEX;         // VERTICES, when COLOR
    KVN_TEXTCOORD* TEXCOORD;  // VERTICES, when TEXTURE
    KVN_VECTOR* VERTEXNORMAL; // VERTICES, when NORMALS
    KVN_VECTOR* FACENORMAL;   // FACES, derived
    KVN_KEYVECTOR* POSITION;  // POSKEYS
    KVN_KEYQUAT* ROTATE;      // ROTKEYS
    KVN_KEYVECTOR* SCALE;     // SCALEKEYS
    KVN_PLANE* PLANE;         // FACES, derived, unused
    KVN_FACE* NEIGHBOUR;      // FACES: triangle across edge 0, 1, 2 or -1
    uint8_t* LIGHTVISIBLE;    // FACES (+16), per frame
    uint8_t* CONTOUR;         // 3 * FACES (+16), per frame
    KVN_VECTOR* FACECENTER;   // FACES, derived
    uint8_t CASTSHADOW;
    uint8_t RECEIVESHADOW;
    uint8_t USEFOG;
    uint8_t FOGMODE; // 0 linear, 1 exp, 2 exp2
    KVN_FOGPARAM FOGPARAM;
    KVN_RGBA FOGCOLOR;
    uint8_t BROKEN; // not from the file: set by the loader when the object failed validation
};

struct KVN_SCENE {
    int32_t NUMOFCHUNKS; // as declared by the file; informational
    uint8_t MAJORVERSION;
    uint8_t MINORVERSION;
    ShortString NAME;
    int32_t FRAMES;
    int32_t MATERIALS;
    int32_t OBJECTS;
    int32_t MAXPASS;
    float CAMFOV; // radians
    float CAMNEAR, CAMFAR;
    int32_t CAMPOSKEYS;
    int32_t CAMTARGETKEYS;
    int32_t MAXFACES;
    int32_t VOLUMEARRAYLENGTH;
    KVN_MATERIAL* MATERIAL;     // MATERIALS
    KVN_OBJECT* OBJ;            // OBJECTS
    KVN_KEYVECTOR* CAMPOSITION; // CAMPOSKEYS
    KVN_KEYVECTOR* CAMTARGET;   // CAMTARGETKEYS
    KVN_VECTOR* CAMPOSEASE;     // CAMPOSKEYS, derived
    KVN_VECTOR* CAMTARGETEASE;  // CAMTARGETKEYS, derived
    KVN_PARTICLE* PARTICLE;     // PARTICLES
    KVN_VECTOR* VOLUMEARRAY;    // 12 per triangle of the scene
    KVN_FACE* VOLUMEARRAYINDEX; // 6 per triangle of the scene
    KVN_LIGHT LIGHT[8];
    uint8_t* MAINDATA;    // reserved
    int32_t MAINDATASIZE; // reserved
    int32_t PARTICLES;
    float DRAWDISTANCE;
    float INFINITYFACTOR; // shadow-volume extrusion; the loader sets 1000
    float SHADOWVALUE;
};

// Element sizes of the file's types; a chunk payload is copied straight into these.
static_assert(sizeof(KVN_VECTOR) == 12);
static_assert(sizeof(KVN_RGB) == 12);
static_assert(sizeof(KVN_RGBA) == 16);
static_assert(sizeof(KVN_TEXTCOORD) == 8);
static_assert(sizeof(KVN_FACE) == 12);
static_assert(sizeof(KVN_PLANE) == 16);
static_assert(sizeof(KVN_KEYVECTOR) == 16);
static_assert(sizeof(KVN_KEYQUAT) == 20);
static_assert(sizeof(KVN_FOGPARAM) == 12);
static_assert(sizeof(KVN_MATRIX) == 64);
static_assert(sizeof(ShortString) == 256);

static_assert(std::is_trivially_copyable_v<KVN_SCENE>);
static_assert(std::is_trivially_copyable_v<KVN_OBJECT>);
static_assert(std::is_trivially_copyable_v<KVN_MATERIAL>);
static_assert(std::is_trivially_copyable_v<KVN_LIGHT>);
static_assert(std::is_trivially_copyable_v<KVN_PARTICLEDATA>);
static_assert(std::is_trivially_copyable_v<KVN_PARTICLE>);
