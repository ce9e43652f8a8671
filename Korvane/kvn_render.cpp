// Object renderer and wire outline.
#include "kvn_render.h"

#include "Modules/gl.h"
#include "kvn_common.h"
#include "kvn_engine.h"
#include "kvn_render_local.h"

namespace {

// Fog modes by the object's FOGMODE; 0 for values that leave the mode as it is.
GLenum fogMode(uint8_t mode) {
    switch (mode) {
    case 0:
        return GL_LINEAR;
    case 1:
        return GL_EXP;
    case 2:
        return GL_EXP2;
    default:
        return 0;
    }
}

void setFog(const KVN_OBJECT& o) {
    if (!o.USEFOG) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    // An unknown mode leaves GL_FOG_MODE as the previous fogged object set it.
    if (GLenum mode = fogMode(o.FOGMODE)) glFogi(GL_FOG_MODE, GLint(mode));
    glFogf(GL_FOG_DENSITY, o.FOGPARAM.DENSITY);
    glFogf(GL_FOG_START, o.FOGPARAM.FOGSTART);
    glFogf(GL_FOG_END, o.FOGPARAM.FOGEND);
    const GLfloat colour[4] = {o.FOGCOLOR.R, o.FOGCOLOR.G, o.FOGCOLOR.B, o.FOGCOLOR.A};
    glFogfv(GL_FOG_COLOR, colour);
}

// Vertex and (when the object has them) normal arrays from the object's buffers.
void bindGeometry(const KVN_OBJECT& o) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.VERTEXVBO));
    // The stride of 12 bytes is three packed floats per vertex.
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    // Callers disable the normal array under the same NORMALS test.
    if (o.NORMALS) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.NORMALVBO));
        glNormalPointer(GL_FLOAT, 12, nullptr);
    }
}

void drawTriangles(const KVN_OBJECT& o) {
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(o.FACEVBO));
    // Each face contributes three 32-bit indices.
    glDrawElements(GL_TRIANGLES, o.FACES * 3, GL_UNSIGNED_INT, nullptr);
}

// The environment pass's draw: sphere-mapped coordinates in the material's environment colour.
void drawEnvironment(const KVN_OBJECT& o, const KVN_MATERIAL& m) {
    // No texture-coordinate array is bound; the environment pass generates coordinates.
    glColor4f(m.ENVMAPCOLOR.R, m.ENVMAPCOLOR.G, m.ENVMAPCOLOR.B, m.ENVMAPALPHA);
    bindGeometry(o);
    drawTriangles(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (o.NORMALS) glDisableClientState(GL_NORMAL_ARRAY);
}

void drawObject(const KVN_SCENE& s, const KVN_OBJECT& o, float frame) {
    const KVN_MATERIAL& m = s.MATERIAL[o.MATERIAL];
    // SETSURFACE leaves the texture matrix current, so the following translation scrolls the
    // texture. For example, UVDELTA.X = 0.01 at frame 50 shifts it by 0.5.
    KVN_SETSURFACE(o, m, 1.0f, true);
    glTranslatef(o.UVDELTA.X * frame, o.UVDELTA.Y * frame, o.UVDELTA.Z * frame);

    bindGeometry(o);
    // Texture coordinates are fed only when the object has them and the material is textured.
    const bool coords = o.TEXTURE && m.TEXTURED;
    if (coords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.UVWVBO));
        glTexCoordPointer(2, GL_FLOAT, 8, nullptr);
    }
    // The ambient colour carries the material's constant alpha.
    glColor4f(m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, m.CONSTANTALPHA);
    drawTriangles(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (o.NORMALS) glDisableClientState(GL_NORMAL_ARRAY);
    if (o.TEXTURE) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    KVN_COUNT(KVN_ENGINE.KVN_RENDERED_FACE, o.FACES);
    KVN_COUNT(KVN_ENGINE.KVN_RENDERED_OBJ, 1);

    if (m.ENVMAP) {
        // A set ENVMODE blends the environment by its alpha; otherwise it is added.
        const bool alpha = m.ENVMODE;
        KVN_ENVIRONMENTPASS(o, m, alpha ? GL_SRC_ALPHA : GL_ONE,
                            alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE, drawEnvironment);
    }
    KVN_UNBINDBUFFERS();
}

} // namespace

bool KVN_OBJECTDRAWABLE(const KVN_SCENE& SCENE, int32_t OBJNUM) {
    if (!KVN_OBJECTUSABLE(SCENE, OBJNUM)) return false;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    // All four buffers are required, including the normal and UVW buffers, even though the draw
    // itself tests NORMALS and TEXTURED.
    return o.VERTEXVBO && o.FACEVBO && o.NORMALVBO && o.UVWVBO;
}

void KVN_RENDEROBJECT(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    if (!KVN_OBJECTDRAWABLE(SCENE, OBJNUM)) return;
    setFog(SCENE.OBJ[OBJNUM]);
    KVN_DRAWPLACED(SCENE, OBJNUM, FRAME, drawObject);
    // Fog is turned off afterwards so that the next draw does not inherit this object's fog.
    glDisable(GL_FOG);
}

void KVN_RENDEROBJECTWIREFRAME(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME, float LEVEL) {
    glLineWidth(2.0f);
    glDepthFunc(GL_LESS);
    if (!KVN_OBJECTUSABLE(SCENE, OBJNUM)) return;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    // The outline's placement leaves out the static pivot rotation, unlike KVN_DRAWPLACED.
    KVN_PUSHTRACKED(SCENE, OBJNUM, FRAME);
    KVN_TURNBYKEYS(SCENE, OBJNUM, FRAME);
    glDisable(GL_CULL_FACE);
    KVN_SETUNLIT();
    glColor4f(LEVEL, LEVEL, LEVEL, 1.0f);
    glBegin(GL_LINES);
    for (int32_t f = 0; f < o.FACES; f++) {
        const KVN_VECTOR& a = o.VERTEX[o.FACE[f].A];
        const KVN_VECTOR& b = o.VERTEX[o.FACE[f].B];
        const KVN_VECTOR& c = o.VERTEX[o.FACE[f].C];
        // Each triangle draws its three edges as separate segments, so edges shared by two faces
        // are drawn twice.
        for (const KVN_VECTOR* v : {&a, &b, &b, &c, &c, &a})
            glVertex3f(v->X, v->Y, v->Z);
    }
    glEnd();
    // The modelview matrix is selected again before the pop, matching the push made by
    // KVN_PUSHTRACKED.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void KVN_IAMBIENT(float R, float G, float B) {
    KVN_ENGINE.KVN_IAMBIENT_R = R;
    KVN_ENGINE.KVN_IAMBIENT_G = G;
    KVN_ENGINE.KVN_IAMBIENT_B = B;
}
