// Object renderer: one object of a loaded scene at a frame (fog, placement, level of detail,
// material, texture tiling and scrolling, environment pass), and its wire outline.
//
// Name mapping: leading underscores before a capital are dropped (_KVN_RENDEROBJECT ->
// KVN_RENDEROBJECT). The engine's message routine MSGBOX is KVN_MSGBOX in kvn_common.h.
//
// Objects are drawn from the buffer objects the scene loader made, one glDrawElements per pass;
// afterwards both buffer bindings are back to 0, so client-array draws (shadows, flares, the wire
// outline) read client memory. An index outside the object table (negative too), or an object that
// is not KVN_OBJECTDRAWABLE draws nothing and makes no GL call. The alpha test, blending and depth
// state are the scene renderer's (kvn_scene.h). The steps this renderer shares with its variants
// (the shadowed and flare-map renderers) are in kvn_render_local.h.
#pragma once

#include "kvn_types.h"

#include <cstdint>

// True when object OBJNUM can be drawn from buffers: it exists, the loader found it sound, its
// material index lies inside the table and its buffer objects exist (a scene loaded without a GL
// context has none).
bool KVN_OBJECTDRAWABLE(const KVN_SCENE& SCENE, int32_t OBJNUM);

// Draws object OBJNUM of SCENE at FRAME. Leaves fog off, the modelview matrix as it was, the
// texture matrix with the object's tiling and scroll, and culling, lighting and texturing as the
// object's material set them.
void KVN_RENDEROBJECT(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);

// Outlines object OBJNUM at FRAME with lines of grey level LEVEL (1.0 white), every triangle's
// three edges, at its animated position and turned by its rotation and scale keys, without the
// static rotation. Sets line width 2.0 and depth function GL_LESS, also when the index is out of
// range.
void KVN_RENDEROBJECTWIREFRAME(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME, float LEVEL);

// Stores R, G, B in KVN_ENGINE.KVN_IAMBIENT_R/G/B; no drawing reads them.
void KVN_IAMBIENT(float R, float G, float B);
