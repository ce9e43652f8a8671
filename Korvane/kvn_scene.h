// Scene renderers: a whole loaded scene at a frame with its animated camera, eight lights and
// the objects pass by pass, each with its material's alpha, blend and depth state; the lit preview
// with selection outlines, picking, the mirror pass, the camera-only set-up routines, object
// control by name and the frame clear.
//
// Name mapping: leading underscores before a capital are dropped (_KVN_RENDERSCENEANIM ->
// KVN_RENDERSCENEANIM). The engine values these routines read and write (camera, scales, clip
// plane, pointer, selection outlines, stored ambient and offset) are fields of KVN_ENGINE
// (kvn_engine.h).
//
// The caller owns the GL context, the viewport, the buffer clear and the swap. A scene without a
// camera position or target track logs the engine's message and draws nothing (there is no camera
// to evaluate). Draw order is pass number first, then object order; only the pass numbers the
// visible objects use (0..MAXPASS) are visited. Objects that are not KVN_OBJECTDRAWABLE are
// skipped by every renderer.
#pragma once

#include "Modules/base.h"
#include "kvn_types.h"

#include <cstdint>

// The two engine messages: the renderers log the first, the camera set-up routines and the mirror
// pass the second.
constexpr const char* KVN_NOCAMERA_UPPER =
    "KORVANE: Scene not renderable without camera animation target and position track";
constexpr const char* KVN_NOCAMERA_MIXED =
    "Korvane: Scene not renderable without camera animation target and position track";

// Draws SCENE at FRAME: 4:3 perspective, camera from its tracks (into KVN_ENGINE.CAMPOSITION and
// CAMTARGET, Z up), world scale, optional clip plane 0, the lights, then the passes. Leaves the
// modelview matrix current with the camera loaded, the last material's blend and depth settings,
// the alpha test off, depth writes on and the lights configured.
void KVN_RENDERSCENEANIM(const KVN_SCENE& SCENE, float FRAME);
// Preview: as KVN_RENDERSCENEANIM with the KVN_GSCALE zoom on the projection, no world scale and
// no clip plane, selected objects outlined in white before the passes (when SHOWSELECTION), and
// no per-material depth function.
void KVN_RENDERSCENEANIM_LIT(const KVN_SCENE& SCENE, float FRAME);
// The shadowed drawing of the lit preview: each object's depth function from its material (after
// GL_LESS) as in KVN_RENDERSCENEANIM, and each object drawn by KVN_RENDEROBJECTSHADOW
// (kvn_shadow.h). The host sets the stencil test that limits it to the shadowed pixels.
void KVN_RENDERSCENEANIMSHADOW(const KVN_SCENE& SCENE, float FRAME);
// Draws SCENE at FRAME in selection mode around the pointer (KVN_ENGINE.MOUSEX, MOUSEY, rows
// counted from the top of the viewport). Returns the nearest hit object's index + 1, or 0 for
// none (or a selection buffer overflow).
int32_t KVN_RENDERSCENEANIMPICK(const KVN_SCENE& SCENE, float FRAME);
// A reflection around object MIRROROBJECT: every other object mirrored by the scale
// (MIRRORX, MIRRORY, MIRRORZ), the mirror object additively at frame 0, then every other object
// unmirrored. Ignores visibility, passes, lights and the material tables.
void KVN_RENDERSCENEANIM_MIRROR(const KVN_SCENE& SCENE, int32_t MIRROROBJECT, float FRAME,
                                float MIRRORX, float MIRRORY, float MIRRORZ, float MIRROREDLEVEL);

// Camera only, on the projection matrix (modelview identity), with the perspective scaled by
// 0.00001: the camera of the scene's tracks at FRAME (KVN_ENGINE's camera is not changed).
void KVN_SCENESETCAMANIM(const KVN_SCENE& SCENE, float FRAME);
// The same with a given position and target.
void KVN_SCENESETCAM(const KVN_SCENE& SCENE, const KVN_VECTOR& POSITION, const KVN_VECTOR& TARGET);

// Shows (ENABLE) or hides (DISABLE) every object named exactly NAME.
void KVN_ENABLE(KVN_SCENE& SCENE, const ShortString& NAME);
void KVN_DISABLE(KVN_SCENE& SCENE, const ShortString& NAME);
// The index of the last object named exactly NAME (case-sensitive), or 65535.
int32_t KVN_INDEXBYNAME(const KVN_SCENE& SCENE, const ShortString& NAME);

// Store their values in KVN_ENGINE; no drawing reads them.
void KVN_AMBIENT(float R, float G, float B);
void KVN_MOVE(float X, float Y, float Z);

// Clears colour (to black, alpha 0), depth and stencil.
void KVN_CLEAR();
