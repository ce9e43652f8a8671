// Particles: pool, spawning, the power ratio and its flags, the spread, and the drawn sprites.
#include "effects_fixture.h"
#include "support/test_support.h"

#include "Korvane/kvn_engine.h"
#include "Korvane/kvn_particles.h"
#include "Modules/gl.h"
#include "Modules/glu.h"
#include "Modules/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A 2 x 2 white texture for the sprites.
int32_t whiteTexture() {
    // The texture is created on the first call and kept for the process, so every emitter here
    // shares one texture name. It holds four RGBA texels of 255 with nearest filtering, so
    // sampling never blends in anything but white.
    static GLuint t = 0;
    if (!t) {
        const GLubyte white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                   255, 255, 255, 255, 255, 255, 255, 255};
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    }
    return int32_t(t);
}

// The camera looks along -x from (10, 0, 0) with an orthographic view: window x follows world y
// (-4..4, 100 pixels a unit), window y follows world z (-3..3).
void lookAlongX() {
    // The engine's camera fields get the same eye and target as gluLookAt below, so the particle
    // code and the GL matrices see the same view. The orthographic box spans 8 units over 800
    // pixels, which is 100 pixels a unit.
    KVN_ENGINE.CAMPOSITION = KVN_VECTOR{10, 0, 0};
    KVN_ENGINE.CAMTARGET = KVN_VECTOR{0, 0, 0};
    glViewport(0, 0, 800, 600);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-4, 4, -3, 3, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(10, 0, 0, 0, 0, 0, 0, 0, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
}

void clearFrame() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// With power 1 and a delta of 0.25, a particle is drawn four times before it is freed, as the flag
// cases show. perCall is how many particles are spawned on each render call. The colour 0.8, 0.4,
// 0.2 is what the pixel checks expect.
KVN_PARTICLEDATA emitter(int32_t perCall, float power, float deltaPower) {
    KVN_PARTICLEDATA e{};
    e.ENABLED = 1;
    e.COLOR = {0.8f, 0.4f, 0.2f};
    e.POWER = power;
    e.DELTAPOWER = deltaPower;
    e.NEWPARTICLE = perCall;
    e.TEXTURE = whiteTexture();
    e.SIZE = 0.5f;
    return e;
}

// A scene whose objects are the given emitters (one point each; no geometry is drawn here).
KVN_SCENE emitterScene(const std::vector<KVN_PARTICLEDATA>& emitters) {
    std::vector<KVN_OBJECT> objects;
    for (size_t i = 0; i < emitters.size(); i++) {
        // Three coincident vertices make a one-face mesh that gives the emitter a point at its
        // position and nothing visible.
        KVN_OBJECT o = MESHOBJECT("emitter", MESH{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}}});
        o.PARTICLE = emitters[i];
        objects.push_back(o);
    }
    return LOADEDSCENE(objects);
}

// Counts the slots in use; freed slots stay in the pool, marked DELETED.
int liveParticles(const KVN_SCENE& s) {
    int n = 0;
    for (int i = 0; i < s.PARTICLES; i++)
        n += !s.PARTICLE[i].DELETED;
    return n;
}

// The lit run of the row through window y, as its number of pixels.
int litWidth(int y) {
    // Reads one row of 800 RGB floats. A pixel counts as lit when its red exceeds 0.01, since
    // every particle colour here has a red part.
    std::vector<float> row(800 * 3);
    glReadPixels(0, y, 800, 1, GL_RGB, GL_FLOAT, row.data());
    int n = 0;
    for (int x = 0; x < 800; x++)
        n += row[size_t(3 * x)] > 0.01f;
    return n;
}

} // namespace

// Two particles are spawned per call and each is drawn four times. The draws climb 2, 4, 6, 8 and
// then hold at 8. After each step the two oldest are freed, so from the fourth call on 8 - 2 = 6
// remain.
TEST(Particles, SteadyStateKeepsFourGenerationsAlive) {
    KVN_GL_START();
    KVN_SCENE s = emitterScene({emitter(2, 1.0f, 0.25f)});
    FREEATEND freeS{s};
    KVN_GENPARTICLES(s, 100);
    lookAlongX();
    const int drawn[] = {2, 4, 6, 8, 8, 8, 8};
    const int alive[] = {2, 4, 6, 6, 6, 6, 6};
    for (int call = 0; call < 7; call++) {
        SCOPED_TRACE(call);
        const int32_t before = KVN_ENGINE.KVN_RENDERED_PARTICLE;
        KVN_RENDERPARTICLES(s, 0);
        EXPECT_EQ(drawn[call], KVN_ENGINE.KVN_RENDERED_PARTICLE - before);
        EXPECT_EQ(alive[call], liveParticles(s)) << "after the step";
    }
    // New particles fill the lowest free slots, so the pool never spreads beyond eight.
    for (int i = 8; i < s.PARTICLES; i++)
        EXPECT_TRUE(s.PARTICLE[i].DELETED) << i;
    KVN_FREEPARTICLES(s);
}

// The drawn-particle counter wraps around at the end of its range.
TEST(Particles, CounterWrapsAround) {
    // Two particles drawn starting from INT32_MAX wrap the counter to INT32_MIN + 1. The counter
    // is reset afterwards so later counts start from 0.
    KVN_GL_START();
    KVN_SCENE s = emitterScene({emitter(2, 1.0f, 0.25f)});
    FREEATEND freeS{s};
    KVN_GENPARTICLES(s, 4);
    lookAlongX();
    KVN_ENGINE.KVN_RENDERED_PARTICLE = INT32_MAX;
    KVN_RENDERPARTICLES(s, 0);
    EXPECT_EQ(INT32_MIN + 1, KVN_ENGINE.KVN_RENDERED_PARTICLE);
    KVN_ENGINE.KVN_RENDERED_PARTICLE = 0;
    KVN_FREEPARTICLES(s);
}

TEST(Particles, AFullPoolGivesItsLastSlotToTheNewest) {
    KVN_GL_START();
    // Emitter 0 spawns four into a pool of four; emitter 1's one spawn takes over slot 3.
    KVN_SCENE s = emitterScene({emitter(4, 1.0f, 0.25f), emitter(1, 1.0f, 0.25f)});
    FREEATEND freeS{s};
    KVN_GENPARTICLES(s, 4);
    lookAlongX();
    // Four are drawn, not five: the pool never grows past its four slots.
    const int32_t before = KVN_ENGINE.KVN_RENDERED_PARTICLE;
    KVN_RENDERPARTICLES(s, 0);
    EXPECT_EQ(4, KVN_ENGINE.KVN_RENDERED_PARTICLE - before);
    // Slot 3 first held emitter 0's last particle; emitter 1 spawned after it.
    const int32_t sources[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(sources[i], s.PARTICLE[i].SOURCE) << i;
    KVN_FREEPARTICLES(s);
}

namespace {

// The bits of COLORATTRIB as these cases use them: 1 fades the colour out, 4 fades it in, 2
// shrinks the sprite and 8 grows it. Each factor follows the power ratio, which drops from 1 by
// 0.25 a step.
struct FlagCase {
    uint8_t attrib;
    float colour[4]; // colour factor on the particle's four draws
    float size[4];   // size factor
};

} // namespace

// Each case builds a fresh scene with one particle that moves one unit (100 pixels) per draw. With
// attrib 1 the colour factor goes 1, 0.75, 0.5, 0.25. With attrib 8 the size goes 0, 0.25, 0.5,
// 0.75, so nothing is lit on the first draw. Where opposite bits are both set, as in 5 and 10, the
// fade-in and the growth win.
TEST(Particles, PowerRatioFadesAndSizesAsTheFlagsSay) {
    KVN_GL_START();
    const FlagCase cases[] = {
        {0, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {1, {1, 0.75f, 0.5f, 0.25f}, {1, 1, 1, 1}},
        {4, {0, 0.25f, 0.5f, 0.75f}, {1, 1, 1, 1}},
        {5, {0, 0.25f, 0.5f, 0.75f}, {1, 1, 1, 1}}, // the fade-in is applied last and wins
        {2, {1, 1, 1, 1}, {1, 0.75f, 0.5f, 0.25f}},
        {8, {1, 1, 1, 1}, {0, 0.25f, 0.5f, 0.75f}},
        {10, {1, 1, 1, 1}, {0, 0.25f, 0.5f, 0.75f}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(int(c.attrib));
        KVN_PARTICLEDATA e = emitter(1, 1.0f, 0.25f);
        e.COLORATTRIB = c.attrib;
        e.SIZE = 1.0f;
        e.DELTAVECTOR = {0, 1, 0}; // one unit (100 pixels) to the right per step
        KVN_SCENE s = emitterScene({e});
        FREEATEND freeS{s};
        s.OBJ[0].POS = KVN_VECTOR{0, -2, 0}; // the emitter sits at window x 200
        KVN_GENPARTICLES(s, 10);
        lookAlongX();
        for (int draw = 0; draw < 4; draw++) {
            SCOPED_TRACE(draw);
            clearFrame();
            KVN_RENDERPARTICLES(s, 0);
            // Disabling the emitter after the first call stops spawning, but the particle already
            // made keeps stepping.
            s.OBJ[0].PARTICLE.ENABLED = 0; // one particle only; it lives on
            // Drawn where it was spawned first, then one step further on each call.
            const int x = 200 + 100 * draw;
            const float f = c.colour[draw];
            // A sprite of size 0 draws nothing, so its colour cannot be read.
            if (c.size[draw] > 0) {
                RGBF p = PIXEL(x, 300);
                EXPECT_NEAR(0.8f * f, p.R, 0.01f);
                EXPECT_NEAR(0.4f * f, p.G, 0.01f);
                EXPECT_NEAR(0.2f * f, p.B, 0.01f);
            }
            // The diamond's width through its centre is twice its half-diagonal.
            EXPECT_NEAR(200 * c.size[draw] * (f > 0), litWidth(300), 3);
        }
        EXPECT_EQ(0, liveParticles(s)) << "freed after its fourth step";
        KVN_FREEPARTICLES(s);
    }
}

// A term is a whole number of ten-thousandths, from minus half the spread up to just under half of
// it: for 0.2, from -0.1 to 0.0999. The check on each value allows only rounding error, and 20000
// draws per case are expected to reach both ends.
TEST(Particles, SpreadTermsStayWithinHalfTheSpreadInStepsOfATenThousandth) {
    KVN_TEST_START();
    struct Case {
        float spread, lo, hi;
    };
    const Case cases[] = {
        {0.2f, -0.1f, 0.0999f},
        {0.00004f, 0, 0}, // n rounds to 0: no spread
        {0, 0, 0},
        {-0.2f, 0.1f, 0.2999f}, // a negative spread lands beside the base
    };
    // A single reset before all cases makes the draw sequence the same on every run.
    SYS_RANDOMRESET();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spread);
        float lo = 1, hi = -1;
        for (int i = 0; i < 20000; i++) {
            float t = KVN_SPREADTERM(c.spread);
            EXPECT_NEAR(std::round(t * 10000.0f), t * 10000.0f, 1e-3f);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        EXPECT_NEAR(c.lo, lo, 1e-6f);
        EXPECT_NEAR(c.hi, hi, 1e-6f);
    }
    // No spread draws nothing from the shared generator.
    SYS_RANDOMRESET();
    // The first number after a reset is taken again after a zero-spread term; if it matches, that
    // term consumed nothing.
    const uint32_t first = SYS_RANDOM(1000000);
    SYS_RANDOMRESET();
    KVN_SPREADTERM(0);
    EXPECT_EQ(first, SYS_RANDOM(1000000));
}

TEST(Particles, SpawnedColoursAndVelocitiesCarryTheSpread) {
    KVN_GL_START();
    KVN_PARTICLEDATA e = emitter(500, 1.0f, 0.25f);
    e.COLOR = {0.5f, 0.5f, 0.5f};
    e.COLORSPREAD = {0.2f, 0, 0};
    e.DELTAVECTORSPREAD = {0, 0, 0.02f};
    KVN_SCENE s = emitterScene({e});
    FREEATEND freeS{s};
    KVN_GENPARTICLES(s, 500);
    lookAlongX();
    KVN_RENDERPARTICLES(s, 0);
    float lo = 1, hi = 0;
    for (int i = 0; i < 500; i++) {
        const KVN_PARTICLE& p = s.PARTICLE[i];
        ASSERT_GE(p.COLOR.R, 0.5f - 0.1f - 1e-6f) << i;
        ASSERT_LE(p.COLOR.R, 0.5f + 0.0999f + 1e-6f) << i;
        lo = std::min(lo, p.COLOR.R);
        hi = std::max(hi, p.COLOR.R);
        EXPECT_EQ(0.5f, p.COLOR.G) << "no spread: exactly the base";
        EXPECT_EQ(0.0f, p.DELTAVECTOR.X);
        EXPECT_LE(std::abs(p.DELTAVECTOR.Z), 0.01f);
    }
    EXPECT_LT(lo, 0.42f) << "the spread is used";
    EXPECT_GT(hi, 0.58f);
    KVN_FREEPARTICLES(s);
}

// The generator is reset after the scene is built and the view set, so both runs draw the same
// numbers over twelve calls. Their pools are then compared byte for byte.
TEST(Particles, TheSameSeedSpawnsTheSameParticles) {
    KVN_GL_START();
    KVN_PARTICLEDATA e = emitter(3, 1.0f, 0.1f);
    e.COLORSPREAD = {0.3f, 0.2f, 0.1f};
    e.DELTAVECTORSPREAD = {0.5f, 0.5f, 0.5f};
    std::vector<KVN_PARTICLE> runs[2];
    for (std::vector<KVN_PARTICLE>& run : runs) {
        KVN_SCENE s = emitterScene({e});
        FREEATEND freeS{s};
        KVN_GENPARTICLES(s, 64);
        lookAlongX();
        SYS_RANDOMRESET();
        for (int call = 0; call < 12; call++)
            KVN_RENDERPARTICLES(s, 0);
        run.assign(s.PARTICLE, s.PARTICLE + s.PARTICLES);
        KVN_FREEPARTICLES(s);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    EXPECT_EQ(0, memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(KVN_PARTICLE)));
    EXPECT_NE(runs[0][0].COLOR.R, runs[0][1].COLOR.R) << "the spread varies between particles";
}

// After one normal call, the camera is moved onto the Y axis looking straight along it, and then
// onto its target. None of these calls draws, steps or spawns: the counter and the pool bytes stay
// as they were. The depth write mask turned on just before each call is still on afterwards.
TEST(Particles, AViewAlongTheYAxisNeitherDrawsNorAges) {
    KVN_GL_START();
    KVN_SCENE s = emitterScene({emitter(2, 1.0f, 0.25f)});
    FREEATEND freeS{s};
    KVN_GENPARTICLES(s, 16);
    lookAlongX();
    KVN_RENDERPARTICLES(s, 0);
    std::vector<KVN_PARTICLE> before(s.PARTICLE, s.PARTICLE + s.PARTICLES);
    const int32_t drawn = KVN_ENGINE.KVN_RENDERED_PARTICLE;
    const KVN_VECTOR eyes[] = {{0, 10, 0}, {0, -3, 0}, {0, 0, 0}}; // along Y, and onto the target
    for (const KVN_VECTOR& eye : eyes) {
        KVN_ENGINE.CAMPOSITION = eye;
        glDepthMask(true);
        KVN_RENDERPARTICLES(s, 0);
        EXPECT_EQ(drawn, KVN_ENGINE.KVN_RENDERED_PARTICLE);
        EXPECT_EQ(0, memcmp(before.data(), s.PARTICLE, before.size() * sizeof(KVN_PARTICLE)));
        GLboolean mask = 0;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_TRUE(mask) << "depth writes are back on";
    }
    KVN_FREEPARTICLES(s);
}

// Two cases the engine must pass over: a pool with no slots (before and after it is given back),
// and an emitter whose power is 0.
TEST(Particles, DataTheEngineCannotUseDrawsNothing) {
    KVN_GL_START();
    lookAlongX();
    {
        SCOPED_TRACE("a pool of no slots with an enabled emitter");
        KVN_SCENE s = emitterScene({emitter(3, 1.0f, 0.25f)});
        FREEATEND freeS{s};
        KVN_GENPARTICLES(s, 0);
        const int32_t before = KVN_ENGINE.KVN_RENDERED_PARTICLE;
        KVN_RENDERPARTICLES(s, 0);
        EXPECT_EQ(before, KVN_ENGINE.KVN_RENDERED_PARTICLE);
        KVN_FREEPARTICLES(s);
        EXPECT_EQ(0, s.PARTICLES);
        KVN_RENDERPARTICLES(s, 0); // a pool given back draws nothing either
        EXPECT_EQ(before, KVN_ENGINE.KVN_RENDERED_PARTICLE);
    }
    {
        SCOPED_TRACE("an emitter power of 0: ratio 0, so a fade-in shows the full colour");
        KVN_PARTICLEDATA e = emitter(1, 0.0f, 0.25f);
        e.COLORATTRIB = 4;
        KVN_SCENE s = emitterScene({e});
        FREEATEND freeS{s};
        KVN_GENPARTICLES(s, 4);
        clearFrame();
        // With power 0 the ratio is 0, so the fade-in factor is 1 - 0 = 1 and the first draw shows
        // the full colour. The emitter sits at the origin, and SIZE 0.5 reaches 50 pixels round
        // it, so pixel (400, 300) is covered.
        KVN_RENDERPARTICLES(s, 0);
        RGBF p = PIXEL(400, 300);
        EXPECT_NEAR(0.8f, p.R, 0.01f);
        EXPECT_NEAR(0.4f, p.G, 0.01f);
        KVN_FREEPARTICLES(s);
    }
}

// The threadsafe death-test style starts the program again to run the statement. The statement
// should exit with code 1 and a message naming the requested pool size.
TEST(ParticlesDeathTest, APoolThatCannotBeAllocatedEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KVN_TEST_START();
    KVN_SCENE s{};
    s.NAME = "huge";
    EXPECT_EXIT(KVN_GENPARTICLES(s, INT32_MAX), testing::ExitedWithCode(1),
                "KVN_GENPARTICLES: no memory for a pool of 2147483647 particles");
}
