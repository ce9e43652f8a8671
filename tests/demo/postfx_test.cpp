// The composition drawn for real: a test pattern is captured, rebuilt by each variant and read
// back; where the strip and bands come from, the black lines, the tint, the uniforms and the state
// left behind.
#include "support/test_support.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/shaders.h"
#include "demo/postfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* PASS_VS =
    "void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }\n";
// Shows the sampled texture unchanged, so the geometry can be checked pixel by pixel.
const char* COPY_PS = "uniform sampler2D texture;\n"
                      "void main() { gl_FragColor = texture2D(texture, gl_TexCoord[0].st); }\n";
// Show "attr0" in red; the second declares another uniform first, so "attr0" sits elsewhere.
const char* ATTR_PS = "uniform float attr0;\n"
                      "void main() { gl_FragColor = vec4(attr0, 0.0, 0.0, 1.0); }\n";
const char* ATTR_MOVED_PS = "uniform float pad;\nuniform float attr0;\n"
                            "void main() { gl_FragColor = vec4(attr0, pad, 0.0, 1.0); }\n";

constexpr int W = 800, H = 600;

GLhandleARB program(const char* name, const char* fragment) {
    static const std::string dir = TEMPDIR();
    const std::string vs = dir + "/pass.vs", ps = dir + "/" + name + ".ps";
    EXPECT_TRUE(WRITEFILE(vs, PASS_VS));
    EXPECT_TRUE(WRITEFILE(ps, fragment));
    return LOADSHADER(vs, ps);
}

struct Rgb {
    int r, g, b;
};

// The test pattern: red rises with the column, green with the row (about 3 and 2.3 pixels per
// step), blue is a one-pixel checkerboard that any shift or smearing of the middle strip breaks.
Rgb pattern(int x, int y) {
    return {x * 256 / W, y * 256 / H, (x + y) % 2 ? 255 : 0};
}

// Draws the pattern into the frame buffer and captures it into slot 0.
void capturePattern() {
    std::vector<uint8_t> px(W * H * 4);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            Rgb c = pattern(x, y);
            uint8_t* p = &px[(y * W + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        }
    glUseProgramObjectARB(0);
    for (GLenum m : {GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(m);
        glLoadIdentity();
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glRasterPos2f(-1, -1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    KVN_GETFRAMEBUFFER(0);
}

struct Frame {
    std::vector<uint8_t> px = std::vector<uint8_t>(W * H * 4);
    Rgb at(int x, int y) const {
        const uint8_t* p = &px[(y * W + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

Frame readFrame() {
    Frame f;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, f.px.data());
    return f;
}

std::string describe(const char* what, int x, int y, Rgb got, Rgb want) {
    char s[200];
    snprintf(s, sizeof s, "%s at (%d, %d): got %d,%d,%d, expected %d,%d,%d", what, x, y, got.r,
             got.g, got.b, want.r, want.g, want.b);
    return s;
}

// The middle strip, rows 120..479: the captured pixel of the same place, times TINT.
std::string checkMiddle(const Frame& f, Rgb tint) {
    for (int y = 120; y < 480; y++)
        for (int x = 0; x < W; x++) {
            Rgb p = pattern(x, y);
            Rgb want = {p.r * tint.r / 255, p.g * tint.g / 255, p.b * tint.b / 255};
            Rgb got = f.at(x, y);
            if (std::abs(got.r - want.r) > 1 || std::abs(got.g - want.g) > 1 ||
                std::abs(got.b - want.b) > 1)
                return describe("middle strip", x, y, got, want);
        }
    return "";
}

// A band over window rows Y0..Y1 showing captured rows SY0..SY1, columns 200..600, stretched.
// Checked against the red and green ramps (the checkerboard blurs when enlarged).
std::string checkBand(const Frame& f, int y0, int y1, int sy0, int sy1) {
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < W; x++) {
            double sx = 200 + (x + 0.5) * 400 / W - 0.5;
            double sy = sy0 + (y + 0.5 - y0) * (sy1 - sy0) / (y1 - y0) - 0.5;
            Rgb want = {static_cast<int>(sx * 256 / W), static_cast<int>(sy * 256 / H), 0};
            Rgb got = f.at(x, y);
            if (std::abs(got.r - want.r) > 2 || std::abs(got.g - want.g) > 2)
                return describe("band", x, y, got, want);
        }
    return "";
}

std::string checkBlack(const Frame& f, int y0, int y1) {
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < W; x++) {
            Rgb got = f.at(x, y);
            if (got.r || got.g || got.b) return describe("black line", x, y, got, {0, 0, 0});
        }
    return "";
}

bool isIdentity(GLenum matrix) {
    float m[16];
    glGetFloatv(matrix, m);
    for (int i = 0; i < 16; i++)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

class PostFx : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        KVN_GL_START();
        if (KVN_FRAME_BUFFER_TEXTURE[0] == 0) KVN_INITFRAMEBUFFER();
        copy = program("copy", COPY_PS);
        attr = program("attr", ATTR_PS);
        attrMoved = program("attr_moved", ATTR_MOVED_PS);
    }
    void SetUp() override {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glDepthFunc(GL_LESS);
    }
    // What a scene may leave behind: back faces culled (the quads run clockwise), lighting on,
    // another program and texture, odd matrices, a coloured current colour, blending on.
    static void sceneLeftovers() {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glUseProgramObjectARB(attr);
        glBindTexture(GL_TEXTURE_2D, 0);
        for (GLenum m : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
            glMatrixMode(m);
            glLoadIdentity();
            glScalef(0.5f, 2, 1);
        }
        glColor3f(1, 0, 0);
    }
    static inline GLhandleARB copy, attr, attrMoved;
};

} // namespace

// Every variant rebuilds the same picture; only the middle strip's tint differs: B is modulated
// by the colour the scene left (red here), C resets it to white, A draws through the blur program.
TEST_F(PostFx, EachVariantRebuildsThePicture) {
    const struct {
        DemoVariant variant;
        Rgb tint;
    } cases[] = {{DemoVariant::A, {255, 255, 255}},
                 {DemoVariant::B, {255, 0, 0}},
                 {DemoVariant::C, {255, 255, 255}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.variant));
        capturePattern();
        sceneLeftovers();
        DEMO_POSTFX(c.variant, copy, copy, 0.003f);
        Frame f = readFrame();
        EXPECT_EQ(checkMiddle(f, c.tint), "");
        EXPECT_EQ(checkBand(f, 483, 600, 480, 540), "") << "top band";
        EXPECT_EQ(checkBand(f, 0, 117, 60, 120), "") << "bottom band";
        EXPECT_EQ(checkBlack(f, 480, 483), "");
        EXPECT_EQ(checkBlack(f, 117, 120), "");

        GLint v = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &v);
        EXPECT_EQ(v, 0);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
        EXPECT_EQ(v, static_cast<GLint>(KVN_FRAME_BUFFER_TEXTURE[0]));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "blending is the scene's to leave";
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the depth test is the scene's to leave";
        glGetIntegerv(GL_MATRIX_MODE, &v);
        EXPECT_EQ(v, GL_TEXTURE);
        for (GLenum m : {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX})
            EXPECT_TRUE(isIdentity(m)) << m;
    }
}

// "attr0" reaches each program by its name, whatever location it has there: 0.33 for the bands,
// the blur strength for the middle strip of variant A.
TEST_F(PostFx, UniformsAreFoundByNameInEachProgram) {
    ASSERT_NE(glGetUniformLocationARB(attr, "attr0"), glGetUniformLocationARB(attrMoved, "attr0"));
    for (GLhandleARB p : {attr, attrMoved, attr}) {
        capturePattern();
        DEMO_POSTFX(DemoVariant::A, p, p, 0.5f);
        Frame f = readFrame();
        EXPECT_NEAR(f.at(400, 300).r, 128, 1) << "middle strip, program " << p;
        EXPECT_NEAR(f.at(400, 550).r, 84, 1) << "top band, program " << p;
        EXPECT_NEAR(f.at(400, 50).r, 84, 1) << "bottom band, program " << p;
    }
}

// The demo's own programs (the data set's shader sources) inside the composition.
class PostFxDataShaders : public PostFx {
  protected:
    static void SetUpTestSuite() {
        PostFx::SetUpTestSuite();
        const std::string dir = KVN_DATA_SHADERS;
        saturate = LOADSHADER(dir + "/saturate.vs", dir + "/saturate.ps");
        blur = LOADSHADER(dir + "/gauss_blur_h.vs", dir + "/gauss_blur_h.ps");
    }
    // Captures a picture that is (R, G, B) left of column EDGE and white from there on.
    static void captureEdge(int edge, Rgb left) {
        glUseProgramObjectARB(0);
        glDisable(GL_TEXTURE_2D);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, edge, H);
        glClearColor(left.r / 255.0f, left.g / 255.0f, left.b / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        KVN_GETFRAMEBUFFER(0);
    }
    static inline GLhandleARB saturate, blur;
};

// Pixels of row 300 (the middle strip) that lie between black and white: the blurred edge.
int edgeWidth(const Frame& f) {
    int n = 0;
    for (int x = 0; x < W; x++)
        if (f.at(x, 300).r > 8 && f.at(x, 300).r < 247) n++;
    return n;
}

// The blur spreads a sharp black-to-white edge by its strength: wide at the start of the first
// scene window, half as wide half-way, and sharp at its end.
TEST_F(PostFxDataShaders, BlurSpreadsAnEdgeByItsStrength) {
    int width[3];
    const float strengths[3] = {0.003f, 0.0015f, 0.003f / 49000};
    for (int i = 0; i < 3; i++) {
        captureEdge(400, {0, 0, 0});
        DEMO_POSTFX(DemoVariant::A, saturate, blur, strengths[i]);
        width[i] = edgeWidth(readFrame());
    }
    EXPECT_GE(width[0], 6) << "0.003 is about 2.4 pixels of spread on each side";
    EXPECT_GT(width[0], width[1]);
    EXPECT_GT(width[1], width[2]);
    EXPECT_LE(width[2], 1);
    captureEdge(400, {0, 0, 0});
    DEMO_POSTFX(DemoVariant::C, saturate, blur, 0.003f);
    EXPECT_LE(edgeWidth(readFrame()), 1) << "variant C does not blur";
}

// The bands go through the saturation program: a strongly coloured picture comes out with a
// different saturation there, while the plain middle strip keeps it. Hue order stays.
TEST_F(PostFxDataShaders, SaturationProgramChangesTheBandsSaturation) {
    const Rgb orange = {200, 100, 50};
    captureEdge(W, orange);
    glColor3f(1, 1, 1);
    DEMO_POSTFX(DemoVariant::B, saturate, blur, 0);
    Frame f = readFrame();
    auto spread = [](Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
    Rgb middle = f.at(400, 300);
    EXPECT_NEAR(spread(middle), spread(orange), 2);
    for (int y : {50, 550}) {
        Rgb band = f.at(400, y);
        EXPECT_GT(std::abs(spread(band) - spread(orange)), 30) << "row " << y;
        EXPECT_TRUE(band.r >= band.g && band.g >= band.b) << "row " << y;
    }
}
