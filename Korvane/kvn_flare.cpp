// Flare map and flare pass.
#include "kvn_flare.h"

#include "kvn_common.h"
#include "kvn_engine.h"
#include "kvn_render_local.h"
#include "kvn_scene.h"

#include "Modules/gl.h"

#include <algorithm>
#include <cmath>

namespace {

// Returns the object's material only when the object is a flare source: the material table exists,
// the index lies inside it and FLARESIZE is above 0; null otherwise. Every pass in this file
// selects its sources through this test, so an object with an out-of-range material is never a
// source.
const KVN_MATERIAL* flareMaterial(const KVN_SCENE& s, int32_t i) {
    const KVN_OBJECT& o = s.OBJ[i];
    if (!s.MATERIAL || o.MATERIAL < 0 || o.MATERIAL >= s.MATERIALS) return nullptr;
    const KVN_MATERIAL& m = s.MATERIAL[o.MATERIAL];
    return m.FLARESIZE > 0 ? &m : nullptr;
}

// The brightest value of each channel in the 3 x 3 block around the flare point's pixel; black
// when the point has no raster position (outside the view).
KVN_RGB measure(KVN_VECTOR p) {
    KVN_RGB c{0, 0, 0};
    glRasterPos3f(p.X, p.Y, p.Z);
    GLboolean valid = 0;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (!valid) return c;
    GLfloat raster[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    GLint view[4] = {};
    glGetIntegerv(GL_VIEWPORT, view);
    // The block starts one pixel left of and below the pixel the point falls in. Example: a raster
    // position of (100.7, 50.2) gives x0 = 99 and y0 = 49, so columns 99..101 and rows 49..51 are
    // read.
    const int x0 = int(std::trunc(raster[0])) - 1, y0 = int(std::trunc(raster[1])) - 1;
    // The block clipped to the viewport; what lies outside stays black.
    const int xa = std::max(x0, view[0]), xb = std::min(x0 + 3, view[0] + view[2]);
    const int ya = std::max(y0, view[1]), yb = std::min(y0 + 3, view[1] + view[3]);
    if (xa >= xb || ya >= yb) return c;
    // 27 floats hold a full 3 x 3 block of RGB; clipping can only make the read smaller.
    GLfloat block[27] = {};
    // Each pixel is 3 floats (12 bytes), so every row length is a multiple of 4 bytes and rows
    // follow one another with no padding. That lets the loop below treat the block as one run of
    // pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(xa, ya, xb - xa, yb - ya, GL_RGB, GL_FLOAT, block);
    // Pixel i of the clipped block has its channels at 3i, 3i + 1 and 3i + 2.
    for (int i = 0; i < (xb - xa) * (yb - ya); i++) {
        c.R = std::max(c.R, block[3 * i]);
        c.G = std::max(c.G, block[3 * i + 1]);
        c.B = std::max(c.B, block[3 * i + 2]);
    }
    return c;
}

} // namespace

void KVN_FLAREMAP(KVN_SCENE& SCENE, float FRAME) {
    if (SCENE.CAMPOSKEYS == 0 || SCENE.CAMTARGETKEYS == 0) {
        KVN_MSGBOX(KVN_NOCAMERA_UPPER);
        return;
    }
    KVN_ENGINESTATE& e = KVN_ENGINE;
    glEnable(GL_DEPTH_TEST);
    KVN_RESETMATRICES();
    // The world scale goes on the projection here, not after the camera as in the main render.
    KVN_PERSPECTIVE(SCENE);
    glScalef(e.KVN_XSCALE, e.KVN_YSCALE, e.KVN_ZSCALE);
    KVN_LOOKATTRACKS(SCENE, FRAME);
    glDisable(GL_BLEND);
    glDepthMask(true);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING); // a lit point would take the material's colour, not its own

    for (int32_t i = 0; i < SCENE.OBJECTS; i++) {
        const KVN_MATERIAL* m = flareMaterial(SCENE, i);
        if (!m) continue;
        // The source is hidden before the occluder loop below, which draws only visible objects,
        // so a source is never drawn as a black occluder over its own point.
        SCENE.OBJ[i].VISIBLE = 0;
        glEnable(GL_POINT_SMOOTH);
        glPointSize(float(e.KVN_FLARE_INTERNAL));
        glColor3f(m->AMBIENT.R, m->AMBIENT.G, m->AMBIENT.B);
        const KVN_VECTOR p = KVN_PIVOTPOSITION(SCENE, i, FRAME);
        glBegin(GL_POINTS);
        glVertex3f(p.X, p.Y, p.Z);
        glEnd();
    }
    // The occluders come after all the points, with depth writes on. A source behind geometry is
    // therefore painted black where it is covered, and its measured colour is dimmed by as much as
    // is hidden.
    for (int32_t i = 0; i < SCENE.OBJECTS; i++)
        if (SCENE.OBJ[i].VISIBLE && !flareMaterial(SCENE, i))
            KVN_RENDEROBJECTFLAREMAP(SCENE, i, FRAME);
    // Measuring waits until every occluder is drawn. It projects the same pivot through the same
    // matrices, so it reads the pixels where the point landed.
    for (int32_t i = 0; i < SCENE.OBJECTS; i++)
        if (flareMaterial(SCENE, i))
            SCENE.OBJ[i].TEMPCOLOR = measure(KVN_PIVOTPOSITION(SCENE, i, FRAME));

    glDisable(GL_ALPHA_TEST);
    glDepthMask(true);
}

void KVN_RENDEROBJECTFLAREMAP(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    // An object whose client arrays cannot be drawn adds no occlusion; nothing is pushed, so the
    // pop at the end is skipped as well.
    if (!KVN_CLIENTDRAWABLE(SCENE, OBJNUM)) return;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    KVN_PUSHTRACKED(SCENE, OBJNUM, FRAME);
    // The winding is flipped when the keys mirror the object, so culling keeps the same faces. The
    // matching call after drawing restores the winding before the matrix is popped.
    const bool mirrored = KVN_TURNBYKEYS(SCENE, OBJNUM, FRAME);
    KVN_SETCULLING(o);
    KVN_MIRRORWINDING(mirrored, true);
    KVN_SETUNLIT();
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    KVN_UNBINDBUFFERS();
    KVN_CLIENTVERTICES(o);
    // Opaque black: it covers the flare points with no colour of its own, so a covered source
    // measures as black.
    glColor4f(0, 0, 0, 1);
    KVN_DRAWCLIENT(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    KVN_MIRRORWINDING(mirrored, false);
    // Pops the matrix pushed by KVN_PUSHTRACKED above.
    glPopMatrix();
}

void KVN_RENDERFLARES(const KVN_SCENE& SCENE, float FRAME) {
    glEnable(GL_TEXTURE_2D);
    glDepthMask(false);
    KVN_VECTOR h, v;
    // When KVN_SPRITEAXES reports no axes, no sprite is drawn, but the depth mask is still
    // restored below.
    if (KVN_SPRITEAXES(KVN_ENGINE.CAMPOSITION, KVN_ENGINE.CAMTARGET, h, v)) {
        for (int32_t i = 0; i < SCENE.OBJECTS; i++) {
            const KVN_MATERIAL* m = flareMaterial(SCENE, i);
            if (!m) continue;
            glBindTexture(GL_TEXTURE_2D, GLuint(m->TEXTURE));
            glDisable(GL_CULL_FACE);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_LIGHTING);
            glEnable(GL_BLEND);
            // With GL_ONE, GL_ONE the sprite's texels, scaled by TEMPCOLOR, are added to what is
            // already there. A source measured as black therefore adds nothing, and a half-covered
            // one adds a dimmer flare.
            glBlendFunc(GL_ONE, GL_ONE);
            const KVN_RGB& c = SCENE.OBJ[i].TEMPCOLOR;
            glColor3f(c.R, c.G, c.B);
            KVN_DRAWSPRITE(KVN_PIVOTPOSITION(SCENE, i, FRAME), m->FLARESIZE, h, v);
        }
    }
    glDepthMask(true);
}
