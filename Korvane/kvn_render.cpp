// Object renderer and wire outline.
#include "kvn_render.h"

#include "Modules/gl.h"
#include "kvn_engine.h"
#include "kvn_io.h"
#include "kvn_math.h"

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
    if (GLenum mode = fogMode(o.FOGMODE)) glFogi(GL_FOG_MODE, GLint(mode));
    glFogf(GL_FOG_DENSITY, o.FOGPARAM.DENSITY);
    glFogf(GL_FOG_START, o.FOGPARAM.FOGSTART);
    glFogf(GL_FOG_END, o.FOGPARAM.FOGEND);
    const GLfloat colour[4] = {o.FOGCOLOR.R, o.FOGCOLOR.G, o.FOGCOLOR.B, o.FOGCOLOR.A};
    glFogfv(GL_FOG_COLOR, colour);
}

void setTexture(const KVN_MATERIAL& m) {
    if (!m.TEXTURED) {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(m.TEXTURE));
    // Without the extension its names are invalid enums.
    if (KVN_ENGINE.KVN_ANISO && GLHAVEANISO) {
        GLfloat most = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
    }
    const GLint wrap = m.TEXTUREWRAP == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void setMaterial(const KVN_MATERIAL& m) {
    const GLfloat ambient[4] = {m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, 1};
    const GLfloat diffuse[4] = {m.DIFFUSE.R, m.DIFFUSE.G, m.DIFFUSE.B, 1};
    const GLfloat specular[4] = {m.SPECULAR.R, m.SPECULAR.G, m.SPECULAR.B, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glShadeModel(GL_SMOOTH);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, m.SHINE);
}

// Vertex and (when the object has them) normal arrays from the object's buffers.
void bindGeometry(const KVN_OBJECT& o) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.VERTEXVBO));
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    if (o.NORMALS) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.NORMALVBO));
        glNormalPointer(GL_FLOAT, 12, nullptr);
    }
}

void drawTriangles(const KVN_OBJECT& o) {
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLuint(o.FACEVBO));
    glDrawElements(GL_TRIANGLES, o.FACES * 3, GL_UNSIGNED_INT, nullptr);
}

// Second pass with sphere-mapped coordinates, only where the first pass left its depth.
void environmentPass(const KVN_OBJECT& o, const KVN_MATERIAL& m) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(m.ENVTEXTURE));
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    if (m.ENVMODE)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(m.ENVMAPCOLOR.R, m.ENVMAPCOLOR.G, m.ENVMAPCOLOR.B, m.ENVMAPALPHA);
    bindGeometry(o);
    drawTriangles(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (o.NORMALS) glDisableClientState(GL_NORMAL_ARRAY);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_BLEND);
}

int32_t grown(int32_t counter, int32_t by) {
    return int32_t(uint32_t(counter) + uint32_t(by));
}

void drawObject(const KVN_SCENE& s, const KVN_OBJECT& o, float frame) {
    const KVN_MATERIAL& m = s.MATERIAL[o.MATERIAL];
    KVN_SETCULLING(o);
    if (m.RECEIVELIGHT)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    setTexture(m);
    setMaterial(m);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(m.UTILE, m.VTILE, 1);
    glTranslatef(o.UVDELTA.X * frame, o.UVDELTA.Y * frame, o.UVDELTA.Z * frame);

    bindGeometry(o);
    const bool coords = o.TEXTURE && m.TEXTURED;
    if (coords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, GLuint(o.UVWVBO));
        glTexCoordPointer(2, GL_FLOAT, 8, nullptr);
    }
    glColor4f(m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, m.CONSTANTALPHA);
    drawTriangles(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (o.NORMALS) glDisableClientState(GL_NORMAL_ARRAY);
    if (o.TEXTURE) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // A long run passes 2^31 triangles within minutes: the counters wrap instead of overflowing.
    KVN_ENGINE.KVN_RENDERED_FACE = grown(KVN_ENGINE.KVN_RENDERED_FACE, o.FACES);
    KVN_ENGINE.KVN_RENDERED_OBJ = grown(KVN_ENGINE.KVN_RENDERED_OBJ, 1);

    if (m.ENVMAP) environmentPass(o, m);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

} // namespace

bool KVN_OBJECTDRAWABLE(const KVN_SCENE& SCENE, int32_t OBJNUM) {
    if (!KVN_OBJECTUSABLE(SCENE, OBJNUM)) return false;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    return o.VERTEXVBO && o.FACEVBO && o.NORMALVBO && o.UVWVBO;
}

void KVN_RENDEROBJECT(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    if (!KVN_OBJECTDRAWABLE(SCENE, OBJNUM)) return;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    setFog(o);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    KVN_TRANSLATEBYTRACK(SCENE, OBJNUM, FRAME);
    KVN_ROTATEABOUTPIVOT(o);
    if (KVN_INDRAWDISTANCE(SCENE, o)) drawObject(SCENE, o, FRAME);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_FOG);
}

void KVN_RENDEROBJECTWIREFRAME(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME, float LEVEL) {
    glLineWidth(2.0f);
    glDepthFunc(GL_LESS);
    if (!KVN_OBJECTUSABLE(SCENE, OBJNUM)) return;
    const KVN_OBJECT& o = SCENE.OBJ[OBJNUM];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    KVN_TRANSLATEBYTRACK(SCENE, OBJNUM, FRAME);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor4f(LEVEL, LEVEL, LEVEL, 1.0f);
    glBegin(GL_LINES);
    for (int32_t f = 0; f < o.FACES; f++) {
        const KVN_VECTOR& a = o.VERTEX[o.FACE[f].A];
        const KVN_VECTOR& b = o.VERTEX[o.FACE[f].B];
        const KVN_VECTOR& c = o.VERTEX[o.FACE[f].C];
        for (const KVN_VECTOR* v : {&a, &b, &b, &c, &c, &a})
            glVertex3f(v->X, v->Y, v->Z);
    }
    glEnd();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void KVN_IAMBIENT(float R, float G, float B) {
    KVN_ENGINE.KVN_IAMBIENT_R = R;
    KVN_ENGINE.KVN_IAMBIENT_G = G;
    KVN_ENGINE.KVN_IAMBIENT_B = B;
}

void KVN_TRANSLATEBYTRACK(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    if (SCENE.OBJ[OBJNUM].POSKEYS == 0) return;
    KVN_VECTOR p;
    GETOBJECTPOS(p, SCENE, OBJNUM, FRAME);
    glTranslatef(p.X, p.Y, p.Z);
}

void KVN_ROTATEABOUTPIVOT(const KVN_OBJECT& O) {
    glTranslatef(O.POS.X, O.POS.Y, O.POS.Z);
    glRotatef(O.STATICROTATE.X, 1, 0, 0);
    glRotatef(O.STATICROTATE.Y, 0, 1, 0);
    glRotatef(O.STATICROTATE.Z, 0, 0, 1);
    glTranslatef(-O.POS.X, -O.POS.Y, -O.POS.Z);
}

bool KVN_INDRAWDISTANCE(const KVN_SCENE& SCENE, const KVN_OBJECT& O) {
    if (O.LOD == 0) return true;
    if (O.LOD != 1) return false;
    const KVN_VECTOR d = VECSUB(KVN_ENGINE.CAMPOSITION, O.POS);
    return SCENE.DRAWDISTANCE >= VECLENGTH(d);
}

void KVN_SETCULLING(const KVN_OBJECT& O) {
    if (O.BACKFACECULL) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
}
