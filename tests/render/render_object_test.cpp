// Object renderer: lighting, fog, level of detail, skipped objects, texture tiling and scrolling,
// the environment pass and the wire outline, drawn under the fixture camera and read back.
#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_render.h"
#include "Korvane/kvn_render_local.h"
#include "Korvane/kvn_scene.h"
#include "Modules/gl.h"
#include "render_fixture.h"
#include "scene/scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

// One far light at an angle to a lit quad: the fixed-function formula (global ambient 0.2 times
// the material's ambient, plus the light's ambient and diffuse terms) with a tolerance.
TEST(RenderObject, LitQuadFollowsTheLightingFormula) {
    struct Case {
        float angle; // degrees between the quad's normal and the direction to the light
        KVN_RGB lightAmbient, lightDiffuse;
    };
    const Case cases[] = {
        {0, {0, 0, 0}, {1, 1, 1}},
        {60, {0.1f, 0.1f, 0.1f}, {1, 0.5f, 0.25f}},
        {75, {0.3f, 0.2f, 0.1f}, {0.8f, 0.8f, 0.8f}},
        {120, {0.2f, 0.2f, 0.2f}, {1, 1, 1}}, // light behind: ambient terms only
    };
    const KVN_RGB matAmbient{0.2f, 0.4f, 0.6f}, matDiffuse{0.5f, 0.6f, 0.7f};
    for (const Case& c : cases) {
        KVN_SCENE s = QUADSCENE({{0, 0, 0, 3}});
        FREEATEND freeS{s};
        s.MATERIAL[0].RECEIVELIGHT = 1;
        s.MATERIAL[0].AMBIENT = matAmbient;
        s.MATERIAL[0].DIFFUSE = matDiffuse;
        s.MATERIAL[0].SPECULAR = {0, 0, 0};
        KVN_LIGHT& l = s.LIGHT[3];
        l.ENABLED = 1;
        l.AMBIENT = c.lightAmbient;
        l.DIFFUSE = c.lightDiffuse;
        const double a = c.angle * std::numbers::pi / 180;
        l.POS = {float(100000 * std::sin(a)), float(-100000 * std::cos(a)), 0};
        DRAWSCENE(s);
        const float cosine = float(std::max(0.0, std::cos(a)));
        auto channel = [&](float ma, float la, float md, float ld) {
            return std::min(1.0f, 0.2f * ma + la * ma + ld * md * cosine);
        };
        const RGB8 p = PIXEL(400, 300);
        EXPECT_TRUE(NEAR(p, channel(matAmbient.R, c.lightAmbient.R, matDiffuse.R, c.lightDiffuse.R),
                         channel(matAmbient.G, c.lightAmbient.G, matDiffuse.G, c.lightDiffuse.G),
                         channel(matAmbient.B, c.lightAmbient.B, matDiffuse.B, c.lightDiffuse.B)))
            << "angle " << c.angle << ": " << SHOWRGB(p);
    }
}

// A light left on in GL by earlier drawing is switched off when the scene has it disabled.
TEST(RenderObject, DisabledLightIsSwitchedOffEveryFrame) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 3}});
    FREEATEND freeS{s};
    s.MATERIAL[0].RECEIVELIGHT = 1;
    s.MATERIAL[0].AMBIENT = {0.5f, 0.5f, 0.5f};
    FRESHFRAME();
    glEnable(GL_LIGHT5);
    const GLfloat bright[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT5, GL_AMBIENT, bright);
    KVN_RENDERSCENEANIM(s, 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT5));
    EXPECT_TRUE(NEAR(PIXEL(400, 300), 0.1f, 0.1f, 0.1f)) << SHOWRGB(PIXEL(400, 300));
}

// Linear fog from 5 to 15 towards blue: a white quad at eye distance d shows
// f = (15 - d) / 10 of its colour.
TEST(RenderObject, LinearFogAtKnownDistances) {
    const float distances[] = {6, 10, 12.5f, 20};
    for (float d : distances) {
        KVN_SCENE s = QUADSCENE({{0, d - 10, 0, 1}});
        FREEATEND freeS{s};
        KVN_OBJECT& o = s.OBJ[0];
        o.USEFOG = 1;
        o.FOGMODE = 0;
        o.FOGPARAM = {0.5f, 5, 15};
        o.FOGCOLOR = {0, 0, 1, 1};
        DRAWSCENE(s);
        const float f = std::clamp((15 - d) / 10, 0.0f, 1.0f);
        EXPECT_TRUE(NEAR(PIXEL(400, 300), f, f, 1))
            << "distance " << d << ": " << SHOWRGB(PIXEL(400, 300));
        EXPECT_FALSE(glIsEnabled(GL_FOG));
    }
}

// FOGMODE outside 0..2 keeps the mode in force; the density and colour still change.
TEST(RenderObject, UnknownFogModeKeepsThePreviousMode) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    KVN_OBJECT& o = s.OBJ[0];
    o.USEFOG = 1;
    o.FOGPARAM = {0.15f, 5, 15};
    o.FOGCOLOR = {0, 0, 1, 1};
    for (uint8_t mode : {0, 1, 2}) {
        o.FOGMODE = mode;
        DRAWSCENE(s);
        const RGB8 want = PIXEL(400, 300);
        o.FOGMODE = 3;
        DRAWSCENE(s);
        const RGB8 got = PIXEL(400, 300);
        EXPECT_TRUE(NEAR(got, want.R / 255.0f, want.G / 255.0f, want.B / 255.0f, 1))
            << "mode " << int(mode) << ": " << SHOWRGB(got) << " vs " << SHOWRGB(want);
    }
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(GL_EXP2, mode);
}

// The level-of-detail gate: LOD 0 always, 1 within DRAWDISTANCE of the pivot, anything else never.
TEST(RenderObject, LevelOfDetailGate) {
    struct Case {
        uint8_t lod;
        float drawDistance;
        bool drawn;
    };
    const Case cases[] = {{0, 1, true},     {1, 20, true},    {1, 10, true},
                          {1, 9.9f, false}, {2, 1000, false}, {7, 1000, false}};
    for (const Case& c : cases) {
        KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
        FREEATEND freeS{s};
        s.OBJ[0].LOD = c.lod;
        s.OBJ[0].USEFOG = 1;
        s.DRAWDISTANCE = c.drawDistance;
        const int32_t faces = KVN_ENGINE.KVN_RENDERED_FACE, objs = KVN_ENGINE.KVN_RENDERED_OBJ;
        DRAWSCENE(s);
        const bool white = NEAR(PIXEL(400, 300), 1, 1, 1);
        EXPECT_EQ(c.drawn, white) << "LOD " << int(c.lod) << " distance " << c.drawDistance;
        EXPECT_EQ(faces + (c.drawn ? 2 : 0), KVN_ENGINE.KVN_RENDERED_FACE);
        EXPECT_EQ(objs + (c.drawn ? 1 : 0), KVN_ENGINE.KVN_RENDERED_OBJ);
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        GLint depth = -1;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(1, depth);
    }
}

// Indices outside the table, objects the loader refused, objects whose material index leaves the
// table and objects without buffers: nothing drawn, no GL state touched (fog stays on).
TEST(RenderObject, UndrawableObjectsMakeNoGLCall) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    FREEATEND freeS{s};
    s.OBJ[0].BROKEN = 1;
    s.OBJ[1].MATERIAL = 5;
    s.OBJ[2].VERTEXVBO = 0;
    for (int32_t index : {-1, -100000, 0, 1, 2, 3, 1 << 30}) {
        FRESHFRAME();
        glEnable(GL_FOG);
        KVN_RENDEROBJECT(s, index, 0);
        EXPECT_TRUE(glIsEnabled(GL_FOG)) << index;
        EXPECT_TRUE(NEAR(PIXEL(400, 300), 0, 0, 0)) << index;
    }
    // The scene renderers skip them as well.
    DRAWSCENE(s);
    EXPECT_TRUE(NEAR(PIXEL(400, 300), 0, 0, 0));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    s.OBJ[0].BROKEN = 0; // released as loaded
    s.OBJ[1].MATERIAL = 0;
}

// Texture tiling and scrolling on a quad that shows a texture (red | green) across its width.
TEST(RenderObject, TilingWrapAndScrolling) {
    struct Case {
        float utile;
        uint8_t wrap;
        float udelta, frame;
        const char* quarters; // colour of each quarter of the quad, left to right
        uint8_t coords = 1;   // the object's TEXTURE flag: without it every vertex uses u = 0.125
    };
    const Case cases[] = {
        {1, 0, 0, 0, "rrgg"},     {2, 0, 0, 0, "rgrg"},       {2, 1, 0, 0, "rggg"},
        {2, 2, 0, 0, "rgrg"},     {1, 0, 0.01f, 100, "rrgg"}, {1, 0, 0.01f, 50, "ggrr"},
        {1, 0, 0.25f, 1, "rggr"}, {1, 0, 0, 0, "rrrr", 0},    {1, 0, 0.75f, 1, "gggg", 0},
    };
    // Four red texels then four green ones: every sampled point lies between two texels of one
    // colour, so the anisotropic filtering the renderer turns on cannot mix them.
    std::vector<uint8_t> texels;
    for (int i = 0; i < 8; i++)
        texels.insert(texels.end(), {uint8_t(i < 4 ? 255 : 0), uint8_t(i < 4 ? 0 : 255), 0});
    const uint32_t texture = MAKETEXTURE(8, 1, texels);
    for (const Case& c : cases) {
        KVN_SCENE s = QUADSCENE({{0, 0, 0, 4}}, 1, {0});
        FREEATEND freeS{s};
        s.MATERIAL[0].TEXTURE = int32_t(texture);
        s.MATERIAL[0].UTILE = c.utile;
        s.MATERIAL[0].TEXTUREWRAP = c.wrap;
        s.OBJ[0].UVDELTA = {c.udelta, 0, 0};
        s.OBJ[0].TEXTURE = c.coords;
        glTexCoord2f(0.125f, 0.5f);
        DRAWSCENE(s, c.frame);
        std::string got;
        for (int q = 0; q < 4; q++) {
            const RGB8 p = PIXEL(280 + 60 * q + 30, 300); // the quad spans x 280..520
            got += p.R > 200 && p.G < 50 ? 'r' : p.G > 200 && p.R < 50 ? 'g' : '?';
        }
        EXPECT_EQ(c.quarters, got)
            << "tile " << c.utile << " wrap " << int(c.wrap) << " delta " << c.udelta << " frame "
            << c.frame << " coords " << int(c.coords);
    }
    GLuint t = texture;
    glDeleteTextures(1, &t);
}

// The environment pass adds its colour only where the object's own first pass left the depth; the
// object counts once.
TEST(RenderObject, EnvironmentPassOnlyOnEqualDepthCountedOnce) {
    // Object 0: a green quad in front covering the left half of object 1 (red, environment mapped).
    KVN_SCENE s = QUADSCENE({{-2, -2, 0, 2, 1}, {0, 0, 0, 4, 0}}, 2);
    FREEATEND freeS{s};
    const uint32_t blue = MAKETEXTURE(1, 1, {0, 0, 255});
    KVN_MATERIAL& env = s.MATERIAL[0];
    env.AMBIENT = {1, 0, 0};
    env.ENVMAP = 1;
    env.ENVTEXTURE = int32_t(blue);
    env.ENVMAPCOLOR = {1, 1, 1};
    env.ENVMAPALPHA = 1;
    s.MATERIAL[1].AMBIENT = {0, 1, 0};
    const int32_t objs = KVN_ENGINE.KVN_RENDERED_OBJ;
    DRAWSCENE(s);
    EXPECT_EQ(objs + 2, KVN_ENGINE.KVN_RENDERED_OBJ);
    EXPECT_TRUE(NEAR(PIXEL(480, 300), 1, 0, 1)) << SHOWRGB(PIXEL(480, 300)); // red + blue
    EXPECT_TRUE(NEAR(PIXEL(330, 300), 0, 1, 0)) << SHOWRGB(PIXEL(330, 300)); // hidden: untouched
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(GL_LEQUAL, func);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(0, bound);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(0, bound);
    GLuint t = blue;
    glDeleteTextures(1, &t);
}

// Alpha test at 0.5 on the unlit colour's alpha (CONSTANTALPHA): 0.5 itself is discarded.
TEST(RenderObject, AlphaTestDiscardsAtAndBelowTheReference) {
    struct Case {
        float alpha, reference;
        bool drawn;
    };
    const Case cases[] = {
        {0.5f, 0.5f, false}, {0.4f, 0.5f, false}, {0.6f, 0.5f, true}, {0.1f, 0, true}};
    for (const Case& c : cases) {
        KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
        FREEATEND freeS{s};
        s.MATERIAL[0].CONSTANTALPHA = c.alpha;
        s.MATERIAL[0].ALPHATEST = c.reference;
        DRAWSCENE(s);
        EXPECT_EQ(c.drawn, NEAR(PIXEL(400, 300), 1, 1, 1)) << c.alpha << " " << c.reference;
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    }
}

// The wire outline: three lines per triangle (A-B, B-C, C-A) in triangle order, at the object's
// track position without its static rotation, grey level as given; line width 2 and GL_LESS.
TEST(RenderObject, WireOutlineEmitsSixVerticesPerTriangle) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 2}});
    FREEATEND freeS{s};
    KVN_OBJECT& o = s.OBJ[0];
    o.POSKEYS = 1;
    o.POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 3, 0, 1}});
    o.STATICROTATE = {0, 45, 0};
    DRAWSCENE(s);
    std::vector<GLfloat> feedback(1000);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_3D_COLOR, feedback.data());
    glRenderMode(GL_FEEDBACK);
    KVN_RENDEROBJECTWIREFRAME(s, 0, 0, 0.5f);
    const GLint n = glRenderMode(GL_RENDER);
    ASSERT_GT(n, 0);
    // Corners 0..3 of the quad moved by (3, 0, 1): window pixels (400 + 30x, 300 + 30z).
    const float corner[4][2] = {{430, 270}, {550, 270}, {550, 390}, {430, 390}};
    const int order[12] = {0, 1, 1, 2, 2, 0, 2, 3, 3, 0, 0, 2};
    int lines = 0, vertex = 0;
    for (GLint i = 0; i < n;) {
        const GLfloat token = feedback[size_t(i++)];
        ASSERT_TRUE(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) << token;
        lines++;
        for (int v = 0; v < 2; v++, vertex++, i += 7) { // x, y, z, r, g, b, a
            ASSERT_LT(vertex, 12);
            EXPECT_NEAR(corner[order[vertex]][0], feedback[size_t(i)], 0.01) << vertex;
            EXPECT_NEAR(corner[order[vertex]][1], feedback[size_t(i + 1)], 0.01) << vertex;
            EXPECT_NEAR(0.5f, feedback[size_t(i + 3)], 0.01) << vertex;
        }
    }
    EXPECT_EQ(6, lines);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(2.0f, width);

    // Out of range: only the line width and depth function are set.
    glLineWidth(1);
    glDepthFunc(GL_ALWAYS);
    glRenderMode(GL_FEEDBACK);
    for (int32_t index : {-1, 1})
        KVN_RENDEROBJECTWIREFRAME(s, index, 0, 1);
    EXPECT_EQ(0, glRenderMode(GL_RENDER));
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(2.0f, width);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(GL_LESS, func);
}

// Rotation and scale keys place the object about its pivot (the origin) for the object renderer,
// picking and the wire outline alike; under a scale its lit colour stays as it was. The quad,
// its back culled, spans x 1..3 at rest and is lit head-on to half its diffuse colour.
TEST(RenderObject, RotationAndScaleKeysPlaceTheObjectAboutItsPivot) {
    struct KeyCase {
        const char* what;
        std::vector<KVN_KEYQUAT> turns;
        std::vector<KVN_KEYVECTOR> scales;
        float frame;
        float left, right; // the placed quad's span in x
    };
    const std::vector<KVN_KEYQUAT> halfTurn = {{0, 0, 0, 0, 1}, {10, 0, 1, 0, 0}}; // about Y
    const KeyCase cases[] = {
        {"no keys", {}, {}, 10, 1, 3},
        {"before the half turn", halfTurn, {}, 0, 1, 3},
        {"half turned about the view axis", halfTurn, {}, 10, -3, -1},
        {"three times as large", {}, {{0, 3, 3, 3}}, 0, 3, 9},
        // Its front faces now wind clockwise on screen, and culling must keep them.
        {"mirrored across the pivot", {}, {{0, -1, 1, 1}}, 0, -3, -1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        KVN_SCENE s = QUADSCENE({{2, 0, 0, 1}});
        FREEATEND freeS{s};
        KVN_OBJECT& o = s.OBJ[0];
        o.POS = {0, 0, 0};
        o.BACKFACECULL = 1;
        o.ROTKEYS = int32_t(c.turns.size());
        if (!c.turns.empty()) o.ROTATE = SCENEARRAY(c.turns);
        o.SCALEKEYS = int32_t(c.scales.size());
        if (!c.scales.empty()) o.SCALE = SCENEARRAY(c.scales);
        KVN_MATERIAL& m = s.MATERIAL[0];
        m.RECEIVELIGHT = 1;
        m.AMBIENT = {0, 0, 0};
        m.DIFFUSE = {0.5f, 0.5f, 0.5f};
        s.LIGHT[0].ENABLED = 1;
        s.LIGHT[0].DIFFUSE = {1, 1, 1};
        s.LIGHT[0].POS = {0, -100000, 0};

        const int left = int(400 + 30 * c.left), right = int(400 + 30 * c.right);
        const int middle = (left + right) / 2, outside = c.left > 0 ? 340 : 460;
        DRAWSCENE(s, c.frame);
        EXPECT_TRUE(NEAR(PIXEL(middle, 300), 0.5f, 0.5f, 0.5f)) << SHOWRGB(PIXEL(middle, 300));
        EXPECT_TRUE(NEAR(PIXEL(outside, 300), 0, 0, 0)) << SHOWRGB(PIXEL(outside, 300));
        for (const auto& [x, picked] : {std::pair{middle, 1}, std::pair{outside, 0}}) {
            KVN_ENGINE.MOUSEX = x;
            KVN_ENGINE.MOUSEY = 299;
            EXPECT_EQ(picked, KVN_RENDERSCENEANIMPICK(s, c.frame)) << "pointer at " << x;
        }
        KVN_ENGINE.MOUSEX = KVN_ENGINE.MOUSEY = 0;
        // The outline alone, under the camera the scene left: along the placed quad's left edge.
        DRAWSCENE(s, c.frame);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KVN_RENDEROBJECTWIREFRAME(s, 0, c.frame, 1.0f);
        EXPECT_TRUE(NEAR(PIXEL(left, 300), 1, 1, 1) || NEAR(PIXEL(left - 1, 300), 1, 1, 1))
            << SHOWRGB(PIXEL(left, 300));
        // Off the quad's diagonal.
        EXPECT_TRUE(NEAR(PIXEL(middle, 285), 0, 0, 0)) << SHOWRGB(PIXEL(middle, 285));
    }
}

// The statistics counters wrap around at the end of their range instead of overflowing.
TEST(RenderObject, CountersWrapAround) {
    KVN_SCENE s = QUADSCENE({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    KVN_ENGINE.KVN_RENDERED_FACE = INT32_MAX - 1;
    KVN_ENGINE.KVN_RENDERED_OBJ = INT32_MAX;
    DRAWSCENE(s);
    EXPECT_EQ(INT32_MIN, KVN_ENGINE.KVN_RENDERED_FACE);
    EXPECT_EQ(INT32_MIN, KVN_ENGINE.KVN_RENDERED_OBJ);
    KVN_ENGINE.KVN_RENDERED_FACE = KVN_ENGINE.KVN_RENDERED_OBJ = 0;
}

// The shared placement step is only reached with an object the caller found usable: any other
// index is a bug, and it stops instead of reading outside the table.
TEST(RenderObjectDeathTest, PlacingAnObjectOutsideTheTableStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KVN_SCENE s = QUADSCENEDATA({{0, 0, 0, 1}});
    FREEATEND freeS{s};
    for (int32_t index : {-1, 1, 100000})
        EXPECT_DEATH(KVN_TRANSLATEBYTRACK(s, index, 0), "internal error: SCENE.OBJ && OBJNUM >= 0");
}
