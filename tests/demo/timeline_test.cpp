// The timeline's plan: windows, scenes, frames, variants, blur strength and overlay times at the
// edges of the windows. DEMO_PLAN runs here without a GL context, so it cannot draw.
#include "support/test_support.h"

#include "demo/timeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const DemoAssets& A = DEMO_ASSETS;

struct Case {
    int32_t t;
    DemoWindow window;
    const KVN_SCENE* scene;
    float frame;
    DemoVariant variant;
    float blur;
    std::vector<DemoOverlayDraw> overlays;
};

} // namespace

TEST(DemoPlan, WindowEdges) {
    KVN_TEST_START();
    // Frames and times are the single-precision values of the double quotients, exactly.
    const Case cases[] = {
        {0, DemoWindow::INTRO, nullptr, 0, DemoVariant::NONE, 0, {{&A.OVERLAY_INTRO, 0}}},
        {6999,
         DemoWindow::INTRO,
         nullptr,
         0,
         DemoVariant::NONE,
         0,
         {{&A.OVERLAY_INTRO, 999.857142857142857f}}},
        {7000,
         DemoWindow::FIRST_SCENE,
         &A.SCENE_TEREM,
         0,
         DemoVariant::A,
         0.003f,
         {{&A.OVERLAY_TITLE, -1450}, {&A.OVERLAY_XFADE, 0}}},
        {20000,
         DemoWindow::FIRST_SCENE,
         &A.SCENE_TEREM,
         393.939393939393939f,
         DemoVariant::A,
         0.00220408163265306f,
         {{&A.OVERLAY_TITLE, -800}, {&A.OVERLAY_XFADE, 265.306122448979592f}}},
        {31500,
         DemoWindow::FIRST_SCENE,
         &A.SCENE_TEREM,
         742.424242424242424f,
         DemoVariant::A,
         0.0015f,
         {{&A.OVERLAY_TITLE, -225}, {&A.OVERLAY_XFADE, 500}}},
        {36000,
         DemoWindow::FIRST_SCENE,
         &A.SCENE_TEREM,
         878.787878787878788f,
         DemoVariant::A,
         0.00122448979591837f,
         {{&A.OVERLAY_TITLE, 0}, {&A.OVERLAY_XFADE, 591.836734693877551f}}},
        {55999,
         DemoWindow::FIRST_SCENE,
         &A.SCENE_TEREM,
         1484.81818181818182f,
         DemoVariant::A,
         0.003f / 49000,
         {{&A.OVERLAY_TITLE, 999.95f}, {&A.OVERLAY_XFADE, 999.979591836734694f}}},
        {56000,
         DemoWindow::SECOND_SCENE,
         &A.SCENE_LABOR,
         0,
         DemoVariant::B,
         0,
         {{&A.OVERLAY_GREETS, 0}, {&A.OVERLAY_XFADE, 0}}},
        {98999,
         DemoWindow::SECOND_SCENE,
         &A.SCENE_LABOR,
         999.976744186046512f,
         DemoVariant::B,
         0,
         {{&A.OVERLAY_GREETS, 999.976744186046512f}, {&A.OVERLAY_XFADE, 999.976744186046512f}}},
        {99000,
         DemoWindow::THIRD_SCENE,
         &A.SCENE_TRAIN,
         0,
         DemoVariant::C,
         0,
         {{&A.OVERLAY_CREDITS, 0}, {&A.OVERLAY_XFADE, 0}}},
        {199999,
         DemoWindow::THIRD_SCENE,
         &A.SCENE_TRAIN,
         999.990099009900990f,
         DemoVariant::C,
         0,
         {{&A.OVERLAY_CREDITS, 999.990099009900990f}, {&A.OVERLAY_XFADE, 999.990099009900990f}}},
        {200000, DemoWindow::NONE, nullptr, 0, DemoVariant::NONE, 0, {}},
        {201000, DemoWindow::NONE, nullptr, 0, DemoVariant::NONE, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const DemoPlan p = DEMO_PLAN(c.t);
        EXPECT_EQ(p.WINDOW, c.window);
        EXPECT_EQ(p.SCENE, c.scene);
        EXPECT_EQ(p.FRAME, c.frame);
        EXPECT_EQ(p.VARIANT, c.variant);
        EXPECT_FLOAT_EQ(p.BLUR, c.blur);
        ASSERT_EQ(p.OVERLAYS, static_cast<int32_t>(c.overlays.size()));
        for (size_t i = 0; i < c.overlays.size(); i++) {
            EXPECT_EQ(p.OVERLAY[i].OVERLAY, c.overlays[i].OVERLAY) << "overlay " << i;
            EXPECT_EQ(p.OVERLAY[i].TIME, c.overlays[i].TIME) << "overlay " << i;
        }
    }
}
