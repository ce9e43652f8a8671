// The demo's two post-processing programs, built from the data set's shader files and drawn over a
// known texture: saturation scales colour away from grey, the blur spreads a column sideways only.
#include "support/test_support.h"

#include "Korvane/shaders.h"
#include "Modules/gl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::string SHADERS = std::string(KVN_DEMO_DIR) + "/shaders/";

GLhandleARB program(const char* name) {
    return LOADSHADER(SHADERS + name + ".vs", SHADERS + name + ".ps");
}

// An 800 x 600 RGBA texture, nearest filtering, so texels meet pixels one to one.
GLuint texture(const std::vector<uint8_t>& rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 800, 600, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return t;
}

// Draws the whole screen through PROG with "texture" on unit 0 and "attr0" = ATTR, as the demo's
// composition does; returns screen row 300.
std::vector<uint8_t> drawRow(GLhandleARB prog, GLuint tex, float attr) {
    glViewport(0, 0, 800, 600);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (GLenum m : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(m);
        glLoadIdentity();
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUseProgramObjectARB(prog);
    glUniform1iARB(glGetUniformLocationARB(prog, "texture"), 0);
    glUniform1fARB(glGetUniformLocationARB(prog, "attr0"), attr);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    glUseProgramObjectARB(0);
    std::vector<uint8_t> row(800 * 4);
    glReadPixels(0, 300, 800, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    return row;
}

} // namespace

TEST(PostFxShaders, SaturationScalesTheDistanceFromGrey) {
    KVN_GL_START();
    LogCapture log;
    GLhandleARB prog = program("saturate");
    ASSERT_NE(0u, prog);
    std::vector<uint8_t> px(800 * 600 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = 200, px[i + 1] = 100, px[i + 2] = 50, px[i + 3] = 255;
    GLuint tex = texture(px);
    const float grey = 0.299f * 200 + 0.587f * 100 + 0.114f * 50;
    struct Case {
        float attr;
        float r, g, b;
    } cases[] = {
        {1, 200, 100, 50},
        {0, grey, grey, grey},
        {0.33f, grey + 0.33f * (200 - grey), grey + 0.33f * (100 - grey),
         grey + 0.33f * (50 - grey)},
        {1.5f, grey + 1.5f * (200 - grey), grey + 1.5f * (100 - grey), grey + 1.5f * (50 - grey)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row = drawRow(prog, tex, c.attr);
        EXPECT_NEAR(row[400 * 4], c.r, 2) << c.attr;
        EXPECT_NEAR(row[400 * 4 + 1], c.g, 2) << c.attr;
        EXPECT_NEAR(row[400 * 4 + 2], c.b, 2) << c.attr;
    }
    EXPECT_EQ("", log.text());
}

TEST(PostFxShaders, BlurSpreadsAColumnSidewaysByAttr0) {
    KVN_GL_START();
    LogCapture log;
    GLhandleARB prog = program("gauss_blur_h");
    ASSERT_NE(0u, prog);
    std::vector<uint8_t> px(800 * 600 * 4, 0);
    for (int y = 0; y < 600; y++)
        for (int c = 0; c < 4; c++)
            px[(size_t(y) * 800 + 400) * 4 + c] = 255;
    GLuint tex = texture(px);

    std::vector<uint8_t> sharp = drawRow(prog, tex, 0);
    EXPECT_EQ(255, sharp[400 * 4]);
    EXPECT_EQ(0, sharp[401 * 4]);
    EXPECT_EQ(0, sharp[399 * 4]);

    // 0.003 of the width is 2.4 pixels: the column's light spreads a few pixels to both sides,
    // evenly, and none of it is lost.
    std::vector<uint8_t> soft = drawRow(prog, tex, 0.003f);
    int total = 0;
    for (int x = 0; x < 800; x++)
        total += soft[size_t(x) * 4];
    EXPECT_LT(soft[400 * 4], 200);
    EXPECT_GT(soft[402 * 4], 10);
    EXPECT_NEAR(soft[398 * 4], soft[402 * 4], 3);
    EXPECT_EQ(0, soft[420 * 4]);
    EXPECT_NEAR(total, 255, 40);

    // A wider spread reaches further.
    std::vector<uint8_t> wide = drawRow(prog, tex, 0.01f);
    int farSoft = 0, farWide = 0;
    for (int x = 0; x < 800; x++)
        if (x < 392 || x > 408) farSoft += soft[size_t(x) * 4], farWide += wide[size_t(x) * 4];
    EXPECT_EQ(0, farSoft);
    EXPECT_GT(farWide, 40);
    EXPECT_EQ("", log.text());
}
