// Scene loader derived data: camera ease, triangle planes, centres and normals, connectivity,
// and the static GL buffers of each object.
#include "kvn_io_local.h"

#include "kvn_connect.h"
#include "kvn_math.h"

#include "Modules/gl.h"

#include <cmath>
#ifdef __x86_64__
#include <immintrin.h>
#endif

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
void triangleData(const KVN_OBJECT& o, int32_t from, int32_t to) {
    const KVN_VECTOR* vertex = o.VERTEX;
    const KVN_FACE* face = o.FACE;
    KVN_VECTOR* normal = o.FACENORMAL;
    KVN_VECTOR* centre = o.FACECENTER;
    for (int32_t f = from; f < to; f++) {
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

#if defined(__x86_64__) && defined(__GNUC__)
#define KVN_WIDE_TRIANGLES 1
// Four triangles at a time through the same operations in the same order, so every result is the
// same bit for bit as above. The pass is bound by the divider (square roots and divisions), so the
// centre's division by three is a multiplication corrected once with fused multiply-adds, which
// gives the correctly rounded quotient of every finite sum (Markstein); a sum that is not finite
// is divided.
[[gnu::target("avx2,fma")]] inline __m128 middle(__m128 a, __m128 b, __m128 c) {
    const __m256d three = _mm256_set1_pd(3.0), third = _mm256_set1_pd(1.0 / 3.0);
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(a), _mm256_cvtps_pd(b)), _mm256_cvtps_pd(c));
    const __m256d q = _mm256_mul_pd(sum, third);
    __m256d exact = _mm256_fmadd_pd(_mm256_fnmadd_pd(q, three, sum), third, q);
    const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), sum);
    const __m256d finite = _mm256_cmp_pd(size, _mm256_set1_pd(INFINITY), _CMP_LT_OQ);
    if (_mm256_movemask_pd(finite) != 0xf)
        exact = _mm256_blendv_pd(_mm256_div_pd(sum, three), exact, finite);
    return _mm256_cvtpd_ps(exact);
}

// Four vectors given as their x, y and z lanes, stored as twelve floats x0 y0 z0 x1 ... z3.
[[gnu::target("avx2,fma")]] inline void storeFour(KVN_VECTOR* out, __m128 x, __m128 y, __m128 z) {
    const __m128 xy01 = _mm_unpacklo_ps(x, y), xy23 = _mm_unpackhi_ps(x, y); // x0 y0 x1 y1, ...
    const __m128 z0x1 = _mm_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));    // z0 z0 x1 x1
    const __m128 y1z1 = _mm_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));    // y1 y1 z1 z1
    const __m128 z2y3 = _mm_shuffle_ps(z, xy23, _MM_SHUFFLE(3, 2, 3, 2));    // z2 z3 x3 y3
    float* o = &out->X;
    _mm_storeu_ps(o, _mm_shuffle_ps(xy01, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));     // x0 y0 z0 x1
    _mm_storeu_ps(o + 4, _mm_shuffle_ps(y1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0))); // y1 z1 x2 y2
    _mm_storeu_ps(o + 8, _mm_shuffle_ps(z2y3, z2y3, _MM_SHUFFLE(1, 3, 2, 0))); // z2 x3 y3 z3
}

// The x, y and z lanes of four vertices (three loads each: no read past the last vertex).
[[gnu::target("avx2,fma")]] inline void fourCorners(const float* v, int32_t i0, int32_t i1,
                                                    int32_t i2, int32_t i3, __m128& x, __m128& y,
                                                    __m128& z) {
    const auto corner = [v](int32_t i) {
        const float* p = v + 3 * size_t(i);
        const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
        return _mm_movelh_ps(xy, _mm_load_ss(p + 2));
    };
    __m128 r0 = corner(i0), r1 = corner(i1), r2 = corner(i2), r3 = corner(i3);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    x = r0;
    y = r1;
    z = r2;
}

// Triangles [from, to) four at a time; returns where it stopped (fewer than four left).
[[gnu::target("avx2,fma")]] int32_t triangleDataWide(const KVN_OBJECT& o, int32_t from,
                                                     int32_t to) {
    // The vertex table may be null when there are no triangles: no element of it is formed.
    const float* v = reinterpret_cast<const float*>(o.VERTEX);
    const KVN_FACE* face = o.FACE;
    KVN_VECTOR* normal = o.FACENORMAL;
    KVN_VECTOR* centre = o.FACECENTER;
    const __m128 zero = _mm_setzero_ps();
    int32_t f = from;
    for (; f + 4 <= to; f += 4) {
        const KVN_FACE* t = face + f;
        __m128 ax, ay, az, bx, by, bz, cx, cy, cz;
        fourCorners(v, t[0].A, t[1].A, t[2].A, t[3].A, ax, ay, az);
        fourCorners(v, t[0].B, t[1].B, t[2].B, t[3].B, bx, by, bz);
        fourCorners(v, t[0].C, t[1].C, t[2].C, t[3].C, cx, cy, cz);
        const __m256d ux = _mm256_cvtps_pd(_mm_sub_ps(ax, bx)),
                      uy = _mm256_cvtps_pd(_mm_sub_ps(ay, by)),
                      uz = _mm256_cvtps_pd(_mm_sub_ps(az, bz));
        const __m256d wx = _mm256_cvtps_pd(_mm_sub_ps(cx, bx)),
                      wy = _mm256_cvtps_pd(_mm_sub_ps(cy, by)),
                      wz = _mm256_cvtps_pd(_mm_sub_ps(cz, bz));
        const __m128 nx =
            _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(uy, wz), _mm256_mul_pd(uz, wy)));
        const __m128 ny =
            _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(uz, wx), _mm256_mul_pd(ux, wz)));
        const __m128 nz =
            _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(ux, wy), _mm256_mul_pd(uy, wx)));
        const __m256d dx = _mm256_cvtps_pd(nx), dy = _mm256_cvtps_pd(ny), dz = _mm256_cvtps_pd(nz);
        const __m256d sum = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
        const __m128 len = _mm256_cvtpd_ps(_mm256_sqrt_pd(sum));
        const __m128 some = _mm_cmpneq_ps(len, zero); // a zero length leaves the normal zero
        const __m256 nxy = _mm256_div_ps(_mm256_set_m128(ny, nx), _mm256_set_m128(len, len));
        storeFour(normal + f, _mm_and_ps(some, _mm256_castps256_ps128(nxy)),
                  _mm_and_ps(some, _mm256_extractf128_ps(nxy, 1)),
                  _mm_and_ps(some, _mm_div_ps(nz, len)));
        storeFour(centre + f, middle(ax, bx, cx), middle(ay, by, cy), middle(az, bz, cz));
    }
    return f;
}

// Eight triangles at a time where the processor has 512-bit vectors: the double-precision steps
// take eight lanes, and the corners are transposed two vertices to an instruction, which the
// four-wide pass spent most of its shuffles on. The same operations in the same order again.
#define WIDEST "avx512f,avx2,fma"
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined sources of its own 512-bit conversions for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The x, y and z lanes of the corner k (0 A, 1 B, 2 C) of eight triangles: triangles 0-3 in the
// low half, 4-7 in the high half.
template <bool WHOLE>
[[gnu::target(WIDEST)]] inline void eightCorners(const float* v, const KVN_FACE* t, int k,
                                                 __m256& x, __m256& y, __m256& z) {
    __m256 r[4];
    const auto corner = [](const float* p) {
        if (WHOLE) return _mm_loadu_ps(p);
        return _mm_movelh_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))),
                             _mm_load_ss(p + 2));
    };
    for (int i = 0; i < 4; i++) {
        const __m128 l = corner(v + 3 * size_t((&t[i].A)[k]));
        const __m128 h = corner(v + 3 * size_t((&t[i + 4].A)[k]));
        r[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(l), h, 1);
    }
    const __m256 xy01 = _mm256_unpacklo_ps(r[0], r[1]), xy23 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 zw01 = _mm256_unpackhi_ps(r[0], r[1]), zw23 = _mm256_unpackhi_ps(r[2], r[3]);
    x = _mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(1, 0, 1, 0));
    y = _mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 2, 3, 2));
    z = _mm256_shuffle_ps(zw01, zw23, _MM_SHUFFLE(1, 0, 1, 0));
}

[[gnu::target(WIDEST)]] inline __m256 middleEight(__m256 a, __m256 b, __m256 c) {
    const __m512d three = _mm512_set1_pd(3.0), third = _mm512_set1_pd(1.0 / 3.0);
    const __m512d sum =
        _mm512_add_pd(_mm512_add_pd(_mm512_cvtps_pd(a), _mm512_cvtps_pd(b)), _mm512_cvtps_pd(c));
    const __m512d q = _mm512_mul_pd(sum, third);
    __m512d exact = _mm512_fmadd_pd(_mm512_fnmadd_pd(q, three, sum), third, q);
    const __mmask8 finite =
        _mm512_cmp_pd_mask(_mm512_abs_pd(sum), _mm512_set1_pd(INFINITY), _CMP_LT_OQ);
    if (finite != 0xff) exact = _mm512_mask_blend_pd(finite, _mm512_div_pd(sum, three), exact);
    return _mm512_cvtpd_ps(exact);
}

// Eight vectors given as their x, y and z lanes (as eightCorners gives them), stored as 24 floats.
[[gnu::target(WIDEST)]] inline void storeEight(KVN_VECTOR* out, __m256 x, __m256 y, __m256 z) {
    // storeFour in each half at once.
    const __m256 xy01 = _mm256_unpacklo_ps(x, y), xy23 = _mm256_unpackhi_ps(x, y);
    const __m256 z0x1 = _mm256_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256 y1z1 = _mm256_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));
    const __m256 z2y3 = _mm256_shuffle_ps(z, xy23, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 o0 = _mm256_shuffle_ps(xy01, z0x1, _MM_SHUFFLE(2, 0, 1, 0));
    const __m256 o1 = _mm256_shuffle_ps(y1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0));
    const __m256 o2 = _mm256_shuffle_ps(z2y3, z2y3, _MM_SHUFFLE(1, 3, 2, 0));
    float* p = &out->X;
    _mm256_storeu2_m128(p + 12, p, o0);
    _mm256_storeu2_m128(p + 16, p + 4, o1);
    _mm256_storeu2_m128(p + 20, p + 8, o2);
}

[[gnu::target(WIDEST)]] void triangleDataWidest(const KVN_OBJECT& o, int32_t from, int32_t to) {
    const float* v = reinterpret_cast<const float*>(o.VERTEX);
    const KVN_FACE* face = o.FACE;
    KVN_VECTOR* normal = o.FACENORMAL;
    KVN_VECTOR* centre = o.FACECENTER;
    const __m256i last = _mm256_set1_epi32(o.VERTICES - 1); // corners below it load whole
    int32_t f = from;
    for (; f + 8 <= to; f += 8) {
        const KVN_FACE* t = face + f;
        __m256 ax, ay, az, bx, by, bz, cx, cy, cz;
        const __m256i* index = reinterpret_cast<const __m256i*>(t);
        const __m256i below = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(last, _mm256_loadu_si256(index)),
                             _mm256_cmpgt_epi32(last, _mm256_loadu_si256(index + 1))),
            _mm256_cmpgt_epi32(last, _mm256_loadu_si256(index + 2)));
        if (_mm256_movemask_epi8(below) == -1) {
            eightCorners<true>(v, t, 0, ax, ay, az);
            eightCorners<true>(v, t, 1, bx, by, bz);
            eightCorners<true>(v, t, 2, cx, cy, cz);
        } else {
            eightCorners<false>(v, t, 0, ax, ay, az);
            eightCorners<false>(v, t, 1, bx, by, bz);
            eightCorners<false>(v, t, 2, cx, cy, cz);
        }
        const __m512d ux = _mm512_cvtps_pd(_mm256_sub_ps(ax, bx)),
                      uy = _mm512_cvtps_pd(_mm256_sub_ps(ay, by)),
                      uz = _mm512_cvtps_pd(_mm256_sub_ps(az, bz));
        const __m512d wx = _mm512_cvtps_pd(_mm256_sub_ps(cx, bx)),
                      wy = _mm512_cvtps_pd(_mm256_sub_ps(cy, by)),
                      wz = _mm512_cvtps_pd(_mm256_sub_ps(cz, bz));
        const __m256 nx =
            _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(uy, wz), _mm512_mul_pd(uz, wy)));
        const __m256 ny =
            _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(uz, wx), _mm512_mul_pd(ux, wz)));
        const __m256 nz =
            _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(ux, wy), _mm512_mul_pd(uy, wx)));
        const __m512d dx = _mm512_cvtps_pd(nx), dy = _mm512_cvtps_pd(ny), dz = _mm512_cvtps_pd(nz);
        const __m512d sum = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
        const __m256 len = _mm512_cvtpd_ps(_mm512_sqrt_pd(sum));
        const __m256 some = _mm256_cmp_ps(len, _mm256_setzero_ps(), _CMP_NEQ_UQ);
        storeEight(normal + f, _mm256_and_ps(some, _mm256_div_ps(nx, len)),
                   _mm256_and_ps(some, _mm256_div_ps(ny, len)),
                   _mm256_and_ps(some, _mm256_div_ps(nz, len)));
        storeEight(centre + f, middleEight(ax, bx, cx), middleEight(ay, by, cy),
                   middleEight(az, bz, cz));
    }
    triangleData(o, triangleDataWide(o, f, to), to);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef WIDEST
#endif

void triangleRange(const KVN_OBJECT& o, int32_t from, int32_t to) {
#ifdef KVN_WIDE_TRIANGLES
    // 8: 512-bit vectors, 4: AVX2 and fused multiply-add, 1: neither.
    static const int lanes = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return 1;
        return __builtin_cpu_supports("avx512f") ? 8 : 4;
    }();
    if (lanes == 8) {
        triangleDataWidest(o, from, to);
        return;
    }
    if (lanes == 4) {
        triangleData(o, triangleDataWide(o, from, to), to);
        return;
    }
#endif
    triangleData(o, from, to);
}

// A large object's triangles split between two cores.
void triangleData(const KVN_OBJECT& o) {
    constexpr int32_t SPLIT = 1 << 16;
    if (o.FACES < SPLIT) {
        triangleRange(o, 0, o.FACES);
        return;
    }
    const int32_t half = o.FACES / 2;
    onTwoCores([&](int part) { triangleRange(o, part ? half : 0, part ? o.FACES : half); });
}

// A block the caller writes whole before reading, so a reused one is not cleared first.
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
