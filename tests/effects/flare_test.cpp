// Flares: the measured colour of covered, free, half-covered and unseen flare points, and the
// flare pass drawn from it.
#include "effects_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_flare.h"
#include "Korvane/kvn_scene.h"
#include "Modules/gl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Camera at (20, 0, 0) looking at the origin (Z up): window x follows world y. With the scene's
// field of view 0.8 rad and aspect 4/3, a point at depth D and height y lands at window x
// 400 + 400 * (y / D) / (tan(0.4) * 4/3).
constexpr float EYEX = 20;
double windowX(double y, double depth) {
    return 400 + 400 * (y / depth) / (std::tan(0.4) * 4.0 / 3.0);
}
// The world y of window x at depth D.
float worldY(double x, double depth) {
    return float((x - 400) / 400 * std::tan(0.4) * 4.0 / 3.0 * depth);
}

KVN_OBJECT flareSource(const char* name, KVN_VECTOR pivot) {
    KVN_OBJECT o = MESHOBJECT(name, CUBE(0.1f));
    o.MATERIAL = 1;
    o.POS = pivot;
    return o;
}

// A wall across the view at x = 5 (depth 15), from y0 to y1 and z -1 to 1, facing the camera.
KVN_OBJECT occluder(const char* name, float y0, float y1) {
    MESH m{{{5, y0, -1}, {5, y1, -1}, {5, y1, 1}, {5, y0, 1}}, {{0, 1, 2}, {0, 2, 3}}};
    return MESHOBJECT(name, m);
}

struct FlareScene {
    KVN_SCENE s;
    // Flare sources: 0 free at y = -2, 1 covered at y = 0, 2 half-covered at y = 2, 3 behind the
    // camera; then the occluders.
    FlareScene() {
        const double cx = windowX(2, EYEX); // the half-covered point's window x
        s = LOADEDSCENE(
            {flareSource("free", {0, -2, 0}), flareSource("covered", {0, 0, 0}),
             flareSource("half", {0, 2, 0}), flareSource("unseen", {40, 0, 0}),
             occluder("wall", -0.5f, 0.5f),
             // Its left edge runs between the point's pixel column and the one before it.
             occluder("edge", worldY(std::floor(cx), EYEX - 5), 3)},
            2, {EYEX, 0, 0}, {0, 0, 0});
        s.MATERIAL[1].FLARESIZE = 1.0f;
        s.MATERIAL[1].AMBIENT = {0.9f, 0.6f, 0.3f};
        for (int i = 0; i < 4; i++)
            s.OBJ[i].TEMPCOLOR = {0.5f, 0.5f, 0.5f}; // what an earlier pass left
    }
    ~FlareScene() { KVN_FREE(s); }
};

void clearFrame() {
    glViewport(0, 0, 800, 600);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace

TEST(Flares, TheFlareMapMeasuresWhatIsNotCovered) {
    KVN_GL_START();
    FlareScene f;
    KVN_SCENE& s = f.s;
    clearFrame();
    const int32_t drawnBefore = KVN_ENGINE.KVN_RENDERED_OBJ;
    KVN_RENDERSCENEANIM(s, 0);
    EXPECT_EQ(6, KVN_ENGINE.KVN_RENDERED_OBJ - drawnBefore) << "four sources and two walls";
    clearFrame();
    glEnable(GL_LIGHTING); // as a lit scene render leaves it
    BINDSTRAYBUFFERS();
    KVN_FLAREMAP(s, 0);
    EXPECT_EQ(EYEX, KVN_ENGINE.CAMPOSITION.X) << "the flare map sets the camera";

    struct Want {
        const char* name;
        KVN_RGB colour;
    };
    const Want want[] = {
        {"free: its material's ambient colour", {0.9f, 0.6f, 0.3f}},
        {"covered by the wall: black", {0, 0, 0}},
        {"half behind the edge: still its full colour", {0.9f, 0.6f, 0.3f}},
        {"behind the camera: black", {0, 0, 0}},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_NEAR(want[i].colour.R, s.OBJ[i].TEMPCOLOR.R, 0.01f);
        EXPECT_NEAR(want[i].colour.G, s.OBJ[i].TEMPCOLOR.G, 0.01f);
        EXPECT_NEAR(want[i].colour.B, s.OBJ[i].TEMPCOLOR.B, 0.01f);
        EXPECT_EQ(0, s.OBJ[i].VISIBLE) << "flare sources are hidden for good";
    }
    EXPECT_EQ(1, s.OBJ[4].VISIBLE);
    const int32_t drawnAfter = KVN_ENGINE.KVN_RENDERED_OBJ;
    KVN_RENDERSCENEANIM(s, 0);
    EXPECT_EQ(2, KVN_ENGINE.KVN_RENDERED_OBJ - drawnAfter) << "the scene renderer skips sources";
    clearFrame();
    KVN_FLAREMAP(s, 0); // the measurement below is of this flare map
    // The half-covered point really is half covered: the edge hides its own pixel.
    const int x = int(windowX(2, EYEX));
    EXPECT_EQ(0.0f, PIXEL(x, 300).R);
    EXPECT_NEAR(0.9f, PIXEL(x - 1, 300).R, 0.01f);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST(Flares, TheFlarePassAddsEachMeasuredColourOnTop) {
    KVN_GL_START();
    FlareScene f;
    KVN_SCENE& s = f.s;
    clearFrame();
    KVN_FLAREMAP(s, 0);
    // The scene: a grey wall over the covered flare.
    clearFrame();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.25f, 0.25f, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(5, -0.5f, -1);
    glVertex3f(5, 0.5f, -1);
    glVertex3f(5, 0.5f, 1);
    glVertex3f(5, -0.5f, 1);
    glEnd();
    KVN_RENDERFLARES(s, 0);

    const int y = 300;
    const RGBF free = PIXEL(int(windowX(-2, EYEX)), y);
    EXPECT_NEAR(0.9f, free.R, 0.01f);
    EXPECT_NEAR(0.6f, free.G, 0.01f);
    EXPECT_NEAR(0.3f, free.B, 0.01f);
    EXPECT_NEAR(0.25f, PIXEL(400, y).R, 0.01f) << "a covered flare adds nothing";
    // A flare of FLARESIZE 1 reaches one unit along the horizontal axis: 1/20 of the depth.
    const int reach = int(windowX(1, EYEX) - 400);
    EXPECT_NEAR(0.9f, PIXEL(int(windowX(-2, EYEX)) + reach - 2, y).R, 0.01f);
    EXPECT_EQ(0.0f, PIXEL(int(windowX(-2, EYEX)) + reach + 2, y).R);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST(Flares, ASceneWithoutCameraTracksOnlyLogs) {
    KVN_GL_START();
    FlareScene f;
    KVN_SCENE& s = f.s;
    s.CAMTARGETKEYS = 0;
    LogCapture log;
    KVN_FLAREMAP(s, 0);
    EXPECT_TRUE(log.contains(
        "KORVANE: Scene not renderable without camera animation target and position track"));
    EXPECT_EQ(1, s.OBJ[0].VISIBLE);
    EXPECT_EQ(0.5f, s.OBJ[0].TEMPCOLOR.R);
}

// An occluder turned by its keys covers the flare where it has turned to: the wall before the
// covered source swings half round an axis along X at y = 3, out of the way.
TEST(Flares, AnOccluderTurnedByItsKeysUncoversTheFlare) {
    KVN_GL_START();
    FlareScene f;
    KVN_SCENE& s = f.s;
    KVN_OBJECT& wall = s.OBJ[4];
    wall.POS = {5, 3, 0};
    wall.ROTKEYS = 2;
    wall.ROTATE = SCENEARRAY<KVN_KEYQUAT>({{0, 0, 0, 0, 1}, {10, 1, 0, 0, 0}});
    for (const float frame : {0.0f, 10.0f}) {
        SCOPED_TRACE(frame);
        for (int i = 0; i < 4; i++)
            s.OBJ[i].VISIBLE = 1;
        clearFrame();
        KVN_FLAREMAP(s, frame);
        EXPECT_NEAR(frame == 0 ? 0.0f : 0.9f, s.OBJ[1].TEMPCOLOR.R, 0.01f);
        EXPECT_NEAR(0.9f, s.OBJ[0].TEMPCOLOR.R, 0.01f) << "the free source stays free";
    }
}
