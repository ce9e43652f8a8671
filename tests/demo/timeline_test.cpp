// The timeline's plan for the default show file: windows, scenes, frames, variants, blur strength
// and overlay times at the edges of the windows. DEMO_PLAN runs here without a GL context, so it
// cannot draw.
#include "support/test_support.h"

#include "demo/show.h"
#include "demo/timeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The default show's windows, and its assets by their place in the loading order.
enum : int32_t { NONE = -1, INTRO, FIRST_SCENE, SECOND_SCENE, THIRD_SCENE };
// Indices into show.SCENES in the order the show loads them; the first scene window uses the third
// of these.
enum : int32_t { SCENE_TRAIN, SCENE_LABOR, SCENE_TEREM };
// Indices into show.OVERLAYS, used to check both the names and which overlay each plan draws.
enum : int32_t {
    OVERLAY_INTRO,
    OVERLAY_FADEIN,
    OVERLAY_XFADE,
    OVERLAY_GREETS,
    OVERLAY_TITLE,
    OVERLAY_CREDITS
};
// The scene a plan reports for a window without a scene, and for times in no window at all.
constexpr int32_t NO_SCENE = -1;

// One expected plan: the window, scene, frame, variant, blur strength and overlays drawn (in
// drawing order) at time t in milliseconds.
struct Case {
    int32_t t;
    int32_t window;
    int32_t scene;
    float frame;
    DemoVariant variant;
    float blur;
    std::vector<DemoOverlayDraw> overlays;
};

} // namespace

// Each window is probed at its first and last millisecond, and the show past its end. At 20000 the
// plan is 13000 ms into the window that runs from 7000 to 56000. There the frame is 13000 / 33 and
// the cross-fade overlay is at 13000 / 49, so it goes from 0 to 1000 across that window. The title
// is at (t - 36000) / 20, which is negative before 36000. Blur falls from 0.003 at the start to
// 0.003 * 1 / 49000 one millisecond before the end.
TEST(DemoPlan, WindowEdges) {
    KVN_TEST_START();
    const std::string text = READFILE(KVN_DATA_SHOW);
    ASSERT_FALSE(text.empty()) << KVN_DATA_SHOW;
    EXPECT_EQ(text, DEMO_DEFAULTSHOW) << "the built-in show is data/show.toml";
    DemoShow show;
    ASSERT_EQ(DEMO_PARSESHOW(text, "show.toml", show), "");
    ASSERT_EQ(show.SCENES.size(), 3u);
    EXPECT_EQ(show.SCENES[SCENE_TEREM].NAME, "3ddata\\terem.kvn");
    ASSERT_EQ(show.OVERLAYS.size(), 6u);
    EXPECT_EQ(show.OVERLAYS[OVERLAY_TITLE].NAME, "2ddata/title.ife");
    // Frames and times are the single-precision values of the double quotients, exactly.
    const Case cases[] = {
        {0, INTRO, NO_SCENE, 0, DemoVariant::NONE, 0, {{OVERLAY_INTRO, 0}}},
        {6999, INTRO, NO_SCENE, 0, DemoVariant::NONE, 0, {{OVERLAY_INTRO, 999.857142857142857f}}},
        {7000,
         FIRST_SCENE,
         SCENE_TEREM,
         0,
         DemoVariant::A,
         0.003f,
         {{OVERLAY_TITLE, -1450}, {OVERLAY_XFADE, 0}}},
        {20000,
         FIRST_SCENE,
         SCENE_TEREM,
         393.939393939393939f,
         DemoVariant::A,
         0.00220408163265306f,
         {{OVERLAY_TITLE, -800}, {OVERLAY_XFADE, 265.306122448979592f}}},
        {31500,
         FIRST_SCENE,
         SCENE_TEREM,
         742.424242424242424f,
         DemoVariant::A,
         0.0015f,
         {{OVERLAY_TITLE, -225}, {OVERLAY_XFADE, 500}}},
        {36000,
         FIRST_SCENE,
         SCENE_TEREM,
         878.787878787878788f,
         DemoVariant::A,
         0.00122448979591837f,
         {{OVERLAY_TITLE, 0}, {OVERLAY_XFADE, 591.836734693877551f}}},
        {55999,
         FIRST_SCENE,
         SCENE_TEREM,
         1484.81818181818182f,
         DemoVariant::A,
         0.003f / 49000,
         {{OVERLAY_TITLE, 999.95f}, {OVERLAY_XFADE, 999.979591836734694f}}},
        {56000,
         SECOND_SCENE,
         SCENE_LABOR,
         0,
         DemoVariant::B,
         0,
         {{OVERLAY_GREETS, 0}, {OVERLAY_XFADE, 0}}},
        {98999,
         SECOND_SCENE,
         SCENE_LABOR,
         999.976744186046512f,
         DemoVariant::B,
         0,
         {{OVERLAY_GREETS, 999.976744186046512f}, {OVERLAY_XFADE, 999.976744186046512f}}},
        {99000,
         THIRD_SCENE,
         SCENE_TRAIN,
         0,
         DemoVariant::C,
         0,
         {{OVERLAY_CREDITS, 0}, {OVERLAY_XFADE, 0}}},
        {199999,
         THIRD_SCENE,
         SCENE_TRAIN,
         999.990099009900990f,
         DemoVariant::C,
         0,
         {{OVERLAY_CREDITS, 999.990099009900990f}, {OVERLAY_XFADE, 999.990099009900990f}}},
        {200000, NONE, NO_SCENE, 0, DemoVariant::NONE, 0, {}},
        {201000, NONE, NO_SCENE, 0, DemoVariant::NONE, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const DemoPlan p = DEMO_PLAN(show, c.t);
        EXPECT_EQ(p.WINDOW, c.window);
        EXPECT_EQ(p.SCENE, c.scene);
        EXPECT_EQ(p.FRAME, c.frame);
        EXPECT_EQ(p.VARIANT, c.variant);
        // Blur is compared within a few units in the last place, because its expected values are
        // products of floats rather than exact quotients.
        EXPECT_FLOAT_EQ(p.BLUR, c.blur);
        // ASSERT rather than EXPECT, because the loop below indexes both lists by the expected
        // count.
        ASSERT_EQ(p.OVERLAYS.size(), c.overlays.size());
        for (size_t i = 0; i < c.overlays.size(); i++) {
            EXPECT_EQ(p.OVERLAYS[i].OVERLAY, c.overlays[i].OVERLAY) << "overlay " << i;
            EXPECT_EQ(p.OVERLAYS[i].TIME, c.overlays[i].TIME) << "overlay " << i;
        }
    }
}
