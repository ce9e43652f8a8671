// Render test fixtures.
#include "render_fixture.h"

#include "Korvane/kvn_scene.h"
#include "Modules/gl.h"
#include "scene/scene_fixture.h"
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

KVN_SCENE QUADSCENEDATA(const std::vector<RQUAD>& quads, int32_t materials) {
    KVN_TEST_START();
    KVN_SCENE s{};
    s.NAME = "quads";
    // A 90-degree vertical field of view: 10 units from the origin the 300-pixel half height
    // covers 10 units, giving the header's 30 pixels per unit.
    s.CAMFOV = float(std::numbers::pi / 2);
    s.CAMNEAR = 1;
    s.CAMFAR = 100;
    s.CAMPOSKEYS = 1;
    // The first key field is the frame, so at frame 0 the camera stands at (0, -10, 0).
    s.CAMPOSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, -10, 0}});
    s.CAMTARGETKEYS = 1;
    s.CAMTARGET = SCENEARRAY<KVN_KEYVECTOR>({{0, 0, 0, 0}});
    s.DRAWDISTANCE = 1000;
    s.MATERIALS = materials;
    s.MATERIAL = SCENEARRAY(std::vector<KVN_MATERIAL>(size_t(materials)));
    for (int32_t i = 0; i < materials; i++) {
        KVN_MATERIAL& m = s.MATERIAL[i];
        m.NAME = "m" + std::to_string(i);
        m.AMBIENT = m.DIFFUSE = {1, 1, 1};
        m.CONSTANTALPHA = 1;
        m.UTILE = m.VTILE = 1;
    }
    s.OBJECTS = int32_t(quads.size());
    s.OBJ = SCENEARRAY(std::vector<KVN_OBJECT>(quads.size()));
    for (size_t i = 0; i < quads.size(); i++) {
        const RQUAD& q = quads[i];
        KVN_OBJECT& o = s.OBJ[i];
        o.NAME = "q" + std::to_string(i);
        o.VISIBLE = 1;
        o.NORMALS = 1;
        o.TEXTURE = 1;
        o.MATERIAL = q.MATERIAL;
        o.VERTICES = 4;
        const float h = q.HALF;
        // FLAT quads lie in z = Z facing +Z; the others lie in y = Y facing -Y, towards the
        // camera, with corners counter-clockwise as seen from it.
        if (q.FLAT) {
            o.VERTEX = SCENEARRAY<KVN_VECTOR>({{q.X - h, q.Y - h, q.Z},
                                               {q.X + h, q.Y - h, q.Z},
                                               {q.X + h, q.Y + h, q.Z},
                                               {q.X - h, q.Y + h, q.Z}});
            o.VERTEXNORMAL = SCENEARRAY<KVN_VECTOR>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
        } else {
            o.VERTEX = SCENEARRAY<KVN_VECTOR>({{q.X - h, q.Y, q.Z - h},
                                               {q.X + h, q.Y, q.Z - h},
                                               {q.X + h, q.Y, q.Z + h},
                                               {q.X - h, q.Y, q.Z + h}});
            o.VERTEXNORMAL =
                SCENEARRAY<KVN_VECTOR>({{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}});
        }
        o.TEXCOORD = SCENEARRAY<KVN_TEXTCOORD>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        o.FACES = 2;
        // Two triangles sharing the diagonal from corner 2 to corner 0, both wound in corner
        // order.
        o.FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {2, 3, 0}});
        o.ORIG_FACE = SCENEARRAY<KVN_FACE>({{0, 1, 2}, {2, 3, 0}});
        o.POS = {q.X, q.Y, q.Z};
    }
    return s;
}

KVN_SCENE QUADSCENE(const std::vector<RQUAD>& quads, int32_t materials,
                    const std::vector<int32_t>& textured) {
    KVN_GL_START();
    KVN_SCENE s = QUADSCENEDATA(quads, materials);
    // Set before saving so the flag travels through the file; the save and reload give each object
    // its buffers.
    for (int32_t i : textured)
        s.MATERIAL[i].TEXTURED = 1;
    return LOADBYTES(SAVEANDFREE(s), "quads.kvn");
}

void FRESHFRAME() {
    KVN_GL_START();
    glViewport(0, 0, 800, 600);
    KVN_CLEAR();
}

void DRAWSCENE(const KVN_SCENE& s, float frame) {
    FRESHFRAME();
    KVN_RENDERSCENEANIM(s, frame);
    glFinish();
}

std::string SHOWRGB(RGB8 p) {
    return std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B);
}

RGB8 PIXEL(int x, int y) {
    // Four bytes for an RGBA read with pack alignment 1; alpha is dropped.
    uint8_t p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

float DEPTHAT(int x, int y) {
    float d = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

float WINDOWDEPTH(float d) {
    const double n = 1, f = 100;
    // d = 1 gives ndc -1 and depth 0, d = 100 gives depth 1, and d = 2 gives ndc 1/99 and depth
    // about 0.505, so most distances map close to 1.
    const double ndc = (f + n) / (f - n) - 2 * f * n / ((f - n) * d);
    return float((ndc + 1) / 2);
}

bool NEAR(RGB8 a, float r, float g, float b, int tol) {
    auto close = [&](int v, float want) {
        // The wanted value is scaled and rounded first: 0.5 becomes 128, so with tol 3 channels
        // 125..131 pass.
        return std::abs(v - int(std::lround(want * 255))) <= tol;
    };
    return close(a.R, r) && close(a.G, g) && close(a.B, b);
}

uint32_t MAKETEXTURE(int w, int h, const std::vector<uint8_t>& rgb) {
    KVN_GL_START();
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Alignment 1 lets rows of w * 3 bytes, such as the 24-byte row of an 8 x 1 texture, be read
    // without padding; the texture stays bound on return.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return t;
}
