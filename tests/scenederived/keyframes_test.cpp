// Keyframe evaluation (camera curve, linear tracks) and the vector helpers.
#include "Korvane/kvn_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Track = std::vector<KVN_KEYVECTOR>;

struct Case {
    const char* what;
    Track keys;
    float frame;
    KVN_VECTOR linear; // expected from the linear evaluation
    KVN_VECTOR curve;  // expected from the camera curve
};

const Track kTwo = {{0, 0, 0, 0}, {10, 10, 20, 30}};
const Track kThree = {{-5, 1, 2, 3}, {5, 4, 5, 6}, {25, -2, 0, 9}};

void expectNear(KVN_VECTOR got, KVN_VECTOR want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(got.X, want.X, tol) << what;
    EXPECT_NEAR(got.Y, want.Y, tol) << what;
    EXPECT_NEAR(got.Z, want.Z, tol) << what;
}

void expectExact(KVN_VECTOR got, KVN_VECTOR want, const char* what) {
    EXPECT_EQ(got.X, want.X) << what;
    EXPECT_EQ(got.Y, want.Y) << what;
    EXPECT_EQ(got.Z, want.Z) << what;
}

TEST(Keyframes, EdgeCaseTable) {
    // Two keys: both handles are the chord / 6, so the curve is the straight segment with eased
    // speed: control points at 0, 1/6, 5/6, 1 of the chord.
    auto eased = [](float t) {
        float s = 1 - t;
        return 3 * s * s * t / 6 + 3 * s * t * t * 5 / 6 + t * t * t;
    };
    const float s25 = eased(0.25f);
    const std::vector<Case> cases = {
        {"before first key", kTwo, -3.0f, {0, 0, 0}, {0, 0, 0}},
        {"on first key", kTwo, 0.0f, {0, 0, 0}, {0, 0, 0}},
        {"on last key", kTwo, 10.0f, {10, 20, 30}, {10, 20, 30}},
        {"after last key", kTwo, 1e6f, {10, 20, 30}, {10, 20, 30}},
        {"linear 2.5", kTwo, 2.5f, {2.5f, 5, 7.5f}, {10 * s25, 20 * s25, 30 * s25}},
        {"midpoint", kTwo, 5.0f, {5, 10, 15}, {5, 10, 15}},
        {"inner key exactly", kThree, 5.0f, {4, 5, 6}, {4, 5, 6}},
        {"negative keys", kThree, 0.0f, {2.5f, 3.5f, 4.5f}, {2.875f, 3.8125f, 4.3125f}},
        {"one key", Track{{7, 1, 2, 3}}, 100.0f, {1, 2, 3}, {1, 2, 3}},
        {"one key before", Track{{7, 1, 2, 3}}, -100.0f, {1, 2, 3}, {1, 2, 3}},
        {"one key, NaN frame", Track{{7, 1, 2, 3}}, NAN, {1, 2, 3}, {1, 2, 3}},
        {"empty track", Track{}, 3.0f, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<KVN_VECTOR> ease(c.keys.size());
        KVN_CALCEASE(c.keys.data(), int32_t(c.keys.size()), ease.data());
        KVN_VECTOR lin = KVN_EVALLINEAR(c.keys.data(), int32_t(c.keys.size()), c.frame);
        KVN_VECTOR cur = KVN_EVALCURVE(c.keys.data(), ease.data(), int32_t(c.keys.size()), c.frame);
        expectNear(lin, c.linear, c.what);
        expectNear(cur, c.curve, c.what);
        // Ends and keys are returned exactly, not approximately.
        for (const KVN_KEYVECTOR& k : c.keys)
            if (float(k.KEY) == c.frame || c.frame < c.keys.front().KEY ||
                c.frame > c.keys.back().KEY) {
                expectExact(lin, c.linear, c.what);
                expectExact(cur, c.curve, c.what);
            }
    }
}

TEST(Keyframes, CurveMatchesBezierOfUnevenKeys) {
    // Handles ignore the spacing: interval [5, 25] uses (P2 - P0) / 6 at key 1 and the one-sided
    // chord at key 2, whatever the key numbers say.
    const Track& p = kThree;
    std::vector<KVN_VECTOR> e(3);
    KVN_CALCEASE(p.data(), 3, e.data());
    expectNear(e[0], {0.5f, 0.5f, 0.5f}, "handle 0");
    expectNear(e[1], {-0.5f, -1.0f / 3, 1.0f}, "handle 1");
    expectNear(e[2], {-1.0f, -5.0f / 6, 0.5f}, "handle 2");
    const float t = 0.3f; // frame 11
    const float c0 = p[1].X, c1 = p[1].X + e[1].X, c2 = p[2].X - e[2].X, c3 = p[2].X;
    const float s = 1 - t;
    const float want = s * s * s * c0 + 3 * s * s * t * c1 + 3 * s * t * t * c2 + t * t * t * c3;
    EXPECT_NEAR(KVN_EVALCURVE(p.data(), e.data(), 3, 11.0f).X, want, 1e-5f);
    // Without handle arrays the same handles are used.
    EXPECT_EQ(KVN_EVALCURVE(p.data(), nullptr, 3, 11.0f).X,
              KVN_EVALCURVE(p.data(), e.data(), 3, 11.0f).X);
    // Continuity through the inner key from both sides.
    KVN_VECTOR a = KVN_EVALCURVE(p.data(), e.data(), 3, std::nextafter(5.0f, 0.0f));
    KVN_VECTOR b = KVN_EVALCURVE(p.data(), e.data(), 3, std::nextafter(5.0f, 10.0f));
    expectNear(a, {4, 5, 6}, "left of inner key", 1e-4f);
    expectNear(b, {4, 5, 6}, "right of inner key", 1e-4f);
}

TEST(Keyframes, UnsortedKeysLastIntervalWins) {
    // Keys 0, 10, 5, 20: frame 7 lies in [0, 10) and in [5, 20); the later interval is used.
    const Track p = {{0, 0, 0, 0}, {10, 100, 0, 0}, {5, 50, 0, 0}, {20, 200, 0, 0}};
    EXPECT_FLOAT_EQ(KVN_EVALLINEAR(p.data(), 4, 7.0f).X, 50 + 150 * 2.0f / 15);
}

TEST(Keyframes, ExtremeKeysDoNotOverflow) {
    const Track p = {{INT32_MIN, 0, 0, 0}, {INT32_MAX, 1, 0, 0}};
    EXPECT_NEAR(KVN_EVALLINEAR(p.data(), 2, 0.0f).X, 0.5f, 1e-6f);
    EXPECT_NEAR(KVN_EVALCURVE(p.data(), nullptr, 2, 0.0f).X, 0.5f, 1e-6f);
}

TEST(Keyframes, SceneTracks) {
    KVN_SCENE scene{};
    Track pos = kThree, target = kTwo;
    std::vector<KVN_VECTOR> pe(3), te(2);
    scene.CAMPOSITION = pos.data();
    scene.CAMPOSKEYS = 3;
    scene.CAMTARGET = target.data();
    scene.CAMTARGETKEYS = 2;
    scene.CAMPOSEASE = pe.data();
    scene.CAMTARGETEASE = te.data();
    CALCCAMEASE(scene);
    expectNear(pe[1], {-0.5f, -1.0f / 3, 1.0f}, "position handle");
    expectNear(te[0], {10.0f / 6, 20.0f / 6, 5}, "target handle");
    KVN_VECTOR cp, ct;
    GETCAMERAPATH(cp, ct, scene, 5.0f);
    expectExact(cp, {4, 5, 6}, "camera position");
    expectExact(ct, {5, 10, 15}, "camera target");

    std::vector<KVN_OBJECT> objs(2);
    objs[1].POSITION = target.data();
    objs[1].POSKEYS = 2;
    scene.OBJ = objs.data();
    scene.OBJECTS = 2;
    scene.LIGHT[7].POSITION = pos.data();
    scene.LIGHT[7].POSKEYS = 3;
    KVN_VECTOR v;
    GETOBJECTPOS(v, scene, 1, 2.5f);
    expectNear(v, {2.5f, 5, 7.5f}, "object 1");
    GETLIGHTPOS(v, scene, 7, 15.0f);
    expectNear(v, {1, 2.5f, 7.5f}, "light 7");
    // Indices outside the tables and broken objects give the zero vector, not a stray read.
    for (int32_t bad : {-1, 2, 1000}) {
        v = {9, 9, 9};
        GETOBJECTPOS(v, scene, bad, 2.5f);
        expectExact(v, {0, 0, 0}, "object index outside");
    }
    objs[1].BROKEN = 1;
    GETOBJECTPOS(v, scene, 1, 2.5f);
    expectExact(v, {0, 0, 0}, "broken object");
    v = {9, 9, 9};
    GETLIGHTPOS(v, scene, 8, 1.0f);
    expectExact(v, {0, 0, 0}, "light 8");
}

TEST(Vectors, Helpers) {
    expectExact(VECNORMALIZE({0, 0, 0}), {0, 0, 0}, "normalize zero");
    expectNear(VECNORMALIZE({3, 0, 4}), {0.6f, 0, 0.8f}, "normalize 3,0,4", 1e-7f);
    // Squares are taken in double: a tiny vector still has a length and normalizes.
    expectExact(VECNORMALIZE({1e-30f, 0, 0}), {1, 0, 0}, "normalize tiny");
    expectExact(VECCROSS({1, 0, 0}, {0, 1, 0}), {0, 0, 1}, "cross x y");
    expectExact(VECCROSS({0, 1, 0}, {1, 0, 0}), {0, 0, -1}, "cross y x");
    expectExact(VECCROSS({1, 2, 3}, {4, 5, 6}), {-3, 6, -3}, "cross");
    EXPECT_EQ(VECLENGTH({3, 4, 12}), 13.0f);
    // No overflow in the squares: they are taken in double.
    EXPECT_FLOAT_EQ(VECLENGTH({3e20f, 4e20f, 0}), 5e20f);
    expectExact(VECSUB({1, 2, 3}, {0.5f, 4, -3}), {0.5f, -2, 6}, "sub");
    expectExact(VECADD({1, 2, 3}, {0.5f, 4, -3}), {1.5f, 6, 0}, "add");
    expectExact(VECSCALE({1, -2, 3}, 0.5f), {0.5f, -1, 1.5f}, "scale");
    expectExact(VECZERO(), {0, 0, 0}, "zero");
}

} // namespace

// Rotation and scale keys of one object against matrices worked out by hand: the key rotation
// after the key scale, as a GL (column-major) matrix.
TEST(Keyframes, RotationAndScaleKeysGiveTheObjectMatrix) {
    const float h = std::sqrt(0.5f);
    const float s85 = std::sin(85 * float(M_PI) / 180), c85 = std::cos(85 * float(M_PI) / 180);
    using Quats = std::vector<KVN_KEYQUAT>;
    struct MatrixCase {
        const char* what;
        Quats turns;
        Track scales;
        float frame;
        float rows[3][3]; // the expected 3 x 3 part, row after row
    };
    const Quats quarter = {{0, 0, 0, 0, 1}, {10, 0, 0, h, h}}; // 0 to 90 degrees about Z
    const MatrixCase cases[] = {
        {"half way to a quarter turn: 45 degrees",
         quarter,
         {},
         5,
         {{h, -h, 0}, {h, h, 0}, {0, 0, 1}}},
        {"before the first key: held", quarter, {}, -7, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // 90 degrees at 10, 180 at 30: frame 20 lies half-way along the second, longer interval.
        {"the middle of three keys: 135 degrees",
         {{0, 0, 0, 0, 1}, {10, 0, 0, h, h}, {30, 0, 0, 1, 0}},
         {},
         20,
         {{-h, -h, 0}, {h, -h, 0}, {0, 0, 1}}},
        {"after the last key: held", quarter, {}, 99, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {"one key, any frame", {{4, h, 0, 0, h}}, {}, 50, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        // 170 to -170 degrees: the short way passes 180, the long way would pass 0.
        {"across the flip, the shorter arc",
         {{0, 0, 0, s85, c85}, {10, 0, 0, -s85, c85}},
         {},
         5,
         {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        {"unnormalised keys count as their direction",
         {{0, 0, 0, 0, 3}, {10, 0, 0, 2, 2}},
         {},
         10,
         {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {"scale alone, linear",
         {},
         {{0, 1, 1, 1}, {10, 3, 1, 2}},
         5,
         {{2, 0, 0}, {0, 1, 0}, {0, 0, 1.5f}}},
        {"scale before its first key",
         {},
         {{0, 1, 1, 1}, {10, 3, 1, 2}},
         -3,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"scale after its last key",
         {},
         {{0, 1, 1, 1}, {10, 3, 1, 2}},
         20,
         {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}},
        // X is stretched first, then turned onto Y.
        {"turn after scale", quarter, {{0, 2, 1, 1}}, 10, {{0, -1, 0}, {2, 0, 0}, {0, 0, 1}}},
    };
    for (const MatrixCase& c : cases) {
        KVN_OBJECT o{};
        Quats turns = c.turns;
        Track scales = c.scales;
        o.ROTKEYS = int32_t(turns.size());
        o.ROTATE = turns.empty() ? nullptr : turns.data();
        o.SCALEKEYS = int32_t(scales.size());
        o.SCALE = scales.empty() ? nullptr : scales.data();
        KVN_SCENE s{};
        s.OBJECTS = 1;
        s.OBJ = &o;
        float m[16];
        ASSERT_TRUE(KVN_OBJECTKEYMATRIX(s, 0, c.frame, m)) << c.what;
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                EXPECT_NEAR(c.rows[row][col], m[col * 4 + row], 1e-5f)
                    << c.what << " row " << row << " col " << col;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(0.0f, m[i * 4 + 3]) << c.what;
            EXPECT_EQ(0.0f, m[12 + i]) << c.what;
        }
        EXPECT_EQ(1.0f, m[15]) << c.what;
    }
    // Without either track there is nothing to apply: the object draws as before.
    KVN_OBJECT still{};
    KVN_SCENE s{};
    s.OBJECTS = 1;
    s.OBJ = &still;
    float m[16];
    EXPECT_FALSE(KVN_OBJECTKEYMATRIX(s, 0, 3.0f, m));
    EXPECT_FALSE(KVN_OBJECTKEYMATRIX(s, 1, 3.0f, m));
}
