// Overlay renderer: key lookup and curves, blending, texturing, rotation, the virtual screen and
// the state left behind, read back from the frame buffer.
#include "support/test_support.h"

#include "Korvane/kvn_capture.h"
#include "Modules/gl.h"
#include "ife/ife_main.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

// One layer's lines: texture name, path, layer name, key count, blend mode, then the keys.
std::string layer(const std::string& texture, int blend, const std::vector<std::string>& keys) {
    std::string s = texture + "\npath\nname\n" + std::to_string(keys.size()) + "\n" +
                    std::to_string(blend) + "\n";
    for (const std::string& k : keys)
        s += k + "\n";
    return s;
}

std::string overlay(const std::vector<std::string>& layers) {
    std::string s = std::to_string(layers.size()) + "\n0\n";
    for (const std::string& l : layers)
        s += l;
    return s;
}

// A key line: time x y curve angle width height r g b a.
std::string key(int time, float x, float y, int curve, float angle, float w, float h, int r, int g,
                int b, int a) {
    char buf[256];
    snprintf(buf, sizeof buf, "%d %g %g %d %g %g %g %d %d %d %d", time, x, y, curve, angle, w, h, r,
             g, b, a);
    return buf;
}

// Parsed from text, without textures (every TEXTURE 0 until the test sets one).
struct Overlay {
    ife_interface ife;
    explicit Overlay(const std::string& text) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
        std::string error;
        EXPECT_TRUE(IFE_PARSE(ife, f, "memory", error)) << error;
        fclose(f);
    }
    ~Overlay() { IFE_FREE(ife); }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
};

class IfeRender : public testing::Test {
  protected:
    void SetUp() override {
        KVN_GL_START();
        glViewport(0, 0, 800, 600);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glBindTexture(GL_TEXTURE_2D, 0);
        clear(0, 0, 0);
    }
    void TearDown() override {
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
    }

    static void clear(float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static Rgb pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    static void expectPixel(int x, int y, Rgb want, int tolerance = 3) {
        Rgb got = pixel(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << "at " << x << "," << y;
    }

    // A nearest-filtered RGB texture, rows given first to last as uploaded.
    GLuint texture(int w, int h, const std::vector<unsigned char>& rgb) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        textures.push_back(t);
        return t;
    }

    // Centre (in virtual units) of the lit run of the middle row; a rectangle of the given width
    // that is cut by the screen edge is measured from its visible edge.
    static float litCentreX(float width) {
        std::vector<unsigned char> row(800 * 4);
        glReadPixels(0, 300, 800, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        int first = -1, last = -1;
        for (int x = 0; x < 800; x++) {
            if (row[x * 4] > 128) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0) return NAN;
        const float scale = 1024.0f / 800.0f;
        if (first > 0) return first * scale + width / 2;
        return (last + 1) * scale - width / 2;
    }

    std::vector<GLuint> textures;
};

} // namespace

TEST(IfeCurves, InterpolateLinearTable) {
    const float s = std::sin(std::numbers::pi_v<float> / 4);
    struct Case {
        uint8_t type;
        float low, high, v, want;
    };
    const Case cases[] = {
        {0, 0, 1024, 0.5f, 512},
        {1, 0, 1024, 0.5f, 1024 * s},
        {2, 0, 1024, 0.5f, 1024 * (1 - s)},
        {0, 10, 20, 0, 10},
        {1, 10, 20, 1, 20},
        {2, 10, 20, 1, 20},
        {2, 10, 20, 0, 10},
        {1, 20, 10, 0.5f, 20 - 10 * s},
        {3, 0, 100, 0.25f, 25},
        {255, 0, 100, 0.25f, 25},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(INTERPOLATELINEAR(c.type, c.low, c.high, c.v), c.want, 1e-3)
            << int(c.type) << " " << c.v;
}

TEST_F(IfeRender, PositionFollowsTheLowerKeysCurveAndRestsOutsideTheKeys) {
    struct Case {
        int curve;
        float time, x;
    };
    const Case cases[] = {
        {0, -10, 0},    {0, 50, 512}, {0, 150, 1024},   {1, -10, 0},    {1, 50, 724.08f},
        {1, 150, 1024}, {2, -10, 0},  {2, 50, 299.92f}, {2, 150, 1024}, {0, 0, 0},
        {2, 100, 1024}, {9, 50, 512}, // an unknown curve is linear
    };
    for (const Case& c : cases) {
        Overlay o(overlay({layer("feher.tga", 0,
                                 {key(0, 0, 384, c.curve, 0, 200, 100, 255, 255, 255, 255),
                                  key(100, 1024, 384, 0, 0, 200, 100, 255, 255, 255, 255)})}));
        clear(0, 0, 0);
        IFE_RENDER(o.ife, c.time);
        EXPECT_NEAR(litCentreX(200), c.x, 2.0) << "curve " << c.curve << " at " << c.time;
    }
}

TEST_F(IfeRender, EachStretchUsesTheCurveOfTheKeyBeforeIt) {
    // Ease-in from 0 to 100, then linear from 100 to 200.
    Overlay o(overlay({layer("feher.tga", 0,
                             {key(0, 100, 384, 2, 0, 100, 100, 255, 255, 255, 255),
                              key(100, 500, 384, 0, 0, 100, 100, 255, 255, 255, 255),
                              key(200, 900, 384, 1, 0, 100, 100, 255, 255, 255, 255)})}));
    const float s = std::sin(std::numbers::pi_v<float> / 4);
    struct Case {
        float time, x;
    };
    for (const Case& c : {Case{50, 100 + 400 * (1 - s)}, Case{150, 700}, Case{100, 500}}) {
        clear(0, 0, 0);
        IFE_RENDER(o.ife, c.time);
        EXPECT_NEAR(litCentreX(100), c.x, 2.0) << "at " << c.time;
    }
}

TEST_F(IfeRender, ColourAndSizeAreInterpolatedAndASingleKeyAlwaysShows) {
    Overlay o(
        overlay({layer("feher.tga", 0,
                       {key(0, 512, 384, 0, 0, 1024, 768, 0, 0, 0, 255),
                        key(100, 512, 384, 0, 0, 1024, 768, 200, 100, 50, 255)}),
                 layer("feher.tga", 0, {key(500, 100, 100, 0, 0, 100, 100, 0, 0, 255, 255)})}));
    for (float t : {-1000.f, 0.f, 50.f, 1e6f}) {
        clear(0, 0, 0);
        IFE_RENDER(o.ife, t);
        float v = t < 0 ? 0 : t > 100 ? 1 : t / 100;
        expectPixel(400, 300, {int(200 * v + 0.5f), int(100 * v + 0.5f), int(50 * v + 0.5f)});
        expectPixel(78, 78, {0, 0, 255}); // the single key at (100, 100), whatever the time
    }
}

TEST_F(IfeRender, BlendModes) {
    // Over a background of (100, 0, 0), a layer of (0, 200, 0) and alpha 64.
    struct Case {
        int blend;
        int alpha;
        Rgb want;
    };
    const Case cases[] = {
        {0, 0, {0, 200, 0}},     // opaque even with alpha 0
        {2, 0, {100, 0, 0}},     // invisible
        {1, 64, {100, 200, 0}},  // additive
        {2, 64, {75, 50, 0}},    // 25 % over
        {3, 64, {25, 150, 0}},   // inverted: 75 % over
        {4, 255, {100, 157, 0}}, // colour as its own opacity
    };
    for (const Case& c : cases) {
        Overlay o(overlay({layer("feher.tga", c.blend,
                                 {key(0, 512, 384, 0, 0, 1024, 768, 0, 200, 0, c.alpha)})}));
        clear(100 / 255.f, 0, 0);
        IFE_RENDER(o.ife, 0);
        SCOPED_TRACE(c.blend);
        expectPixel(400, 300, c.want);
    }
}

TEST_F(IfeRender, UnknownBlendKeepsThePreviousLayersBlending) {
    // Layer 0 (blend 7) draws with the caller's additive blending, sets nothing and layer 1
    // (additive) leaves additive blending for layer 2 (blend 7, alpha 0).
    Overlay o(overlay({layer("feher.tga", 7, {key(0, 50, 50, 0, 0, 20, 20, 0, 0, 100, 0)}),
                       layer("feher.tga", 1, {key(0, 974, 718, 0, 0, 20, 20, 0, 50, 0, 255)}),
                       layer("feher.tga", 7, {key(0, 512, 384, 0, 0, 400, 400, 0, 0, 200, 0)})}));
    clear(100 / 255.f, 0, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    IFE_RENDER(o.ife, 0);
    expectPixel(39, 39, {100, 0, 100});
    expectPixel(761, 561, {100, 50, 0});
    expectPixel(400, 300, {100, 0, 200}); // additive; off would give (0, 0, 200), alpha (100, 0, 0)

    // With alpha blending left by layer 1 instead, the last layer is invisible.
    Overlay p(overlay({layer("feher.tga", 2, {key(0, 974, 718, 0, 0, 20, 20, 0, 50, 0, 255)}),
                       layer("feher.tga", 9, {key(0, 512, 384, 0, 0, 400, 400, 0, 0, 200, 0)})}));
    clear(100 / 255.f, 0, 0);
    IFE_RENDER(p.ife, 0);
    expectPixel(400, 300, {100, 0, 0});
}

TEST_F(IfeRender, FeherIsFlatAndOtherNamesAreModulatedByTheirTexture) {
    GLuint grey = texture(1, 1, {128, 128, 128});
    for (const char* name : {"feher.tga", "other.tga", "FEHER.TGA"}) {
        Overlay o(overlay({layer(name, 0, {key(0, 512, 384, 0, 0, 1024, 768, 0, 255, 0, 255)})}));
        o.ife.LAYERS[0].TEXTURE = static_cast<int32_t>(grey);
        clear(0, 0, 0);
        IFE_RENDER(o.ife, 0);
        SCOPED_TRACE(name);
        expectPixel(400, 300, {0, std::string(name) == "feher.tga" ? 255 : 128, 0});
    }
}

TEST_F(IfeRender, ImagesAreDrawnTopRowFirstAndAngleTurnsCounterClockwise) {
    // Row 0 red, row 1 blue; in each row, left texel dark, right texel bright.
    GLuint t = texture(2, 2, {100, 0, 0, 255, 0, 0, 0, 0, 100, 0, 0, 255});
    struct Case {
        float angle;
        Rgb topLeft, topRight, bottomLeft, bottomRight;
    };
    const Case cases[] = {
        {0, {100, 0, 0}, {255, 0, 0}, {0, 0, 100}, {0, 0, 255}},
        // A quarter turn counter-clockwise: the image's top row goes to the left side.
        {90, {255, 0, 0}, {0, 0, 255}, {100, 0, 0}, {0, 0, 100}},
        {-90, {0, 0, 100}, {100, 0, 0}, {0, 0, 255}, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Overlay o(overlay(
            {layer("image.tga", 0, {key(0, 512, 384, 0, c.angle, 400, 400, 255, 255, 255, 255)})}));
        o.ife.LAYERS[0].TEXTURE = static_cast<int32_t>(t);
        clear(0, 0, 0);
        IFE_RENDER(o.ife, 0);
        // Quadrant centres of a 400 x 400 square around (512, 384): 100 virtual units off-centre.
        expectPixel(322, 378, c.topLeft);
        expectPixel(478, 378, c.topRight);
        expectPixel(322, 222, c.bottomLeft);
        expectPixel(478, 222, c.bottomRight);
    }
}

TEST_F(IfeRender, CapturedFrameIsDrawnUpright) {
    static bool made = false;
    if (!made) KVN_INITFRAMEBUFFER();
    made = true;
    // Bottom half red, top half blue, captured into slot 0.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 800, 300);
    clear(1, 0, 0);
    glScissor(0, 300, 800, 300);
    clear(0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    KVN_GETFRAMEBUFFER(0);
    clear(0, 0, 0);

    std::string path = TEMPDIR() + "/rt.ife";
    ASSERT_TRUE(WRITEFILE(
        path, overlay({layer("RT", 0, {key(0, 512, 384, 0, 0, 1024, 768, 255, 255, 255, 255)})})));
    ife_interface o;
    IFE_LOAD(o, path, "Textures");
    EXPECT_EQ(o.LAYERS[0].TEXTURE, static_cast<int32_t>(KVN_FRAME_BUFFER_TEXTURE[0]));
    IFE_RENDER(o, 0);
    expectPixel(400, 100, {255, 0, 0});
    expectPixel(400, 500, {0, 0, 255});
    IFE_FREE(o);
}

TEST_F(IfeRender, FullVirtualScreenCoversAnyViewportExactly) {
    Overlay o(
        overlay({layer("feher.tga", 0, {key(0, 512, 384, 0, 0, 1024, 768, 255, 255, 255, 255)})}));
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{800, 600}, Case{400, 300}, Case{640, 200}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        glViewport(0, 0, 800, 600);
        clear(0, 0, 0);
        glViewport(0, 0, c.w, c.h);
        IFE_RENDER(o.ife, 0);
        for (int x : {0, c.w / 2, c.w - 1})
            for (int y : {0, c.h / 2, c.h - 1})
                expectPixel(x, y, {255, 255, 255});
        if (c.w < 800) expectPixel(c.w, 0, {0, 0, 0});
        if (c.h < 600) expectPixel(0, c.h, {0, 0, 0});
    }
}

TEST_F(IfeRender, StateLeftBehindAndLayersWithoutKeys) {
    std::string text =
        overlay({layer("feher.tga", 1, {}),
                 layer("feher.tga", 0, {key(0, 100, 100, 0, 0, 50, 50, 255, 0, 0, 255)}),
                 layer("feher.tga", 2, {})});
    Overlay o(text);
    Overlay none(overlay({}));
    Overlay keyless(overlay({layer("feher.tga", 1, {})}));
    for (const Overlay* ov : {&o, &none, &keyless}) {
        clear(0, 0, 0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(2, 2, 2);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScalef(3, 3, 3);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        glDisable(GL_BLEND);
        for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_ALPHA_TEST, GL_CULL_FACE})
            glEnable(cap);
        IFE_RENDER(ov->ife, 0);
        for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_ALPHA_TEST, GL_CULL_FACE})
            EXPECT_FALSE(glIsEnabled(cap));
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        GLfloat m[16], p[16], t[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_FLOAT_EQ(m[12], 1);
        EXPECT_FLOAT_EQ(m[13], 2);
        EXPECT_FLOAT_EQ(m[14], 3);
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        glGetFloatv(GL_TEXTURE_MATRIX, t);
        // Drawn: the projection is the virtual screen moved to the last layer's centre and the
        // texture matrix is identity. Nothing drawn: both as the caller left them.
        bool drew = ov == &o;
        EXPECT_FLOAT_EQ(p[0], drew ? 2.0f / 1024 : 2);
        EXPECT_FLOAT_EQ(t[0], drew ? 1 : 3);
        if (drew) {
            EXPECT_NEAR(p[12], -1 + 100 * 2.0f / 1024, 1e-5);
            EXPECT_FALSE(glIsEnabled(GL_BLEND)); // the keyless layers set no blending
            expectPixel(78, 78, {255, 0, 0});
        } else {
            expectPixel(400, 300, {0, 0, 0});
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
