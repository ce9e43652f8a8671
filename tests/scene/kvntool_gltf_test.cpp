// kvntool export to glTF and GLB: the Khronos validator's verdict on the demo's scenes and the
// real models, and what an import of the export gives back.
#include "scene_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_math.h"
#include "Modules/tl.h"

#include "kvntool_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The conformance models' folder, or "" when there is none (see kvntool_corpus_test.cpp).
std::string models() {
    const char* env = getenv("KVN_CONFORMANCE_DIR");
    const std::string dir = std::string(env && *env ? env : KVN_CONFORMANCE) + "/models";
    return fs::is_directory(dir) ? dir : "";
}

bool validatorInstalled() {
    return fs::exists(fs::path(GLTF_VALIDATOR).parent_path() /
                      "node_modules/gltf-validator/package.json");
}

// The validator over FILES: its report, and whether every file has no error and no warning.
ToolRun validate(const std::vector<std::string>& files) {
    std::string args;
    for (const std::string& f : files)
        args += " " + f;
    return RUNTOOL("node " + std::string(GLTF_VALIDATOR) + args);
}

// Every corner of every object as it stands at frame 0.
std::vector<KVN_VECTOR> corners(const KVN_SCENE& s) {
    std::vector<KVN_VECTOR> out;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_VECTOR at{0, 0, 0};
        if (s.OBJ[i].POSKEYS) GETOBJECTPOS(at, s, i, 0.0f);
        for (int32_t f = 0; f < s.OBJ[i].FACES; f++)
            for (int32_t c : {s.OBJ[i].FACE[f].A, s.OBJ[i].FACE[f].B, s.OBJ[i].FACE[f].C})
                out.push_back(VECADD(s.OBJ[i].VERTEX[c], at));
    }
    return out;
}

// The picture's pixels as the texture loader reads them (RGB or RGBA bytes, top row first).
std::vector<uint8_t> pixels(const std::string& file, int& width, int& height) {
    txBitmap* b = TXLOAD(file);
    if (!b) return {};
    width = b->WIDTH, height = b->HEIGHT;
    std::vector<uint8_t> px(b->IMAGE[0], b->IMAGE[0] + b->IMAGESIZE[0]);
    txFree(&b);
    return px;
}

} // namespace

// Each demo scene and each corpus model written as GLB and as .gltf: not one error or warning.
TEST(KvntoolGltf, ExportsPassTheKhronosValidator) {
    if (!validatorInstalled())
        GTEST_SKIP() << "the glTF validator is not installed (tools/install-deps.sh installs it)";
    const std::string out = TEMPDIR();
    std::vector<std::string> written;
    for (const char* scene : {"train", "labor", "terem"}) {
        SCOPED_TRACE(scene);
        const std::string kvn = std::string(KVN_DEMO_DIR) + "/3ddata/" + scene + ".kvn";
        const std::string textures = std::string(KVN_DEMO_DIR) + "/textures";
        for (const char* ext : {".glb", ".gltf"}) {
            fs::create_directories(out + "/" + scene + ext);
            const std::string file = out + "/" + scene + ext + "/" + scene + ext;
            const ToolRun r = kvntool("export " + kvn + " " + file + " --textures " + textures);
            ASSERT_EQ(0, r.status) << r.out;
            EXPECT_FALSE(has(r.out, "dropped")) << r.out;
            EXPECT_TRUE(has(r.out, ", camera, ")) << r.out;
            // Our own import takes it back (its node names are unique).
            const ToolRun back = kvntool("import " + file + " " + out + "/back.kvn");
            EXPECT_EQ(0, back.status) << back.out;
            written.push_back(file);
        }
    }
    const std::string dir = models();
    if (!dir.empty())
        for (const char* model :
             {"gltf/Duck.glb", "gltf/Fox.glb", "gltf/BoxTextured/BoxTextured.gltf",
              "gltf/CesiumMilkTruck/CesiumMilkTruck.gltf", "obj/spider.obj", "collada/duck.dae",
              "3ds/jeep1.3ds", "3ds/CameraRollAnimWithChildObject.3ds", "3ds/RotatingCube.3DS",
              "ase/TargetCameraAnim.ase", "ase/anim2.ASE", "ply/Wuson.ply",
              "stl/Spider_binary.stl"}) {
            SCOPED_TRACE(model);
            const std::string name = fs::path(model).stem().string() + "_" +
                                     fs::path(model).extension().string().substr(1);
            const std::string kvn = out + "/" + name + "/" + name + ".kvn";
            fs::create_directories(out + "/" + name);
            ASSERT_EQ(0, kvntool("import " + dir + "/" + model + " " + kvn).status);
            const ToolRun r =
                kvntool("export " + kvn + " " + out + "/" + name + "/" + name + ".glb");
            ASSERT_EQ(0, r.status) << r.out;
            written.push_back(out + "/" + name + "/" + name + ".glb");
        }
    const ToolRun report = validate(written);
    EXPECT_EQ(0, report.status) << report.out;
    for (const std::string& f : written)
        EXPECT_TRUE(has(report.out, f + ": 0 errors, 0 warnings")) << f << "\n" << report.out;
    // A file the validator must turn down, so a silent validator cannot pass the test.
    ASSERT_TRUE(WRITEFILE(out + "/broken.gltf", R"({"asset":{},"nodes":[{"mesh":7}]})"));
    EXPECT_EQ(1, validate({out + "/broken.gltf"}).status);
}

// An export imported again: the same objects and triangles, every corner within 1e-5, the same
// texture pixels; a GLB needs nothing beside it, a .gltf finds its images beside it.
TEST(KvntoolGltf, ImportOfTheExportGivesTheModelBack) {
    const std::string dir = models();
    if (dir.empty()) GTEST_SKIP() << "no conformance models (set KVN_CONFORMANCE_DIR)";
    KVN_GL_START(); // the texture loader reads the pictures
    const std::string out = TEMPDIR();
    for (const char* model : {"gltf/Duck.glb", "3ds/jeep1.3ds", "collada/duck.dae",
                              "gltf/BoxTextured/BoxTextured.gltf"}) {
        for (const char* ext : {".glb", ".gltf"}) {
            SCOPED_TRACE(std::string(model) + " as " + ext);
            const std::string first = out + "/first", away = out + "/away", back = out + "/back";
            for (const std::string& d : {first, away, back}) {
                fs::remove_all(d);
                fs::create_directories(d);
            }
            ASSERT_EQ(0, kvntool("import " + dir + "/" + model + " " + first + "/m.kvn").status);
            const ToolRun ex = kvntool("export " + first + "/m.kvn " + away + "/m" + ext);
            ASSERT_EQ(0, ex.status) << ex.out;
            EXPECT_TRUE(has(ex.out, " 1 images")) << ex.out;
            const ToolRun im = kvntool("import " + away + "/m" + ext + " " + back + "/m.kvn");
            ASSERT_EQ(0, im.status) << im.out;

            KVN_SCENE a = LOADBYTES(READFILE(first + "/m.kvn"), "first");
            FREEATEND freeA{a};
            KVN_SCENE b = LOADBYTES(READFILE(back + "/m.kvn"), "back");
            FREEATEND freeB{b};
            ASSERT_EQ(a.OBJECTS, b.OBJECTS);
            const std::vector<KVN_VECTOR> ca = corners(a), cb = corners(b);
            ASSERT_EQ(ca.size(), cb.size());
            float worst = 0;
            for (size_t i = 0; i < ca.size(); i++) {
                const float scale = std::max(1.0f, VECLENGTH(ca[i]));
                worst = std::max(worst, VECLENGTH(VECSUB(ca[i], cb[i])) / scale);
            }
            EXPECT_LT(worst, 1e-5f);
            ASSERT_TRUE(a.MATERIAL[0].TEXTURED);
            ASSERT_TRUE(b.MATERIAL[0].TEXTURED);
            int wa = 0, ha = 0, wb = 0, hb = 0;
            const std::vector<uint8_t> pa =
                pixels(first + "/textures/" + a.MATERIAL[0].TEXTNAME.str(), wa, ha);
            const std::vector<uint8_t> pb =
                pixels(back + "/textures/" + b.MATERIAL[0].TEXTNAME.str(), wb, hb);
            ASSERT_FALSE(pa.empty());
            EXPECT_EQ(wa, wb);
            EXPECT_EQ(ha, hb);
            EXPECT_TRUE(pa == pb) << "texture pixels differ";
        }
    }
}
