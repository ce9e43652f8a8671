// The generated data set: every file present and valid, every texture named loads, the generator
// repeats itself byte for byte, cameras stay out of solid objects and frames stay in the triangle
// budget.
#include "support/test_support.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_math.h"
#include "Modules/tl.h"
#include "ife/ife_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The root of the built demo tree. Scenes are read from 3ddata, overlays from 2ddata, and shaders
// and textures from the folders below it.
const std::string DEMO = KVN_DEMO_DIR;
const char* SCENES[] = {"terem", "labor", "train"};
// The overlay names, each read as 2ddata/NAME.ife by `parseOverlay`.
const char* OVERLAYS[] = {"loading", "intro", "fadein", "xfade", "greets", "title", "credits"};

// `status` stays -1 when the pipe cannot be made or the child does not exit normally.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs a program with its arguments (no shell), standard error joined to standard output.
ToolRun run(const std::vector<std::string>& args) {
    ToolRun r;
    int fd[2];
    // If the pipe fails, nothing is forked and the caller sees status -1 with empty output.
    if (pipe(fd) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        // In the child, both standard streams point at the pipe's write end, so `out` interleaves
        // them in the order they were written.
        dup2(fd[1], 1);
        dup2(fd[1], 2);
        close(fd[0]);
        // The pointers refer into `args`, which stays alive until `execv` replaces the process.
        // `execv` does not search PATH, so args[0] must be a path to the program.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when `execv` fails. `_exit` skips atexit handlers and stdio flushing of
        // buffers copied from the test process.
        _exit(127);
    }
    // The parent must close its copy of the write end. Otherwise `read` would never return 0,
    // because a writer would still be open.
    close(fd[1]);
    char buf[4096];
    ssize_t n;
    // Reads until end of file (0) or an error (-1).
    while ((n = read(fd[0], buf, sizeof buf)) > 0)
        r.out.append(buf, size_t(n));
    close(fd[0]);
    int st = 0;
    // Waiting only after the pipe is drained avoids a deadlock: a child whose output exceeds the
    // pipe buffer would otherwise block on its write and never exit.
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string sceneFile(const char* name) {
    return DEMO + "/3ddata/" + name + ".kvn";
}

// A loaded scene, released at the end of the test.
struct Scene {
    // The scene is loaded in the constructor and released in the destructor, so a loop that builds
    // one per iteration frees each scene before loading the next.
    KVN_SCENE s{};
    explicit Scene(const char* name) {
        KVN_TEST_START();
        KVN_LOAD(s, sceneFile(name));
    }
    ~Scene() { KVN_FREE(s); }
};

// When the file is missing, this returns a zero-initialised interface with `error` set to "cannot
// open". Either way the caller must call `IFE_FREE` on the result.
ife_interface parseOverlay(const char* name, std::string& error) {
    KVN_TEST_START();
    ife_interface ife{};
    FILE* f = fopen((DEMO + "/2ddata/" + name + ".ife").c_str(), "rb");
    if (!f) {
        error = "cannot open";
        return ife;
    }
    IFE_PARSE(ife, f, name, error);
    fclose(f);
    return ife;
}

// Axis-aligned bounds of an object's vertices at a frame (its position track applied).
void objectBounds(const KVN_SCENE& s, int32_t i, float frame, KVN_VECTOR& lo, KVN_VECTOR& hi) {
    // Only translation is applied: the raw vertex box is shifted by the object's position at
    // FRAME. The box starts from VERTEX[0], so callers pass only objects with vertices, which
    // `solid` ensures.
    const KVN_OBJECT& o = s.OBJ[i];
    KVN_VECTOR t{0, 0, 0};
    // An object without position keys keeps a zero offset.
    if (o.POSKEYS) GETOBJECTPOS(t, s, i, frame);
    lo = hi = o.VERTEX[0];
    for (int32_t v = 0; v < o.VERTICES; v++) {
        const KVN_VECTOR& p = o.VERTEX[v];
        lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y), std::min(lo.Z, p.Z)};
        hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y), std::max(hi.Z, p.Z)};
    }
    lo = VECADD(lo, t);
    hi = VECADD(hi, t);
}

// Objects the camera must not enter: drawn, opaque, writing depth, not flare sprites.
bool solid(const KVN_SCENE& s, int32_t i) {
    // An object counts as solid only when it is visible, has vertices, has LOD 0 or 1, has no
    // blending, has depth-test mode 0 or 2 and has no flare.
    const KVN_OBJECT& o = s.OBJ[i];
    const KVN_MATERIAL& m = s.MATERIAL[o.MATERIAL];
    return o.VISIBLE && o.VERTICES > 0 && o.LOD <= 1 && m.BLEND == 0 &&
           (m.DEPTHTEST == 0 || m.DEPTHTEST == 2) && m.FLARESIZE <= 0;
}

// Triangles the scene renderer draws at a frame: every visible object of a drawn pass within its
// level-of-detail distance, twice for an environment-mapped one.
int64_t trianglesDrawn(const KVN_SCENE& s, float frame) {
    // The camera position at FRAME decides which LOD-1 objects are near enough to count.
    KVN_VECTOR cam, target;
    GETCAMERAPATH(cam, target, s, frame);
    int64_t n = 0;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        const KVN_OBJECT& o = s.OBJ[i];
        // Objects outside passes 0..MAXPASS or with LOD above 1 are never drawn.
        if (!o.VISIBLE || o.PASSNO < 0 || o.PASSNO > s.MAXPASS || o.LOD > 1) continue;
        // Distance is measured to the object's stored POS, not its animated position.
        if (o.LOD == 1 && VECLENGTH(VECSUB(cam, o.POS)) > s.DRAWDISTANCE) continue;
        // For example, an object with 500 faces and an environment-mapped material adds 1000.
        n += o.FACES * (s.MATERIAL[o.MATERIAL].ENVMAP ? 2 : 1);
    }
    return n;
}

// Every texture a scene or overlay names, as the path the demo opens.
std::set<std::string> namedTextures() {
    // Scene textures get the prefix "textures/" and overlay layers "Textures/", as the demo opens
    // them. The set keeps one entry for a name used several times.
    std::set<std::string> names;
    for (const char* name : SCENES) {
        Scene sc(name);
        const KVN_SCENE& s = sc.s;
        for (int32_t i = 0; i < s.MATERIALS; i++) {
            const KVN_MATERIAL& m = s.MATERIAL[i];
            if (m.TEXTURED) names.insert("textures/" + m.TEXTNAME.str());
            if (m.ENVMAP) names.insert("textures/" + m.ENVTEXTNAME.str());
        }
        for (int32_t i = 0; i < s.OBJECTS; i++)
            if (s.OBJ[i].PARTICLE.ENABLED)
                names.insert("textures/" + s.OBJ[i].PARTICLE.TEXTURENAME.str());
    }
    for (const char* name : OVERLAYS) {
        std::string error;
        ife_interface ife = parseOverlay(name, error);
        for (int32_t l = 0; l < ife.NUMOFLAYERS; l++)
            names.insert("Textures/" + ife.LAYERS[l].TEXTURENAME.str());
        IFE_FREE(ife);
    }
    return names;
}

// Maps each regular file's path relative to ROOT to its bytes. Relative keys let two trees at
// different roots be compared directly.
std::map<std::string, std::string> treeContents(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = READFILE(e.path().string());
    return files;
}

} // namespace

// The show draws its scenes only in the rows the composition reads: nothing may show the capture
// texture itself.
TEST(DataSet, NothingShowsTheCaptureTexture) {
    const std::set<std::string> names = namedTextures();
    for (const char* capture : {"textures/$framebuffer$.jpg", "Textures/RT", "Textures/GLOW"})
        EXPECT_EQ(0u, names.count(capture)) << capture;
}

TEST(DataSet, ScenesPassTheChecker) {
    for (const char* name : SCENES) {
        ToolRun r = run({KVNTOOL, "check", sceneFile(name)});
        EXPECT_EQ(0, r.status) << name << ":\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find("well-formed")) << r.out;
    }
}

TEST(DataSet, ScenesCarryWhatTheShowNeeds) {
    // Expected frame count per scene, looked up with `at` so an unlisted scene throws.
    const std::map<std::string, int> frames = {{"terem", 1485}, {"labor", 1000}, {"train", 1000}};
    std::set<int> fogModes, envModes, blendModes;
    for (const char* name : SCENES) {
        Scene sc(name);
        const KVN_SCENE& s = sc.s;
        SCOPED_TRACE(name);
        EXPECT_EQ(name, s.NAME.str());
        EXPECT_EQ(frames.at(name), s.FRAMES);
        // The last camera keys must reach FRAMES, so the path covers the whole scene. Each camera
        // track needs at least one key.
        EXPECT_GE(s.CAMPOSITION[s.CAMPOSKEYS - 1].KEY, s.FRAMES);
        EXPECT_GE(s.CAMTARGET[s.CAMTARGETKEYS - 1].KEY, s.FRAMES);
        // Each feature must occur at least once in every scene.
        bool moving = false, lod = false, scroll = false, cutout = false, caster = false,
             receiver = false, flare = false, emitter = false, movingLight = false;
        for (int32_t i = 0; i < s.OBJECTS; i++) {
            const KVN_OBJECT& o = s.OBJ[i];
            const KVN_MATERIAL& m = s.MATERIAL[o.MATERIAL];
            EXPECT_TRUE(KVN_OBJECTUSABLE(s, i)) << o.NAME.str();
            EXPECT_NE("$framebuffer$.jpg", m.TEXTNAME.str());
            moving |= o.POSKEYS > 1;
            lod |= o.LOD == 1;
            scroll |= o.UVDELTA.X != 0 || o.UVDELTA.Y != 0;
            cutout |= m.ALPHATEST > 0;
            caster |= o.CASTSHADOW != 0;
            receiver |= o.RECEIVESHADOW != 0;
            flare |= m.FLARESIZE > 0;
            emitter |= o.PARTICLE.ENABLED && o.PARTICLE.TEXTURENAME.LEN > 0 && o.PARTICLE.POWER > 0;
            // Fog, environment and blend modes are gathered across all scenes and compared after
            // the loop, so each mode may come from any scene.
            if (o.USEFOG) fogModes.insert(o.FOGMODE);
            if (m.ENVMAP) envModes.insert(m.ENVMODE);
            // Blend modes count only for objects in passes above 0.
            if (o.PASSNO > 0 && m.BLEND) blendModes.insert(m.BLEND);
        }
        for (const KVN_LIGHT& l : s.LIGHT)
            movingLight |= l.ENABLED && l.POSKEYS > 1;
        EXPECT_TRUE(moving && lod && scroll && cutout && caster && receiver && flare && emitter &&
                    movingLight)
            << "moving " << moving << " lod " << lod << " scroll " << scroll << " cutout " << cutout
            << " caster " << caster << " receiver " << receiver << " flare " << flare << " emitter "
            << emitter << " moving light " << movingLight;
    }
    EXPECT_EQ((std::set<int>{0, 1, 2}), fogModes);
    EXPECT_EQ((std::set<int>{0, 1}), envModes);
    EXPECT_EQ((std::set<int>{1, 2, 3, 4}), blendModes);
}

TEST(DataSet, OverlaysParseWithOrderedKeys) {
    for (const char* name : OVERLAYS) {
        SCOPED_TRACE(name);
        std::string error;
        ife_interface ife = parseOverlay(name, error);
        EXPECT_EQ("", error);
        EXPECT_GT(ife.NUMOFLAYERS, 0);
        for (int32_t l = 0; l < ife.NUMOFLAYERS; l++) {
            const ife_layer& layer = ife.LAYERS[l];
            EXPECT_NE("RT", layer.TEXTURENAME.str());
            EXPECT_NE("GLOW", layer.TEXTURENAME.str());
            EXPECT_LE(layer.BLEND, 4);
            ASSERT_GT(layer.KEYS, 0);
            for (int32_t k = 0; k < layer.KEYS; k++) {
                EXPECT_LE(layer.KEY[k].INTERPOLATION, 2);
                if (k > 0) {
                    // Key times must rise strictly, so two keys at the same time fail.
                    EXPECT_LT(layer.KEY[k - 1].TIME, layer.KEY[k].TIME) << "layer " << l;
                }
            }
        }
        IFE_FREE(ife);
    }
}

TEST(DataSet, EveryNamedTextureLoadsAndEveryFormatIsUsed) {
    KVN_TEST_START();
    // The texture library is initialised only when it is not loaded yet.
    if (!TXLIB) SYSTLINIT();
    ASSERT_NE(txLoad, nullptr);
    std::set<std::string> formats;
    bool backslash = false, otherCase = false;
    for (const std::string& name : namedTextures()) {
        SCOPED_TRACE(name);
        // `backslash` records that some name uses '\\' as a separator.
        backslash |= name.find('\\') != std::string::npos;
        const std::string path = DEMO + "/" + name;
        const std::string file = RESOLVEPATH(path);
        // `otherCase` records that some name without a backslash resolves to a file path other
        // than the one requested.
        otherCase |= file != path && name.find('\\') == std::string::npos;
        txBitmap* b = TXLOAD(path);
        ASSERT_NE(nullptr, b);
        EXPECT_GT(b->WIDTH, 0);
        switch (b->SOURCE) {
        case TX_SOURCE_TGA:
            // Byte 2 of a TGA header is the image type; 10 is run-length-encoded true colour.
            formats.insert(READFILE(file)[2] == 10 ? "TGA RLE" : "TGA");
            break;
        case TX_SOURCE_PNG:
            formats.insert(b->BPP == 32 ? "PNG alpha" : "PNG");
            break;
        case TX_SOURCE_JPEG:
            formats.insert("JPEG");
            break;
        case TX_SOURCE_BMP:
            formats.insert("BMP");
            break;
        case TX_SOURCE_DDS:
            // Every DDS texture must carry more than one mip level.
            EXPECT_GT(b->MIPMAP, 1);
            formats.insert(b->SUBTYPE == TX_DXT1 ? "DXT1" : b->SUBTYPE == TX_DXT5 ? "DXT5" : "DDS");
            break;
        }
        txFree(&b);
    }
    // Every listed format must occur at least once. Plain "PNG" and plain "DDS" are not required.
    for (const char* f : {"TGA", "TGA RLE", "PNG alpha", "JPEG", "BMP", "DXT1", "DXT5"})
        EXPECT_TRUE(formats.count(f)) << f;
    EXPECT_TRUE(backslash);
    EXPECT_TRUE(otherCase);
}

TEST(DataSet, TwoRunsGiveIdenticalFiles) {
    const std::string dir = TEMPDIR();
    // The generator writes a fresh tree into the temporary folder, using the fonts in FONTDIR.
    ToolRun r = run({DATAGEN, dir, FONTDIR});
    ASSERT_EQ(0, r.status) << r.out;
    std::map<std::string, std::string> fresh = treeContents(dir);
    std::map<std::string, std::string> built;
    // The built tree's keys get their subfolder prefix so they match the relative paths of the
    // fresh tree.
    for (const char* sub : {"3ddata", "2ddata", "textures"})
        for (auto& [path, bytes] : treeContents(DEMO + "/" + sub))
            built[std::string(sub) + "/" + path] = bytes;
    // More than 40 files ensures the comparison is not trivially passed by a near-empty run.
    EXPECT_GT(fresh.size(), 40u);
    // Equal counts plus the per-path check below mean no file may be missing, extra or different.
    ASSERT_EQ(built.size(), fresh.size());
    for (auto& [path, bytes] : fresh)
        EXPECT_TRUE(built.count(path) && built[path] == bytes) << path;
}

TEST(DataSet, CamerasStayOutOfSolidObjects) {
    for (const char* name : SCENES) {
        Scene sc(name);
        const KVN_SCENE& s = sc.s;
        // The bounds are widened by the near-plane distance. For example, a box spanning X from 0
        // to 10 with CAMNEAR 0.1 refuses any camera X inside (-0.1, 10.1), provided Y and Z are
        // also inside.
        const float margin = s.CAMNEAR;
        // Every fifth frame is sampled, from 0 up to and including FRAMES when it is a multiple of
        // 5.
        for (int f = 0; f <= s.FRAMES; f += 5) {
            KVN_VECTOR cam, target;
            GETCAMERAPATH(cam, target, s, float(f));
            for (int32_t i = 0; i < s.OBJECTS; i++) {
                if (!solid(s, i)) continue;
                KVN_VECTOR lo, hi;
                objectBounds(s, i, float(f), lo, hi);
                const bool inside = cam.X > lo.X - margin && cam.X < hi.X + margin &&
                                    cam.Y > lo.Y - margin && cam.Y < hi.Y + margin &&
                                    cam.Z > lo.Z - margin && cam.Z < hi.Z + margin;
                EXPECT_FALSE(inside)
                    << name << " frame " << f << ": camera (" << cam.X << ", " << cam.Y << ", "
                    << cam.Z << ") inside " << s.OBJ[i].NAME.str();
            }
        }
    }
}

// The peak over the sampled frames must lie between 2001 and 60000 triangles.
TEST(DataSet, FramesStayWithinTheTriangleBudget) {
    for (const char* name : SCENES) {
        Scene sc(name);
        int64_t most = 0;
        for (int f = 0; f <= sc.s.FRAMES; f += 5)
            most = std::max(most, trianglesDrawn(sc.s, float(f)));
        EXPECT_LE(most, 60000) << name;
        EXPECT_GT(most, 2000) << name;
    }
}

// The composition after each scene keeps the blending the scene renderer leaves, and the second
// scene's middle strip is drawn in the colour it leaves: the last object drawn at every frame must
// leave blending off or additive, and in "labor" an unlit white.
TEST(DataSet, LastObjectDrawnLeavesAStateTheCompositionCanUse) {
    for (const char* name : SCENES) {
        Scene sc(name);
        const KVN_SCENE& s = sc.s;
        for (int f = 0; f <= s.FRAMES; f += 5) {
            KVN_VECTOR cam, target;
            GETCAMERAPATH(cam, target, s, float(f));
            // The loops follow draw order: passes rise, and objects are taken by index within each
            // pass, so `last` ends as the final object drawn. The filters match those in
            // `trianglesDrawn`.
            int32_t last = -1;
            for (int32_t pass = 0; pass <= s.MAXPASS; pass++)
                for (int32_t i = 0; i < s.OBJECTS; i++) {
                    const KVN_OBJECT& o = s.OBJ[i];
                    if (!o.VISIBLE || o.PASSNO != pass || o.LOD > 1) continue;
                    if (o.LOD == 1 && VECLENGTH(VECSUB(cam, o.POS)) > s.DRAWDISTANCE) continue;
                    last = i;
                }
            // At least one object must be drawn at every sampled frame; otherwise the test stops.
            ASSERT_GE(last, 0) << name;
            const KVN_MATERIAL& m = s.MATERIAL[s.OBJ[last].MATERIAL];
            EXPECT_LE(m.BLEND, 1) << name << " frame " << f << ": " << s.OBJ[last].NAME.str();
            // In "labor" the last object also needs no environment map, a constant alpha of 1 and
            // an ambient colour whose smallest channel is 1.
            if (std::string(name) == "labor") {
                EXPECT_FALSE(m.ENVMAP) << s.OBJ[last].NAME.str();
                EXPECT_EQ(1.0f, m.CONSTANTALPHA);
                EXPECT_EQ(1.0f, std::min({m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B}))
                    << "frame " << f << ": " << s.OBJ[last].NAME.str();
            }
        }
    }
}

TEST(DataSet, ShadersAreThere) {
    // Each shader source must contain the "#version 110" directive.
    for (const char* f : {"saturate.vs", "saturate.ps", "gauss_blur_h.vs", "gauss_blur_h.ps"}) {
        const std::string text = READFILE(DEMO + "/shaders/" + f);
        EXPECT_NE(std::string::npos, text.find("#version 110")) << f;
    }
}

// The exit status is 0 for --help, 2 for no arguments, and 1 for a font folder that does not
// exist. In the last case the message must name the font file it looked for.
TEST(DataSet, GeneratorRefusesBadArguments) {
    EXPECT_EQ(0, run({DATAGEN, "--help"}).status);
    EXPECT_EQ(2, run({DATAGEN}).status);
    ToolRun r = run({DATAGEN, TEMPDIR(), "/nonexistent-font-folder"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.out.find("DejaVuSans-Bold.ttf")) << r.out;
}
