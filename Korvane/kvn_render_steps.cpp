// The renderers' shared steps (kvn_render_local.h).
#include "kvn_render_local.h"

#include "kvn_common.h"
#include "kvn_engine.h"
#include "kvn_math.h"

#include "Modules/glu.h"

#include <numbers>

namespace {

void setLighting(const KVN_MATERIAL& m) {
    if (m.RECEIVELIGHT)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

// Untextured materials turn 2D texturing off and return, leaving the previous binding alone.
// Textured ones bind M.TEXTURE, and the anisotropy and wrap parameters below are then stored in
// that bound texture object, so they persist for every later use of it.
void setTexture(const KVN_MATERIAL& m, bool anisotropic) {
    if (!m.TEXTURED) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(m.TEXTURE));
    // Without the extension its names are invalid enums.
    if (anisotropic && KVN_ENGINE.KVN_ANISO && GLHAVEANISO) {
        // Starts at 1, the no-anisotropy level, and the query raises it to the driver's maximum;
        // this branch always sets the filter to that maximum, not to a chosen level.
        GLfloat most = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
    }
    // TEXTUREWRAP 1 clamps both axes; any other value repeats.
    const GLint wrap = m.TEXTUREWRAP == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// SHADE scales diffuse and specular but not ambient, and alpha is fixed at 1: shade 0.5 with
// diffuse (0.8, 0.6, 0.4) gives (0.4, 0.3, 0.2).
void setColours(const KVN_MATERIAL& m, float shade) {
    const GLfloat ambient[4] = {m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, 1};
    const GLfloat diffuse[4] = {m.DIFFUSE.R * shade, m.DIFFUSE.G * shade, m.DIFFUSE.B * shade, 1};
    const GLfloat specular[4] = {m.SPECULAR.R * shade, m.SPECULAR.G * shade, m.SPECULAR.B * shade,
                                 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glShadeModel(GL_SMOOTH);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, m.SHINE);
}

// The key matrix (column-major) turns space inside out: its 3 x 3 part has a negative
// determinant.
bool mirrors(const float m[16]) {
    // Cofactor expansion along the first row (indices 0, 4, 8 in column-major order), in double. A
    // scale of (1, 1, -1) gives -1 and mirrors; a pure rotation gives +1. A singular matrix (0)
    // does not count as mirrored.
    const double det = double(m[0]) * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                       double(m[4]) * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                       double(m[8]) * (double(m[1]) * m[6] - double(m[5]) * m[2]);
    return det < 0;
}

} // namespace

// Objects without position keys get no translation; otherwise the track position at FRAME is
// applied on top of the current matrix, ahead of any pivot transform.
void KVN_TRANSLATEBYTRACK(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    KVN_ASSERT(SCENE.OBJ && OBJNUM >= 0 && OBJNUM < SCENE.OBJECTS);
    if (SCENE.OBJ[OBJNUM].POSKEYS == 0) return;
    KVN_VECTOR p;
    GETOBJECTPOS(p, SCENE, OBJNUM, FRAME);
    glTranslatef(p.X, p.Y, p.Z);
}

// The push must be matched by a pop on the modelview stack; KVN_DRAWPLACED does this after
// drawing.
void KVN_PUSHTRACKED(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    KVN_TRANSLATEBYTRACK(SCENE, OBJNUM, FRAME);
}

// GL post-multiplies, so vertices are first moved by -POS, then transformed by the keys, then
// moved back: the keys act about the pivot. Returns false both when there are no keys and when
// they do not mirror.
bool KVN_TURNBYKEYS(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    float keys[16];
    if (!KVN_OBJECTKEYMATRIX(SCENE, OBJNUM, FRAME, keys)) return false;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    glTranslatef(o.POS.X, o.POS.Y, o.POS.Z);
    glMultMatrixf(keys);
    glTranslatef(-o.POS.X, -o.POS.Y, -o.POS.Z);
    return mirrors(keys);
}

// The static rotation (degrees, about X then Y then Z) is applied about the pivot even when there
// are no keys. Only the key matrix is tested for mirroring, because rotations cannot mirror.
bool KVN_ROTATEABOUTPIVOT(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    KVN_ASSERT(SCENE.OBJ && OBJNUM >= 0 && OBJNUM < SCENE.OBJECTS);
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    glTranslatef(o.POS.X, o.POS.Y, o.POS.Z);
    glRotatef(o.STATICROTATE.X, 1, 0, 0);
    glRotatef(o.STATICROTATE.Y, 0, 1, 0);
    glRotatef(o.STATICROTATE.Z, 0, 0, 1);
    float keys[16];
    const bool keyed = KVN_OBJECTKEYMATRIX(SCENE, OBJNUM, FRAME, keys);
    if (keyed) glMultMatrixf(keys);
    glTranslatef(-o.POS.X, -o.POS.Y, -o.POS.Z);
    return keyed && mirrors(keys);
}

// Called with ON true before drawing and false after. A mirroring matrix reverses screen winding,
// so clockwise becomes front. Turning it off restores GL_CCW, not whatever winding was set before.
void KVN_MIRRORWINDING(bool MIRRORED, bool ON) {
    if (MIRRORED) glFrontFace(ON ? GL_CW : GL_CCW);
}

// LOD 0 always draws; LOD 1 draws within DRAWDISTANCE of the camera; any other value never draws.
// With the camera at the origin and POS (3, 4, 0) the distance is 5, so a DRAWDISTANCE of 5 draws
// and 4.9 does not. The distance is measured to POS, not to the tracked position.
bool KVN_INDRAWDISTANCE(const KVN_SCENE& SCENE, const KVN_OBJECT& O) {
    if (O.LOD == 0) return true;
    if (O.LOD != 1) return false;
    const KVN_VECTOR d = VECSUB(KVN_ENGINE.CAMPOSITION, O.POS);
    return SCENE.DRAWDISTANCE >= VECLENGTH(d);
}

// Matches KVN_TRANSLATEBYTRACK, whose track offset is added on top of the POS pivot.
KVN_VECTOR KVN_PIVOTPOSITION(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    KVN_ASSERT(SCENE.OBJ && OBJNUM >= 0 && OBJNUM < SCENE.OBJECTS);
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    if (o.POSKEYS == 0) return o.POS;
    KVN_VECTOR track;
    GETOBJECTPOS(track, SCENE, OBJNUM, FRAME);
    return VECADD(o.POS, track);
}

// The transforms are pushed before the distance test, and the pop below runs whether or not the
// object was drawn.
void KVN_DRAWPLACED(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME,
                    void (*DRAW)(const KVN_SCENE& SCENE, const KVN_OBJECT& O, float FRAME)) {
    KVN_ASSERT(KVN_OBJECTUSABLE(SCENE, OBJNUM));
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    KVN_PUSHTRACKED(SCENE, OBJNUM, FRAME);
    const bool mirrored = KVN_ROTATEABOUTPIVOT(SCENE, OBJNUM, FRAME);
    if (KVN_INDRAWDISTANCE(SCENE, o)) {
        // The scale reaches the normals too, and lighting takes their length as it finds it.
        const bool scaled = o.SCALEKEYS > 0;
        if (scaled) glEnable(GL_NORMALIZE);
        KVN_MIRRORWINDING(mirrored, true);
        DRAW(SCENE, o, FRAME);
        KVN_MIRRORWINDING(mirrored, false);
        if (scaled) glDisable(GL_NORMALIZE);
    }
    // DRAW may leave another matrix mode current, and the push was on modelview.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void KVN_SETCULLING(const KVN_OBJECT& O) {
    if (O.BACKFACECULL) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

// Ends with GL_TEXTURE as the current matrix mode, scaled by the tiling: UTILE 2 repeats the
// texture twice across U. Callers must switch back before changing the modelview.
void KVN_SETSURFACE(const KVN_OBJECT& O, const KVN_MATERIAL& M, float SHADE, bool ANISOTROPIC) {
    KVN_SETCULLING(O);
    setLighting(M);
    setTexture(M, ANISOTROPIC);
    setColours(M, SHADE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(M.UTILE, M.VTILE, 1);
}

void KVN_SETUNLIT() {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

// GL_EQUAL draws only where the earlier pass left exactly this depth, so the sphere map overlays
// the same surface. Afterwards GL_LEQUAL is set rather than the prior function, and texturing
// stays on with ENVTEXTURE bound.
void KVN_ENVIRONMENTPASS(const KVN_OBJECT& O, const KVN_MATERIAL& M, GLenum SRC, GLenum DST,
                         void (*DRAW)(const KVN_OBJECT& O, const KVN_MATERIAL& M)) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(M.ENVTEXTURE));
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(SRC, DST);
    DRAW(O, M);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_BLEND);
}

bool KVN_CLIENTDRAWABLE(const KVN_SCENE& SCENE, int32_t OBJNUM) {
    if (!KVN_OBJECTUSABLE(SCENE, OBJNUM)) return false;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    return o.VERTEX && o.FACE;
}

void KVN_UNBINDBUFFERS() {
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

void KVN_CLIENTVERTICES(const KVN_OBJECT& O) {
    glEnableClientState(GL_VERTEX_ARRAY);
    // A stride of 12 means three tightly packed floats per vertex.
    glVertexPointer(3, GL_FLOAT, 12, O.VERTEX);
}

void KVN_DRAWCLIENT(const KVN_OBJECT& O) {
    // Strips are used only with RENDERMODE 1 and a non-empty strip, and take 16-bit indices; faces
    // take FACES * 3 32-bit indices.
    if (O.RENDERMODE == 1 && O.STRIP && O.STRIPLENGTH > 0)
        glDrawElements(GL_TRIANGLE_STRIP, O.STRIPLENGTH, GL_UNSIGNED_SHORT, O.STRIP);
    else
        glDrawElements(GL_TRIANGLES, O.FACES * 3, GL_UNSIGNED_INT, O.FACE);
}

void KVN_COUNT(int32_t& COUNTER, int32_t BY) {
    // The addition is done in unsigned arithmetic so overflow wraps: INT32_MAX + 1 becomes
    // INT32_MIN, without signed overflow.
    COUNTER = int32_t(uint32_t(COUNTER) + uint32_t(BY));
}

void KVN_RESETMATRICES() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
}

void KVN_PERSPECTIVE(const KVN_SCENE& SCENE) {
    // CAMFOV is in radians and becomes gluPerspective's vertical angle in degrees (0.785 gives
    // about 45). The aspect ratio is fixed at 4:3 whatever the viewport, and the result multiplies
    // the current matrix, so KVN_RESETMATRICES comes first.
    gluPerspective(double(SCENE.CAMFOV) * 180.0 / std::numbers::pi, 4.0 / 3.0,
                   double(SCENE.CAMNEAR), double(SCENE.CAMFAR));
}

void KVN_LOOKATTRACKS(const KVN_SCENE& SCENE, float FRAME) {
    // The camera is written into KVN_ENGINE, where KVN_INDRAWDISTANCE reads it, so this must run
    // before any objects are drawn.
    GETCAMERAPATH(KVN_ENGINE.CAMPOSITION, KVN_ENGINE.CAMTARGET, SCENE, FRAME);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    KVN_LOOKAT(KVN_ENGINE.CAMPOSITION, KVN_ENGINE.CAMTARGET);
}

void KVN_LOOKAT(const KVN_VECTOR& EYE, const KVN_VECTOR& CENTRE) {
    gluLookAt(EYE.X, EYE.Y, EYE.Z, CENTRE.X, CENTRE.Y, CENTRE.Z, 0, 0, 1);
}

// d runs from the target to the eye. h is perpendicular to d in the XZ plane, and v is
// perpendicular to both. With d = (0, 0, 1), H = (-1, 0, 0) and V = (0, 1, 0). Looking straight
// along Y makes h zero, and the function then returns false.
bool KVN_SPRITEAXES(KVN_VECTOR EYE, KVN_VECTOR TARGET, KVN_VECTOR& H, KVN_VECTOR& V) {
    const KVN_VECTOR d = VECSUB(EYE, TARGET);
    const KVN_VECTOR h{-d.Z, 0.0f, d.X};
    const KVN_VECTOR v{-d.X * d.Y, d.X * d.X + d.Z * d.Z, -d.Z * d.Y};
    const float hl = VECLENGTH(h), vl = VECLENGTH(v);
    if (hl == 0.0f || vl == 0.0f) return false;
    H = VECSCALE(h, 1.0f / hl);
    V = VECSCALE(v, 1.0f / vl);
    return true;
}

void KVN_DRAWSPRITE(KVN_VECTOR C, float S, KVN_VECTOR H, KVN_VECTOR V) {
    // The strip visits C-H, C-V, C+V, C+H, each scaled by S. This gives a diamond whose corners
    // lie on the axes at distance S, with texture corners (0, 0) to (1, 1).
    const KVN_VECTOR sh = VECSCALE(H, S), sv = VECSCALE(V, S);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex3f(C.X - sh.X, C.Y - sh.Y, C.Z - sh.Z);
    glTexCoord2f(1, 0);
    glVertex3f(C.X - sv.X, C.Y - sv.Y, C.Z - sv.Z);
    glTexCoord2f(0, 1);
    glVertex3f(C.X + sv.X, C.Y + sv.Y, C.Z + sv.Z);
    glTexCoord2f(1, 1);
    glVertex3f(C.X + sh.X, C.Y + sh.Y, C.Z + sh.Z);
    glEnd();
}
