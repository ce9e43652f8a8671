// Flares: glowing sprites at the pivots of flare-source objects (material FLARESIZE above 0),
// dimmed or hidden where geometry covers them. The flare-map pass draws the sources as points and
// every other visible object in black over them and reads back each source's colour; the flare
// pass draws each flare additively in that colour on top of everything, so covered flares add
// nothing. A host composes a frame as: clear, flare map, clear, scene, flares.
//
// Name mapping: the engine names drop their leading underscore (_KVN_FLAREMAP -> KVN_FLAREMAP).
//
// Beyond the engine's own rules: a scene without camera tracks logs the engine's message and the
// flare map draws and measures nothing; lighting is switched off before the flare points are
// drawn; a flare point outside the view measures black, and the 3 x 3 block read around a point
// at the edge of the view keeps to the viewport (pixels outside count as black).
#pragma once

#include "kvn_types.h"

#include <cstdint>

// The flare map at FRAME: sets the camera (KVN_ENGINE.CAMPOSITION, CAMTARGET), hides every flare
// source for good (VISIBLE := false) and measures its TEMPCOLOR. Leaves the flare map in the
// colour and depth buffers.
void KVN_FLAREMAP(KVN_SCENE& SCENE, float FRAME);
// One occluder of the flare map: object OBJNUM in flat black at its animated position, turned by
// its rotation and scale keys (flares shine from pivots, which the keys do not move).
void KVN_RENDEROBJECTFLAREMAP(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
// The flare pass: every flare source's sprite in its TEMPCOLOR, additive, no depth test, facing
// the camera KVN_ENGINE holds. Leaves depth testing off and additive blending on.
void KVN_RENDERFLARES(const KVN_SCENE& SCENE, float FRAME);
