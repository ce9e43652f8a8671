// Text over the picture drawn into a real window and read back: where the boxes and letters land,
// and that the GL state around them comes back as it was.
#include "support/test_support.h"

#include "Modules/gl.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int W = 800, H = 600;

// The frame as RGB rows from the top.
std::vector<uint8_t> readFrame() {
    std::vector<uint8_t> rgb(W * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<uint8_t> top(rgb.size());
    for (int y = 0; y < H; y++)
        std::copy_n(&rgb[size_t(H - 1 - y) * W * 3], W * 3, &top[size_t(y) * W * 3]);
    return top;
}

const uint8_t* at(const std::vector<uint8_t>& f, int x, int y) {
    return &f[(size_t(y) * W + x) * 3];
}

// Pixels of the rectangle [x0, x1) x [y0, y1) whose red is in [lo, hi].
int count(const std::vector<uint8_t>& f, int x0, int y0, int x1, int y1, int lo, int hi) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            n += at(f, x, y)[0] >= lo && at(f, x, y)[0] <= hi;
    return n;
}

void clearWhite() {
    glViewport(0, 0, W, H);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST(ScreenText, PanelDarkensItsBoxAndLettersShowOverIt) {
    KVN_GL_START();
    clearWhite();
    TEXT_BEGIN(W, H);
    const float bottom = TEXT_PANEL(100, 50, {"HELP", "MMMMMMMMMM"});
    TEXT_END();
    const std::vector<uint8_t> f = readFrame();
    const int right = 100 + TEXT_WIDTH("MMMMMMMMMM") + 2 * TEXT_PAD;
    EXPECT_EQ(bottom, 50 + 2 * TEXT_LINEHEIGHT + 2 * TEXT_PAD);
    // Outside the box: untouched white, one pixel off each edge.
    for (auto [x, y] : {std::pair{99, 60}, {right, 60}, {150, 49}, {150, int(bottom)}})
        EXPECT_EQ(at(f, x, y)[0], 255) << x << "," << y;
    // Inside: the see-through black backing (white * 0.4) with light letters on it, on both lines.
    const int dark = count(f, 100, 50, right, int(bottom), 90, 115);
    const int light = count(f, 100, 50, right, int(bottom), 240, 255);
    const int area = (right - 100) * (int(bottom) - 50);
    EXPECT_GT(dark, area / 2);
    EXPECT_EQ(dark + light, area);
    EXPECT_GT(count(f, 100, 50, right, 50 + TEXT_PAD + TEXT_LINEHEIGHT, 240, 255), 20);
    EXPECT_GT(count(f, 100, 50 + TEXT_PAD + TEXT_LINEHEIGHT, right, int(bottom), 240, 255), 50);
    // The letters are the ink colour: blue below red and green.
    const uint8_t* p = nullptr;
    for (int x = 100; x < right && !p; x++)
        for (int y = 50; y < int(bottom) && !p; y++)
            if (at(f, x, y)[0] == 255) p = at(f, x, y);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p[2], 0.85 * 255, 3);
}

// A tab starts a column that lines up across lines, however wide the cells before it.
TEST(ScreenText, TabsLineUpColumns) {
    KVN_GL_START();
    clearWhite();
    TEXT_BEGIN(W, H);
    // The line without a tab spans the columns and widens none.
    const float bottom = TEXT_PANEL(100, 50, {"I\tM", "MMMMMMMM\tM", "MMMMMMMMMMMMMMMMMMMMMMMM"});
    TEXT_END();
    const std::vector<uint8_t> f = readFrame();
    const int after = 100 + TEXT_PAD + TEXT_WIDTH("MMMMMMMM") + 1;
    // The first letter column right of the wide cell, on each line.
    auto firstLetter = [&](int top) {
        for (int x = after; x < W; x++)
            for (int y = top; y < top + TEXT_LINEHEIGHT; y++)
                if (at(f, x, y)[0] > 200) return x;
        return -1;
    };
    const int first = firstLetter(50 + TEXT_PAD),
              second = firstLetter(50 + TEXT_PAD + TEXT_LINEHEIGHT);
    EXPECT_GT(first, after);
    EXPECT_EQ(first, second);
    EXPECT_LT(first, 100 + TEXT_PAD + TEXT_WIDTH("MMMMMMMMMM") + 20);
    EXPECT_EQ(
        at(f, 100 + 2 * TEXT_PAD + TEXT_WIDTH("MMMMMMMMMMMMMMMMMMMMMMMM"), int(bottom) - 2)[0], 255)
        << "the box ends after the longest line";
}

TEST(ScreenText, StatusSpansTheFrameBottom) {
    KVN_GL_START();
    clearWhite();
    TEXT_BEGIN(W, H);
    const float top = TEXT_STATUS({"frame 1", "picked: box"});
    TEXT_END();
    const std::vector<uint8_t> f = readFrame();
    EXPECT_EQ(top, H - 2 * TEXT_LINEHEIGHT - TEXT_PAD);
    EXPECT_EQ(at(f, 400, int(top) - 1)[0], 255);
    EXPECT_EQ(count(f, 0, int(top), W, H, 0, 239) + count(f, 0, int(top), W, H, 240, 255),
              W * (H - int(top)));
    EXPECT_GT(count(f, 0, int(top), W, H, 90, 115), W * (H - int(top)) * 9 / 10);
    EXPECT_GT(count(f, 0, int(top), 60, H, 240, 255), 40); // both lines' letters at the left
    EXPECT_EQ(count(f, W - 10, int(top), W, H, 90, 115), 10 * (H - int(top)));
}

// The renderer's state around the text: matrices, enables, depth writes and colour come back.
TEST(ScreenText, StateComesBack) {
    KVN_GL_START();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(true);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);

    TEXT_BEGIN(W, H);
    TEXT_PANEL(10, 10, {"state"});
    TEXT_END();

    GLfloat p[16], m[16], c[4];
    GLboolean depthMask = false;
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_CURRENT_COLOR, c);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(p[i], projection[i]) << i;
        EXPECT_EQ(m[i], modelview[i]) << i;
    }
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(depthMask);
    EXPECT_FLOAT_EQ(c[1], 0.5f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
}

} // namespace
