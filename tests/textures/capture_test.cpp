// Engine defaults, frame/depth capture into the eight capture textures, and the glow texture.
#include "Korvane/kvn_capture.h"
#include "Modules/base.h"
#include "Modules/gl.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Leaves the texture bound to GL_TEXTURE_2D; texel relies on that binding for its glGetTexImage
// call. The result stays -1 if the query writes nothing.
GLint levelParam(uint32_t texture, GLenum pname) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
    return v;
}

// The texel at (x, y) of a capture texture, read back from the GL.
std::array<uint8_t, 4> texel(uint32_t texture, int x, int y) {
    // Reads the whole level 0 image and then picks one texel. GL stores row 0 at the bottom, so y
    // counts upward from the bottom edge.
    int w = levelParam(texture, GL_TEXTURE_WIDTH), h = levelParam(texture, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Returns the number of live blocks under the label; the byte total is discarded. Tests use it to
// check that staging memory was freed.
int32_t liveBlocks(const char* label) {
    int64_t bytes = 0;
    return SYS_MemCount(label, &bytes);
}

void clearTo(float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Capture textures are made only when slot 0 is still 0, so they are made once per process and
// shared by later tests.
class Capture : public testing::Test {
  protected:
    void SetUp() override {
        KVN_GL_START();
        if (KVN_FRAME_BUFFER_TEXTURE[0] == 0) KVN_INITFRAMEBUFFER();
    }
};

} // namespace

TEST(EngineDefaults, AfterStartUp) {
    KVN_TEST_START();
    // Both fields are changed before KORVANE_init so the checks below show that init overwrites
    // them.
    KVN_ENGINE.KVN_GLOWSIZE = 3; // a value a host changed is reset by the start-up routine
    KVN_ENGINE.CAMPOSITION = {1, 2, 3};
    KORVANE_init();
    const KVN_ENGINESTATE& e = KVN_ENGINE;
    EXPECT_EQ(e.KVN_GLOWSIZE, 8);
    EXPECT_EQ(e.KVN_FBSIZE, 512);
    EXPECT_TRUE(e.KVN_ANISO);
    EXPECT_EQ(e.KVN_FLARE_INTERNAL, 5);
    EXPECT_FALSE(e.KVN_CLIP_PLANE);
    for (float v :
         {e.KVN_GSCALE, e.KVN_XSCALE, e.KVN_YSCALE, e.KVN_ZSCALE, e.KVN_AMBIENT_R, e.KVN_AMBIENT_G,
          e.KVN_AMBIENT_B, e.KVN_IAMBIENT_R, e.KVN_IAMBIENT_G, e.KVN_IAMBIENT_B})
        EXPECT_EQ(v, 1.0f);
    for (float v : {e.KVN_MOVE_X, e.KVN_MOVE_Y, e.KVN_MOVE_Z, e.CAMPOSITION.X, e.CAMPOSITION.Y,
                    e.CAMPOSITION.Z, e.CAMTARGET.X, e.CAMTARGET.Y, e.CAMTARGET.Z, e.KVN_INFINITY})
        EXPECT_EQ(v, 0.0f);
    for (double v : e.PLANE)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(e.MOUSEX, 0);
    EXPECT_EQ(e.MOUSEY, 0);
    EXPECT_EQ(e.KVN_RENDERED_FACE, 0);
    EXPECT_EQ(e.KVN_RENDERED_OBJ, 0);
    EXPECT_EQ(e.KVN_ENGINE_VERSIONA, 0);
    EXPECT_EQ(e.KVN_ENGINE_VERSIONB, 11);
    EXPECT_TRUE(e.SHOWSELECTION);
}

// Runs init again on top of SetUp's textures. It then checks that all eight slots are nonzero,
// that each differs from every earlier slot, and that each is 800 × 600 with linear minification
// and clamp-to-edge wrap. A label count of 0 shows the staging data was released.
TEST_F(Capture, InitMakesEightFullFrameTextures) {
    KVN_INITFRAMEBUFFER();
    EXPECT_EQ(liveBlocks(" temporary texture data for framebuffer "), 0);
    for (int i = 0; i < 8; i++) {
        uint32_t t = KVN_FRAME_BUFFER_TEXTURE[i];
        ASSERT_NE(t, 0u);
        for (int j = 0; j < i; j++)
            EXPECT_NE(KVN_FRAME_BUFFER_TEXTURE[j], t);
        EXPECT_EQ(levelParam(t, GL_TEXTURE_WIDTH), 800);
        EXPECT_EQ(levelParam(t, GL_TEXTURE_HEIGHT), 600);
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
        EXPECT_EQ(v, GL_LINEAR);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
        EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
        EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
    }
}

TEST_F(Capture, FrameGoesIntoTheNamedSlotOnly) {
    // Slot 3 gets a green frame. Slot 0 later gets red with a blue 10 × 10 square at GL's lower
    // left, so the two captures can be told apart.
    clearTo(0, 1, 0);
    KVN_GETFRAMEBUFFER(3);
    clearTo(1, 0, 0);
    // A blue square at the lower left: the capture is not flipped.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 10, 10);
    clearTo(0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    // Texturing is turned off first so the check below shows the capture enables it and leaves
    // slot 0's texture bound.
    glDisable(GL_TEXTURE_2D);
    KVN_GETFRAMEBUFFER(0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), KVN_FRAME_BUFFER_TEXTURE[0]);
    EXPECT_EQ(texel(KVN_FRAME_BUFFER_TEXTURE[0], 400, 300),
              (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Blue at texel (5, 5) means frame row 0 went to texture row 0, so there is no flip. Red at
    // (799, 599) shows the whole 800 × 600 frame was copied.
    EXPECT_EQ(texel(KVN_FRAME_BUFFER_TEXTURE[0], 5, 5), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(texel(KVN_FRAME_BUFFER_TEXTURE[0], 799, 599),
              (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(texel(KVN_FRAME_BUFFER_TEXTURE[3], 400, 300),
              (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // Slot numbers outside 0..7 capture nothing.
    KVN_GETFRAMEBUFFER(8);
    KVN_GETFRAMEBUFFER(-1);
    KVN_GETDEPTHBUFFER(8);
    EXPECT_EQ(texel(KVN_FRAME_BUFFER_TEXTURE[3], 400, 300),
              (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(Capture, DepthCaptureTurnsASlotIntoDepthAndBack) {
    // The clear value goes back to 1.0 straight after clearing, so later depth clears elsewhere
    // are unaffected.
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    uint32_t t = KVN_FRAME_BUFFER_TEXTURE[1];
    // The same texture name is reallocated as a 512 × 512 depth image. Indices 0 and 511 · 512 +
    // 511 are its first and last texels, and both should hold the cleared 0.25.
    KVN_GETDEPTHBUFFER(1);
    EXPECT_EQ(levelParam(t, GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(levelParam(t, GL_TEXTURE_HEIGHT), 512);
    EXPECT_GT(levelParam(t, GL_TEXTURE_DEPTH_SIZE), 0);
    std::vector<float> depth(512 * 512);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    EXPECT_NEAR(depth[0], 0.25f, 0.001f);
    EXPECT_NEAR(depth[511 * 512 + 511], 0.25f, 0.001f);

    clearTo(0, 0, 1);
    // A colour capture into the same slot turns it back into an 800 × 600 RGBA8 texture with no
    // depth bits.
    KVN_GETFRAMEBUFFER(1);
    EXPECT_EQ(levelParam(t, GL_TEXTURE_WIDTH), 800);
    EXPECT_EQ(levelParam(t, GL_TEXTURE_HEIGHT), 600);
    EXPECT_EQ(levelParam(t, GL_TEXTURE_DEPTH_SIZE), 0);
    EXPECT_EQ(levelParam(t, GL_TEXTURE_RED_SIZE), 8);
    EXPECT_EQ(texel(t, 1, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(Capture, GlowCopiesTheLowerLeftCorner) {
    // Passes only if no earlier test in this process has made the glow texture.
    ASSERT_EQ(KVN_GLOW_TEXTURE, 0u); // nothing made it yet
    KVN_INITGLOW();
    ASSERT_NE(KVN_GLOW_TEXTURE, 0u);
    EXPECT_EQ(liveBlocks(" temporary texture data for glow "), 0);
    EXPECT_EQ(levelParam(KVN_GLOW_TEXTURE, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(levelParam(KVN_GLOW_TEXTURE, GL_TEXTURE_HEIGHT), 8);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // The frame is yellow, with cyan over columns 0–3 and rows 0–7. After capture, cyan at (1, 1)
    // and yellow at (6, 6) show that the 8 × 8 texture is copied from the frame's lower-left
    // corner and its size is unchanged.
    clearTo(1, 1, 0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 8);
    clearTo(0, 1, 1);
    glDisable(GL_SCISSOR_TEST);
    KVN_GETGLOW();
    EXPECT_EQ(levelParam(KVN_GLOW_TEXTURE, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(texel(KVN_GLOW_TEXTURE, 1, 1), (std::array<uint8_t, 4>{0, 255, 255, 255}));
    EXPECT_EQ(texel(KVN_GLOW_TEXTURE, 6, 6), (std::array<uint8_t, 4>{255, 255, 0, 255}));
}
