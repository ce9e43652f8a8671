// Particle pool, spawning, drawing and stepping.
#include "kvn_particles.h"

#include "kvn_engine.h"
#include "kvn_math.h"
#include "kvn_render_local.h"

#include "Modules/gl.h"
#include "Modules/random.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The lowest free slot at or after from; the last slot when none is free (a new particle then
// takes it over). Spawns within one pass search on from the slot found last: nothing is freed
// while spawning, so every slot before it is live.
int32_t freeSlot(const KVN_SCENE& s, int32_t& from) {
    while (from < s.PARTICLES && !s.PARTICLE[from].DELETED)
        from++;
    // Once the pool is full, from stays at PARTICLES, so every further spawn in this pass rewrites
    // the last slot.
    return from < s.PARTICLES ? from : s.PARTICLES - 1;
}

void spawn(KVN_SCENE& s, float frame) {
    // The search restarts at 0 each pass, so slots freed by the previous pass's step are reused
    // first.
    int32_t from = 0;
    for (int32_t e = 0; e < s.OBJECTS; e++) {
        const KVN_OBJECT& o = s.OBJ[e];
        const KVN_PARTICLEDATA& em = o.PARTICLE;
        if (!em.ENABLED) continue;
        // The emitter is placed once per pass, so all of its new particles start at the same
        // point.
        const KVN_VECTOR p = KVN_PIVOTPOSITION(s, e, frame);
        for (int32_t n = 0; n < em.NEWPARTICLE; n++) {
            KVN_PARTICLE& pt = s.PARTICLE[freeSlot(s, from)];
            pt.DELETED = 0;
            pt.COLORATTRIB = em.COLORATTRIB;
            // Starting power equals the emitter's POWER, so the draw ratio begins at 1.
            pt.POWER = em.POWER;
            pt.DELTAPOWER = em.DELTAPOWER;
            pt.SOURCE = e;
            pt.POS = p;
            // Each component draws its own random offset.
            pt.COLOR.R = em.COLOR.R + KVN_SPREADTERM(em.COLORSPREAD.R);
            pt.COLOR.G = em.COLOR.G + KVN_SPREADTERM(em.COLORSPREAD.G);
            pt.COLOR.B = em.COLOR.B + KVN_SPREADTERM(em.COLORSPREAD.B);
            pt.DELTAVECTOR.X = em.DELTAVECTOR.X + KVN_SPREADTERM(em.DELTAVECTORSPREAD.X);
            pt.DELTAVECTOR.Y = em.DELTAVECTOR.Y + KVN_SPREADTERM(em.DELTAVECTORSPREAD.Y);
            pt.DELTAVECTOR.Z = em.DELTAVECTOR.Z + KVN_SPREADTERM(em.DELTAVECTORSPREAD.Z);
        }
    }
}

void drawAndStep(KVN_SCENE& s, KVN_VECTOR h, KVN_VECTOR v) {
    for (int32_t i = 0; i < s.PARTICLES; i++) {
        KVN_PARTICLE& pt = s.PARTICLE[i];
        if (pt.DELETED) continue;
        if (pt.SOURCE < 0 || pt.SOURCE >= s.OBJECTS) {
            pt.DELETED = 1; // its emitter is gone (the scene was reloaded with fewer objects)
            continue;
        }
        const KVN_PARTICLEDATA& em = s.OBJ[pt.SOURCE].PARTICLE;
        glBindTexture(GL_TEXTURE_2D, GLuint(em.TEXTURE));
        float size = em.SIZE;
        glColor3f(pt.COLOR.R, pt.COLOR.G, pt.COLOR.B);
        // r is the fraction of power left and q is the fraction spent. For example, emitter POWER
        // 10 and particle POWER 4 give r = 0.4 and q = 0.6.
        const float r = em.POWER != 0.0f ? pt.POWER / em.POWER : 0.0f;
        const float q = 1.0f - r;
        // The flags are applied in order, so bit 4's colour overrides bit 1's and bit 8's size
        // overrides bit 2's.
        if (pt.COLORATTRIB & 1) glColor3f(pt.COLOR.R * r, pt.COLOR.G * r, pt.COLOR.B * r);
        if (pt.COLORATTRIB & 2) size = em.SIZE * r;
        if (pt.COLORATTRIB & 4) glColor3f(pt.COLOR.R * q, pt.COLOR.G * q, pt.COLOR.B * q);
        if (pt.COLORATTRIB & 8) size = em.SIZE * q;
        KVN_DRAWSPRITE(pt.POS, size, h, v);
        KVN_COUNT(KVN_ENGINE.KVN_RENDERED_PARTICLE, 1);

        // The particle is drawn before it steps, so its first draw is at the spawn point with full
        // power. POWER 10 with DELTAPOWER 3 draws four times (10, 7, 4, 1) and is then freed; a
        // DELTAPOWER of 0 or below keeps it live.
        pt.POWER -= pt.DELTAPOWER;
        pt.POS = VECADD(pt.POS, pt.DELTAVECTOR);
        if (pt.POWER <= 0.0f) pt.DELETED = 1;
    }
}

} // namespace

void KVN_GENPARTICLES(KVN_SCENE& SCENE, int32_t PARTICLES) {
    const uint32_t count = PARTICLES > 0 ? uint32_t(PARTICLES) : 0;
    const std::string label = SCENE.NAME.str() + " particle info ";
    void* pool = nullptr;
    // The byte count must fit the 32-bit size SYS_MemGet takes; otherwise pool stays null and the
    // program exits.
    if (count <= UINT32_MAX / sizeof(KVN_PARTICLE))
        pool = SYS_MemGet(uint32_t(count * sizeof(KVN_PARTICLE)), label.c_str());
    if (!pool) {
        fprintf(stderr, "KVN_GENPARTICLES: no memory for a pool of %u particles (scene %s)\n",
                count, SCENE.NAME.str().c_str());
        SYS_SYSEXIT(1);
    }
    SCENE.PARTICLE = static_cast<KVN_PARTICLE*>(pool);
    SCENE.PARTICLES = int32_t(count);
    // Only DELETED is set; freeSlot and drawAndStep read nothing else from a free slot.
    for (uint32_t i = 0; i < count; i++)
        SCENE.PARTICLE[i].DELETED = 1;
}

void KVN_FREEPARTICLES(KVN_SCENE& SCENE) {
    SYS_MemFree(reinterpret_cast<void**>(&SCENE.PARTICLE));
    // A null pointer makes KVN_RENDERPARTICLES skip a pool that has been given back, whatever
    // SYS_MemFree does with it.
    SCENE.PARTICLE = nullptr;
}

void KVN_RENDERPARTICLES(KVN_SCENE& SCENE, float FRAME) {
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    // Particles test against the scene's depth without writing it, and additive ONE/ONE blending
    // makes their draw order irrelevant.
    glDepthMask(false);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);

    KVN_VECTOR h, v;
    const bool facing = KVN_SPRITEAXES(KVN_ENGINE.CAMPOSITION, KVN_ENGINE.CAMTARGET, h, v);
    // Without usable sprite axes nothing spawns or steps, so the particles hold still for that
    // pass.
    if (facing && SCENE.PARTICLE && SCENE.PARTICLES > 0) {
        spawn(SCENE, FRAME);
        drawAndStep(SCENE, h, v);
    }
    // Only depth writes are restored; culling, blending and texturing stay as set above.
    glDepthMask(true);
}

float KVN_SPREADTERM(float S) {
    const double n = std::nearbyint(double(S) * 10000.0);
    const double m = std::nearbyint(double(S) * 5000.0);
    // A spread too wide for 32-bit draws is no spread a scene means; it adds nothing.
    if (n == 0.0 || !(std::fabs(n) < 4294967296.0)) return 0.0f;
    const uint32_t k = SYS_RANDOM(uint32_t(std::fabs(n)));
    return float((double(k) - m) / 10000.0);
}
