// Scene renderers: pass order, the material state tables, camera tracks, picking, the mirror, the
// camera set-up matrices, object control by name and the frame clear.
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_render.h"
#include "Korvane/kvn_scene.h"
#include "Modules/gl.h"
#include "render_fixture.h"
#include "scene/scene_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

// Two quads over the window's centre in materials 0 (red) and 1 (green).
KVN_SCENE twoQuads(float y0, float y1) {
    KVN_SCENE s = QUADSCENE({{0, y0, 0, 1, 0}, {0, y1, 0, 1, 1}}, 2);
    s.MATERIAL[0].AMBIENT = {1, 0, 0};
    s.MATERIAL[1].AMBIENT = {0, 1, 0};
    return s;
}

void setPasses(KVN_SCENE& s, std::initializer_list<int32_t> passes) {
    int32_t j = 0;
    s.MAXPASS = 0;
    for (int32_t p : passes) {
        s.OBJ[j++].PASSNO = p;
        s.MAXPASS = std::max(s.MAXPASS, p);
    }
}

using Matrix = std::array<double, 16>;

Matrix current(GLenum which) {
    Matrix m{};
    glGetDoublev(which, m.data());
    return m;
}

// Column-major products and the two camera matrices, written out independently of GLU.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++)
            for (int k = 0; k < 4; k++)
                r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
}

Matrix scale(double x, double y, double z) {
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

Matrix perspective(double fovyDegrees, double aspect, double n, double f) {
    const double t = 1 / std::tan(fovyDegrees * std::numbers::pi / 360);
    return {t / aspect,          0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0,
            2 * f * n / (n - f), 0};
}

Matrix lookAtZUp(KVN_VECTOR eye, KVN_VECTOR centre) {
    double f[3] = {centre.X - eye.X, centre.Y - eye.Y, centre.Z - eye.Z};
    double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f)
        v /= len;
    // side = f x up(0, 0, 1), normalised; u = side x f
    double s[3] = {f[1], -f[0], 0};
    len = std::sqrt(s[0] * s[0] + s[1] * s[1]);
    s[0] /= len;
    s[1] /= len;
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                         s[0] * f[1] - s[1] * f[0]};
    const Matrix r = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    const Matrix t = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -eye.X, -eye.Y, -eye.Z, 1};
    return multiply(r, t);
}

// Entries compared relative to the matrix's largest entry (single-precision GL matrices).
void expectMatrix(const Matrix& want, const Matrix& got, const char* what) {
    double largest = 0;
    for (double v : want)
        largest = std::max(largest, std::abs(v));
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(want[i], got[i], 1e-6 * largest) << what << " " << i;
}

Matrix identity() {
    return scale(1, 1, 1);
}

} // namespace

// Draw order is pass first, then object order; passes above MAXPASS or below 0 are never drawn.
// Both quads lie in one plane and draw without depth test, so the last one drawn shows.
TEST(RenderScene, PassOrderOverObjectOrder) {
    struct Case {
        int32_t pass0, pass1, maxPass;
        const char* shown; // "red" (object 0), "green" (object 1) or "none"
    };
    const Case cases[] = {
        {0, 0, 0, "green"},
        {1, 0, 1, "red"},
        {0, 1, 1, "green"},
        {0, 1, 0, "red"},
        {5, 3, 5, "red"},
        {-1, 0, 0, "green"},
        {-1, -2, 0, "none"},
        {2000000000, 7, 2000000000, "red"}, // a huge pass number costs nothing extra
    };
    for (const Case& c : cases) {
        KVN_SCENE s = twoQuads(0, 0);
        FREEATEND freeS{s};
        setPasses(s, {c.pass0, c.pass1});
        s.MAXPASS = c.maxPass;
        s.MATERIAL[0].DEPTHTEST = s.MATERIAL[1].DEPTHTEST = 3;
        DRAWSCENE(s);
        const RGB8 p = PIXEL(400, 300);
        const char* shown = NEAR(p, 1, 0, 0) ? "red" : NEAR(p, 0, 1, 0) ? "green" : "none";
        EXPECT_STREQ(c.shown, shown) << c.pass0 << "/" << c.pass1 << " max " << c.maxPass;
    }
}

// Invisible objects are skipped.
TEST(RenderScene, InvisibleObjectsAreNotDrawn) {
    KVN_SCENE s = twoQuads(-2, 0);
    FREEATEND freeS{s};
    s.OBJ[0].VISIBLE = 0;
    DRAWSCENE(s);
    EXPECT_TRUE(NEAR(PIXEL(400, 300), 0, 1, 0)) << SHOWRGB(PIXEL(400, 300));
}

// The blend, depth-test and depth-function tables, one case each. Object 0 (red, pass 0, additive,
// depth read and write, GL_LESS) is drawn first at eye distance 8; object 1 (green 0.5, alpha
// 0.25, pass 1) then with the material under test in front (distance 6), at the same distance or
// behind (distance 10). A value of 5 keeps the state object 0 left.
TEST(RenderScene, MaterialStateTables) {
    struct Case {
        const char* what;
        uint8_t blend, depthTest, depthMode;
        float distance1;
        float r, g;             // expected colour at the centre
        float depth;            // expected depth-buffer distance (8 or the object's own)
        GLboolean depthOnAfter; // GL_DEPTH_TEST enabled after the frame
    };
    const Case cases[] = {
        {"blend 0 none", 0, 3, 0, 10, 0, 0.5f, 8, GL_FALSE},
        {"blend 1 additive", 1, 3, 0, 10, 1, 0.5f, 8, GL_FALSE},
        {"blend 2 alpha", 2, 3, 0, 10, 0.75f, 0.125f, 8, GL_FALSE},
        {"blend 3 inverted alpha", 3, 3, 0, 10, 0.25f, 0.375f, 8, GL_FALSE},
        {"blend 4 colour", 4, 3, 0, 10, 1, 0.25f, 8, GL_FALSE},
        {"blend 5 keeps additive", 5, 3, 0, 10, 1, 0.5f, 8, GL_FALSE},
        {"depth 0 behind", 0, 0, 0, 10, 1, 0, 8, GL_TRUE},
        {"depth 0 in front writes", 0, 0, 0, 6, 0, 0.5f, 6, GL_TRUE},
        {"depth 1 in front reads only", 0, 1, 0, 6, 0, 0.5f, 8, GL_TRUE},
        {"depth 1 behind", 0, 1, 0, 10, 1, 0, 8, GL_TRUE},
        {"depth 2 no test", 0, 2, 0, 10, 0, 0.5f, 8, GL_FALSE},
        {"depth 3 neither", 0, 3, 0, 10, 0, 0.5f, 8, GL_FALSE},
        {"depth 5 keeps read and write", 0, 5, 0, 10, 1, 0, 8, GL_TRUE},
        {"func 0 less, equal depth", 0, 0, 0, 8, 1, 0, 8, GL_TRUE},
        {"func 1 less-or-equal, equal depth", 0, 0, 1, 8, 0, 0.5f, 8, GL_TRUE},
        {"func 2 equal, equal depth", 0, 0, 2, 8, 0, 0.5f, 8, GL_TRUE},
        {"func 2 equal, in front", 0, 0, 2, 6, 1, 0, 8, GL_TRUE},
        {"func 3 greater, behind", 0, 0, 3, 10, 0, 0.5f, 10, GL_TRUE},
        {"func 3 greater, in front", 0, 0, 3, 6, 1, 0, 8, GL_TRUE},
        {"func 4 greater-or-equal, equal", 0, 0, 4, 8, 0, 0.5f, 8, GL_TRUE},
        {"func 5 keeps less, equal depth", 0, 0, 5, 8, 1, 0, 8, GL_TRUE},
    };
    for (const Case& c : cases) {
        KVN_SCENE s = twoQuads(-2, c.distance1 - 10);
        FREEATEND freeS{s};
        setPasses(s, {0, 1});
        s.MATERIAL[0].BLEND = 1;
        KVN_MATERIAL& m = s.MATERIAL[1];
        m.AMBIENT = {0, 0.5f, 0};
        m.CONSTANTALPHA = 0.25f;
        m.BLEND = c.blend;
        m.DEPTHTEST = c.depthTest;
        m.DEPTHMODE = c.depthMode;
        DRAWSCENE(s);
        const RGB8 p = PIXEL(400, 300);
        EXPECT_TRUE(NEAR(p, c.r, c.g, 0, 4)) << c.what << ": " << SHOWRGB(p);
        EXPECT_NEAR(WINDOWDEPTH(c.depth), DEPTHAT(400, 300), 1e-4) << c.what;
        EXPECT_EQ(c.depthOnAfter, glIsEnabled(GL_DEPTH_TEST)) << c.what;
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_TRUE(mask) << c.what; // depth writes end on
    }
}

// The camera follows its tracks: after the frame, the modelview matrix holds the camera and the
// world scale; the projection the 4:3 perspective; CAMPOSITION and CAMTARGET the evaluated path.
TEST(RenderScene, CameraAndWorldScaleMatrices) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    s.CAMFOV = 0.8f;
    s.CAMNEAR = 0.5f;
    s.CAMFAR = 250;
    KVN_KEYVECTOR* pos = static_cast<KVN_KEYVECTOR*>(SYS_MemGet(2 * sizeof(KVN_KEYVECTOR), "t"));
    pos[0] = {0, 3, -10, 2};
    pos[1] = {10, 5, -12, 4};
    SYS_MemFree(reinterpret_cast<void**>(&s.CAMPOSITION));
    s.CAMPOSITION = pos;
    s.CAMPOSKEYS = 2;
    SYS_MemFree(reinterpret_cast<void**>(&s.CAMPOSEASE)); // handles computed on the fly
    KVN_ENGINE.KVN_XSCALE = 2;
    KVN_ENGINE.KVN_ZSCALE = 0.5f;
    DRAWSCENE(s, 5);
    KVN_ENGINE.KVN_XSCALE = KVN_ENGINE.KVN_ZSCALE = 1;
    EXPECT_FLOAT_EQ(4, KVN_ENGINE.CAMPOSITION.X); // the midpoint of a two-key track
    EXPECT_FLOAT_EQ(-11, KVN_ENGINE.CAMPOSITION.Y);
    EXPECT_FLOAT_EQ(3, KVN_ENGINE.CAMPOSITION.Z);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_MODELVIEW, mode);
    expectMatrix(multiply(lookAtZUp(KVN_ENGINE.CAMPOSITION, {0, 0, 0}), scale(2, 1, 0.5)),
                 current(GL_MODELVIEW_MATRIX), "modelview");
    expectMatrix(perspective(0.8 * 180 / std::numbers::pi, 4.0 / 3, 0.5, 250),
                 current(GL_PROJECTION_MATRIX), "projection");
    expectMatrix(identity(), current(GL_TEXTURE_MATRIX), "texture");
}

// The camera set-up routines leave the scaled perspective times the camera on the projection,
// identity elsewhere, and do not touch the engine's camera.
TEST(RenderScene, CameraSetUpMatrices) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    KVN_ENGINE.CAMPOSITION = {7, 7, 7};
    FRESHFRAME();
    KVN_SCENESETCAMANIM(s, 0);
    const Matrix proj = multiply(perspective(90, 4.0 / 3, 1, 100), scale(1e-5, 1e-5, 1e-5));
    expectMatrix(multiply(proj, lookAtZUp({0, -10, 0}, {0, 0, 0})), current(GL_PROJECTION_MATRIX),
                 "animated camera");
    expectMatrix(identity(), current(GL_MODELVIEW_MATRIX), "modelview");
    expectMatrix(identity(), current(GL_TEXTURE_MATRIX), "texture");
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(GL_PROJECTION, mode);
    EXPECT_EQ(7.0f, KVN_ENGINE.CAMPOSITION.X);

    KVN_SCENESETCAM(s, {1, -20, 3}, {2, 0, 1});
    expectMatrix(multiply(proj, lookAtZUp({1, -20, 3}, {2, 0, 1})), current(GL_PROJECTION_MATRIX),
                 "given camera");
}

// A scene without a camera track logs the engine's message and draws nothing.
TEST(RenderScene, SceneWithoutCameraTrackLogsAndDrawsNothing) {
    for (int track = 0; track < 2; track++) {
        KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
        FREEATEND freeS{s};
        (track == 0 ? s.CAMPOSKEYS : s.CAMTARGETKEYS) = 0;
        LogCapture log;
        DRAWSCENE(s);
        EXPECT_TRUE(log.contains(std::string(KVN_NOCAMERA_UPPER) + "\n")) << track;
        EXPECT_TRUE(NEAR(PIXEL(400, 300), 0, 0, 0)) << track;
        log.clear();
        KVN_RENDERSCENEANIM_LIT(s, 0);
        EXPECT_TRUE(log.contains(KVN_NOCAMERA_UPPER)) << track;
        log.clear();
        KVN_SCENESETCAMANIM(s, 0);
        EXPECT_TRUE(log.contains(KVN_NOCAMERA_MIXED)) << track;
        log.clear();
        KVN_RENDERSCENEANIM_MIRROR(s, 0, 0, 1, 1, -1, 0.5f);
        EXPECT_TRUE(log.contains(KVN_NOCAMERA_MIXED)) << track;
        EXPECT_EQ(0, KVN_RENDERSCENEANIMPICK(s, 0));
    }
}

TEST(RenderScene, IndexByNameAndVisibilityByName) {
    KVN_TEST_START();
    KVN_SCENE s = QUADSCENE(
        {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    FREEATEND freeS{s};
    s.OBJ[2].NAME = "lamp";
    s.OBJ[5].NAME = "lamp";
    s.OBJ[3].NAME = "Lamp";
    struct Case {
        const char* name;
        int32_t index;
    };
    const Case cases[] = {{"lamp", 5},  {"Lamp", 3}, {"LAMP", 65535}, {"q0", 0},
                          {"q", 65535}, {"", 65535}, {"lamp ", 65535}};
    for (const Case& c : cases)
        EXPECT_EQ(c.index, KVN_INDEXBYNAME(s, c.name)) << c.name;

    KVN_DISABLE(s, "lamp");
    for (int32_t j = 0; j < 6; j++)
        EXPECT_EQ(j == 2 || j == 5 ? 0 : 1, s.OBJ[j].VISIBLE) << j;
    KVN_DISABLE(s, "LAMP"); // no object of that name
    EXPECT_EQ(1, s.OBJ[3].VISIBLE);
    KVN_ENABLE(s, "lamp");
    for (int32_t j = 0; j < 6; j++)
        EXPECT_EQ(1, s.OBJ[j].VISIBLE) << j;
}

// KVN_CLEAR clears colour to black with alpha 0, depth to the clear depth and the stencil too.
TEST(RenderScene, ClearClearsColourDepthAndStencil) {
    KVN_GL_START();
    glViewport(0, 0, 800, 600);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Mark the stencil and depth of a region by drawing into it.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 7, 0xff);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    glDisable(GL_STENCIL_TEST);
    glDepthFunc(GL_LESS);
    uint8_t stencil = 0;
    glReadPixels(400, 300, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    ASSERT_EQ(7, stencil);

    KVN_CLEAR();
    glReadPixels(400, 300, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_EQ(0, stencil);
    uint8_t rgba[4] = {1, 1, 1, 1};
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(0, rgba[0] + rgba[1] + rgba[2]);
    EXPECT_FLOAT_EQ(1.0f, DEPTHAT(400, 300));
}

TEST(RenderScene, AmbientAndMoveAreStored) {
    KVN_TEST_START();
    KVN_AMBIENT(0.1f, 0.2f, 0.3f);
    KVN_MOVE(4, 5, 6);
    KVN_IAMBIENT(0.7f, 0.8f, 0.9f);
    EXPECT_EQ(0.2f, KVN_ENGINE.KVN_AMBIENT_G);
    EXPECT_EQ(6.0f, KVN_ENGINE.KVN_MOVE_Z);
    EXPECT_EQ(0.7f, KVN_ENGINE.KVN_IAMBIENT_R);
    KVN_AMBIENT(1, 1, 1);
    KVN_MOVE(0, 0, 0);
    KVN_IAMBIENT(1, 1, 1);
}

// The lit preview outlines selected objects in white (when SHOWSELECTION) before the passes.
TEST(RenderScene, LitPreviewOutlinesSelectedObjects) {
    KVN_SCENE s = QUADSCENE({{-3, 0, 0, 1}, {3, 0, 0, 1}});
    FREEATEND freeS{s};
    s.MATERIAL[0].AMBIENT = {0, 0, 1};
    s.OBJ[1].SELECTED = 1;
    struct Case {
        bool show;
        bool lit;
        bool outlined;
    };
    for (const Case c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        KVN_ENGINE.SHOWSELECTION = c.show;
        FRESHFRAME();
        if (c.lit)
            KVN_RENDERSCENEANIM_LIT(s, 0);
        else
            KVN_RENDERSCENEANIM(s, 0);
        // Just outside the left edges of the two quads (x = -4 and x = 2 -> pixels 280 and 460).
        EXPECT_EQ(c.outlined, NEAR(PIXEL(459, 300), 1, 1, 1)) << SHOWRGB(PIXEL(459, 300));
        EXPECT_TRUE(NEAR(PIXEL(278, 300), 0, 0, 0)) << SHOWRGB(PIXEL(278, 300));
        EXPECT_TRUE(NEAR(PIXEL(500, 290), 0, 0, 1)) << SHOWRGB(PIXEL(500, 290)); // off the lines
    }
    KVN_ENGINE.SHOWSELECTION = true;
}

// Picking returns the index + 1 of the nearest object under the pointer, whose row counts from the
// top of the 600-line viewport; nothing under it gives 0.
TEST(RenderScene, PickingAtThePointersRealRow) {
    // Object 0 up left (pixels 190..250 x 450..510 from the bottom), 1 and 2 over the centre with
    // 2 nearer, 3 on the right but hidden, 4 on the right behind nothing.
    KVN_SCENE s = QUADSCENE(
        {{-6, 0, 6, 1}, {0, 0, 0, 2}, {0, -3, 0, 1}, {9, 0, 0, 1}, {9, 0, -6, 1}, {-9, 0, -6, 1}});
    FREEATEND freeS{s};
    s.OBJ[3].VISIBLE = 0;
    s.OBJ[5].PASSNO = 1; // a later pass is pickable too
    s.MAXPASS = 1;
    struct Case {
        int32_t x, y; // pointer, rows from the top
        int32_t picked;
    };
    const Case cases[] = {
        {220, 119, 1}, // the row a fixed 479 would turn into 360, off the object
        {400, 300, 3}, // object 2 in front of object 1
        {450, 250, 2}, // object 1 alone
        {670, 299, 0}, // object 3 is invisible
        {670, 479, 5}, {130, 479, 6}, {10, 10, 0}, {799, 599, 0},
    };
    FRESHFRAME();
    for (const Case& c : cases) {
        KVN_ENGINE.MOUSEX = c.x;
        KVN_ENGINE.MOUSEY = c.y;
        EXPECT_EQ(c.picked, KVN_RENDERSCENEANIMPICK(s, 0)) << c.x << "," << c.y;
        GLint mode = 0;
        glGetIntegerv(GL_RENDER_MODE, &mode);
        EXPECT_EQ(GL_RENDER, mode);
    }
    KVN_ENGINE.MOUSEX = KVN_ENGINE.MOUSEY = 0;
    // Picking draws nothing into the frame.
    EXPECT_TRUE(NEAR(PIXEL(400, 300), 0, 0, 0));
}

// Lights are placed in world coordinates at POS, or along their track at the frame; disabled ones
// are off.
TEST(RenderScene, LightsFollowTheirTracks) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    s.LIGHT[0].ENABLED = 1;
    s.LIGHT[0].POS = {1, 2, 3};
    s.LIGHT[6].ENABLED = 1;
    s.LIGHT[6].POS = {50, 50, 50}; // not used: the track is
    s.LIGHT[6].POSKEYS = 2;
    s.LIGHT[6].POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 0}, {10, 10, 20, 30}});
    DRAWSCENE(s, 2.5f);
    // The fixture camera turns world (x, y, z) into eye (x, z, -(y + 10)).
    struct Case {
        GLenum light;
        KVN_VECTOR world;
    };
    for (const Case& c : {Case{GL_LIGHT0, {1, 2, 3}}, Case{GL_LIGHT6, {2.5f, 5, 7.5f}}}) {
        GLfloat p[4] = {};
        glGetLightfv(c.light, GL_POSITION, p);
        EXPECT_NEAR(c.world.X, p[0], 1e-4);
        EXPECT_NEAR(c.world.Z, p[1], 1e-4);
        EXPECT_NEAR(-(c.world.Y + 10), p[2], 1e-4);
        EXPECT_EQ(1.0f, p[3]);
        GLfloat cutoff = 0;
        glGetLightfv(c.light, GL_SPOT_CUTOFF, &cutoff);
        EXPECT_EQ(180.0f, cutoff);
        EXPECT_TRUE(glIsEnabled(c.light));
    }
    for (GLenum off : {GL_LIGHT1, GL_LIGHT2, GL_LIGHT3, GL_LIGHT4, GL_LIGHT5, GL_LIGHT7})
        EXPECT_FALSE(glIsEnabled(off));
}

// The mirror pass: with (1, 1, -1) every other object is drawn reflected below the floor at z = 0,
// the floor is added on top, then the objects are drawn again as they stand.
TEST(RenderScene, MirrorDrawsTheReflectionUnderTheMirrorObject) {
    // Object 0: a dark blue floor (the mirror); object 1: a red quad standing on it.
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 5, 0, true}, {0, 0, 2, 1, 1}}, 2);
    FREEATEND freeS{s};
    s.MATERIAL[0].AMBIENT = {0, 0, 0.5f};
    s.MATERIAL[1].AMBIENT = {1, 0, 0};
    s.CAMPOSITION[0] = {0, 0, -10, 6};
    // The set-up routine draws everything 100000 times nearer: these act as 0.1 and 100.
    s.CAMNEAR = 1e-6f;
    s.CAMFAR = 1e-3f;
    const Matrix camera = multiply(perspective(90, 4.0 / 3, 0.1, 100), lookAtZUp({0, -10, 6}, {}));
    auto pixelOf = [&](double x, double y, double z) {
        double clip[4] = {};
        for (int row = 0; row < 4; row++)
            clip[row] =
                camera[row] * x + camera[4 + row] * y + camera[8 + row] * z + camera[12 + row];
        return std::array<int, 2>{int(400 * (clip[0] / clip[3] + 1)),
                                  int(300 * (clip[1] / clip[3] + 1))};
    };
    FRESHFRAME();
    glDepthFunc(GL_LESS);
    KVN_RENDERSCENEANIM_MIRROR(s, 0, 0, 1, 1, -1, 0.4f);
    glFinish();
    const auto reflection = pixelOf(0, 0, -2), standing = pixelOf(0, 0, 2),
               floor = pixelOf(3, 3, 0);
    EXPECT_TRUE(NEAR(PIXEL(reflection[0], reflection[1]), 1, 0, 0.5f))
        << SHOWRGB(PIXEL(reflection[0], reflection[1]));
    EXPECT_TRUE(NEAR(PIXEL(standing[0], standing[1]), 1, 0, 0))
        << SHOWRGB(PIXEL(standing[0], standing[1]));
    EXPECT_TRUE(NEAR(PIXEL(floor[0], floor[1]), 0, 0, 0.5f)) << SHOWRGB(PIXEL(floor[0], floor[1]));
    EXPECT_EQ(1.0f, KVN_ENGINE.KVN_AMBIENT_R); // the mirrored level is stored, then reset
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// More hits than the 512-entry selection buffer holds (four entries each): no result.
TEST(RenderScene, PickingOverflowGivesNothing) {
    for (int count : {128, 129}) {
        KVN_SCENE s = QUADSCENE(std::vector<RQUAD>(size_t(count), RQUAD{0, 0, 0, 1}));
        FREEATEND freeS{s};
        KVN_ENGINE.MOUSEX = 400;
        KVN_ENGINE.MOUSEY = 299;
        FRESHFRAME();
        EXPECT_EQ(count == 128 ? 1 : 0, KVN_RENDERSCENEANIMPICK(s, 0)) << count;
    }
    KVN_ENGINE.MOUSEX = KVN_ENGINE.MOUSEY = 0;
}
