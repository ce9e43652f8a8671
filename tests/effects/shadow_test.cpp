// Stencil shadow volumes: silhouettes, extrusion and the stencil counts they leave.
#include "effects_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_shadow.h"
#include "Modules/gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace {

using Edge = std::pair<int, int>;

// The mesh vertex at v, or -1.
int vertexAt(const MESH& m, KVN_VECTOR v) {
    for (size_t i = 0; i < m.V.size(); i++)
        if (m.V[i].X == v.X && m.V[i].Y == v.Y && m.V[i].Z == v.Z) return int(i);
    return -1;
}

// The silhouette edges of the volume the scene holds, as unordered vertex pairs.
std::set<Edge> volumeEdges(const KVN_SCENE& s, const MESH& m) {
    std::set<Edge> edges;
    for (int q = 0; q < s.VOLUMEARRAYLENGTH; q++) {
        int a = vertexAt(m, s.VOLUMEARRAY[4 * q]);
        int b = vertexAt(m, s.VOLUMEARRAY[4 * q + 3]);
        edges.insert({std::min(a, b), std::max(a, b)});
    }
    return edges;
}

MESH freeTriangle() {
    return MESH{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}};
}

struct SilhouetteCase {
    const char* name;
    MESH mesh;
    KVN_VECTOR light;
    std::set<int> lit;    // triangles facing the light
    std::set<Edge> edges; // silhouette edges
};

} // namespace

TEST(ShadowVolume, SilhouetteEdgesFromTheLitSide) {
    KVN_GL_START();
    const SilhouetteCase cases[] = {
        {"free triangle facing the light",
         freeTriangle(),
         {0.2f, 0.2f, 5},
         {0},
         {{0, 1}, {1, 2}, {0, 2}}},
        {"free triangle turned away", freeTriangle(), {0.2f, 0.2f, -5}, {}, {}},
        {"light in the triangle's plane", freeTriangle(), {5, 5, 0}, {}, {}},
        {"square: the shared diagonal is no silhouette",
         SQUARE(1, 0),
         {0, 0, 5},
         {0, 1},
         {{0, 1}, {1, 2}, {2, 3}, {0, 3}}},
        {"closed cube lit from +x: only the +x face's rim",
         CUBE(1),
         {10, 0.1f, 0.2f},
         {0, 1},
         {{1, 3}, {3, 7}, {5, 7}, {1, 5}}},
        {"closed cube, light in the +x face's plane",
         CUBE(1),
         {1, 0.2f, 5},
         {8, 9},
         {{4, 5}, {5, 7}, {6, 7}, {4, 6}}},
    };
    for (const SilhouetteCase& c : cases) {
        SCOPED_TRACE(c.name);
        KVN_SCENE s = LOADEDSCENE({MESHOBJECT("caster", c.mesh)});
        FREEATEND freeS{s};
        KVN_OBJECT& o = s.OBJ[0];
        KVN_ENGINE.KVN_INFINITY = 1000;
        s.VOLUMEARRAYLENGTH = 0;
        KVN_FACE_VISIBLE(o, c.light, KVN_VECTOR{0, 0, 0});
        KVN_SCAN_CONTOUR(o);
        KVN_CALC_VOLUME(s, o, c.light, KVN_VECTOR{0, 0, 0});
        std::set<int> lit;
        for (int f = 0; f < o.FACES; f++)
            if (o.LIGHTVISIBLE[f]) lit.insert(f);
        EXPECT_EQ(c.lit, lit);
        EXPECT_EQ(int(c.edges.size()), s.VOLUMEARRAYLENGTH);
        EXPECT_EQ(c.edges, volumeEdges(s, c.mesh));
    }
}

TEST(ShadowVolume, QuadsRunInTheLitWindingAndExtrudeAwayFromTheLight) {
    KVN_GL_START();
    // Counter-clockwise seen from the light at the origin.
    const MESH m{{{1, 0, 0}, {1, 0, 1}, {1, 1, 0}}, {{0, 1, 2}}};
    KVN_SCENE s = LOADEDSCENE({MESHOBJECT("caster", m)});
    FREEATEND freeS{s};
    s.OBJ[0].CASTSHADOW = 1;
    KVN_RENDERSTENCIL(s, KVN_VECTOR{0, 0, 0}, 0);
    EXPECT_EQ(1000.0f, KVN_ENGINE.KVN_INFINITY) << "the scene's factor is copied";
    ASSERT_EQ(3, s.VOLUMEARRAYLENGTH);
    const KVN_VECTOR* q = s.VOLUMEARRAY;
    // Edge 0 runs from corner 0 to corner 1: V1, V1 extruded, V2 extruded, V2.
    const KVN_VECTOR want[4] = {{1, 0, 0}, {1001, 0, 0}, {1001, 0, 1001}, {1, 0, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(want[i].X, q[i].X) << i;
        EXPECT_EQ(want[i].Y, q[i].Y) << i;
        EXPECT_EQ(want[i].Z, q[i].Z) << i;
    }
    // Edges 1 and 2 follow, each starting where the previous one ended.
    EXPECT_EQ(1.0f, q[4].Z);
    EXPECT_EQ(1.0f, q[7].Y);
    EXPECT_EQ(1.0f, q[8].Y);
    EXPECT_EQ(0.0f, q[11].Y);
}

TEST(ShadowVolume, OnlyTheAnimatedTranslationMovesTheVolume) {
    KVN_GL_START();
    KVN_OBJECT caster = MESHOBJECT("caster", SQUARE(1, 5));
    caster.CASTSHADOW = 1;
    caster.POSKEYS = 1;
    caster.POSITION = SCENEARRAY<KVN_KEYVECTOR>({{0, 3, -2, 0}});
    KVN_SCENE s = LOADEDSCENE({caster});
    FREEATEND freeS{s};
    const KVN_VECTOR light{0, 0, 10};
    for (float rotation : {0.0f, 45.0f, 90.0f}) {
        SCOPED_TRACE(rotation);
        s.OBJ[0].STATICROTATE = KVN_VECTOR{rotation, 0, rotation};
        KVN_RENDERSTENCIL(s, light, 0);
        ASSERT_EQ(4, s.VOLUMEARRAYLENGTH);
        for (int q = 0; q < 4; q++) {
            // The near corners are the square's corners moved by (3, -2, 0), unrotated.
            for (int corner : {0, 3}) {
                const KVN_VECTOR v = s.VOLUMEARRAY[4 * q + corner];
                EXPECT_EQ(1.0f, std::abs(v.X - 3)) << q;
                EXPECT_EQ(1.0f, std::abs(v.Y + 2)) << q;
                EXPECT_EQ(5.0f, v.Z) << q;
            }
        }
    }
}

namespace {

// Looks along +y from y = -20 with an orthographic view: window x follows world x (-4..4),
// window y follows world z (-3..3).
void sideView() {
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -3, 3, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0); // +z up on screen, +y into the screen
    glTranslatef(0, 20, 0);
}

void wall(float x0, float x1, float y, float z0, float z1) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y, z0);
    glVertex3f(x1, y, z0);
    glVertex3f(x1, y, z1);
    glVertex3f(x0, y, z1);
    glEnd();
}

// A cleared frame, stencil included, under the side view; walls drawn next are white and depth
// tested.
void sideFrame() {
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    sideView();
    glColor3f(1, 1, 1);
}

int stencilAt(float x, float z) {
    return STENCIL(int((x + 4) / 8 * 800), int((z + 3) / 6 * 600));
}

struct CasterCase {
    const char* name;
    uint8_t visible, castShadow;
    int inside; // stencil inside the volume
};

} // namespace

TEST(ShadowVolume, StencilCountsInsideBehindAndInFront) {
    KVN_GL_START();
    // A square caster at z = 5 under a light at z = 10: its volume widens downwards, half-width
    // (10 - z) / 5, so 1.8 at z = 1.
    const CasterCase cases[] = {
        {"visible caster", 1, 1, 1},
        {"caster with CASTSHADOW clear", 1, 0, 0},
        {"invisible caster", 0, 1, 0},
    };
    for (const CasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        KVN_OBJECT caster = MESHOBJECT("caster", SQUARE(1, 5));
        caster.VISIBLE = c.visible;
        caster.CASTSHADOW = c.castShadow;
        KVN_SCENE s = LOADEDSCENE({caster});
        FREEATEND freeS{s};

        sideFrame();
        wall(-4, 0, 0, -3, 3);         // left: a wall through the volume
        wall(0, 4, 3, -3, 3);          // right: a wall behind it
        wall(0.25f, 0.75f, -3, -1, 0); // a patch in front of it
        BINDSTRAYBUFFERS();
        KVN_RENDERSTENCIL(s, KVN_VECTOR{0, 0, 10}, 0);

        EXPECT_EQ(c.inside, stencilAt(-0.5f, 1)) << "wall inside the volume";
        EXPECT_EQ(0, stencilAt(-3, 1)) << "wall beside the volume";
        EXPECT_EQ(0, stencilAt(0.5f, 1)) << "wall behind the volume";
        EXPECT_EQ(0, stencilAt(0.5f, -0.5f)) << "patch in front of the volume";

        // What the pass leaves for the shadowed drawing.
        GLint v = 0;
        glGetIntegerv(GL_STENCIL_FUNC, &v);
        EXPECT_EQ(GL_ALWAYS, v);
        glGetIntegerv(GL_DEPTH_FUNC, &v);
        EXPECT_EQ(GL_LEQUAL, v);
        EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
        glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
        EXPECT_TRUE(mask[0]);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    }
}

// A caster turned or scaled by its keys about its pivot casts the volume of where it is: a square
// at z = 5 under a light at z = 10, its pivot at x = 1, seen across a wall through its volume.
TEST(ShadowVolume, RotationAndScaleKeysMoveTheVolume) {
    KVN_GL_START();
    using Quats = std::vector<KVN_KEYQUAT>;
    using Scales = std::vector<KVN_KEYVECTOR>;
    struct KeyCase {
        const char* what;
        Quats turns;
        Scales scales;
        float frame;
        int left, middle, right; // stencil at x = -3, -0.5 and 3, z = 1
    };
    // The volume's section at z = 1 is the caster's span times 1.8.
    const Quats halfTurn = {{0, 0, 0, 0, 1}, {10, 0, 0, 1, 0}}; // about Z
    const KeyCase cases[] = {
        {"no keys: -1..1, volume -1.8..1.8", {}, {}, 10, 0, 1, 0},
        {"before the half turn", halfTurn, {}, 0, 0, 1, 0},
        {"half turned about x = 1: 1..3, volume 1.8..5.4", halfTurn, {}, 10, 0, 0, 1},
        {"doubled about x = 1: -3..1, volume -5.4..1.8", {}, {{0, 2, 2, 1}}, 0, 1, 1, 0},
        {"mirrored about x = 1: 1..3, volume 1.8..5.4", {}, {{0, -1, 1, 1}}, 0, 0, 0, 1},
        {"flattened to nothing: no volume", {}, {{0, 0, 0, 0}}, 0, 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        KVN_OBJECT caster = MESHOBJECT("caster", SQUARE(1, 5));
        caster.CASTSHADOW = 1;
        caster.POS = {1, 0, 5};
        caster.ROTKEYS = int32_t(c.turns.size());
        if (!c.turns.empty()) caster.ROTATE = SCENEARRAY(c.turns);
        caster.SCALEKEYS = int32_t(c.scales.size());
        if (!c.scales.empty()) caster.SCALE = SCENEARRAY(c.scales);
        KVN_SCENE s = LOADEDSCENE({caster});
        FREEATEND freeS{s};

        sideFrame();
        wall(-4, 4, 0, -3, 3);
        KVN_RENDERSTENCIL(s, KVN_VECTOR{0, 0, 10}, c.frame);
        EXPECT_EQ(c.left, stencilAt(-3, 1));
        EXPECT_EQ(c.middle, stencilAt(-0.5f, 1));
        EXPECT_EQ(c.right, stencilAt(3, 1));
    }
}

namespace {

struct ReceiverCase {
    uint8_t receiveShadow;
    float shadowValue;
    KVN_RGB diffuse; // the material's diffuse colour as drawn
};

} // namespace

TEST(ShadowedDrawing, ReceiversDrawWithTheirColoursScaledByTheShadowValue) {
    KVN_GL_START();
    const ReceiverCase cases[] = {
        {1, 0.5f, {0.5f, 0.4f, 0.3f}},
        {0, 0.5f, {1.0f, 0.8f, 0.6f}},
        {1, 1.0f, {1.0f, 0.8f, 0.6f}},
    };
    for (const ReceiverCase& c : cases) {
        SCOPED_TRACE(int(c.receiveShadow));
        SCOPED_TRACE(c.shadowValue);
        KVN_OBJECT quad = MESHOBJECT("floor", SQUARE(1, 0));
        quad.NORMALS = 1;
        quad.VERTEXNORMAL = SCENEARRAY<KVN_VECTOR>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
        quad.RECEIVESHADOW = c.receiveShadow;
        KVN_SCENE s = LOADEDSCENE({quad});
        FREEATEND freeS{s};
        s.SHADOWVALUE = c.shadowValue;
        KVN_MATERIAL& m = s.MATERIAL[0];
        m.RECEIVELIGHT = 1;
        m.AMBIENT = {0, 0, 0};
        m.DIFFUSE = {1.0f, 0.8f, 0.6f};
        m.SPECULAR = {0, 0, 0};

        // Looking down at the quad, one white light straight above its centre.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -1.5, 1.5, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, above[4] = {0, 0, 50, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glEnable(GL_LIGHT0);
        glLightfv(GL_LIGHT0, GL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, black);
        glLightfv(GL_LIGHT0, GL_POSITION, above);
        BINDSTRAYBUFFERS();
        KVN_RENDEROBJECTSHADOW(s, 0, 0);

        GLfloat drawn[4] = {};
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, drawn);
        EXPECT_FLOAT_EQ(c.diffuse.R, drawn[0]);
        EXPECT_FLOAT_EQ(c.diffuse.G, drawn[1]);
        EXPECT_FLOAT_EQ(c.diffuse.B, drawn[2]);
        const RGBF p = PIXEL(400, 300);
        EXPECT_NEAR(c.diffuse.R, p.R, 0.01f);
        EXPECT_NEAR(c.diffuse.G, p.G, 0.01f);
        EXPECT_NEAR(c.diffuse.B, p.B, 0.01f);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
}

// The statistics counters wrap around at the end of their range, as the object renderer's do.
TEST(ShadowedDrawing, CountersWrapAround) {
    KVN_GL_START();
    KVN_SCENE s = LOADEDSCENE({MESHOBJECT("floor", SQUARE(1, 0))});
    FREEATEND freeS{s};
    KVN_ENGINE.KVN_RENDERED_FACE = INT32_MAX - 1;
    KVN_ENGINE.KVN_RENDERED_OBJ = INT32_MAX;
    KVN_RENDEROBJECTSHADOW(s, 0, 0);
    EXPECT_EQ(INT32_MIN, KVN_ENGINE.KVN_RENDERED_FACE);
    EXPECT_EQ(INT32_MIN, KVN_ENGINE.KVN_RENDERED_OBJ);
    KVN_ENGINE.KVN_RENDERED_FACE = KVN_ENGINE.KVN_RENDERED_OBJ = 0;
}
