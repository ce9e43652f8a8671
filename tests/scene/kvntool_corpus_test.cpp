// kvntool import over real models made by others (the conformance folder beside the source tree,
// read where it lies): each imports, draws through its camera, stands upright and in view.
#include "scene_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_math.h"
#include "Modules/tl.h"

#include "kvntool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The models' folder (the build's KVN_CONFORMANCE_DIR, or the KVN_CONFORMANCE_DIR environment
// variable when set), or "" when there is none.
std::string models() {
    const char* env = getenv("KVN_CONFORMANCE_DIR");
    const std::string dir = std::string(env && *env ? env : KVN_CONFORMANCE) + "/models";
    return fs::is_directory(dir) ? dir : "";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Model {
    const char* file;
    const char* summary;  // the counts of the summary line
    const char* axisLine; // what was turned
    KVN_VECTOR size;      // the bounding box's extent in the engine's axes (Z up)
    bool fileCamera;      // seen through the file's own camera, else the circling one
};

// Sizes read off the imports (1 % apart at most): they pin which way up each model comes in
// (the duck's height, the fox's length along Y, the flat spiders' and the jeep's short Z).
const Model MODELS[] = {
    {"gltf/Duck.glb",
     "1 objects, 4212 triangles, 1 materials, 1 textures, 1 lights",
     "turned Z-up from Y-up (glTF)",
     {4.96f, 3.46f, 4.62f},
     false},
    {"gltf/Fox.glb",
     "1 objects, 576 triangles, 1 materials, 1 textures, 1 lights",
     "turned Z-up from Y-up (glTF)",
     {0.394f, 2.42f, 1.23f},
     false},
    {"gltf/BoxTextured/BoxTextured.gltf",
     "1 objects, 12 triangles, 1 materials, 1 textures",
     "turned Z-up from Y-up (glTF)",
     {1, 1, 1},
     false},
    {"gltf/CesiumMilkTruck/CesiumMilkTruck.gltf",
     "5 objects, 3624 triangles, 4 materials",
     "turned Z-up from Y-up (glTF)",
     {4.87f, 2.79f, 2.84f},
     false},
    {"obj/spider.obj",
     "19 objects, 1312 triangles, 4 materials, 4 textures",
     "turned Z-up from Y-up (OBJ)",
     {151, 193, 79.7f},
     false},
    {"collada/duck.dae",
     "1 objects, 4212 triangles, 1 materials, 1 textures",
     "turned Z-up from Y-up (DAE)",
     {1.65f, 1.15f, 1.54f},
     true},
    {"3ds/jeep1.3ds",
     "7 objects, 2032 triangles, 1 materials, 1 textures",
     "turned Z-up from Y-up (3DS)",
     {11.1f, 16.6f, 7.64f},
     false},
    {"3ds/CameraRollAnimWithChildObject.3ds",
     "2 objects, 24 triangles",
     "turned Z-up from Y-up (3DS)",
     {153, 47.9f, 194},
     true},
    {"3ds/RotatingCube.3DS",
     "1 objects, 12 triangles",
     "turned Z-up from Y-up (3DS)",
     {66.7f, 63.4f, 53.3f},
     false},
    {"ase/TargetCameraAnim.ase",
     "1 objects, 12 triangles",
     "turned Z-up from Y-up (ASE)",
     {70.7f, 47.9f, 38.7f},
     true},
    {"ase/anim2.ASE",
     "2 objects, 24 triangles, 1 materials, 0 textures, 3 lights",
     "turned Z-up from Y-up (ASE)",
     {77, 50.6f, 57.3f},
     true},
    {"ply/Wuson.ply",
     "1 objects, 3732 triangles",
     "turned Z-up from Y-up (PLY)",
     {0.92f, 3.24f, 1.52f},
     false},
    {"stl/Spider_binary.stl",
     "1 objects, 1312 triangles",
     "kept Z-up (STL)",
     {6.23f, 8, 3.3f},
     false},
};

// Where P lands in the frame seen from the scene's camera at frame 0: x and y from -1 to 1
// across the picture (the renderer's lens: vertical angle CAMFOV, aspect 4:3, Z up).
KVN_VECTOR onScreen(const KVN_SCENE& s, const KVN_VECTOR& p) {
    KVN_VECTOR eye, target;
    GETCAMERAPATH(eye, target, s, 0.0f);
    const KVN_VECTOR forward = VECNORMALIZE(VECSUB(target, eye));
    const KVN_VECTOR side = VECNORMALIZE(VECCROSS(forward, {0, 0, 1}));
    const KVN_VECTOR up = VECCROSS(side, forward);
    const KVN_VECTOR d = VECSUB(p, eye);
    auto dot = [](const KVN_VECTOR& a, const KVN_VECTOR& b) {
        return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
    };
    const float depth = dot(d, forward);
    const float f = 1.0f / std::tan(s.CAMFOV / 2);
    return {f * 0.75f * dot(d, side) / depth, f * dot(d, up) / depth, depth};
}

// The picture kvntool render draws of the scene file at FRAME: 160 x 120, RGB rows.
constexpr int FRAMEPIXELS = 160 * 120;
std::vector<uint8_t> renderFrame(const std::string& kvn, float frame, const std::string& png) {
    const ToolRun shot = RUNTOOL(std::string(KVNTOOL) + " render " + kvn + " " +
                                 std::to_string(frame) + " " + png + " --size 160x120");
    EXPECT_EQ(0, shot.status) << shot.out;
    txBitmap* image = TXLOAD(png);
    if (!image) return {};
    std::vector<uint8_t> rgb;
    const int step = image->BPP / 8;
    for (int i = 0; i < image->WIDTH * image->HEIGHT; i++)
        rgb.insert(rgb.end(), &image->IMAGE[0][size_t(i) * step],
                   &image->IMAGE[0][size_t(i) * step] + 3);
    txFree(&image);
    return rgb;
}

} // namespace

TEST(KvntoolCorpus, EveryModelImportsDrawsAndStandsUpright) {
    const std::string dir = models();
    if (dir.empty()) GTEST_SKIP() << "no conformance models (set KVN_CONFORMANCE_DIR)";
    KVN_GL_START(); // the texture loader reads the pictures back
    const std::string out = TEMPDIR();
    std::map<std::string, std::string> textures; // model -> its texture's name in the folder
    for (const Model& m : MODELS) {
        SCOPED_TRACE(m.file);
        const std::string name = fs::path(m.file).stem().string() + "_" +
                                 fs::path(m.file).extension().string().substr(1);
        const std::string kvn = out + "/" + name + ".kvn";
        const ToolRun r = kvntool("import " + dir + "/" + m.file + " " + kvn);
        ASSERT_EQ(0, r.status) << r.out;
        EXPECT_TRUE(has(r.out, m.summary)) << r.out;
        EXPECT_TRUE(has(r.out, std::string("\n") + m.axisLine + "\n")) << r.out;
        EXPECT_EQ(m.fileCamera, has(r.out, "camera from the file")) << r.out;

        KVN_SCENE s = LOADBYTES(READFILE(kvn), kvn.c_str());
        FREEATEND freeS{s};
        KVN_VECTOR lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (int32_t i = 0; i < s.OBJECTS; i++) {
            KVN_VECTOR at{0, 0, 0};
            if (s.OBJ[i].POSKEYS) GETOBJECTPOS(at, s, i, 0.0f);
            for (int32_t v = 0; v < s.OBJ[i].VERTICES; v++) {
                const KVN_VECTOR p = VECADD(s.OBJ[i].VERTEX[v], at);
                lo = {std::min(lo.X, p.X), std::min(lo.Y, p.Y), std::min(lo.Z, p.Z)};
                hi = {std::max(hi.X, p.X), std::max(hi.Y, p.Y), std::max(hi.Z, p.Z)};
            }
        }
        const KVN_VECTOR size = VECSUB(hi, lo);
        EXPECT_NEAR(m.size.X, size.X, m.size.X * 0.01f);
        EXPECT_NEAR(m.size.Y, size.Y, m.size.Y * 0.01f);
        EXPECT_NEAR(m.size.Z, size.Z, m.size.Z * 0.01f);
        // The model's up (Z) points up the screen. The circling camera holds the whole model in
        // the middle of the frame; a file's camera frames what its maker chose, which at frame 0
        // shows at least a corner of the model.
        const KVN_VECTOR centre = VECSCALE(VECADD(lo, hi), 0.5f);
        const KVN_VECTOR c = onScreen(s, centre);
        const KVN_VECTOR top = onScreen(s, VECADD(centre, {0, 0, size.Z / 2}));
        EXPECT_GT(top.Y - c.Y, 5 * std::fabs(top.X - c.X));
        int inside = 0;
        for (int corner = 0; corner < 8; corner++) {
            const KVN_VECTOR p = onScreen(
                s, {corner & 1 ? hi.X : lo.X, corner & 2 ? hi.Y : lo.Y, corner & 4 ? hi.Z : lo.Z});
            inside += p.Z > 0 && std::fabs(p.X) < 1 && std::fabs(p.Y) < 1;
        }
        if (m.fileCamera)
            EXPECT_GE(inside, 1);
        else {
            EXPECT_EQ(8, inside);
            EXPECT_LT(std::fabs(c.X), 0.05f);
            EXPECT_LT(std::fabs(c.Y), 0.05f);
        }
        if (s.MATERIAL[0].TEXTURED) textures[m.file] = s.MATERIAL[0].TEXTNAME.str();

        // The frame is not black: at least 2 % of it shows the model.
        const std::vector<uint8_t> rgb = renderFrame(kvn, 0, out + "/" + name + ".png");
        ASSERT_EQ(size_t(FRAMEPIXELS * 3), rgb.size());
        int lit = 0;
        for (size_t p = 0; p < rgb.size(); p += 3)
            lit += std::max({rgb[p], rgb[p + 1], rgb[p + 2]}) > 24;
        EXPECT_GT(lit, FRAMEPIXELS / 50);
    }

    // The duck and the fox both embed an "Image_0.png": each keeps its own picture.
    const std::string duck = textures["gltf/Duck.glb"], fox = textures["gltf/Fox.glb"];
    ASSERT_FALSE(duck.empty());
    ASSERT_FALSE(fox.empty());
    EXPECT_NE(duck, fox);
    EXPECT_NE(READFILE(out + "/textures/" + duck), READFILE(out + "/textures/" + fox));
    // Imported again, the duck shares the picture already there.
    const ToolRun again = kvntool("import " + dir + "/gltf/Duck.glb " + out + "/Duck_glb.kvn");
    ASSERT_EQ(0, again.status) << again.out;
    KVN_SCENE s = LOADBYTES(READFILE(out + "/Duck_glb.kvn"), "Duck_glb.kvn");
    FREEATEND freeS{s};
    EXPECT_EQ(duck, s.MATERIAL[0].TEXTNAME.str());
}

// The cube's rotation track turns it: with the camera held still, frames 0 and 45 differ, and
// only where the cube is; without its rotation keys the two frames are the same picture.
TEST(KvntoolCorpus, TheRotatingCubeTurns) {
    const std::string dir = models();
    if (dir.empty()) GTEST_SKIP() << "no conformance models (set KVN_CONFORMANCE_DIR)";
    KVN_GL_START(); // the texture loader reads the pictures back
    const std::string out = TEMPDIR();
    const ToolRun r = kvntool("import " + dir + "/3ds/RotatingCube.3DS " + out + "/cube.kvn");
    ASSERT_EQ(0, r.status) << r.out;
    KVN_SCENE s = LOADBYTES(READFILE(out + "/cube.kvn"), "cube.kvn");
    FREEATEND freeS{s};
    ASSERT_EQ(1, s.OBJECTS);
    ASSERT_GT(s.OBJ[0].ROTKEYS, 45);
    // The file has no material: the plain grey of every such import, not the reader's dark one.
    EXPECT_EQ(0.8f, s.MATERIAL[0].DIFFUSE.R);
    EXPECT_EQ(0.8f, s.MATERIAL[0].AMBIENT.G);
    s.CAMPOSKEYS = s.CAMTARGETKEYS = 1; // the camera of frame 0 from now on
    ASSERT_TRUE(KVN_SAVE(s, out + "/still.kvn"));
    const std::vector<uint8_t> first = renderFrame(out + "/still.kvn", 0, out + "/0.png");
    const std::vector<uint8_t> later = renderFrame(out + "/still.kvn", 45, out + "/45.png");
    ASSERT_EQ(size_t(FRAMEPIXELS * 3), first.size());
    ASSERT_EQ(first.size(), later.size());
    int changed = 0, changedOnBlack = 0;
    for (size_t p = 0; p < first.size(); p += 3) {
        auto lit = [&](const std::vector<uint8_t>& v) {
            return std::max({v[p], v[p + 1], v[p + 2]}) > 0;
        };
        if (std::equal(&first[p], &first[p] + 3, &later[p])) continue;
        changed++;
        changedOnBlack += !lit(first) && !lit(later);
    }
    EXPECT_GT(changed, FRAMEPIXELS / 50) << "at least 2 % of the picture changes";
    EXPECT_EQ(0, changedOnBlack) << "the background stays as it was";

    s.OBJ[0].ROTKEYS = 0;
    ASSERT_TRUE(KVN_SAVE(s, out + "/unturned.kvn"));
    EXPECT_EQ(renderFrame(out + "/unturned.kvn", 0, out + "/u0.png"),
              renderFrame(out + "/unturned.kvn", 45, out + "/u45.png"));
}
