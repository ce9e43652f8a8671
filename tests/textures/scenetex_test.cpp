// Scene texture walks: material, environment and particle textures taken from the texture
// manager and given back, the capture stand-in name, and objects the loader found unusable.
#include "Korvane/txman_local.h"
#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_textures.h"
#include "Korvane/txman.h"
#include "Modules/gl.h"
#include "support/test_support.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

// Texture fields start at -1 so a test can tell an untouched field from one the walk wrote; a
// failed load writes 0. The TEXTURED and ENVMAP flags follow whether a name is given.
KVN_MATERIAL material(const char* text, int32_t magType, const char* env) {
    KVN_MATERIAL m{};
    m.TEXTURED = text != nullptr;
    if (text) m.TEXTNAME = text;
    m.MAGTYPE = magType;
    m.ENVMAP = env != nullptr;
    if (env) m.ENVTEXTNAME = env;
    m.TEXTURE = -1;
    m.ENVTEXTURE = -1;
    m.TEXTURETYPE = 24; // the loader's preset
    return m;
}

KVN_OBJECT emitter(bool enabled, const char* sprite, int32_t materialIndex, bool broken) {
    KVN_OBJECT o{};
    o.MATERIAL = materialIndex;
    o.BROKEN = broken;
    o.PARTICLE.ENABLED = enabled;
    o.PARTICLE.TEXTURENAME = sprite;
    o.PARTICLE.TEXTURE = -1;
    return o;
}

// Each test starts with the manager emptied and a fresh folder holding four 2 × 2 images: two
// 24-bit and two 32-bit.
class SceneTextures : public testing::Test {
  protected:
    void SetUp() override {
        KVN_GL_START();
        if (KVN_FRAME_BUFFER_TEXTURE[0] == 0) KVN_INITFRAMEBUFFER();
        TXMAN_RELEASE_ALL();
        dir = TEMPDIR() + "/textures";
        std::filesystem::create_directory(dir);
        auto solid = [](int bpp, Rgba c) {
            return TGA_BYTES(2, 2, bpp, std::vector<Rgba>(4, c), false, true);
        };
        WRITEFILE(dir + "/wood.tga", solid(24, {120, 80, 40, 255}));
        WRITEFILE(dir + "/env.tga", solid(24, {0, 0, 200, 255}));
        WRITEFILE(dir + "/alpha.tga", solid(32, {255, 255, 255, 100}));
        WRITEFILE(dir + "/spark.tga", solid(32, {255, 200, 0, 50}));
    }
    void TearDown() override { TXMAN_RELEASE_ALL(); }
    // The scene points into the vectors' storage, and the walks write back into those elements.
    // The vectors must therefore outlive s and must not be resized while it is in use.
    KVN_SCENE scene(std::vector<KVN_MATERIAL>& materials, std::vector<KVN_OBJECT>& objects) {
        KVN_SCENE s{};
        s.MATERIALS = static_cast<int32_t>(materials.size());
        s.MATERIAL = materials.data();
        s.OBJECTS = static_cast<int32_t>(objects.size());
        s.OBJ = objects.data();
        return s;
    }
    std::string dir;
};

} // namespace

// Three requests on wood come from materials 0 and 1 and material 4's environment. Material 5
// names the same file with another filter type and gets its own texture, giving five manager
// entries. The capture name maps to slot 0 and is not counted by the manager.
TEST_F(SceneTextures, LoadSharesAndReleaseGivesEverythingBack) {
    std::vector<KVN_MATERIAL> materials = {
        material("wood.tga", 3, nullptr),          // 0
        material("wood.tga", 3, nullptr),          // 1: shares 0's texture
        material("$framebuffer$.jpg", 3, nullptr), // 2: capture slot 0
        material(nullptr, 3, "env.tga"),           // 3: environment only
        material("alpha.tga", 1, "wood.tga"),      // 4: environment shares wood (type 3)
        material("wood.tga", 1, nullptr),          // 5: same file, other filter type
    };
    std::vector<KVN_OBJECT> objects = {
        emitter(true, "spark.tga", 0, false),  // gets its sprite
        emitter(true, "", 0, false),           // no name: nothing
        emitter(false, "spark.tga", 0, false), // disabled: nothing
        emitter(true, "spark.tga", 0, true),   // broken object: skipped
        emitter(true, "spark.tga", 99, false), // material outside the table: skipped
    };
    KVN_SCENE s = scene(materials, objects);
    KVN_LOADTEXTURES(s, dir);

    uint32_t wood = static_cast<uint32_t>(materials[0].TEXTURE);
    ASSERT_NE(wood, 0u);
    // The first manager entry carries the full path, which is the folder joined to the name with
    // "/".
    EXPECT_EQ(TXMAN_TEXTURES[0].NAME.str(), dir + "/wood.tga");
    EXPECT_EQ(materials[0].TEXTURETYPE, 24);
    EXPECT_EQ(materials[1].TEXTURE, materials[0].TEXTURE);
    EXPECT_EQ(materials[0].ENVTEXTURE, -1);
    EXPECT_EQ(static_cast<uint32_t>(materials[2].TEXTURE), KVN_FRAME_BUFFER_TEXTURE[0]);
    EXPECT_EQ(materials[2].TEXTURETYPE, 24);
    EXPECT_EQ(materials[3].TEXTURE, -1);
    EXPECT_NE(materials[3].ENVTEXTURE, -1);
    EXPECT_NE(materials[3].ENVTEXTURE, 0);
    // Material 4's colour texture comes from a 32-bit image, so its type becomes 32, whereas the
    // 24-bit wood keeps 24.
    EXPECT_EQ(materials[4].TEXTURETYPE, 32);
    EXPECT_EQ(static_cast<uint32_t>(materials[4].ENVTEXTURE), wood);
    EXPECT_EQ(TXMAN_REQS(wood), 3);
    EXPECT_NE(static_cast<uint32_t>(materials[5].TEXTURE), wood);
    EXPECT_NE(objects[0].PARTICLE.TEXTURE, -1);
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(objects[i].PARTICLE.TEXTURE, -1) << i;
    EXPECT_EQ(TXMAN_REQS(static_cast<uint32_t>(objects[0].PARTICLE.TEXTURE)), 1);
    EXPECT_EQ(TXMAN_COUNT(), 5); // wood x2 filter types, env, alpha, spark

    // Releasing deletes the manager's GL textures but leaves the capture texture alive and the
    // material fields unchanged.
    KVN_RELEASETEXTURES(s);
    EXPECT_EQ(TXMAN_COUNT(), 0);
    EXPECT_FALSE(glIsTexture(wood));
    EXPECT_TRUE(glIsTexture(KVN_FRAME_BUFFER_TEXTURE[0]));        // not the manager's to delete
    EXPECT_EQ(static_cast<uint32_t>(materials[0].TEXTURE), wood); // fields keep their values
}

// A failed load writes 0 into both TEXTURE and TEXTURETYPE and logs the full path. Releasing
// afterward still leaves the manager empty.
TEST_F(SceneTextures, AMissingImageLeavesNoTexture) {
    std::vector<KVN_MATERIAL> materials = {material("nothing.tga", 3, nullptr)};
    std::vector<KVN_OBJECT> objects;
    KVN_SCENE s = scene(materials, objects);
    LogCapture log;
    KVN_LOADTEXTURES(s, dir);
    EXPECT_EQ(materials[0].TEXTURE, 0);
    EXPECT_EQ(materials[0].TEXTURETYPE, 0);
    EXPECT_TRUE(log.contains("Error occoured ! Texture Loader Error. ( " + dir + "/nothing.tga )"));
    KVN_RELEASETEXTURES(s);
    EXPECT_EQ(TXMAN_COUNT(), 0);
}

// Passes only if loading and releasing leave null arrays alone despite nonzero counts, so nothing
// reaches the manager.
TEST_F(SceneTextures, AnEmptySceneHasNothingToWalk) {
    KVN_SCENE s{};
    s.MATERIALS = 3; // counts without arrays: nothing is indexed
    s.OBJECTS = 2;
    KVN_LOADTEXTURES(s, dir);
    KVN_RELEASETEXTURES(s);
    EXPECT_EQ(TXMAN_COUNT(), 0);
}
