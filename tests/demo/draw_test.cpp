// The timeline drawn for real with small stand-in assets: each window draws its own scene through
// the composition and its overlays at their times, in their order; nothing is drawn after the end.
#include "render/render_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/shaders.h"
#include "demo/show.h"
#include "demo/timeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A one-layer overlay: a flat, opaque 200 x 100 rectangle centred at (X, 75) on the virtual screen
// (window rows 19..97, in the bottom band), green G, whose red rises from 0 at time 0 to 255 at
// time 1000 and rests there.
struct TestOverlay {
    ife_keys keys[2];
    ife_layer layer;
    void make(ife_interface& slot, float x, float g) {
        for (int i = 0; i < 2; i++)
            keys[i] = {i * 1000, x, 75, 0, 0, 200, 100, i * 255.0f, g, 255, 255};
        layer = {};
        layer.TEXTURENAME = "feher.tga";
        layer.KEYS = 2;
        layer.KEY = keys;
        slot.NUMOFLAYERS = 1;
        slot.LAYERS = &layer;
    }
};

// Window columns of the overlays: the window's own (virtual x 200..400) alone, where the xfade
// overlay (virtual x 350..550) covers it, and the xfade alone.
constexpr int OWN_X = 195, OVERLAP_X = 293, XFADE_X = 391, OVERLAY_Y = 58;
constexpr float OWN_G = 80, XFADE_G = 160;

// Each scene: a white quad in its own column (window rows 380..500, so it reaches the top band),
// then a red one at (100, 150), the last object drawn, which leaves the current colour red.
constexpr int TEREM_X = 220, LABOR_X = 400, TRAIN_X = 580;
KVN_SCENE scene(int column) {
    KVN_SCENE s = QUADSCENE({{(column - 400) / 30.0f, 0, 140 / 30.0f, 2}, {-10, 0, -5, 1, 1}}, 2);
    s.MATERIAL[1].AMBIENT = s.MATERIAL[1].DIFFUSE = {1, 0, 0};
    return s;
}

GLhandleARB copyProgram() {
    const std::string dir = TEMPDIR(), vs = dir + "/copy.vs", ps = dir + "/copy.ps";
    WRITEFILE(vs, "void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }\n");
    WRITEFILE(ps, "uniform sampler2D texture;\n"
                  "void main() { gl_FragColor = texture2D(texture, gl_TexCoord[0].st); }\n");
    return LOADSHADER(vs, ps);
}

std::string near(RGB8 got, RGB8 want) {
    bool ok = std::abs(got.R - want.R) <= 2 && std::abs(got.G - want.G) <= 2 &&
              std::abs(got.B - want.B) <= 2;
    return ok ? "" : "got " + SHOWRGB(got) + ", expected " + SHOWRGB(want);
}

} // namespace

TEST(DemoDraw, EachWindowDrawsItsSceneAndOverlays) {
    KVN_GL_START();
    if (KVN_FRAME_BUFFER_TEXTURE[0] == 0) KVN_INITFRAMEBUFFER();
    // The default show, its slots filled with the stand-ins (in its loading order: scenes train,
    // labor, terem; overlays intro, fadein, xfade, greets, title, credits).
    ASSERT_EQ(DEMO_PARSESHOW(DEMO_DEFAULTSHOW, DEMO_DEFAULTSHOWNAME, DEMO_SHOW), "");
    DemoAssets& a = DEMO_ASSETS;
    a.SCENES = {scene(TRAIN_X), scene(LABOR_X), scene(TEREM_X)};
    a.OVERLAYS.assign(6, ife_interface{});
    a.SHADER_SATURATE = a.SHADER_BLUR = copyProgram();
    TestOverlay own[4], xfade;
    own[0].make(a.OVERLAYS[0], 300, OWN_G);
    own[1].make(a.OVERLAYS[4], 300, OWN_G);
    own[2].make(a.OVERLAYS[3], 300, OWN_G);
    own[3].make(a.OVERLAYS[5], 300, OWN_G);
    xfade.make(a.OVERLAYS[2], 450, XFADE_G);

    const RGB8 black = {0, 0, 0}, white = {255, 255, 255}, red = {255, 0, 0};
    const struct {
        int32_t t;
        int sceneX;       // column of the window's white quad; 0: no scene
        RGB8 strip;       // that quad in the middle strip
        int ownR, xfadeR; // red of the overlays: 255 * time / 1000; -1: not drawn
    } cases[] = {
        {3000, 0, black, 109, -1},          // intro overlay at 428.6
        {20000, TEREM_X, white, 0, 68},     // title at -800 rests on its first key; xfade 265.3
        {60000, LABOR_X, red, 24, 24},      // variant B: tinted by the red the scene left; 93.0
        {150000, TRAIN_X, white, 129, 129}, // variant C: untinted; 505.0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        glClearColor(0, 0, 0, 0);
        DEMO_DRAW(c.t);
        for (int x : {TEREM_X, LABOR_X, TRAIN_X}) {
            EXPECT_EQ(near(PIXEL(x, 440), x == c.sceneX ? c.strip : black), "") << "strip, x " << x;
            // The top band shows captured row ~490 at window column 2 * (x - 200).
            if (x == c.sceneX) {
                EXPECT_EQ(near(PIXEL(2 * (x - 200) + 1, 502), white), "") << "band";
            }
        }
        EXPECT_EQ(near(PIXEL(OWN_X, OVERLAY_Y), {c.ownR, int(OWN_G), 255}), "") << "own overlay";
        if (c.xfadeR < 0) continue;
        EXPECT_EQ(near(PIXEL(XFADE_X, OVERLAY_Y), {c.xfadeR, int(XFADE_G), 255}), "") << "xfade";
        EXPECT_EQ(near(PIXEL(OVERLAP_X, OVERLAY_Y), {c.xfadeR, int(XFADE_G), 255}), "")
            << "the xfade overlay is drawn over the window's own";
    }

    // From the end of the show on nothing is drawn: the frame keeps what it held.
    for (int32_t t : {200000, 201000}) {
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        DEMO_DRAW(t);
        for (int x : {OWN_X, LABOR_X, 700})
            EXPECT_EQ(near(PIXEL(x, 300), {51, 102, 153}), "") << t << ", x " << x;
    }
}
