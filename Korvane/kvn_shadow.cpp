// Stencil shadow volumes.
//
// Why it is built this way: a shadow caster's volume is the set of quadrilaterals swept by its
// silhouette edges away from the light. The silhouette comes from the connectivity computed at
// load time: a light-facing triangle contributes each edge whose neighbour is turned away or
// missing, so every silhouette edge is taken exactly once, from its lit side and in that side's
// winding, and the quadrilaterals all face out of the volume. Counting them depth-pass (front faces
// increment, back faces decrement where the depth test passes) leaves a positive stencil value
// wherever the visible surface lies inside a volume.
//
// What it gives up: the far edge is a finite extrusion (KVN_ENGINE.KVN_INFINITY times the distance
// from the light) and the volume has no caps, so a camera inside a volume counts wrongly. The
// object's animated translation and its rotation and scale keys move the volume; its static
// rotation does not, so a statically rotated object casts the shadow of its unrotated shape.
//
// Keys: the light is moved into the object's own space by the inverse of the key placement
// (turn and scale about the pivot, then the track), the silhouette is found and extruded there
// against the stored face normals and centres, and only the finished quadrilaterals are moved out
// again. An affine map keeps which side of a plane a point lies on and keeps the extrusion a
// straight line from the light, so this is the volume of the placed object, for the cost of two
// matrix products per silhouette vertex. Keys that mirror the object (a negative scale) turn each
// quadrilateral round, as they turn its faces' winding; keys that flatten it (a scale of 0) leave
// it without a volume. Objects without keys take the translation-only path, call for call.
//
// Cost: per caster and frame, one dot product per triangle, three neighbour looks per lit
// triangle and four vertices per silhouette edge, into arrays sized for the worst case (every edge
// a silhouette) at the scene's first volume pass; nothing is allocated after that. The index
// table holds a fixed pattern, so all scenes share one. The volume is drawn from client
// memory, so both buffer bindings that the object renderer leaves behind are unbound first.
#include "kvn_shadow.h"

#include "kvn_common.h"
#include "kvn_connect.h"
#include "kvn_engine.h"
#include "kvn_math.h"
#include "kvn_render_local.h"

#include "Modules/gl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The object carries the per-triangle arrays the loader derives.
bool hasTriangleData(const KVN_OBJECT& o) {
    return !o.BROKEN && o.FACES > 0 && o.FACE && o.VERTEX && o.FACENORMAL && o.FACECENTER &&
           o.LIGHTVISIBLE && o.CONTOUR;
}

// The index table every scene shares, and the smaller tables it outgrew: scenes made while those
// were current still point at them.
struct VolumeIndex {
    KVN_FACE* table = nullptr;
    int64_t slots = 0;
    std::vector<KVN_FACE*> outgrown;
};

// Never destroyed: scenes point at its tables until the process ends, so the list of outgrown
// ones must outlive them (a leak check at exit then still finds every table).
VolumeIndex& volumeIndex() {
    static VolumeIndex& v = *new VolumeIndex;
    return v;
}

// The shared table with at least slots quadrilaterals; null without memory.
KVN_FACE* sharedIndex(int64_t slots) {
    VolumeIndex& v = volumeIndex();
    if (slots <= v.slots) return v.table;
    // Doubling keeps the outgrown tables below the size of the current one.
    int64_t grown = std::max(slots, 2 * v.slots);
    if (grown * 2 * int64_t(sizeof(KVN_FACE)) > INT32_MAX) grown = slots;
    auto* t = static_cast<KVN_FACE*>(
        MEM_MEMGET(int32_t(grown * 2 * int64_t(sizeof(KVN_FACE))), " volume array index"));
    if (!t) return nullptr;
    for (int32_t q = 0; q < int32_t(grown); q++) {
        t[2 * q] = KVN_FACE{4 * q, 4 * q + 1, 4 * q + 2};
        t[2 * q + 1] = KVN_FACE{4 * q + 2, 4 * q + 3, 4 * q};
    }
    if (v.table) v.outgrown.push_back(v.table);
    v.table = t;
    v.slots = grown;
    return t;
}

bool isSharedIndex(const KVN_FACE* p) {
    const VolumeIndex& v = volumeIndex();
    return p == v.table || std::find(v.outgrown.begin(), v.outgrown.end(), p) != v.outgrown.end();
}

KVN_VECTOR extrude(KVN_VECTOR v, KVN_VECTOR light) {
    return VECADD(v, VECSCALE(VECSUB(v, light), KVN_ENGINE.KVN_INFINITY));
}

bool validVertex(const KVN_OBJECT& o, int32_t i) {
    return i >= 0 && i < o.VERTICES;
}

void appendVolume(KVN_SCENE& s, const KVN_OBJECT& o, KVN_VECTOR light, KVN_VECTOR pos,
                  int64_t slots) {
    for (int32_t f = 0; f < o.FACES; f++) {
        for (int32_t k = 0; k < 3; k++) {
            if (!o.CONTOUR[3 * f + k]) continue;
            if (s.VOLUMEARRAYLENGTH < 0 || s.VOLUMEARRAYLENGTH >= slots) return;
            int32_t a = KVN_GETFACEINDEX2(o, f, k);
            int32_t b = KVN_GETFACEINDEX2(o, f, k + 1);
            if (!validVertex(o, a) || !validVertex(o, b)) continue;
            KVN_VECTOR v1 = VECADD(o.VERTEX[a], pos);
            KVN_VECTOR v2 = VECADD(o.VERTEX[b], pos);
            KVN_VECTOR* quad = s.VOLUMEARRAY + 4 * int64_t(s.VOLUMEARRAYLENGTH);
            quad[0] = v1;
            quad[1] = extrude(v1, light);
            quad[2] = extrude(v2, light);
            quad[3] = v2;
            s.VOLUMEARRAYLENGTH++;
        }
    }
}

// An object's key placement: a point p of the object lies at OFFSET + PIVOT + K (p - PIVOT).
struct KeyPlacement {
    double K[3][3], INVERSE[3][3];
    KVN_VECTOR PIVOT, OFFSET;
    bool MIRROR; // K turns space inside out
};

// The placement of object i at FRAME moved by OFFSET (its track). False when it has no keys or
// they flatten it.
bool keyPlacement(const KVN_SCENE& s, int32_t i, float frame, KVN_VECTOR offset, KeyPlacement& p) {
    float m[16];
    if (!KVN_OBJECTKEYMATRIX(s, i, frame, m)) return false;
    double(&k)[3][3] = p.K;
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            k[row][col] = m[col * 4 + row];
    // The inverse by cofactors.
    const double det = k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) -
                       k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
                       k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
    if (!(std::fabs(det) > 1e-12)) return false;
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            const int r1 = (col + 1) % 3, r2 = (col + 2) % 3, c1 = (row + 1) % 3,
                      c2 = (row + 2) % 3;
            p.INVERSE[row][col] = (k[r1][c1] * k[r2][c2] - k[r1][c2] * k[r2][c1]) / det;
        }
    p.PIVOT = s.OBJ[i].POS;
    p.OFFSET = offset;
    p.MIRROR = det < 0;
    return true;
}

// TO + M (v - FROM).
KVN_VECTOR mapPoint(const double (&m)[3][3], KVN_VECTOR v, KVN_VECTOR from, KVN_VECTOR to) {
    const double d[3] = {double(v.X) - from.X, double(v.Y) - from.Y, double(v.Z) - from.Z};
    double r[3];
    for (int row = 0; row < 3; row++)
        r[row] = m[row][0] * d[0] + m[row][1] * d[1] + m[row][2] * d[2];
    return KVN_VECTOR{float(to.X + r[0]), float(to.Y + r[1]), float(to.Z + r[2])};
}

// The caster's volume into the scene's array: from its keys when it has them, else moved by POS.
void castVolume(KVN_SCENE& s, int32_t i, KVN_VECTOR light, KVN_VECTOR pos, float frame,
                int64_t slots) {
    KVN_OBJECT& o = s.OBJ[i];
    KeyPlacement p;
    if (keyPlacement(s, i, frame, pos, p)) {
        const KVN_VECTOR placed = VECADD(p.OFFSET, p.PIVOT);
        const KVN_VECTOR local = mapPoint(p.INVERSE, light, placed, p.PIVOT);
        KVN_FACE_VISIBLE(o, local, VECZERO());
        KVN_SCAN_CONTOUR(o);
        appendVolume(s, o, local, VECZERO(), slots);
        for (int64_t v = 0; v < 4 * int64_t(s.VOLUMEARRAYLENGTH); v++)
            s.VOLUMEARRAY[v] = mapPoint(p.K, s.VOLUMEARRAY[v], p.PIVOT, placed);
        // Mirrored, the quadrilaterals would face into the volume: each is turned round.
        if (p.MIRROR)
            for (int64_t q = 0; q < s.VOLUMEARRAYLENGTH; q++)
                std::reverse(s.VOLUMEARRAY + 4 * q, s.VOLUMEARRAY + 4 * q + 4);
    } else if (o.ROTKEYS <= 0 && o.SCALEKEYS <= 0) {
        KVN_FACE_VISIBLE(o, light, pos);
        KVN_SCAN_CONTOUR(o);
        appendVolume(s, o, light, pos, slots);
    }
}

// Vertex and (when the object has them) normal arrays from client memory.
void clientGeometry(const KVN_OBJECT& o) {
    KVN_CLIENTVERTICES(o);
    if (o.NORMALS && o.VERTEXNORMAL) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 12, o.VERTEXNORMAL);
    }
}

// The environment pass's draw; it adds, whatever the material's mode, in the colour the first
// pass set.
void drawEnvironment(const KVN_OBJECT& o, const KVN_MATERIAL&) {
    clientGeometry(o);
    KVN_DRAWCLIENT(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void drawShadowed(const KVN_SCENE& s, const KVN_OBJECT& o, float) {
    const KVN_MATERIAL& m = s.MATERIAL[o.MATERIAL];
    KVN_SETSURFACE(o, m, o.RECEIVESHADOW ? s.SHADOWVALUE : 1.0f, false);

    KVN_UNBINDBUFFERS();
    clientGeometry(o);
    if (o.TEXTURE && m.TEXTURED && o.TEXCOORD) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 8, o.TEXCOORD);
    }
    const bool colours = !o.RECEIVESHADOW && o.COLOR && o.CVERTEX;
    if (o.RECEIVESHADOW) {
        glColor4f(m.DIFFUSE.R, m.DIFFUSE.G, m.DIFFUSE.B, m.CONSTANTALPHA);
    } else {
        if (colours) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(3, GL_FLOAT, 12, o.CVERTEX);
        }
        glColor4f(m.AMBIENT.R, m.AMBIENT.G, m.AMBIENT.B, m.CONSTANTALPHA);
    }
    KVN_DRAWCLIENT(o);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (colours) glDisableClientState(GL_COLOR_ARRAY);
    KVN_COUNT(KVN_ENGINE.KVN_RENDERED_FACE, o.FACES);
    KVN_COUNT(KVN_ENGINE.KVN_RENDERED_OBJ, 1);

    if (m.ENVMAP) KVN_ENVIRONMENTPASS(o, m, GL_ONE, GL_ONE, drawEnvironment);
}

} // namespace

int64_t KVN_VOLUMEARRAYS(KVN_SCENE& SCENE) {
    if (!SCENE.OBJ) return 0;
    int64_t triangles = 0;
    for (int32_t i = 0; i < SCENE.OBJECTS; i++)
        if (hasTriangleData(SCENE.OBJ[i])) triangles += SCENE.OBJ[i].FACES;
    // Three quadrilaterals of four vectors per triangle, in one block of at most 2 GiB.
    const int64_t slots = 3 * triangles;
    if (slots == 0 || slots * 4 * int64_t(sizeof(KVN_VECTOR)) > INT32_MAX) return 0;
    if (!SCENE.VOLUMEARRAY)
        SCENE.VOLUMEARRAY = static_cast<KVN_VECTOR*>(
            MEM_MEMGET(int32_t(slots * 4 * int64_t(sizeof(KVN_VECTOR))), " volume array "));
    if (!SCENE.VOLUMEARRAYINDEX) SCENE.VOLUMEARRAYINDEX = sharedIndex(slots);
    return SCENE.VOLUMEARRAY && SCENE.VOLUMEARRAYINDEX ? slots : 0;
}

void KVN_FREEVOLUMEARRAYS(KVN_SCENE& SCENE) {
    if (SCENE.VOLUMEARRAY) MEM_MEMFREE(SCENE.VOLUMEARRAY);
    if (SCENE.VOLUMEARRAYINDEX && !isSharedIndex(SCENE.VOLUMEARRAYINDEX))
        MEM_MEMFREE(SCENE.VOLUMEARRAYINDEX);
    SCENE.VOLUMEARRAY = nullptr;
    SCENE.VOLUMEARRAYINDEX = nullptr;
}

void KVN_FACE_VISIBLE(KVN_OBJECT& OBJ, KVN_VECTOR LIGHTPOSITION, KVN_VECTOR POSITION) {
    if (!hasTriangleData(OBJ)) return;
    for (int32_t f = 0; f < OBJ.FACES; f++) {
        KVN_VECTOR d = VECSUB(VECADD(OBJ.FACECENTER[f], POSITION), LIGHTPOSITION);
        const KVN_VECTOR& n = OBJ.FACENORMAL[f];
        float side = d.X * n.X + d.Y * n.Y + d.Z * n.Z;
        OBJ.LIGHTVISIBLE[f] = side > 0.0f;
    }
}

void KVN_SCAN_CONTOUR(KVN_OBJECT& OBJ) {
    if (!hasTriangleData(OBJ)) return;
    for (int32_t e = 0; e < 3 * OBJ.FACES; e++)
        OBJ.CONTOUR[e] = 0;
    for (int32_t f = 0; f < OBJ.FACES; f++) {
        if (!OBJ.LIGHTVISIBLE[f]) continue;
        for (int32_t k = 0; k < 3; k++) {
            int32_t n = KVN_GETNEIGHBOURINDEX(OBJ, f, k);
            bool open = n < 0 || n >= OBJ.FACES; // a stored index outside the table: no neighbour
            OBJ.CONTOUR[3 * f + k] = open || !OBJ.LIGHTVISIBLE[n];
        }
    }
}

void KVN_CALC_VOLUME(KVN_SCENE& SCENE, const KVN_OBJECT& OBJ, KVN_VECTOR LIGHTPOSITION,
                     KVN_VECTOR POSITION) {
    if (!hasTriangleData(OBJ)) return;
    appendVolume(SCENE, OBJ, LIGHTPOSITION, POSITION, KVN_VOLUMEARRAYS(SCENE));
}

void KVN_RENDERSTENCIL(KVN_SCENE& SCENE, KVN_VECTOR LIGHTPOSITION, float FRAME) {
    const KVN_VECTOR light = LIGHTPOSITION;
    KVN_ENGINE.KVN_INFINITY = SCENE.INFINITYFACTOR;

    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glDepthMask(false);
    glDepthFunc(GL_LEQUAL);
    KVN_SETUNLIT();
    glDisable(GL_BLEND);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glColorMask(false, false, false, false);
    SCENE.VOLUMEARRAYLENGTH = 0;

    const int64_t slots = KVN_VOLUMEARRAYS(SCENE);
    KVN_UNBINDBUFFERS();
    for (int32_t i = 0; i < SCENE.OBJECTS; i++) {
        KVN_OBJECT& o = SCENE.OBJ[i];
        if (!o.VISIBLE || !o.CASTSHADOW || !KVN_OBJECTUSABLE(SCENE, i) || !hasTriangleData(o))
            continue;
        SCENE.VOLUMEARRAYLENGTH = 0;
        KVN_VECTOR pos = VECZERO();
        if (o.POSKEYS != 0) GETOBJECTPOS(pos, SCENE, i, FRAME);
        castVolume(SCENE, i, light, pos, FRAME, slots);
        if (SCENE.VOLUMEARRAYLENGTH == 0) continue;

        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 12, SCENE.VOLUMEARRAY);
        const GLsizei count = SCENE.VOLUMEARRAYLENGTH * 6;
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        glCullFace(GL_BACK);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, SCENE.VOLUMEARRAYINDEX);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        glCullFace(GL_FRONT);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, SCENE.VOLUMEARRAYINDEX);
        glDisableClientState(GL_VERTEX_ARRAY);
    }

    glCullFace(GL_BACK);
    glColorMask(true, true, true, true);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDepthMask(true);
    glEnable(GL_TEXTURE_2D);
}

void KVN_RENDEROBJECTSHADOW(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME) {
    if (KVN_CLIENTDRAWABLE(SCENE, OBJNUM)) KVN_DRAWPLACED(SCENE, OBJNUM, FRAME, drawShadowed);
}
