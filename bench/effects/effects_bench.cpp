// Effects benchmark: the stencil volume pass of a 100,000-triangle shadow caster and the particle
// pass at about 10,000 live particles, each as a ratio to a plain render of the same scene and
// frame (KVN_RENDERSCENEANIM) measured in the same run, at 800 x 600 in a hidden window.
//
// Printed: wall time per frame (glFinish included) of the plain render, the volume pass and the
// particle pass; the CPU time of building the volume (light-facing test, silhouette, extrusion)
// for casters of 25,000, 50,000 and 100,000 triangles, with the time per triangle, which stays
// flat when the work is linear; and the allocations made during the timed volume passes (the
// base module's labelled blocks and operator new), which must be 0.
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_particles.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_shadow.h"
#include "Modules/gl.h"
#include "cli.h"
#include "support/test_support.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <numbers>
#include <vector>

namespace {

int64_t newCalls = 0;    // operator new calls so far
int64_t newInPasses = 0; // those made inside the timed passes

template <class T> T* array(size_t n) {
    return static_cast<T*>(SYS_MemGet(uint32_t(n * sizeof(T)), "bench"));
}

// A closed torus of rings x sides quads (2 * rings * sides triangles) around the Z axis at
// height 3, every quad counter-clockwise seen from outside.
void torus(KVN_OBJECT& o, int rings, int sides) {
    o.VISIBLE = 1;
    o.CASTSHADOW = 1;
    o.NORMALS = 1;
    o.VERTICES = rings * sides;
    o.VERTEX = array<KVN_VECTOR>(size_t(o.VERTICES));
    o.VERTEXNORMAL = array<KVN_VECTOR>(size_t(o.VERTICES));
    const float R = 2.5f, r = 0.8f;
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < sides; j++) {
            const float a = 2 * std::numbers::pi_v<float> * float(i) / float(rings);
            const float b = 2 * std::numbers::pi_v<float> * float(j) / float(sides);
            const KVN_VECTOR n = {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b),
                                  std::sin(b)};
            o.VERTEX[i * sides + j] = {std::cos(a) * R + r * n.X, std::sin(a) * R + r * n.Y,
                                       3 + r * n.Z};
            o.VERTEXNORMAL[i * sides + j] = n;
        }
    o.FACES = 2 * rings * sides;
    o.FACE = array<KVN_FACE>(size_t(o.FACES));
    o.ORIG_FACE = array<KVN_FACE>(size_t(o.FACES));
    for (int i = 0, f = 0; i < rings; i++)
        for (int j = 0; j < sides; j++) {
            const int a = i * sides + j, b = ((i + 1) % rings) * sides + j;
            const int c = ((i + 1) % rings) * sides + (j + 1) % sides,
                      d = i * sides + (j + 1) % sides;
            o.FACE[f++] = {a, b, c};
            o.FACE[f++] = {a, c, d};
        }
    for (int f = 0; f < o.FACES; f++)
        o.ORIG_FACE[f] = o.FACE[f];
}

void floorAndEmitter(KVN_OBJECT& floor, KVN_OBJECT& emitter) {
    floor.VISIBLE = 1;
    floor.RECEIVESHADOW = 1;
    floor.NORMALS = 1;
    floor.VERTICES = 4;
    floor.VERTEX = array<KVN_VECTOR>(4);
    floor.VERTEXNORMAL = array<KVN_VECTOR>(4);
    const KVN_VECTOR corners[4] = {{-8, -8, 0}, {8, -8, 0}, {8, 8, 0}, {-8, 8, 0}};
    for (int i = 0; i < 4; i++) {
        floor.VERTEX[i] = corners[i];
        floor.VERTEXNORMAL[i] = {0, 0, 1};
    }
    floor.FACES = 2;
    floor.FACE = array<KVN_FACE>(2);
    floor.ORIG_FACE = array<KVN_FACE>(2);
    floor.FACE[0] = floor.ORIG_FACE[0] = {0, 1, 2};
    floor.FACE[1] = floor.ORIG_FACE[1] = {0, 2, 3};
    emitter = floor;
    emitter.VERTEX = array<KVN_VECTOR>(4);
    emitter.VERTEXNORMAL = array<KVN_VECTOR>(4);
    emitter.FACE = array<KVN_FACE>(2);
    emitter.ORIG_FACE = array<KVN_FACE>(2);
    memcpy(emitter.FACE, floor.FACE, 2 * sizeof(KVN_FACE));
    memcpy(emitter.ORIG_FACE, floor.FACE, 2 * sizeof(KVN_FACE));
    emitter.VISIBLE = 0;
    // About 10,000 live: 100 new particles a pass, each living 99 passes.
    KVN_PARTICLEDATA& p = emitter.PARTICLE;
    p.ENABLED = 1;
    p.NEWPARTICLE = 100;
    p.POWER = 1;
    p.DELTAPOWER = 0.0101f;
    p.DELTAVECTOR = {0, 0, 0.05f};
    p.DELTAVECTORSPREAD = {0.1f, 0.1f, 0.02f};
    p.COLOR = {0.2f, 0.4f, 0.9f};
    p.COLORSPREAD = {0.2f, 0.2f, 0.1f};
    p.COLORATTRIB = 1;
    p.SIZE = 0.1f;
    emitter.POS = {0, 0, 1};
}

// A scene of the torus (rings x sides), a floor and a hidden particle emitter, saved and loaded
// so every derived array exists.
KVN_SCENE benchScene(int rings, int sides) {
    KVN_SCENE s{};
    s.NAME = "effects";
    s.CAMFOV = 0.9f;
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 200;
    s.SHADOWVALUE = 0.4f;
    s.DRAWDISTANCE = 1000;
    s.CAMPOSKEYS = s.CAMTARGETKEYS = 1;
    s.CAMPOSITION = array<KVN_KEYVECTOR>(1);
    s.CAMPOSITION[0] = {0, 9, -9, 8};
    s.CAMTARGET = array<KVN_KEYVECTOR>(1);
    s.CAMTARGET[0] = {0, 0, 0, 1};
    s.LIGHT[0].ENABLED = 1;
    s.LIGHT[0].POS = {-3, 4, 12};
    s.LIGHT[0].AMBIENT = {0.2f, 0.2f, 0.2f};
    s.LIGHT[0].DIFFUSE = {0.8f, 0.8f, 0.8f};
    s.MATERIALS = 1;
    s.MATERIAL = array<KVN_MATERIAL>(1);
    s.MATERIAL[0].RECEIVELIGHT = 1;
    s.MATERIAL[0].UTILE = s.MATERIAL[0].VTILE = 1;
    s.MATERIAL[0].DIFFUSE = s.MATERIAL[0].AMBIENT = {0.8f, 0.7f, 0.6f};
    s.MATERIAL[0].CONSTANTALPHA = 1;
    s.OBJECTS = 3;
    s.OBJ = array<KVN_OBJECT>(3);
    torus(s.OBJ[0], rings, sides);
    floorAndEmitter(s.OBJ[1], s.OBJ[2]);
    std::vector<uint8_t> bytes;
    KVN_SAVEBUFFER(s, bytes, "effects.kvn");
    KVN_FREE(s);
    KVN_SCENE loaded{};
    KVN_LOADBUFFER(loaded, bytes.data(), bytes.size(), "effects.kvn");
    return loaded;
}

using Clock = std::chrono::steady_clock;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall time per frame of draw(), each frame after a plain render of the scene (which sets the
// camera and depth the passes use), the plain render itself not counted; with plain true, the
// plain render alone.
template <class Draw> double timeFrames(KVN_SCENE& s, int frames, bool plain, Draw draw) {
    double total = 0;
    for (int f = 0; f < frames; f++) {
        KVN_CLEAR();
        Clock::time_point t = Clock::now();
        KVN_RENDERSCENEANIM(s, 0);
        glFinish();
        if (!plain) t = Clock::now();
        const int64_t n = newCalls;
        draw();
        newInPasses += newCalls - n;
        glFinish();
        total += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    }
    return total / frames;
}

// CPU time of building the caster's volume (no drawing), per frame.
double buildCpuMs(KVN_SCENE& s, int frames) {
    const KVN_VECTOR light = s.LIGHT[0].POS, zero{0, 0, 0};
    KVN_VOLUMEARRAYS(s);
    const double c0 = threadCpuMs();
    for (int f = 0; f < frames; f++) {
        s.VOLUMEARRAYLENGTH = 0;
        KVN_FACE_VISIBLE(s.OBJ[0], light, zero);
        KVN_SCAN_CONTOUR(s.OBJ[0]);
        KVN_CALC_VOLUME(s, s.OBJ[0], light, zero);
    }
    return (threadCpuMs() - c0) / frames;
}

} // namespace

void* operator new(size_t n) {
    newCalls++;
    if (void* p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    free(p);
}

void operator delete(void* p, size_t) noexcept {
    free(p);
}

const CLI_TOOL TOOL = {
    "bench_effects", "[FRAMES]",
    "Times the stencil volume pass of a 100,000-triangle caster and the particle pass at about\n"
    "10,000 live particles, FRAMES times each (default 30), against a plain render of the same\n"
    "frame, at 800x600 in a hidden window. Needs a display (xvfb-run)."};

int main(int, char** argv) {
    std::vector<std::string> args;
    int frames = 0;
    if (int status; !CLI_COUNTED(TOOL, argv + 1, 30, frames, args, status)) return status;
    KVN_GL_START(); // a hidden 800 x 600 window with its GL context

    fprintf(stderr, "building the volume of casters of 25k, 50k and 100k triangles...\n");
    const int sizes[3][2] = {{125, 100}, {250, 100}, {250, 200}};
    double perTriangle[3] = {}, buildMs[3] = {};
    for (int i = 0; i < 3; i++) {
        KVN_SCENE s = benchScene(sizes[i][0], sizes[i][1]);
        buildMs[i] = buildCpuMs(s, std::max(frames, 20));
        perTriangle[i] = buildMs[i] * 1e6 / s.OBJ[0].FACES;
        KVN_FREE(s);
    }

    KVN_SCENE s = benchScene(250, 200);
    printf("scene: a closed torus of %d triangles casting on a floor, one light, 800x600, %s\n",
           s.OBJ[0].FACES, (const char*)glGetString(GL_RENDERER));
    const KVN_VECTOR light = s.LIGHT[0].POS;
    auto volumePass = [&] { KVN_RENDERSTENCIL(s, light, 0); };
    fprintf(stderr, "timing %d frames each: plain render, volume pass, particle pass...\n", frames);
    timeFrames(s, 3, false, volumePass); // warm-up; the volume arrays are made here
    const double plain = timeFrames(s, frames, true, [] {});
    newInPasses = 0;
    int64_t bytes = 0;
    const int32_t blocksBefore = SYS_MemCount("", &bytes);
    const double volume = timeFrames(s, frames, false, volumePass);
    const int64_t newDuring = newInPasses;
    const int32_t blocksDuring = SYS_MemCount("", &bytes) - blocksBefore;
    const int32_t quads = s.VOLUMEARRAYLENGTH;

    KVN_GENPARTICLES(s, 10000);
    for (int warm = 0; warm < 120; warm++)
        KVN_RENDERPARTICLES(s, 0);
    int live = 0;
    for (int i = 0; i < s.PARTICLES; i++)
        live += !s.PARTICLE[i].DELETED;
    const double particles = timeFrames(s, frames, false, [&] { KVN_RENDERPARTICLES(s, 0); });
    KVN_FREEPARTICLES(s);

    printf("plain render (baseline): %.2f ms per frame\n", plain);
    printf("volume pass: %.2f ms per frame, %.2f x the plain render (%d silhouette quads)\n",
           volume, volume / plain, quads);
    for (int i = 0; i < 3; i++)
        printf("volume build CPU, %6d triangles: %.3f ms per frame, %.1f ns per triangle\n",
               2 * sizes[i][0] * sizes[i][1], buildMs[i], perTriangle[i]);
    printf("allocations during %d volume passes: %lld operator new, %d labelled blocks\n", frames,
           (long long)newDuring, blocksDuring);
    printf("particle pass, %d live: %.2f ms per frame, %.2f x the plain render\n", live, particles,
           particles / plain);
    KVN_FREE(s);
    return 0;
}
