// Particles: one pool per scene shared by all its emitters. Every pass spawns each enabled
// emitter's new particles, draws every live particle as an additive camera-facing diamond and
// advances it one step; the host calls it once per displayed frame, after the scene render of that
// frame (it reads the camera that render left in KVN_ENGINE).
//
// Name mapping: the engine names drop their leading underscore (_KVN_RENDERPARTICLES ->
// KVN_RENDERPARTICLES); the counter _KVN_RENDERED_PARTICLE is KVN_ENGINE.KVN_RENDERED_PARTICLE.
//
// Beyond the engine's own rules: a pool of no slots (or one given back) spawns and draws nothing;
// an emitter POWER of 0 gives the power ratio 0; a particle whose source is no longer an object of
// the scene is dropped.
#pragma once

#include "kvn_types.h"

#include <cstdint>

// Allocates a pool of PARTICLES free slots (a negative count counts as 0). When the memory cannot
// be had, says so on standard error and ends the program with status 1.
void KVN_GENPARTICLES(KVN_SCENE& SCENE, int32_t PARTICLES);
// Gives the pool back; the scene's PARTICLES count stays as it was.
void KVN_FREEPARTICLES(KVN_SCENE& SCENE);
// One particle pass at FRAME (the frame only places emitters that follow a position track).
void KVN_RENDERPARTICLES(KVN_SCENE& SCENE, float FRAME);

// The random offset of a spread S: (k - m) / 10000 with n = S * 10000 and m = S * 5000 (rounded
// to nearest, halves to even) and k uniform in 0 .. |n| - 1; 0 when n is 0.
float KVN_SPREADTERM(float S);
