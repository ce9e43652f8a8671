// datagen: the demo's data set (scenes, overlays, textures) made from code. Shared declarations.
#pragma once

#include "Korvane/kvn_types.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace dg {

// ---- small vector maths -------------------------------------------------------------------------

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b);
V3 normalize(V3 a);
float length(V3 a);
// Rotation about the Z axis by a radians.
V3 rotz(V3 a, float rad);
constexpr float PI = 3.14159265358979f;

// A deterministic pseudo-random stream (the same numbers on every machine and run).
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next();
    // Uniform in 0..1.
    float unit();
    // Uniform in a..b.
    float range(float a, float b) { return a + (b - a) * unit(); }
};

// Smooth value noise in 0..1 that repeats every `period` cells (tileable textures).
float noise2(float x, float y, int period, uint32_t seed);
// Sum of octaves of noise2, 0..1.
float fbm2(float x, float y, int period, int octaves, uint32_t seed);

// ---- meshes -------------------------------------------------------------------------------------

// Triangles are wound counter-clockwise seen from the side the normals point to.
struct Mesh {
    std::vector<V3> pos, nrm;
    std::vector<KVN_TEXTCOORD> uv;
    std::vector<KVN_FACE> tri;
    void add(const Mesh& m);
    int vertex(V3 p, V3 n, float u, float v);
    void quad(int a, int b, int c, int d); // a b c d counter-clockwise
    // Quads over (nu + 1) x (nv + 1) vertices from index first, rows along u, counter-clockwise
    // when u runs right and v up.
    void grid(int first, int nu, int nv);
};

Mesh moved(Mesh m, V3 offset);
Mesh turned(Mesh m, float radZ, V3 pivot); // about a vertical axis through pivot
// One flat rectangle: corner o, edges eu and ev (normal eu x ev); texture repeats tu x tv times.
Mesh rect(V3 o, V3 eu, V3 ev, float tu = 1, float tv = 1);
// The same split into nu x nv cells, so that vertex lighting and fog vary across it.
Mesh panel(V3 o, V3 eu, V3 ev, int nu, int nv, float tu = 1, float tv = 1);
// Axis-aligned box; texture coordinates in world units times `tex` on every face.
Mesh box(V3 lo, V3 hi, float tex = 0.25f);
// Upright cylinder or cone (top radius rt), optional caps; u runs round, v up.
Mesh cylinder(V3 base, float r, float rt, float h, int seg, bool caps, float tu = 1, float tv = 1);
// Cylinder along an arbitrary axis from a to b (pipes, rails, axles).
Mesh tube(V3 a, V3 b, float r, int seg, float tu = 1, float tv = 1);
Mesh sphere(V3 c, float r, int seg, int rings);
// Part of a sphere above the horizon, normals inward (sky domes).
Mesh dome(V3 c, float r, int seg, int rings);
Mesh torus(V3 c, float R, float r, int seg, int side);
// Height field over [x0,x1] x [y0,y1] with n x n cells; texture repeats `tex` per world unit.
Mesh heightfield(float x0, float y0, float x1, float y1, int n, float (*h)(float, float),
                 float tex);
// Two crossed upright quads (plants, trees) of width w and height h standing at base.
Mesh crossed(V3 base, float w, float h);

// Axis-aligned bounds of a mesh's vertices.
void bounds(const Mesh& m, V3& lo, V3& hi);

// ---- scenes -------------------------------------------------------------------------------------

// A material with the house defaults: lit, linear mipmapped filtering, opaque, repeat wrap.
KVN_MATERIAL material(const std::string& name, const std::string& texture, KVN_RGB colour,
                      float specular = 0.2f, int shine = 20);

// Unlit: drawn in its AMBIENT colour (times the texture) with the given blend mode; blended ones
// read but do not write depth.
KVN_MATERIAL unlit(const std::string& name, const std::string& texture, KVN_RGB colour,
                   uint8_t blend = 0, float alpha = 1);
// Adds a sphere-mapped environment pass: mode 1 alpha blending, 0 additive.
void envmap(KVN_MATERIAL& m, const std::string& texture, uint8_t mode, KVN_RGB colour, float alpha);

// Keys that move from a to b over [f0, f1] and hold before and after.
std::vector<KVN_KEYVECTOR> slide(V3 a, V3 b, int f0, int f1);
// Keys of a gentle vertical bob around base: amplitude amp, one cycle per period frames.
std::vector<KVN_KEYVECTOR> bob(V3 base, float amp, int period, int frames, float phase = 0);

// One object with the arrays it owns; `o` is the record that is stored.
struct ObjectDef {
    KVN_OBJECT o{};
    Mesh mesh;
    std::vector<KVN_FACE> orig;
    std::vector<KVN_KEYVECTOR> keys;
    int32_t later = 0; // stored after the objects of a lower value (SceneDef::drawLast)
};

struct LightDef {
    std::vector<KVN_KEYVECTOR> keys;
};

struct SceneDef {
    std::string name;
    int32_t frames = 0;
    float fov = 1.0f, znear = 0.5f, zfar = 1000.0f;
    float drawDistance = 200.0f, shadowValue = 0.45f;
    std::vector<KVN_MATERIAL> materials;
    std::deque<ObjectDef> objects; // stable addresses while objects are added
    std::vector<KVN_KEYVECTOR> camPos, camTarget;
    KVN_LIGHT light[8]{};
    LightDef lightKeys[8];

    int addMaterial(const KVN_MATERIAL& m);
    // Adds a visible pass-0 object with normals and texture coordinates, pivot at its centre.
    KVN_OBJECT& add(const std::string& name, const Mesh& mesh, int mat);
    void move(KVN_OBJECT& o, std::vector<KVN_KEYVECTOR> keys);
    // Stores o after every object of a lower LATER (0 unless set), keeping the order among equals.
    // The software GL shades a pixel for each object drawn over it but skips most of the work
    // where the depth test fails: what encloses or lies behind everything else (a room's floor,
    // walls and ceiling; the ground; the sky behind that) costs least drawn after what stands in
    // front of it, with the same picture.
    void drawLast(KVN_OBJECT& o, int32_t later = 1);
    void setLight(int i, const std::string& name, V3 pos, KVN_RGB amb, KVN_RGB dif,
                  KVN_RGB specular);
    void moveLight(int i, std::vector<KVN_KEYVECTOR> keys);
    void fog(KVN_OBJECT& o, uint8_t mode, float density, float start, float end, KVN_RGBA colour);
    // An invisible particle emitter at pos (its pivot); the caller fills o.PARTICLE further.
    KVN_OBJECT& emitter(const std::string& name, V3 pos, int mat, const std::string& sprite,
                        float size, int perFrame, float power, float deltaPower);
};

// Writes the scene through the engine's scene writer; false after a message.
bool saveScene(SceneDef& s, const std::string& path);

void buildTerem(SceneDef& s);
void buildLabor(SceneDef& s);
void buildTrain(SceneDef& s);

// ---- images -------------------------------------------------------------------------------------

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px; // RGBA, rows from the top
    Image() = default;
    Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 0) {}
    uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
    void set(int x, int y, float r, float g, float b, float a = 1);
};

enum class Format { TGA, TGA_RLE, PNG, JPEG, BMP, DXT1, DXT5 };

// Writes the image in the given format; false after a message.
bool writeImage(const Image& img, Format f, const std::string& path, bool alpha);

// Makes every texture of the data set into dir; false after a message.
bool makeTextures(const std::string& dir, const std::string& fontDir);

// ---- text and overlays --------------------------------------------------------------------------

// White text with its coverage as alpha, centred lines, on a transparent image w x h. `px` is
// the font's pixel height (capital letters are about 0.73 of it).
bool renderText(Image& img, const std::string& font, const std::vector<std::string>& lines,
                float px, float lineGap = 1.25f);

// The overlays' text images, into the texture folder dir; fontDir holds the DejaVu fonts.
bool makeTextImages(const std::string& dir, const std::string& fontDir);

// Writes the seven overlay files into dir.
bool makeOverlays(const std::string& dir);

} // namespace dg
