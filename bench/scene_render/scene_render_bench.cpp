// Scene render benchmark: 200 objects, 100,000 triangles, two textures, fog, two lights and two
// passes (a quarter of the objects alpha-blended in pass 1), drawn by KVN_RENDERSCENEANIM at
// 800 x 600 in a hidden window on the machine's GL.
//
// Printed: frames per second and wall time per frame (glFinish included); the thread CPU time
// spent inside the render call (the renderer plus what the GL driver does on the calling thread);
// the renderer's own CPU time per frame, measured with every GL and GLU entry point replaced by a
// function that does nothing; and, as the baseline of the same run, the same triangles drawn as
// one buffer object in one call with the same state, with the ratio of the two frame times.
#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_scene.h"
#include "Modules/gl.h"
#include "Modules/glu.h"
#include "Korvane/kvn_start.h"
#include "demo/driver.h"
#include "cli.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <type_traits>
#include <vector>

namespace {

constexpr int OBJECTS = 200;
constexpr int COLUMNS = 10, ROWS = 25; // quads of one object: 500 triangles

// Allocates room for n elements of T through SYS_MemGet under the tag "bench" and casts the result
// without constructing anything, so callers fill every element by assignment; the byte count is
// narrowed to 32 bits.
template <class T> T* array(size_t n) {
    return static_cast<T*>(SYS_MemGet(uint32_t(n * sizeof(T)), "bench"));
}

// A wavy panel of COLUMNS x ROWS quads, 1.8 units square, centred at (cx, cy, cz), facing -Y.
void panel(KVN_OBJECT& o, float cx, float cy, float cz, float phase) {
    o.VISIBLE = 1;
    o.NORMALS = 1;
    o.TEXTURE = 1;
    // The grid is row-major, vertex (r, c) at index r * (COLUMNS + 1) + c, so one panel has 11 *
    // 26 = 286 vertices.
    o.VERTICES = (COLUMNS + 1) * (ROWS + 1);
    o.VERTEX = array<KVN_VECTOR>(size_t(o.VERTICES));
    o.VERTEXNORMAL = array<KVN_VECTOR>(size_t(o.VERTICES));
    o.TEXCOORD = array<KVN_TEXTCOORD>(size_t(o.VERTICES));
    for (int r = 0, i = 0; r <= ROWS; r++)
        for (int c = 0; c <= COLUMNS; c++, i++) {
            const float u = float(c) / COLUMNS, v = float(r) / ROWS;
            // The height varies only along u, between cy - 0.15 and cy + 0.15, and phase shifts
            // the wave so neighbouring panels differ.
            const float wave = 0.15f * std::sin(6 * u + phase);
            o.VERTEX[i] = {cx - 0.9f + 1.8f * u, cy + wave, cz - 0.9f + 1.8f * v};
            // This is dy/dx of the wave: x = cx - 0.9 + 1.8u gives du/dx = 1 / 1.8, so the slope
            // is 0.15 * 6 / 1.8 * cos(...) = 0.5 cos(...). The normal (slope, -1, 0) / len is
            // perpendicular to the tangent (1, slope, 0) and points to -Y; at u = 0 and phase 0 it
            // is about (0.447, -0.894, 0).
            const float slope = 0.15f * 6 / 1.8f * std::cos(6 * u + phase);
            const float len = std::sqrt(1 + slope * slope);
            o.VERTEXNORMAL[i] = {slope / len, -1 / len, 0};
            o.TEXCOORD[i] = {u, v};
        }
    o.FACES = 2 * COLUMNS * ROWS;
    o.FACE = array<KVN_FACE>(size_t(o.FACES));
    o.ORIG_FACE = array<KVN_FACE>(size_t(o.FACES));
    for (int r = 0, f = 0; r < ROWS; r++)
        for (int c = 0; c < COLUMNS; c++) {
            // a is vertex (r, c), b its right neighbour, d the one a row on and e the diagonal
            // one; the two triangles split the quad along a-e. For r = 0 and c = 0 these are 0, 1,
            // 11 and 12.
            const int a = r * (COLUMNS + 1) + c, b = a + 1, d = a + COLUMNS + 1, e = d + 1;
            o.FACE[f++] = {a, b, e};
            o.FACE[f++] = {e, d, a};
        }
    // ORIG_FACE starts as an exact copy of the face list.
    for (int f = 0; f < o.FACES; f++)
        o.ORIG_FACE[f] = o.FACE[f];
    o.POS = {cx, cy, cz};
    o.LOD = 1;
    o.USEFOG = 1;
    o.FOGMODE = 0;
    o.FOGPARAM = {0, 10, 60};
    o.FOGCOLOR = {0.3f, 0.35f, 0.4f, 1};
}

KVN_SCENE benchScene() {
    KVN_SCENE s{};
    s.NAME = "bench";
    s.CAMFOV = float(std::numbers::pi / 2);
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 200;
    s.CAMPOSKEYS = 2;
    s.CAMPOSITION = array<KVN_KEYVECTOR>(2);
    s.CAMPOSITION[0] = {0, -2, -13, 0};
    s.CAMPOSITION[1] = {1000, 2, -13, 1};
    s.CAMTARGETKEYS = 1;
    s.CAMTARGET = array<KVN_KEYVECTOR>(1);
    s.CAMTARGET[0] = {0, 0, 4, 0};
    s.DRAWDISTANCE = 1000;
    for (int i = 0; i < 2; i++) {
        KVN_LIGHT& l = s.LIGHT[i];
        l.ENABLED = 1;
        l.AMBIENT = {0.2f, 0.2f, 0.2f};
        l.DIFFUSE = {0.8f, 0.7f, 0.6f};
        l.SPECULAR = {0.5f, 0.5f, 0.5f};
        l.POS = {i ? 15.0f : -15.0f, -20, 10};
    }
    s.MATERIALS = 2;
    s.MATERIAL = array<KVN_MATERIAL>(2);
    for (int i = 0; i < 2; i++) {
        KVN_MATERIAL& m = s.MATERIAL[i];
        m.TEXTURED = 1;
        m.RECEIVELIGHT = 1;
        m.UTILE = m.VTILE = 2;
        m.AMBIENT = {0.4f, 0.4f, 0.4f};
        m.DIFFUSE = {1, 1, 1};
        m.SPECULAR = {0.3f, 0.3f, 0.3f};
        m.SHINE = 20;
        m.CONSTANTALPHA = 1;
    }
    s.MATERIAL[1].BLEND = 2;
    s.MATERIAL[1].DEPTHTEST = 1;
    s.MATERIAL[1].CONSTANTALPHA = 0.6f;
    s.OBJECTS = OBJECTS;
    s.OBJ = array<KVN_OBJECT>(OBJECTS);
    for (int j = 0; j < OBJECTS; j++) {
        KVN_OBJECT& o = s.OBJ[j];
        // x = -19 + 2 * (j % 20) spans -19..19 and z = -9 + 2 * (j / 20) spans -9..9 over 10 rows,
        // while y = ((7j) % 5) * 4 takes 0, 4, 8, 12 or 16. For j = 23 that is (-13, 4, -7) with
        // phase 23.
        panel(o, -19 + 2.0f * float(j % 20), float((j * 7) % 5) * 4, -9 + 2.0f * float(j / 20),
              float(j));
        // Objects 3, 7, 11 and so on, 50 of the 200, get material 1 (blend, depth test, alpha
        // 0.6), and PASSNO puts exactly those in pass 1 and the rest in pass 0.
        o.MATERIAL = j % 4 == 3;
        o.PASSNO = o.MATERIAL;
    }
    return s;
}

// Builds a 256 x 256 RGB checker of 32-pixel squares, full colour where x / 32 + y / 32 is odd and
// a third of it elsewhere (x = 40, y = 0 gives 1, so full), and leaves the new texture bound; it
// needs a current GL context.
uint32_t checkerTexture(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(256 * 256 * 3);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const bool on = ((x / 32) + (y / 32)) % 2;
            uint8_t* p = &px[size_t(y * 256 + x) * 3];
            p[0] = on ? r : r / 3;
            p[1] = on ? g : g / 3;
            p[2] = on ? b : b / 3;
        }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The minifying filter samples mipmaps, so every level has to be built here or the texture
    // would be incomplete.
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return t;
}

using Clock = std::chrono::steady_clock;

// Counts only the time the calling thread itself ran, in milliseconds, so time spent waiting on
// the GPU is left out of it.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Timing {
    double wallMs;    // per frame, glFinish included
    double renderCpu; // thread CPU per frame inside the drawing call
};

// The wall clock spans clear, draw and glFinish of every frame and is divided by the frame count,
// while CPU time is summed only around draw. glFinish inside the loop makes each frame's GPU work
// end before the next one starts, so the wall figure includes the GPU.
template <class Draw> Timing timeFrames(int frames, Draw draw) {
    double cpu = 0;
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < frames; f++) {
        KVN_CLEAR();
        const double c0 = threadCpuMs();
        draw(f);
        cpu += threadCpuMs() - c0;
        glFinish();
    }
    return {msSince(start) / frames, cpu / frames};
}

// Every GL and GLU entry point replaced by one of the same type that does nothing, and back.
template <class F> struct Noop;
// Only pointer-to-function types match this specialisation; its call takes the same parameters and
// returns a value-initialised R (0 or a null pointer) or nothing for void, and any other type
// fails to compile because the primary template has no definition.
template <class R, class... A> struct Noop<R (*)(A...)> {
    static R call(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Each list macro expands once per entry point into a member of that pointer's type, initialised
// from the global pointer, so constructing this object takes a snapshot of the current table; it
// has to be constructed before stubEntries.
struct SavedEntries {
#define KVN_SAVE_ENTRY(ret, name, params) decltype(::name) name = ::name;
    GL_CORE_FUNCS(KVN_SAVE_ENTRY)
    GL_EXT_FUNCS(KVN_SAVE_ENTRY)
    GLU_FUNCS(KVN_SAVE_ENTRY)
#undef KVN_SAVE_ENTRY
};

// From here on every GL and GLU call in the process does nothing and returns zero or null,
// including glGetString, until restoreEntries runs.
void stubEntries() {
#define KVN_STUB_ENTRY(ret, name, params) ::name = &Noop<decltype(::name)>::call;
    GL_CORE_FUNCS(KVN_STUB_ENTRY)
    GL_EXT_FUNCS(KVN_STUB_ENTRY)
    GLU_FUNCS(KVN_STUB_ENTRY)
#undef KVN_STUB_ENTRY
}

void restoreEntries(const SavedEntries& saved) {
#define KVN_RESTORE_ENTRY(ret, name, params) ::name = saved.name;
    GL_CORE_FUNCS(KVN_RESTORE_ENTRY)
    GL_EXT_FUNCS(KVN_RESTORE_ENTRY)
    GLU_FUNCS(KVN_RESTORE_ENTRY)
#undef KVN_RESTORE_ENTRY
}

// The baseline: every object's triangles in one buffer pair, drawn in one call under the first
// material's state, with the scene's camera and lights set by the renderer beforehand.
struct Merged {
    // Buffer names from glGenBuffersARB; indices is the number of element indices, three per
    // triangle, 300,000 for this scene.
    GLuint vertices = 0, normals = 0, coords = 0, faces = 0;
    GLsizei indices = 0;
};

// Appends every object's vertex, normal and texture coordinate arrays and shifts its face indices
// by base, the number of vertices before it: object 1 has base 286, so its face {0, 1, 12} becomes
// {286, 287, 298}.
Merged mergeScene(const KVN_SCENE& s) {
    std::vector<KVN_VECTOR> v, n;
    std::vector<KVN_TEXTCOORD> t;
    std::vector<uint32_t> f;
    for (int j = 0; j < s.OBJECTS; j++) {
        const KVN_OBJECT& o = s.OBJ[j];
        const uint32_t base = uint32_t(v.size());
        v.insert(v.end(), o.VERTEX, o.VERTEX + o.VERTICES);
        n.insert(n.end(), o.VERTEXNORMAL, o.VERTEXNORMAL + o.VERTICES);
        t.insert(t.end(), o.TEXCOORD, o.TEXCOORD + o.VERTICES);
        for (int k = 0; k < o.FACES; k++)
            f.insert(f.end(), {base + uint32_t(o.FACE[k].A), base + uint32_t(o.FACE[k].B),
                               base + uint32_t(o.FACE[k].C)});
    }
    Merged m;
    // Each upload leaves its buffer bound to its target; drawMerged binds all of them again before
    // use.
    auto upload = [](GLenum target, GLuint& name, const void* data, size_t bytes) {
        glGenBuffersARB(1, &name);
        glBindBufferARB(target, name);
        glBufferDataARB(target, GLsizeiptrARB(bytes), data, GL_STATIC_DRAW_ARB);
    };
    upload(GL_ARRAY_BUFFER_ARB, m.vertices, v.data(), v.size() * sizeof v[0]);
    upload(GL_ARRAY_BUFFER_ARB, m.normals, n.data(), n.size() * sizeof n[0]);
    upload(GL_ARRAY_BUFFER_ARB, m.coords, t.data(), t.size() * sizeof t[0]);
    upload(GL_ELEMENT_ARRAY_BUFFER_ARB, m.faces, f.data(), f.size() * sizeof f[0]);
    m.indices = GLsizei(f.size());
    return m;
}

// Strides of 12 and 8 bytes take KVN_VECTOR as three packed floats and KVN_TEXTCOORD as two, the
// layout mergeScene uploads. Each gl*Pointer call records the array buffer bound at that moment,
// so each bind has to come before its pointer call.
void drawMerged(const Merged& m) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m.vertices);
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glEnableClientState(GL_NORMAL_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m.normals);
    glNormalPointer(GL_FLOAT, 12, nullptr);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m.coords);
    glTexCoordPointer(2, GL_FLOAT, 8, nullptr);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m.faces);
    glDrawElements(GL_TRIANGLES, m.indices, GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // Unbinding makes later client-memory array pointers, such as the renderer's, be read as
    // addresses again instead of as offsets into these buffers.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

} // namespace

const CLI_TOOL TOOL = {
    "bench_scene_render", "[FRAMES [PICTURE.png]]",
    "Draws a 200-object, 100,000-triangle scene FRAMES times (default 100) at 800x600 in a\n"
    "hidden window and prints frame rates and the renderer's CPU time per frame; PICTURE.png\n"
    "gets the first frame. Needs a display (xvfb-run)."};

int main(int, char** argv) {
    std::vector<std::string> args;
    int frames = 0;
    // FRAMES defaults to 100; on help, version or bad arguments the status CLI_COUNTED sets is
    // returned, and args[1], when present, is the picture path.
    if (int status; !CLI_COUNTED(TOOL, argv + 1, 100, frames, args, status)) return status;
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench_scene_render: no display (run under xvfb-run)\n");
        return 1;
    }
    KVN_STARTUNITS();
    SYS_SYSINIT();
    void* window = wmCreateWindow(0, 0, 800, 600);
    wmOptions(window, WM_OPTION_HIDDEN, 1);
    // With a hidden window this still needs a GL context, and wmShowWindow reports false when none
    // can be made.
    if (!wmShowWindow(window)) {
        fprintf(stderr, "bench_scene_render: no GL context\n");
        return 1;
    }
    GLINITEXT();
    glViewport(0, 0, 800, 600);

    // The scene is written to a byte buffer, freed and loaded back, so the timed scene is the
    // loaded form, as if it had been read from a file.
    KVN_SCENE built = benchScene();
    std::vector<uint8_t> bytes;
    KVN_SAVEBUFFER(built, bytes, "bench.kvn");
    KVN_FREE(built);
    KVN_SCENE s{};
    KVN_LOADBUFFER(s, bytes.data(), bytes.size(), "bench.kvn");
    // TEXTURE holds the GL texture name, set after loading because the names exist only in this
    // context.
    s.MATERIAL[0].TEXTURE = int32_t(checkerTexture(230, 200, 120));
    s.MATERIAL[1].TEXTURE = int32_t(checkerTexture(120, 180, 240));
    int64_t triangles = 0;
    for (int j = 0; j < s.OBJECTS; j++)
        triangles += s.OBJ[j].FACES;
    printf("scene: %d objects, %lld triangles, 2 textures, linear fog, 2 lights, passes 0..%d, "
           "800x600, %s\n",
           s.OBJECTS, (long long)triangles, s.MAXPASS, (const char*)glGetString(GL_RENDERER));

    // The animation time wraps every 1000 frames, so it stays within 0..999.
    auto renderFrame = [&](int f) { KVN_RENDERSCENEANIM(s, float(f % 1000)); };
    fprintf(stderr, "warming up...\n");
    // Ten untimed frames first, so first-use costs such as uploads and shader builds in the driver
    // stay out of the figures.
    timeFrames(10, renderFrame);
    if (args.size() > 1) {
        KVN_CLEAR();
        // The picture frame is drawn outside any timing, so saving it does not count.
        renderFrame(0);
        if (!KVN_SAVEPICTURE(args[1].c_str(), 800, 600))
            fprintf(stderr, "bench_scene_render: cannot write %s\n", args[1].c_str());
    }
    fprintf(stderr, "timing %d frames of the scene renderer...\n", frames);
    const Timing scene = timeFrames(frames, renderFrame);

    // Merging and uploading happen after the scene is timed and are not counted in either figure.
    const Merged merged = mergeScene(s);
    auto mergedFrame = [&](int) {
        glEnable(GL_FOG);
        glEnable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, GLuint(s.MATERIAL[0].TEXTURE));
        drawMerged(merged);
    };
    fprintf(stderr, "timing %d frames of the one-call baseline...\n", frames);
    // mergedFrame sets no matrices, lights or fog, so every baseline frame uses what this one
    // render call leaves in GL state.
    KVN_RENDERSCENEANIM(s, 0); // camera, lights and fog as the scene sets them
    glMatrixMode(GL_MODELVIEW);
    const Timing baseline = timeFrames(frames, mergedFrame);

    // The snapshot has to be taken before stubbing, and restoring has to come before any real GL
    // use again; these 2000 frames have no clear and no glFinish, so only the renderer's own work
    // is measured.
    const SavedEntries saved;
    stubEntries();
    const int stubFrames = 2000;
    const double c0 = threadCpuMs();
    for (int f = 0; f < stubFrames; f++)
        renderFrame(f);
    // For example, 1000 ms of thread CPU over 2000 frames gives 0.5 ms per frame.
    const double ownCpu = (threadCpuMs() - c0) / stubFrames;
    restoreEntries(saved);

    // fps is 1000 / ms per frame: 8 ms gives 125 fps.
    printf("scene renderer: %.1f fps, %.2f ms per frame, %.3f ms thread CPU in the render call "
           "(renderer and GL driver)\n",
           1000 / scene.wallMs, scene.wallMs, scene.renderCpu);
    printf("one-call baseline: %.1f fps, %.2f ms per frame, %.3f ms thread CPU in the draw call\n",
           1000 / baseline.wallMs, baseline.wallMs, baseline.renderCpu);
    // Above 1 means the scene renderer's frames take longer than the single-call baseline.
    printf("ratio scene renderer / baseline frame time: %.2f\n", scene.wallMs / baseline.wallMs);
    printf("renderer's own CPU per frame (GL calls made free): %.4f ms (goal < 1 ms) over %d "
           "frames\n",
           ownCpu, stubFrames);
    KVN_FREE(s);
    return 0;
}
