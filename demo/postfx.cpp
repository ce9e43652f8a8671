// Post-processing composition: bands through the saturation program, the middle strip blurred or
// plain.
//
// The quads run clockwise on screen. A scene whose last object culls back faces would leave
// culling on and the composition would show only black, so culling is switched off before the
// quads in every variant, not only where the scene happens to leave it off.
#include "postfx.h"

#include "Korvane/kvn_capture.h"

#include <initializer_list>

namespace {

constexpr float SATURATION = 0.33f; // "attr0" of the bands

// One vertex: position in normalized device coordinates and its texture coordinate.
struct QuadVertex {
    float X, Y, S, T;
};
using Quad = QuadVertex[4];

// Black 3-pixel lines stay between the strip (|y| <= 0.6) and the bands (|y| >= 0.61).
const Quad TOP_BAND = {
    {-1, 1, 0.25f, 0.9f}, {1, 1, 0.75f, 0.9f}, {1, 0.61f, 0.75f, 0.8f}, {-1, 0.61f, 0.25f, 0.8f}};
const Quad BOTTOM_BAND = {{-1, -0.61f, 0.25f, 0.2f},
                          {1, -0.61f, 0.75f, 0.2f},
                          {1, -1, 0.75f, 0.1f},
                          {-1, -1, 0.25f, 0.1f}};
const Quad MIDDLE = {
    {-1, 0.6f, 0, 0.8f}, {1, 0.6f, 1, 0.8f}, {1, -0.6f, 1, 0.2f}, {-1, -0.6f, 0, 0.2f}};

void drawQuad(const Quad& quad) {
    glBegin(GL_QUADS);
    for (const QuadVertex& v : quad) {
        glTexCoord2f(v.S, v.T);
        glVertex3f(v.X, v.Y, 0);
    }
    glEnd();
}

// Binds PROGRAM with capture slot 0 on unit 0 as "texture" and ATTR0 as "attr0".
void useProgram(GLhandleARB program, float attr0) {
    glUseProgramObjectARB(program);
    GLint texture = glGetUniformLocationARB(program, "texture");
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, KVN_FRAME_BUFFER_TEXTURE[0]);
    glUniform1iARB(texture, 0);
    glUniform1fARB(glGetUniformLocationARB(program, "attr0"), attr0);
}

} // namespace

void DEMO_SHOWNROWS(bool ON) {
    if (!ON) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    // Texture rows 0.1..0.9 of the capture, the bands' outer edges, and two rows more on either
    // side, which the linear filter mixes into the bands' outermost rows (the filter reaches one
    // texel whatever the picture's size, so the margin stays two rows).
    const int32_t width = KVN_ENGINE.KVN_PICTUREWIDTH, height = KVN_ENGINE.KVN_PICTUREHEIGHT;
    const GLint bottom = height / 10 - 2;
    glScissor(0, bottom, width, height - 2 * bottom);
    glEnable(GL_SCISSOR_TEST);
}

float DEMO_BLURSTRENGTH(int32_t T, int32_t START, int32_t SPAN, double STRENGTH) {
    return static_cast<float>((1 - (T - START) / double(SPAN)) * STRENGTH);
}

void DEMO_POSTFX(DemoVariant VARIANT, GLhandleARB SATURATE, GLhandleARB BLUR, float BLURSTRENGTH) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (VARIANT == DemoVariant::C) glColor3f(1, 1, 1);
    for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(mode);
        glLoadIdentity();
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);

    useProgram(SATURATE, SATURATION);
    drawQuad(TOP_BAND);
    drawQuad(BOTTOM_BAND);

    if (VARIANT == DemoVariant::A) {
        useProgram(BLUR, BLURSTRENGTH);
        drawQuad(MIDDLE);
        glUseProgramObjectARB(0);
    } else {
        glUseProgramObjectARB(0);
        drawQuad(MIDDLE);
    }
}
