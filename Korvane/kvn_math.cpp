// Keyframe evaluation and vector helpers.
#include "kvn_math.h"

#include <cmath>

KVN_VECTOR VECZERO() {
    return KVN_VECTOR{0.0f, 0.0f, 0.0f};
}

KVN_VECTOR VECCROSS(KVN_VECTOR a, KVN_VECTOR b) {
    // Products of singles are exact in double, so each component is rounded once.
    return KVN_VECTOR{static_cast<float>(double(a.Y) * b.Z - double(a.Z) * b.Y),
                      static_cast<float>(double(a.Z) * b.X - double(a.X) * b.Z),
                      static_cast<float>(double(a.X) * b.Y - double(a.Y) * b.X)};
}

float VECLENGTH(KVN_VECTOR v) {
    return static_cast<float>(std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z));
}

// The zero-length test runs on the rounded float length, so an all-zero vector gives the zero
// vector instead of 0/0 components.
KVN_VECTOR VECNORMALIZE(KVN_VECTOR v) {
    float len = VECLENGTH(v);
    if (len == 0.0f) return VECZERO();
    return KVN_VECTOR{v.X / len, v.Y / len, v.Z / len};
}

KVN_VECTOR VECSUB(KVN_VECTOR a, KVN_VECTOR b) {
    return KVN_VECTOR{a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}

KVN_VECTOR VECADD(KVN_VECTOR a, KVN_VECTOR b) {
    return KVN_VECTOR{a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

KVN_VECTOR VECSCALE(KVN_VECTOR v, float s) {
    return KVN_VECTOR{v.X * s, v.Y * s, v.Z * s};
}

void EASEVECTOR(KVN_VECTOR& out, const KVN_KEYVECTOR& a, const KVN_KEYVECTOR& b) {
    // Each difference is taken in double before dividing, so keys of large opposite sign do not
    // overflow; for example, a.X = -3e38 and b.X = 3e38 give 1e38.
    out.X = static_cast<float>((double(b.X) - a.X) / 6.0);
    out.Y = static_cast<float>((double(b.Y) - a.Y) / 6.0);
    out.Z = static_cast<float>((double(b.Z) - a.Z) / 6.0);
}

namespace {

// Handle i of a track of n >= 1 keys.
KVN_VECTOR easeAt(const KVN_KEYVECTOR* keys, int32_t n, int32_t i) {
    // A track of one key has nothing to lean towards, so its handle is zero.
    KVN_VECTOR e = VECZERO();
    if (n < 2) return e;
    // Interior keys use the chord of both neighbours and end keys use the one-sided chord. For
    // example, X keys 0, 6, 18 give handles 1, 3 and 2.
    int32_t lo = i == 0 ? 0 : i - 1;
    int32_t hi = i == n - 1 ? n - 1 : i + 1;
    EASEVECTOR(e, keys[lo], keys[hi]);
    return e;
}

// The interval i with keys[i].KEY <= frame < keys[i + 1].KEY; the last such one wins. Only called
// when frame lies strictly inside the track, where one always exists (0 for a NaN frame).
template <class Key> int32_t findInterval(const Key* keys, int32_t n, double frame) {
    // The scan covers every interval, so a lookup costs n steps. An interval between two equal
    // KEYs can never match, so the span of the interval returned is nonzero on a sorted track.
    int32_t found = 0;
    for (int32_t i = 0; i + 1 < n; i++)
        if (keys[i].KEY <= frame && frame < keys[i + 1].KEY) found = i;
    return found;
}

KVN_VECTOR keyVector(const KVN_KEYVECTOR& k) {
    return KVN_VECTOR{k.X, k.Y, k.Z};
}

// The integer key difference, taken without overflow.
template <class Key> double keySpan(const Key& a, const Key& b) {
    // Widening to int64 first keeps even the widest 32-bit span exact: INT32_MIN to INT32_MAX
    // gives 4294967295.
    return static_cast<double>(int64_t(b.KEY) - int64_t(a.KEY));
}

} // namespace

void KVN_CALCEASE(const KVN_KEYVECTOR* keys, int32_t n, KVN_VECTOR* handles) {
    // A non-positive n runs no iterations and leaves handles untouched.
    if (!keys || !handles) return;
    // Each handle is computed on its own by easeAt, which is also what KVN_EVALCURVE uses when it
    // is given no handle array.
    for (int32_t i = 0; i < n; i++)
        handles[i] = easeAt(keys, n, i);
}

void CALCCAMEASE(KVN_SCENE& scene) {
    // An unallocated ease array is skipped by KVN_CALCEASE's null check. Each key count must not
    // exceed the length of both its key and ease arrays.
    KVN_CALCEASE(scene.CAMPOSITION, scene.CAMPOSKEYS, scene.CAMPOSEASE);
    KVN_CALCEASE(scene.CAMTARGET, scene.CAMTARGETKEYS, scene.CAMTARGETEASE);
}

KVN_VECTOR KVN_EVALCURVE(const KVN_KEYVECTOR* keys, const KVN_VECTOR* handles, int32_t n,
                         float frame) {
    if (!keys || n <= 0) return VECZERO();
    double f = frame;
    // One key is the whole track; a NaN frame passes both end tests and must not reach a second.
    if (n == 1 || f <= keys[0].KEY) return keyVector(keys[0]);
    if (f >= keys[n - 1].KEY) return keyVector(keys[n - 1]);
    // Here f lies strictly between the first and last KEY, so interval i has a following key i +
    // 1.
    int32_t i = findInterval(keys, n, f);
    const KVN_KEYVECTOR& p0 = keys[i];
    const KVN_KEYVECTOR& p1 = keys[i + 1];
    // Without stored handles the same chord-based handles are rebuilt for just the two keys
    // needed; handles, when given, must hold n entries.
    KVN_VECTOR e0 = handles ? handles[i] : easeAt(keys, n, i);
    KVN_VECTOR e1 = handles ? handles[i + 1] : easeAt(keys, n, i + 1);

    // t is rounded to float before the weights are formed. For example, keys at 10 and 20 with
    // frame 12.5 give t = 0.25.
    float t = static_cast<float>((f - p0.KEY) / keySpan(p0, p1));
    double s = 1.0 - double(t);
    // These are the cubic Bernstein weights. At t = 0.25 they are 0.421875, 0.421875, 0.140625 and
    // 0.015625, which sum to 1.
    float b0 = static_cast<float>(s * s * s);
    float b1 = static_cast<float>(3.0 * s * s * t);
    float b2 = static_cast<float>(3.0 * s * t * t);
    float b3 = static_cast<float>(double(t) * t * t);
    // The control points are p0, p0 + e0, p1 - e1 and p1. With p0 = 0, p1 = 6, e0 = e1 = 1 and t =
    // 0.5 this gives 0.125·0 + 0.375·1 + 0.375·5 + 0.125·6 = 3.
    auto mix = [&](float a, float ea, float b, float eb) {
        return static_cast<float>(b0 * double(a) + b1 * (double(a) + ea) + b2 * (double(b) - eb) +
                                  b3 * double(b));
    };
    return KVN_VECTOR{mix(p0.X, e0.X, p1.X, e1.X), mix(p0.Y, e0.Y, p1.Y, e1.Y),
                      mix(p0.Z, e0.Z, p1.Z, e1.Z)};
}

KVN_VECTOR KVN_EVALLINEAR(const KVN_KEYVECTOR* keys, int32_t n, float frame) {
    if (!keys || n <= 0) return VECZERO();
    double f = frame;
    if (n == 1 || keys[0].KEY >= f) return keyVector(keys[0]);
    if (keys[n - 1].KEY <= f) return keyVector(keys[n - 1]);
    int32_t i = findInterval(keys, n, f);
    const KVN_KEYVECTOR& p0 = keys[i];
    const KVN_KEYVECTOR& p1 = keys[i + 1];
    double d = keySpan(p0, p1);
    double u = f - p0.KEY;
    // Unlike the curve, the fraction u / d stays in double and each component is rounded once. For
    // example, keys 0 and 4 with X values 10 and 30 at frame 1 give 15.
    auto lerp = [&](float a, float b) {
        return static_cast<float>(double(a) + (double(b) - a) * u / d);
    };
    return KVN_VECTOR{lerp(p0.X, p1.X), lerp(p0.Y, p1.Y), lerp(p0.Z, p1.Z)};
}

void GETCAMERAPATH(KVN_VECTOR& pos, KVN_VECTOR& target, const KVN_SCENE& scene, float frame) {
    // Null ease arrays fall back to on-the-fly handles, so the path is the same whether or not
    // CALCCAMEASE has run on the current keys.
    pos = KVN_EVALCURVE(scene.CAMPOSITION, scene.CAMPOSEASE, scene.CAMPOSKEYS, frame);
    target = KVN_EVALCURVE(scene.CAMTARGET, scene.CAMTARGETEASE, scene.CAMTARGETKEYS, frame);
}

void GETOBJECTPOS(KVN_VECTOR& out, const KVN_SCENE& scene, int32_t obj, float frame) {
    // The conditions short-circuit, so OBJ is indexed only after the null and range tests pass.
    if (!scene.OBJ || obj < 0 || obj >= scene.OBJECTS || scene.OBJ[obj].BROKEN) {
        out = VECZERO();
        return;
    }
    const KVN_OBJECT& o = scene.OBJ[obj];
    out = KVN_EVALLINEAR(o.POSITION, o.POSKEYS, frame);
}

void GETLIGHTPOS(KVN_VECTOR& out, const KVN_SCENE& scene, int32_t light, float frame) {
    // Outside 0..7 the result is zero and LIGHT is never read.
    if (light < 0 || light > 7) {
        out = VECZERO();
        return;
    }
    const KVN_LIGHT& l = scene.LIGHT[light];
    out = KVN_EVALLINEAR(l.POSITION, l.POSKEYS, frame);
}

namespace {

KVN_QUAT normalized(const KVN_QUAT& q) {
    const double len =
        std::sqrt(double(q.X) * q.X + double(q.Y) * q.Y + double(q.Z) * q.Z + double(q.W) * q.W);
    // The negated test also catches a NaN length, so zero and NaN quaternions both become the
    // identity; for example, (0, 0, 0, 2) becomes (0, 0, 0, 1).
    if (!(len > 0)) return KVN_QUAT{0, 0, 0, 1};
    return KVN_QUAT{float(q.X / len), float(q.Y / len), float(q.Z / len), float(q.W / len)};
}

KVN_QUAT keyQuat(const KVN_KEYQUAT& k) {
    // Normalising makes file keys that are not unit length still act as pure rotations.
    return normalized(KVN_QUAT{k.X, k.Y, k.Z, k.W});
}

} // namespace

KVN_QUAT KVN_SLERP(const KVN_QUAT& from, const KVN_QUAT& to, float t) {
    const KVN_QUAT a = normalized(from);
    KVN_QUAT b = normalized(to);
    double cosAngle = double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z + double(a.W) * b.W;
    // q and -q are the same turn: go the short way round.
    if (cosAngle < 0) {
        cosAngle = -cosAngle;
        b = KVN_QUAT{-b.X, -b.Y, -b.Z, -b.W};
    }
    // These default weights are the plain linear blend used for nearly equal keys.
    double wa = 1.0 - t, wb = t;
    // Nearly equal keys: the straight blend, normalised below, is as good and never divides by 0.
    if (cosAngle < 0.9995) {
        const double angle = std::acos(cosAngle);
        const double s = std::sin(angle);
        // For example, identity to (0, 0, 1, 0) at t = 0.5 gives angle pi/2 and both weights
        // 0.7071, which is a quarter turn about Z.
        wa = std::sin((1.0 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    // The final normalisation restores unit length, which the linear-blend branch shortens.
    return normalized(KVN_QUAT{float(wa * a.X + wb * b.X), float(wa * a.Y + wb * b.Y),
                               float(wa * a.Z + wb * b.Z), float(wa * a.W + wb * b.W)});
}

KVN_QUAT KVN_EVALQUAT(const KVN_KEYQUAT* keys, int32_t n, float frame) {
    if (!keys || n <= 0) return KVN_QUAT{0, 0, 0, 1};
    const double f = frame;
    // The negated comparison also sends a NaN frame to the first key.
    if (n == 1 || !(f > keys[0].KEY)) return keyQuat(keys[0]);
    if (f >= keys[n - 1].KEY) return keyQuat(keys[n - 1]);
    const int32_t i = findInterval(keys, n, f);
    // keySpan is nonzero because findInterval skips intervals between equal KEYs; t is rounded to
    // float for KVN_SLERP.
    const double t = (f - keys[i].KEY) / keySpan(keys[i], keys[i + 1]);
    return KVN_SLERP(keyQuat(keys[i]), keyQuat(keys[i + 1]), float(t));
}

bool KVN_OBJECTKEYMATRIX(const KVN_SCENE& scene, int32_t obj, float frame, float m[16]) {
    if (!scene.OBJ || obj < 0 || obj >= scene.OBJECTS || scene.OBJ[obj].BROKEN) return false;
    const KVN_OBJECT& o = scene.OBJ[obj];
    if (o.ROTKEYS <= 0 && o.SCALEKEYS <= 0) return false;
    // With no rotation keys KVN_EVALQUAT returns the identity, leaving scale alone.
    const KVN_QUAT q = KVN_EVALQUAT(o.ROTATE, o.ROTKEYS, frame);
    const KVN_VECTOR s =
        o.SCALEKEYS > 0 ? KVN_EVALLINEAR(o.SCALE, o.SCALEKEYS, frame) : KVN_VECTOR{1, 1, 1};
    const double x = q.X, y = q.Y, z = q.Z, w = q.W;
    // Rows of the rotation; column j is then scaled by the j-th scale factor.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const float scale[3] = {s.X, s.Y, s.Z};
    // The matrix is stored column-major as m[col * 4 + row], giving R·S with the translation zero.
    // For example, an identity turn with scale (2, 3, 4) gives m[0] = 2, m[5] = 3, m[10] = 4 and
    // m[15] = 1.
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++)
            m[col * 4 + row] =
                col < 3 && row < 3 ? float(r[row][col] * scale[col]) : float(col == row);
    return true;
}
