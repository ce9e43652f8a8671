// Scene loader derived data: camera ease, triangle planes, centres and normals, connectivity,
// shadow-volume arrays, and the static GL buffers of each object.
#include "kvn_io_local.h"

#include "kvn_connect.h"
#include "kvn_math.h"

#include "Modules/gl.h"

namespace kvnio {

namespace {

// One static buffer bound to target, filled when there is data.
int32_t makeBuffer(GLenum target, bool fill, int64_t bytes, const void* data) {
    GLuint b = 0;
    glGenBuffersARB(1, &b);
    glBindBufferARB(target, b);
    if (fill && bytes > 0 && data)
        glBufferDataARB(target, GLsizeiptrARB(bytes), data, GL_STATIC_DRAW_ARB);
    return int32_t(b);
}

} // namespace

// Everything the renderers need that the file does not carry.
void derive(Load& ld) {
    KVN_SCENE& s = *ld.scene;
    const std::string name = s.NAME.str();
    if (s.CAMPOSKEYS > 0 && s.CAMTARGETKEYS > 0) {
        s.CAMPOSEASE = static_cast<KVN_VECTOR*>(MEM_MEMGET(
            s.CAMPOSKEYS * int32_t(sizeof(KVN_VECTOR)), "scene." + name + ".camera position ease"));
        s.CAMTARGETEASE =
            static_cast<KVN_VECTOR*>(MEM_MEMGET(s.CAMTARGETKEYS * int32_t(sizeof(KVN_VECTOR)),
                                                "scene." + name + ".camera target ease"));
        CALCCAMEASE(s);
    }
    for (int32_t i = 0; i < s.MATERIALS; i++)
        s.MATERIAL[i].TEXTURETYPE = 24;

    s.MAXPASS = 0;
    s.MAXFACES = 0;
    int64_t total = 0;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        o.STATICROTATE = KVN_VECTOR{0, 0, 0};
        o.PLANE = nullptr;
        o.LIGHTVISIBLE = nullptr;
        o.CONTOUR = nullptr;
        o.FACECENTER = nullptr;
        o.FACENORMAL = nullptr;
        if (o.BROKEN) continue;
        const int32_t F = o.FACES;
        total += F;
        if (F > s.MAXFACES) s.MAXFACES = F;
        if (o.PASSNO > s.MAXPASS) s.MAXPASS = o.PASSNO;
        o.PLANE = static_cast<KVN_PLANE*>(MEM_MEMGET(F * 16, " planecalc      "));
        o.LIGHTVISIBLE = static_cast<uint8_t*>(MEM_MEMGET(F + 16, " lightvisible calc "));
        o.CONTOUR = static_cast<uint8_t*>(MEM_MEMGET(3 * F + 16, " contour calc "));
        o.FACECENTER = static_cast<KVN_VECTOR*>(MEM_MEMGET(F * 12, " face center stored "));
        o.FACENORMAL = static_cast<KVN_VECTOR*>(MEM_MEMGET(F * 12, " face normal precalc "));
        if (!o.PLANE || !o.LIGHTVISIBLE || !o.CONTOUR || !o.FACECENTER || !o.FACENORMAL) {
            problem(ld, "object " + str(i) + " (" + o.NAME.str() +
                            "): no memory for its triangle data; object left undrawable");
            o.BROKEN = 1;
            total -= F;
            continue;
        }
        for (int32_t f = 0; f < F; f++) {
            const KVN_VECTOR a = o.VERTEX[o.FACE[f].A];
            const KVN_VECTOR b = o.VERTEX[o.FACE[f].B];
            const KVN_VECTOR c = o.VERTEX[o.FACE[f].C];
            o.FACENORMAL[f] = VECNORMALIZE(VECCROSS(VECSUB(a, b), VECSUB(c, b)));
            // Sums in the order a, b, c, one division in double, rounded once to single.
            o.FACECENTER[f] = KVN_VECTOR{float((double(a.X) + b.X + c.X) / 3.0),
                                         float((double(a.Y) + b.Y + c.Y) / 3.0),
                                         float((double(a.Z) + b.Z + c.Z) / 3.0)};
        }
    }
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        if (o.BROKEN) continue;
        ObjectLens& lens = ld.objects[size_t(i)];
        if (!needConnectivity(ld, o, lens.len[S_NEIGHBOUR])) continue;
        if (lens.len[S_NEIGHBOUR] >= 0) dropArray(&o, offsetof(KVN_OBJECT, NEIGHBOUR));
        o.NEIGHBOUR = static_cast<KVN_FACE*>(MEM_MEMGET(o.FACES * 12, " neighbour calc  "));
        KVN_SETCONNECTIVITY(o);
    }

    // 12 volume vectors and 6 index triangles per triangle of the scene.
    if (total * 12 * int64_t(sizeof(KVN_VECTOR)) > INT32_MAX) {
        problem(ld, str(total) + " triangles are too many for the shadow-volume arrays");
        total = 0;
    }
    const int32_t T = int32_t(total);
    s.VOLUMEARRAY = static_cast<KVN_VECTOR*>(MEM_MEMGET(12 * T * 12, " volume array "));
    s.VOLUMEARRAYINDEX = static_cast<KVN_FACE*>(MEM_MEMGET(6 * T * 12, " volume array index"));
    if (s.VOLUMEARRAYINDEX)
        for (int32_t q = 0; q < 3 * T; q++) {
            s.VOLUMEARRAYINDEX[2 * q] = KVN_FACE{4 * q, 4 * q + 1, 4 * q + 2};
            s.VOLUMEARRAYINDEX[2 * q + 1] = KVN_FACE{4 * q + 2, 4 * q + 3, 4 * q};
        }
    s.INFINITYFACTOR = 1000.0f;
}

// Static GL buffers per object; skipped when there is no GL (tools, tests without a context).
void makeBuffers(KVN_SCENE& s) {
    if (!glGenBuffersARB || !glBindBufferARB || !glBufferDataARB) return;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        if (o.BROKEN) continue;
        const int64_t V = o.VERTICES;
        o.VERTEXVBO = makeBuffer(GL_ARRAY_BUFFER_ARB, true, V * 12, o.VERTEX);
        o.FACEVBO = makeBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, true, int64_t(o.FACES) * 12, o.FACE);
        o.NORMALVBO = makeBuffer(GL_ARRAY_BUFFER_ARB, o.NORMALS, V * 12, o.VERTEXNORMAL);
        // The material is read only when it exists.
        const bool textured =
            o.MATERIAL >= 0 && o.MATERIAL < s.MATERIALS && s.MATERIAL[o.MATERIAL].TEXTURED;
        o.UVWVBO = makeBuffer(GL_ARRAY_BUFFER_ARB, o.TEXTURE && textured, V * 8, o.TEXCOORD);
    }
}

} // namespace kvnio
