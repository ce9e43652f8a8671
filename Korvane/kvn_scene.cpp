// Scene renderers, camera set-up, object control and the frame clear.
//
// The four drawing variants (main, lit preview, its shadowed drawing, picking) share one body and
// differ by a few switches (Variant). The pass loop first lists the drawable objects of passes
// 0..MAXPASS as (pass, index) pairs and sorts them: the order of a loop over every pass number,
// without scanning the object list once per pass number (a huge MAXPASS would stall every frame).
#include "kvn_scene.h"

#include "Modules/gl.h"
#include "Modules/glu.h"
#include "kvn_common.h"
#include "kvn_engine.h"
#include "kvn_math.h"
#include "kvn_render.h"
#include "kvn_render_local.h"
#include "kvn_shadow.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

enum class Variant { MAIN, LIT, PICK, SHADOW };

// Entries of the selection buffer (four per hit: count, depths, one name).
constexpr GLsizei SELECTSIZE = 512;

// Objects that may be indexed: none when the table is missing.
int32_t objectCount(const KVN_SCENE& s) {
    return s.OBJ ? s.OBJECTS : 0;
}

bool hasCamera(const KVN_SCENE& s) {
    return s.CAMPOSKEYS > 0 && s.CAMTARGETKEYS > 0 && s.CAMPOSITION && s.CAMTARGET;
}

void setLights(const KVN_SCENE& s, float frame) {
    for (int32_t i = 0; i < 8; i++) {
        const KVN_LIGHT& l = s.LIGHT[i];
        const GLenum id = GLenum(GL_LIGHT0 + i);
        if (!l.ENABLED) {
            glDisable(id);
            continue;
        }
        glEnable(id);
        const GLfloat ambient[4] = {l.AMBIENT.R, l.AMBIENT.G, l.AMBIENT.B, 1};
        const GLfloat diffuse[4] = {l.DIFFUSE.R, l.DIFFUSE.G, l.DIFFUSE.B, 1};
        const GLfloat specular[4] = {l.SPECULAR.R, l.SPECULAR.G, l.SPECULAR.B, 1};
        glLightfv(id, GL_AMBIENT, ambient);
        glLightfv(id, GL_DIFFUSE, diffuse);
        glLightfv(id, GL_SPECULAR, specular);
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        KVN_VECTOR p = l.POS;
        if (l.POSKEYS > 0) GETLIGHTPOS(p, s, i, frame);
        const GLfloat position[4] = {p.X, p.Y, p.Z, 1};
        glLightfv(id, GL_POSITION, position);
    }
}

// Material tables; values outside them leave the state as the previous object left it.
void setBlend(uint8_t blend) {
    static const GLenum factors[5][2] = {{0, 0},
                                         {GL_ONE, GL_ONE},
                                         {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                         {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
                                         {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR}};
    if (blend == 0) {
        glDisable(GL_BLEND);
    } else if (blend < 5) {
        glEnable(GL_BLEND);
        glBlendFunc(factors[blend][0], factors[blend][1]);
    }
}

void setDepthTest(uint8_t depthTest) {
    if (depthTest > 3) return;
    glDepthMask((depthTest & 1) ? GL_FALSE : GL_TRUE);
    if (depthTest & 2)
        glDisable(GL_DEPTH_TEST);
    else
        glEnable(GL_DEPTH_TEST);
}

void setDepthMode(uint8_t depthMode) {
    static const GLenum funcs[5] = {GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GREATER, GL_GEQUAL};
    if (depthMode < 5) glDepthFunc(funcs[depthMode]);
}

// Visible drawable objects of passes 0..MAXPASS in drawing order: pass first, then index.
std::vector<std::pair<int32_t, int32_t>> passOrder(const KVN_SCENE& s) {
    std::vector<std::pair<int32_t, int32_t>> order;
    order.reserve(size_t(std::max(s.OBJECTS, 0)));
    for (int32_t j = 0; j < objectCount(s); j++) {
        const KVN_OBJECT& o = s.OBJ[j];
        if (o.VISIBLE && o.PASSNO >= 0 && o.PASSNO <= s.MAXPASS && KVN_OBJECTDRAWABLE(s, j))
            order.emplace_back(o.PASSNO, j);
    }
    std::sort(order.begin(), order.end());
    return order;
}

void drawPasses(const KVN_SCENE& s, float frame, Variant v) {
    for (const auto& [pass, j] : passOrder(s)) {
        const KVN_MATERIAL& m = s.MATERIAL[s.OBJ[j].MATERIAL];
        if (m.ALPHATEST != 0) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, m.ALPHATEST);
        } else {
            glDisable(GL_ALPHA_TEST);
        }
        setBlend(m.BLEND);
        setDepthTest(m.DEPTHTEST);
        if (v == Variant::MAIN || v == Variant::SHADOW) {
            glDepthFunc(GL_LESS);
            setDepthMode(m.DEPTHMODE);
        } else if (v == Variant::PICK) {
            glDepthFunc(GL_LESS);
            glLoadName(GLuint(j + 1));
        }
        if (v == Variant::SHADOW)
            KVN_RENDEROBJECTSHADOW(s, j, frame);
        else
            KVN_RENDEROBJECT(s, j, frame);
    }
}

// Projection and camera of the three drawing variants; the modelview matrix stays current.
void setCamera(const KVN_SCENE& s, float frame, Variant v) {
    glMatrixMode(GL_PROJECTION);
    KVN_PERSPECTIVE(s);
    if (v != Variant::MAIN)
        glScalef(KVN_ENGINE.KVN_GSCALE, KVN_ENGINE.KVN_GSCALE, KVN_ENGINE.KVN_GSCALE);
    KVN_LOOKATTRACKS(s, frame);
}

void renderScene(const KVN_SCENE& s, float frame, Variant v) {
    if (!hasCamera(s)) {
        KVN_MSGBOX(KVN_NOCAMERA_UPPER);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    KVN_RESETMATRICES();
    setCamera(s, frame, v);
    if (v == Variant::MAIN) {
        glScalef(KVN_ENGINE.KVN_XSCALE, KVN_ENGINE.KVN_YSCALE, KVN_ENGINE.KVN_ZSCALE);
        if (KVN_ENGINE.KVN_CLIP_PLANE) {
            glEnable(GL_CLIP_PLANE0);
            glClipPlane(GL_CLIP_PLANE0, KVN_ENGINE.PLANE);
        }
    }
    setLights(s, frame);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    if (v != Variant::MAIN && KVN_ENGINE.SHOWSELECTION)
        for (int32_t j = 0; j < objectCount(s); j++)
            if (s.OBJ[j].SELECTED) KVN_RENDEROBJECTWIREFRAME(s, j, frame, 1.0f);
    drawPasses(s, frame, v);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    if (v == Variant::MAIN) glDisable(GL_CLIP_PLANE0);
}

// The name of the nearest hit record (smallest minimum depth, unsigned; the first on a tie), or
// 0. Records are walked by their own name counts and never past the buffer.
int32_t nearestHit(const GLuint* buf, GLint hits) {
    int32_t name = 0;
    GLuint best = 0;
    bool found = false;
    GLsizei i = 0;
    for (GLint h = 0; h < hits && i + 3 <= SELECTSIZE; h++) {
        const GLuint n = buf[i];
        if (n > GLuint(SELECTSIZE - i - 3)) break;
        if (n > 0 && (!found || buf[i + 1] < best)) {
            found = true;
            best = buf[i + 1];
            name = int32_t(buf[i + 3 + n - 1]);
        }
        i += 3 + GLsizei(n);
    }
    return name;
}

void renderObjectsExcept(const KVN_SCENE& s, int32_t except, float frame) {
    for (int32_t j = 0; j < objectCount(s); j++)
        if (j != except) KVN_RENDEROBJECT(s, j, frame);
}

// Camera set-up on the projection matrix, shared by the two set-up routines.
void setUpCamera(const KVN_SCENE& s, const KVN_VECTOR& position, const KVN_VECTOR& target) {
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    KVN_RESETMATRICES();
    KVN_PERSPECTIVE(s);
    glScalef(0.00001f, 0.00001f, 0.00001f);
    KVN_LOOKAT(position, target);
}

void setVisible(KVN_SCENE& s, const ShortString& name, uint8_t visible) {
    for (int32_t j = 0; j < objectCount(s); j++)
        if (s.OBJ[j].NAME.view() == name.view()) s.OBJ[j].VISIBLE = visible;
}

} // namespace

void KVN_RENDERSCENEANIM(const KVN_SCENE& SCENE, float FRAME) {
    renderScene(SCENE, FRAME, Variant::MAIN);
}

void KVN_RENDERSCENEANIM_LIT(const KVN_SCENE& SCENE, float FRAME) {
    renderScene(SCENE, FRAME, Variant::LIT);
}

void KVN_RENDERSCENEANIMSHADOW(const KVN_SCENE& SCENE, float FRAME) {
    renderScene(SCENE, FRAME, Variant::SHADOW);
}

int32_t KVN_RENDERSCENEANIMPICK(const KVN_SCENE& SCENE, float FRAME) {
    if (!hasCamera(SCENE)) return 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    static GLuint buffer[SELECTSIZE];
    glSelectBuffer(SELECTSIZE, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    glEnable(GL_DEPTH_TEST);
    KVN_RESETMATRICES();
    // Rows of the pointer count from the top; GL's from the bottom of the viewport.
    gluPickMatrix(KVN_ENGINE.MOUSEX, viewport[3] - 1 - KVN_ENGINE.MOUSEY, 1, 1, viewport);
    setCamera(SCENE, FRAME, Variant::PICK);
    for (int32_t i = 0; i < 8; i++)
        glDisable(GLenum(GL_LIGHT0 + i));
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    drawPasses(SCENE, FRAME, Variant::PICK);
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    const GLint hits = glRenderMode(GL_RENDER);
    return hits > 0 ? nearestHit(buffer, hits) : 0;
}

void KVN_RENDERSCENEANIM_MIRROR(const KVN_SCENE& SCENE, int32_t MIRROROBJECT, float FRAME,
                                float MIRRORX, float MIRRORY, float MIRRORZ, float MIRROREDLEVEL) {
    if (!hasCamera(SCENE)) {
        KVN_MSGBOX(KVN_NOCAMERA_MIXED);
        return;
    }
    KVN_SCENESETCAMANIM(SCENE, FRAME);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glScalef(MIRRORX, MIRRORY, MIRRORZ);
    glMatrixMode(GL_MODELVIEW);
    KVN_AMBIENT(MIRROREDLEVEL, MIRROREDLEVEL, MIRROREDLEVEL);
    renderObjectsExcept(SCENE, MIRROROBJECT, FRAME);
    KVN_AMBIENT(1, 1, 1);
    // Undoes the mirror only when it was (1, 1, -1).
    glMatrixMode(GL_PROJECTION);
    glScalef(1, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    KVN_RENDEROBJECT(SCENE, MIRROROBJECT, 0.0f);
    glDisable(GL_BLEND);
    renderObjectsExcept(SCENE, MIRROROBJECT, FRAME);
}

void KVN_SCENESETCAMANIM(const KVN_SCENE& SCENE, float FRAME) {
    if (!hasCamera(SCENE)) {
        KVN_MSGBOX(KVN_NOCAMERA_MIXED);
        return;
    }
    KVN_VECTOR position, target;
    GETCAMERAPATH(position, target, SCENE, FRAME);
    setUpCamera(SCENE, position, target);
}

void KVN_SCENESETCAM(const KVN_SCENE& SCENE, const KVN_VECTOR& POSITION, const KVN_VECTOR& TARGET) {
    if (!hasCamera(SCENE)) KVN_MSGBOX(KVN_NOCAMERA_MIXED);
    setUpCamera(SCENE, POSITION, TARGET);
}

void KVN_ENABLE(KVN_SCENE& SCENE, const ShortString& NAME) {
    setVisible(SCENE, NAME, 1);
}

void KVN_DISABLE(KVN_SCENE& SCENE, const ShortString& NAME) {
    setVisible(SCENE, NAME, 0);
}

int32_t KVN_INDEXBYNAME(const KVN_SCENE& SCENE, const ShortString& NAME) {
    int32_t found = 65535;
    for (int32_t j = 0; j < objectCount(SCENE); j++)
        if (SCENE.OBJ[j].NAME.view() == NAME.view()) found = j;
    return found;
}

void KVN_AMBIENT(float R, float G, float B) {
    KVN_ENGINE.KVN_AMBIENT_R = R;
    KVN_ENGINE.KVN_AMBIENT_G = G;
    KVN_ENGINE.KVN_AMBIENT_B = B;
}

void KVN_MOVE(float X, float Y, float Z) {
    KVN_ENGINE.KVN_MOVE_X = X;
    KVN_ENGINE.KVN_MOVE_Y = Y;
    KVN_ENGINE.KVN_MOVE_Z = Z;
}

void KVN_CLEAR() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClear(GL_STENCIL_BUFFER_BIT);
}
