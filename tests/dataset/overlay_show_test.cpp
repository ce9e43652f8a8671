// The generated overlays drawn at 800 x 600 as the demo draws them: the cross-fade opens and closes
// every scene window in black, the title waits for its time, and every line of text is drawn with
// capitals at least 24 pixels high.
#include "support/test_support.h"

#include "Modules/gl.h"
#include "ife/ife_main.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::string DEMO = KVN_DEMO_DIR;

// The brightest channel of every pixel after drawing OVERLAY at TIME over a clear colour.
std::vector<uint8_t> draw(const char* overlay, float time, float clear) {
    ife_interface o{};
    IFE_LOAD(o, DEMO + "/2ddata/" + overlay + ".ife", DEMO + "/Textures");
    glViewport(0, 0, 800, 600);
    glClearColor(clear, clear, clear, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    IFE_RENDER(o, time);
    std::vector<uint8_t> rgb(800 * 600 * 3), out(800 * 600);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (size_t i = 0; i < out.size(); i++)
        out[i] = std::max({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
    IFE_FREE(o);
    return out;
}

int brightest(const std::vector<uint8_t>& px) {
    return *std::max_element(px.begin(), px.end());
}

int darkest(const std::vector<uint8_t>& px) {
    return *std::min_element(px.begin(), px.end());
}

// Heights of the runs of screen rows that hold text-bright pixels.
std::vector<int> brightRuns(const std::vector<uint8_t>& px) {
    std::vector<int> runs;
    int run = 0;
    for (int y = 0; y <= 600; y++) {
        bool lit = false;
        for (int x = 0; y < 600 && x < 800 && !lit; x++)
            lit = px[size_t(y) * 800 + x] > 160;
        if (lit) {
            run++;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

} // namespace

TEST(OverlayShow, CrossFadeOpensAndClosesEveryWindowInBlack) {
    KVN_GL_START();
    struct Case {
        float time;
        int lo, hi; // range of every pixel over white
    } cases[] = {{0, 0, 2}, {500, 253, 255}, {999.9f, 0, 12}, {12, 60, 200}};
    for (const Case& c : cases) {
        std::vector<uint8_t> px = draw("xfade", c.time, 1);
        EXPECT_GE(darkest(px), c.lo) << c.time;
        EXPECT_LE(brightest(px), c.hi) << c.time;
    }
}

TEST(OverlayShow, TitleWaitsForItsTimeAndTheIntroEndsBlack) {
    KVN_GL_START();
    // Before 36 s the title's time is negative: nothing may show over the hall.
    EXPECT_EQ(0, brightest(draw("title", -1450, 0)));
    EXPECT_EQ(0, brightest(draw("title", -1, 0)));
    EXPECT_GT(brightest(draw("title", 400, 0)), 200);
    // The intro starts and ends on black, with the title card between.
    EXPECT_EQ(0, brightest(draw("intro", 0, 0.5f)));
    EXPECT_EQ(0, brightest(draw("intro", 999, 0.5f)));
    EXPECT_GT(brightest(draw("intro", 700, 0.5f)), 200);
}

TEST(OverlayShow, TextCapitalsAreAtLeast24PixelsHigh) {
    KVN_GL_START();
    struct Case {
        const char* overlay;
        float time;
        int lines;
    } cases[] = {{"loading", 0, 1},   {"intro", 200, 1},   {"intro", 700, 2},  {"title", 400, 2},
                 {"greets", 250, 3},  {"greets", 520, 3},  {"greets", 800, 3}, {"credits", 150, 2},
                 {"credits", 380, 2}, {"credits", 600, 2}, {"credits", 900, 2}};
    for (const Case& c : cases) {
        std::vector<int> lines;
        // Runs under 8 rows are the thin decorative lines, not text.
        for (int h : brightRuns(draw(c.overlay, c.time, 0)))
            if (h >= 8) lines.push_back(h);
        EXPECT_EQ(c.lines, int(lines.size())) << c.overlay << " at " << c.time;
        for (int h : lines)
            EXPECT_GE(h, 24) << c.overlay << " at " << c.time;
    }
}
