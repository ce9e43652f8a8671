// Keyframe evaluation (camera curves, linear position tracks) and 3-component vector helpers.
//
// Arithmetic: intermediate values are taken in double and rounded to single precision at the
// points where the engine stores them (the curve parameter t, each Bernstein weight, each result
// component), so results do not depend on the compiler's choice of float or double registers.
//
// Tracks are trusted to be sorted by KEY. An empty track (or a null array) evaluates to the zero
// vector; an object or light index outside its table, or an object that failed validation, too.
#pragma once

#include "kvn_types.h"

#include <cstdint>

KVN_VECTOR VECZERO();
KVN_VECTOR VECCROSS(KVN_VECTOR a, KVN_VECTOR b);
float VECLENGTH(KVN_VECTOR v);
// The zero vector when the (single-precision) length is exactly 0.
KVN_VECTOR VECNORMALIZE(KVN_VECTOR v);
KVN_VECTOR VECSUB(KVN_VECTOR a, KVN_VECTOR b);
KVN_VECTOR VECADD(KVN_VECTOR a, KVN_VECTOR b);
KVN_VECTOR VECSCALE(KVN_VECTOR v, float s);

// Curve handle between two keys: (b - a) / 6, KEY ignored.
void EASEVECTOR(KVN_VECTOR& out, const KVN_KEYVECTOR& a, const KVN_KEYVECTOR& b);

// One handle per key of a track: the chord of the two neighbours / 6 (one-sided at the ends, zero
// for a single key). Key spacing is ignored. handles must have n entries.
void KVN_CALCEASE(const KVN_KEYVECTOR* keys, int32_t n, KVN_VECTOR* handles);
// Fills CAMPOSEASE from CAMPOSITION, then CAMTARGETEASE from CAMTARGET (each when allocated).
void CALCCAMEASE(KVN_SCENE& scene);

// A track of n keys at a fractional frame: held at the end keys, a cubic Bezier per interval with
// the handles (null handles: computed on the fly as KVN_CALCEASE would).
KVN_VECTOR KVN_EVALCURVE(const KVN_KEYVECTOR* keys, const KVN_VECTOR* handles, int32_t n,
                         float frame);
// The same track interpolated linearly.
KVN_VECTOR KVN_EVALLINEAR(const KVN_KEYVECTOR* keys, int32_t n, float frame);

void GETCAMERAPATH(KVN_VECTOR& pos, KVN_VECTOR& target, const KVN_SCENE& scene, float frame);
void GETOBJECTPOS(KVN_VECTOR& out, const KVN_SCENE& scene, int32_t obj, float frame);
// light: 0..7
void GETLIGHTPOS(KVN_VECTOR& out, const KVN_SCENE& scene, int32_t light, float frame);

// A turn as a unit quaternion (not a file record: keys are KVN_KEYQUAT).
struct KVN_QUAT {
    float X, Y, Z, W;
};

// Spherical interpolation from A to B (t in 0..1) along the shorter arc, normalised; keys that
// are almost equal are blended linearly.
KVN_QUAT KVN_SLERP(const KVN_QUAT& a, const KVN_QUAT& b, float t);
// A rotation track at a fractional frame, held at the end keys; keys are normalised before use.
// An empty track is the identity (0, 0, 0, 1).
KVN_QUAT KVN_EVALQUAT(const KVN_KEYQUAT* keys, int32_t n, float frame);
// The object's key rotation and scale at FRAME as a GL matrix (column-major): rotate by ROTATE
// (identity without keys) after scaling by SCALE (linear keys; 1 without keys). False, with M
// untouched, when the object has neither track: it draws without this matrix.
bool KVN_OBJECTKEYMATRIX(const KVN_SCENE& scene, int32_t obj, float frame, float m[16]);
