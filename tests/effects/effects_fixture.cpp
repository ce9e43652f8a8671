// Effects test fixtures.
#include "effects_fixture.h"

#include "support/test_support.h"

#include "Modules/gl.h"

// The vertices run counter-clockwise round the square seen from +z, and both triangles fan out
// from vertex 0.
MESH SQUARE(float H, float Z) {
    return MESH{{{-H, -H, Z}, {H, -H, Z}, {H, H, Z}, {-H, H, Z}}, {{0, 1, 2}, {0, 2, 3}}};
}

// Bit 0 of the vertex index picks +H for x, bit 1 for y and bit 2 for z, so vertex 5 is (H, -H,
// H). The quads below index corners by that numbering.
MESH CUBE(float H) {
    MESH m;
    for (int i = 0; i < 8; i++)
        m.V.push_back({i & 1 ? H : -H, i & 2 ? H : -H, i & 4 ? H : -H});
    // Corner quads, each counter-clockwise seen from outside.
    const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                             {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    // Each quad becomes two triangles fanned from its first corner, keeping its winding: 12 faces
    // in all.
    for (const auto& q : quads) {
        m.F.push_back({q[0], q[1], q[2]});
        m.F.push_back({q[0], q[2], q[3]});
    }
    return m;
}

// Zero-initialising the object leaves the material index at 0 and every other field empty. The
// face list is given to both FACE and ORIG_FACE.
KVN_OBJECT MESHOBJECT(const char* name, const MESH& m) {
    KVN_OBJECT o{};
    o.NAME = name;
    o.VISIBLE = 1;
    o.VERTICES = int32_t(m.V.size());
    o.VERTEX = SCENEARRAY(m.V);
    o.FACES = int32_t(m.F.size());
    o.FACE = SCENEARRAY(m.F);
    o.ORIG_FACE = SCENEARRAY(m.F);
    return o;
}

// Materials come from SYS_MemGet and are value-initialised before use; each is white in ambient
// and diffuse, with alpha 1. The scene then goes through save and load, so the loader builds the
// arrays it derives.
KVN_SCENE LOADEDSCENE(const std::vector<KVN_OBJECT>& objects, int materials, KVN_VECTOR EYE,
                      KVN_VECTOR TARGET) {
    KVN_TEST_START();
    KVN_SCENE s{};
    s.NAME = "effects";
    s.FRAMES = 100;
    s.CAMFOV = 0.8f;
    s.CAMNEAR = 1.0f;
    s.CAMFAR = 1000.0f;
    s.SHADOWVALUE = 0.5f;
    s.DRAWDISTANCE = 1000.0f;
    s.MATERIALS = materials;
    s.MATERIAL = static_cast<KVN_MATERIAL*>(
        SYS_MemGet(uint32_t(materials * sizeof(KVN_MATERIAL)), "test materials"));
    for (int i = 0; i < materials; i++) {
        KVN_MATERIAL& m = s.MATERIAL[i];
        m = KVN_MATERIAL{};
        m.NAME = "m" + std::to_string(i);
        m.UTILE = m.VTILE = 1.0f;
        m.AMBIENT = m.DIFFUSE = {1, 1, 1};
        m.CONSTANTALPHA = 1.0f;
    }
    s.OBJECTS = int32_t(objects.size());
    s.OBJ = SCENEARRAY(objects);
    s.CAMPOSKEYS = s.CAMTARGETKEYS = 1;
    s.CAMPOSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, EYE.X, EYE.Y, EYE.Z}});
    s.CAMTARGET = SCENEARRAY<KVN_KEYVECTOR>({{0, TARGET.X, TARGET.Y, TARGET.Z}});
    return LOADBYTES(SAVEANDFREE(s), "effects.kvn");
}

// The two buffers are created on the first call only, each filled with 64 zero bytes, and kept for
// the rest of the run. Every call binds them again. A GL context must be current.
void BINDSTRAYBUFFERS() {
    static GLuint stray[2] = {0, 0};
    if (!stray[0]) {
        glGenBuffersARB(2, stray);
        const char zeros[64] = {};
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, stray[0]);
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof zeros, zeros, GL_STATIC_DRAW_ARB);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, stray[1]);
        glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof zeros, zeros, GL_STATIC_DRAW_ARB);
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, stray[0]);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, stray[1]);
}

RGBF PIXEL(int x, int y) {
    RGBF p{};
    glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, &p);
    return p;
}

int STENCIL(int x, int y) {
    GLubyte s = 0;
    // Pack alignment 1 lets the one-byte stencil value land in s without row padding. The setting
    // stays in effect after this call.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    return s;
}
