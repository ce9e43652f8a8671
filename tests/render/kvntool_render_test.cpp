// kvntool render end to end: the picture it writes against a direct render of the same scene file.
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_textures.h"
#include "Modules/gl.h"
#include "Modules/tl.h"
#include "render_fixture.h"
#include "scene/kvntool_run.h"
#include "scene/scene_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

// Runs kvntool with ARGS on this test's display.
ToolRun onDisplay(const std::string& args) {
    return RUNTOOL(std::string(KVNTOOL) + " " + args);
}

// A scene file of three quads (one textured with a checker image in DIR/tex) under DIR.
std::string writeScene(const std::string& dir, bool camera = true) {
    KVN_GL_START();
    std::vector<uint8_t> texels;
    // Sixteen texels in a 4 x 4 checker: (i + i / 4) % 2 flips along both rows and columns, so
    // texels 1 and 4 have red 255 and texels 0 and 5 red 30; green 80 and blue 200 never change,
    // and the tests find the texture by those two values.
    for (int i = 0; i < 16; i++)
        texels.insert(texels.end(), {uint8_t((i + i / 4) % 2 ? 255 : 30), 80, 200});
    const txBitmap image = TXRGBIMAGE(texels.data(), texels.size(), 4, 4);
    std::filesystem::create_directories(dir + "/tex");
    // The PNG goes to DIR/tex, the folder later passed with --textures or renamed to textures.
    EXPECT_EQ(1, TXSAVE(TX_SAVE_PNG, dir + "/tex/check.png", &image));

    // Each entry reads X, Y, Z, HALF, MATERIAL: the first quad is centred at (-4, 2, 1) with half
    // edge 3 and uses material 0, the checker.
    KVN_SCENE s = QUADSCENEDATA({{-4, 2, 1, 3, 0}, {3, 0, -1, 2, 1}, {0, -3, 0, 1, 2}}, 3);
    s.MATERIAL[0].TEXTURED = 1;
    s.MATERIAL[0].TEXTNAME = "check.png";
    s.MATERIAL[1].AMBIENT = {0.9f, 0.6f, 0.1f};
    s.MATERIAL[2].AMBIENT = {0.2f, 0.9f, 0.3f};
    s.OBJ[2].SELECTED = 1;
    // Without target keys the scene has no camera, which kvntool render refuses with status 1 and
    // "no camera".
    if (!camera) s.CAMTARGETKEYS = 0;
    const std::string file = dir + "/quads.kvn";
    EXPECT_TRUE(WRITEFILE(file, SAVEANDFREE(s)));
    return file;
}

// The frame drawn here: the same file, textures and renderer.
std::vector<uint8_t> directRender(const std::string& file, const std::string& textures, bool lit) {
    KVN_SCENE s{};
    KVN_LOAD(s, file);
    KVN_LOADTEXTURES(s, textures);
    FRESHFRAME();
    if (lit)
        KVN_RENDERSCENEANIM_LIT(s, 0);
    else
        KVN_RENDERSCENEANIM(s, 0);
    // 800 x 600 RGB with pack alignment 1, so GL row y starts at byte y * 2400, counted from the
    // bottom.
    std::vector<uint8_t> px(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    KVN_RELEASETEXTURES(s);
    KVN_FREE(s);
    return px;
}

} // namespace

TEST(KvntoolRender, PictureMatchesADirectRender) {
    const std::string dir = TEMPDIR();
    const std::string file = writeScene(dir);
    for (bool lit : {false, true}) {
        const std::string png = dir + (lit ? "/lit.png" : "/plain.png");
        const ToolRun r = onDisplay("render " + file + " 0 " + png + " --textures " + dir + "/tex" +
                                    (lit ? " --lit" : ""));
        ASSERT_EQ(0, r.status) << r.out;
        txBitmap* image = TXLOAD(png);
        ASSERT_NE(nullptr, image) << r.out;
        ASSERT_EQ(800, image->WIDTH);
        ASSERT_EQ(600, image->HEIGHT);
        const std::vector<uint8_t> want = directRender(file, dir + "/tex", lit);
        // The picture's rows run from the top, GL's from the bottom.
        int differing = 0, checker = 0;
        // BPP / 8 bytes per pixel, so a PNG with or without alpha is read alike; only the first
        // three channels are compared.
        const int step = image->BPP / 8;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) {
                // Picture row 599 - y holds GL row y: for y = 0, the bottom GL row, the picture's
                // last row is read.
                const uint8_t* a = &image->IMAGE[0][(size_t(599 - y) * 800 + size_t(x)) * step];
                const uint8_t* b = &want[(size_t(y) * 800 + size_t(x)) * 3];
                for (int c = 0; c < 3; c++)
                    if (std::abs(a[c] - b[c]) > 1) differing++;
                // Counted on the direct render: pixels still carrying the checker's green 80 and
                // blue 200.
                if (b[1] == 80 && b[2] == 200) checker++;
            }
        EXPECT_EQ(0, differing) << (lit ? "lit" : "plain");
        EXPECT_GT(checker, 10000) << "the textured quad shows its texture";
        txFree(&image);
    }
}

// With no --textures: "textures" beside the scene, else "../textures" (the demo's 3ddata/ and
// textures/); a texture found in neither gives a line naming it.
TEST(KvntoolRender, TexturesBesideTheSceneFolder) {
    const std::string dir = TEMPDIR();
    const std::string file = writeScene(dir);
    std::filesystem::create_directories(dir + "/3ddata");
    std::filesystem::rename(file, dir + "/3ddata/quads.kvn");
    // The texture folder becomes textures beside 3ddata, that is "../textures" from the scene's
    // folder.
    std::filesystem::rename(dir + "/tex", dir + "/textures");
    auto checker = [&](ToolRun& r) {
        r = onDisplay("render " + dir + "/3ddata/quads.kvn 0 " + dir + "/out.png");
        EXPECT_EQ(0, r.status) << r.out;
        txBitmap* image = TXLOAD(dir + "/out.png");
        int n = 0;
        // The image && test leaves n at 0 when the picture fails to load; channel 2 is blue, 200
        // only on checker texels.
        for (int i = 0; image && i < 800 * 600; i++)
            n += image->IMAGE[0][size_t(i) * (image->BPP / 8) + 2] == 200;
        txFree(&image);
        return n;
    };
    ToolRun found, missing;
    EXPECT_GT(checker(found), 10000);
    EXPECT_EQ(std::string::npos, found.out.find("cannot load")) << found.out;
    std::filesystem::remove_all(dir + "/textures");
    // With both folders gone the quad draws without its texture, and the message names the first
    // place looked, textures beside the scene.
    EXPECT_LT(checker(missing), 100);
    EXPECT_NE(std::string::npos, missing.out.find("kvntool render: cannot load the texture " + dir +
                                                  "/3ddata/textures/check.png"))
        << missing.out;
}

TEST(KvntoolRender, SizeOption) {
    const std::string dir = TEMPDIR();
    const std::string file = writeScene(dir);
    // Frame 12.5 checks that FRAME need not be a whole number.
    const ToolRun r = onDisplay("render " + file + " 12.5 " + dir + "/small.png --size 200x150");
    ASSERT_EQ(0, r.status) << r.out;
    txBitmap* image = TXLOAD(dir + "/small.png");
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(200, image->WIDTH);
    EXPECT_EQ(150, image->HEIGHT);
    txFree(&image);
}

TEST(KvntoolRender, BadInputGivesOneLineAndAStatus) {
    const std::string dir = TEMPDIR();
    const std::string file = writeScene(dir);
    // A second temporary folder, since writeScene always writes quads.kvn and would replace the
    // first file.
    const std::string noCamera = writeScene(TEMPDIR(), false);
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    // Status 2 for a bad command line, 1 for a failure while carrying it out; each case's output
    // must contain says.
    const Case cases[] = {
        {"render " + noCamera + " 0 " + dir + "/x.png", 1, "no camera"},
        {"render " + dir + "/missing.kvn 0 " + dir + "/x.png", 1, "cannot read"},
        {"render " + file + " ten " + dir + "/x.png", 2, "FRAME must be a number"},
        {"render " + file + " 0 " + dir + "/x.png --size 0x10", 2, "--size"},
        {"render " + file + " 0 " + dir + "/x.png --size", 2, "needs a value"},
        {"render " + file + " 0 " + dir + "/x.png --bogus", 2, "unknown option"},
        {"render " + file + " 0", 2, "missing OUT.png"},
        {"render " + file + " 0 " + dir + "/no/such/dir/x.png", 1, "cannot write"},
    };
    for (const Case& c : cases) {
        const ToolRun r = onDisplay(c.args);
        EXPECT_EQ(c.status, r.status) << c.args << "\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << c.args << "\n" << r.out;
    }
    // kvntool here runs without this test's display and must fail with status 1 and "no GL
    // window".
    const ToolRun noDisplay = kvntool("render " + file + " 0 x.png");
    EXPECT_EQ(1, noDisplay.status) << noDisplay.out;
    EXPECT_NE(std::string::npos, noDisplay.out.find("no GL window")) << noDisplay.out;
    const ToolRun help = onDisplay("render --help");
    EXPECT_EQ(0, help.status);
    for (const char* word : {"usage: kvntool render", "--textures", "--lit", "--size"})
        EXPECT_NE(std::string::npos, help.out.find(word)) << help.out;
}

// The engine's log stays in the log file: a good render prints nothing, and each kind of problem
// on the way to the picture is one line.
TEST(KvntoolRender, QuietUnlessSomethingFails) {
    const std::string dir = TEMPDIR();
    const std::string file = writeScene(dir);
    // KVN_LOG, set through env for this run only, sends the engine's log to debug.log in the
    // temporary folder.
    const std::string log = " KVN_LOG=" + dir + "/debug.log ";
    ToolRun r = RUNTOOL("env" + log + KVNTOOL + " render " + file + " 0 " + dir +
                        "/a.png --textures " + dir + "/tex");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, READFILE(dir + "/debug.log").find("[init]"))
        << "the engine logged into the log file";

    r = RUNTOOL("env" + log + KVNTOOL + " render " + file + " 0 " + dir + "/b.png --textures " +
                dir + "/nowhere");
    // A missing texture folder is not fatal: status stays 0, the picture is written, and the
    // output is exactly one line.
    EXPECT_EQ(0, r.status) << "the picture is written without its texture";
    EXPECT_EQ("kvntool render: cannot load the texture " + dir + "/nowhere/check.png\n", r.out);
    EXPECT_TRUE(std::filesystem::exists(dir + "/b.png"));
}
