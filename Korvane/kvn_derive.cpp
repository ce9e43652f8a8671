// Scene loader derived data: camera ease, triangle planes, centres and normals, connectivity,
// and the static GL buffers of each object.
#include "kvn_io_local.h"

#include "kvn_connect.h"
#include "kvn_math.h"

#include "Modules/gl.h"

#include <cmath>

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

// Four singles divided lane by lane, each lane rounded as a scalar division would be.
typedef float Lanes __attribute__((vector_size(16)));

// Normal and centre of every triangle in one pass over its corners. The arithmetic is that of
// VECNORMALIZE(VECCROSS(VECSUB(a, b), VECSUB(c, b))) written out, so the results are the same bit
// for bit; the centre sums in the order a, b, c, divides once in double and rounds once.
void triangleData(const KVN_OBJECT& o) {
    const KVN_VECTOR* vertex = o.VERTEX;
    const KVN_FACE* face = o.FACE;
    KVN_VECTOR* normal = o.FACENORMAL;
    KVN_VECTOR* centre = o.FACECENTER;
    for (int32_t f = 0; f < o.FACES; f++) {
        const KVN_VECTOR a = vertex[face[f].A], b = vertex[face[f].B], c = vertex[face[f].C];
        const float ux = a.X - b.X, uy = a.Y - b.Y, uz = a.Z - b.Z;
        const float wx = c.X - b.X, wy = c.Y - b.Y, wz = c.Z - b.Z;
        const float nx = float(double(uy) * wz - double(uz) * wy);
        const float ny = float(double(uz) * wx - double(ux) * wz);
        const float nz = float(double(ux) * wy - double(uy) * wx);
        const float len = float(std::sqrt(double(nx) * nx + double(ny) * ny + double(nz) * nz));
        normal[f] = KVN_VECTOR{0, 0, 0};
        if (len != 0.0f) {
            const Lanes q = Lanes{nx, ny, nz, 0} / len; // one divide for the three components
            normal[f] = KVN_VECTOR{q[0], q[1], q[2]};
        }
        centre[f] = KVN_VECTOR{float((double(a.X) + b.X + c.X) / 3.0),
                               float((double(a.Y) + b.Y + c.Y) / 3.0),
                               float((double(a.Z) + b.Z + c.Z) / 3.0)};
    }
}

// A block the caller writes whole before reading, so it is not cleared first.
template <class T> T* filled(int32_t count, const char* label) {
    return static_cast<T*>(SYS_MemGetFilled(uint32_t(count) * sizeof(T), label));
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
        if (F > s.MAXFACES) s.MAXFACES = F;
        if (o.PASSNO > s.MAXPASS) s.MAXPASS = o.PASSNO;
        o.PLANE = static_cast<KVN_PLANE*>(MEM_MEMGET(F * 16, " planecalc      "));
        o.LIGHTVISIBLE = static_cast<uint8_t*>(MEM_MEMGET(F + 16, " lightvisible calc "));
        o.CONTOUR = static_cast<uint8_t*>(MEM_MEMGET(3 * F + 16, " contour calc "));
        o.FACECENTER = filled<KVN_VECTOR>(F, " face center stored ");
        o.FACENORMAL = filled<KVN_VECTOR>(F, " face normal precalc ");
        if (!o.PLANE || !o.LIGHTVISIBLE || !o.CONTOUR || !o.FACECENTER || !o.FACENORMAL) {
            problem(ld, "object " + str(i) + " (" + o.NAME.str() +
                            "): no memory for its triangle data; object left undrawable");
            o.BROKEN = 1;
            continue;
        }
        triangleData(o);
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

    // The volume arrays wait for the first volume pass (KVN_VOLUMEARRAYS).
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
