// Stencil shadow volumes: the per-frame volume pass that counts silhouette extrusions into the
// stencil buffer (depth-pass), from one point light.
//
// Also the shadowed object renderer, which draws an object from its client-side arrays with the
// colours of shadow-receiving objects scaled by the scene's SHADOWVALUE (the shadowed scene
// renderer KVN_RENDERSCENEANIMSHADOW, beside the other scene renderers in kvn_scene.h, calls it).
//
// Name mapping: the engine names drop their leading underscore (_KVN_RENDERSTENCIL ->
// KVN_RENDERSTENCIL); the extrusion factor _KVN_INFINITY is KVN_ENGINE.KVN_INFINITY, which
// KVN_RENDERSTENCIL copies from the scene's INFINITYFACTOR.
#pragma once

#include "kvn_types.h"

#include <cstdint>

// LIGHTVISIBLE[f] := the light L lies on the counter-clockwise side of triangle f, the object
// translated by POSITION (a light in the triangle's plane counts as not facing).
void KVN_FACE_VISIBLE(KVN_OBJECT& OBJ, KVN_VECTOR LIGHTPOSITION, KVN_VECTOR POSITION);
// CONTOUR[3f + k] := edge k of a light-facing triangle f has no neighbour or an unlit one.
void KVN_SCAN_CONTOUR(KVN_OBJECT& OBJ);
// Appends one quadrilateral (V1, V1 extruded, V2 extruded, V2) per contour edge to the scene's
// VOLUMEARRAY at VOLUMEARRAYLENGTH, extruded by KVN_ENGINE.KVN_INFINITY. Stops when the array is
// full.
void KVN_CALC_VOLUME(KVN_SCENE& SCENE, const KVN_OBJECT& OBJ, KVN_VECTOR LIGHTPOSITION,
                     KVN_VECTOR POSITION);
// The scene's volume arrays, made at its first volume pass rather than at load, so a scene that
// never casts a shadow never pays for them: VOLUMEARRAY with room for three quadrilaterals per
// triangle of its prepared objects, and VOLUMEARRAYINDEX pointing at the one index table every
// scene shares (slot q: 4q, 4q+1, 4q+2 and 4q+2, 4q+3, 4q), grown when a larger scene needs it.
// Arrays a host set itself are used as they are. Returns the quadrilateral slots; 0 when the scene
// has no triangles or there is no memory.
int64_t KVN_VOLUMEARRAYS(KVN_SCENE& SCENE);
// Gives the scene's volume array back and clears both fields; the shared index table stays.
void KVN_FREEVOLUMEARRAYS(KVN_SCENE& SCENE);
// The volume pass over every visible shadow caster at FRAME. Leaves the stencil test on with
// GL_ALWAYS, culling and the depth test (GL_LEQUAL) on, lighting and blending off; never clears
// the stencil buffer.
void KVN_RENDERSTENCIL(KVN_SCENE& SCENE, KVN_VECTOR LIGHTPOSITION, float FRAME);

// Object OBJNUM at FRAME as the object renderer draws it, but from its client-side arrays (and
// strip), without fog, anisotropy or texture scrolling, and, when the object receives shadows, with
// its diffuse and specular colours scaled by the scene's SHADOWVALUE.
void KVN_RENDEROBJECTSHADOW(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
