// Private to the renderers (object and scene renderers, shadows, flares, particles) and their
// tests: the steps they share.
//
// Why one place: the shadowed object renderer and the flare map's occluders are the object
// renderer drawn another way (from client memory instead of buffer objects, with darkened colours
// or in flat black), the flare map sets up the scene renderer's camera, and flares and particles
// draw the same camera-facing sprites. The engine sets GL state explicitly before each use and
// saves nothing, so a copied step carries its exact call order with it, and copies drift apart: a
// fix to one (an index check, a counter that must wrap, a rotation key) misses the others. Each
// step here is written once and emits the calls, in the order and with the values, that every one
// of its callers made before; the render and effects tests pin those streams by their pixels.
//
// What stays with each renderer is what only it does: fog, texture scrolling and the buffer
// objects (object renderer), the volume pass and the shadowed colours' vertex colours (shadows),
// the flare points and their read-back (flares), the pool (particles). Differences between the
// variants are parameters here, not copies: the shadow value scales the material's diffuse and
// specular colours (1 for the object renderer), anisotropic filtering is asked for or not, and
// the environment pass takes its blend factors and its draw from the caller.
//
// Every step that takes an object index expects an object the caller has found usable
// (KVN_OBJECTUSABLE, kvn_common.h); an index outside the table is a bug and stops the program
// (KVN_ASSERT).
#pragma once

#include "Modules/gl.h"
#include "kvn_types.h"

#include <cstdint>

// Placement.
// The object's position track at FRAME as a translation of the current matrix (none without keys).
void KVN_TRANSLATEBYTRACK(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
// The modelview matrix made current, pushed and moved along the object's track: with
// KVN_TURNBYKEYS, the placement of the wire outline and the flare map's occluders, which leave out
// the static rotation.
void KVN_PUSHTRACKED(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
// The object's rotation and scale keys at FRAME (KVN_OBJECTKEYMATRIX) about its pivot, on the
// current matrix; no call for an object without keys. True when the keys mirror the object (a
// negative determinant), so that its front faces wind clockwise on screen.
bool KVN_TURNBYKEYS(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
// The object's static rotation about its pivot, followed by its key matrix at FRAME when it has
// rotation or scale keys, on the current matrix. True when the keys mirror the object.
bool KVN_ROTATEABOUTPIVOT(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
// For a MIRRORED object only: clockwise front faces while it draws (ON), counter-clockwise again
// afterwards, so culling keeps its outside.
void KVN_MIRRORWINDING(bool MIRRORED, bool ON);
// The level-of-detail gate: LOD 0 always, LOD 1 within DRAWDISTANCE of the camera's position (from
// the pivot), anything else never.
bool KVN_INDRAWDISTANCE(const KVN_SCENE& SCENE, const KVN_OBJECT& O);
// The pivot moved along the position track at FRAME: where flares shine and emitters spawn.
KVN_VECTOR KVN_PIVOTPOSITION(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME);
// The full placement, KVN_PUSHTRACKED and the pivot rotation, then DRAW when the object passes
// the level-of-detail gate, with normals made unit length again while an object with scale keys
// draws (left off) and the winding of a mirrored one turned round; the modelview matrix is popped
// afterwards.
void KVN_DRAWPLACED(const KVN_SCENE& SCENE, int32_t OBJNUM, float FRAME,
                    void (*DRAW)(const KVN_SCENE& SCENE, const KVN_OBJECT& O, float FRAME));

// Surface.
// Back faces culled when the object's BACKFACECULL is set, else culling off.
void KVN_SETCULLING(const KVN_OBJECT& O);
// Culling, lighting as the material receives it, its texture (with the GL's maximum anisotropic
// filtering when ANISOTROPIC and the engine asks for it) and wrap mode, its colours with diffuse
// and specular scaled by SHADE, and the texture matrix with its tiling. Leaves the texture matrix
// current.
void KVN_SETSURFACE(const KVN_OBJECT& O, const KVN_MATERIAL& M, float SHADE, bool ANISOTROPIC);
// Lighting and texturing off: flat colour, as the wire outline, the flare map's occluders and the
// shadow volumes draw.
void KVN_SETUNLIT();
// The environment pass of an environment-mapped material: sphere-mapped coordinates on its
// ENVTEXTURE, blended by SRC and DST, drawn by DRAW only where the first pass left its depth.
// Leaves the depth function GL_LEQUAL, texture generation and blending off.
void KVN_ENVIRONMENTPASS(const KVN_OBJECT& O, const KVN_MATERIAL& M, GLenum SRC, GLenum DST,
                         void (*DRAW)(const KVN_OBJECT& O, const KVN_MATERIAL& M));

// Drawing from client memory (shadowed renderer, flare map, shadow volumes).
// The object is usable and has the vertex and corner arrays a client-array draw reads.
bool KVN_CLIENTDRAWABLE(const KVN_SCENE& SCENE, int32_t OBJNUM);
// Both buffer bindings back to 0, so that array pointers address client memory.
void KVN_UNBINDBUFFERS();
// The vertex array from the object's VERTEX.
void KVN_CLIENTVERTICES(const KVN_OBJECT& O);
// The object's triangles from its strip (render mode 1 with a strip) or its corner table.
void KVN_DRAWCLIENT(const KVN_OBJECT& O);

// Statistics: COUNTER grown by BY. A long run passes 2^31 triangles within minutes, so the
// counters wrap instead of overflowing.
void KVN_COUNT(int32_t& COUNTER, int32_t BY);

// Camera.
// Texture and projection matrices to identity; the projection matrix stays current.
void KVN_RESETMATRICES();
// The scene's perspective on the current matrix: the field of view in degrees, aspect 4:3 whatever
// the window.
void KVN_PERSPECTIVE(const KVN_SCENE& SCENE);
// The camera of the scene's tracks at FRAME into KVN_ENGINE.CAMPOSITION and CAMTARGET, and on
// the modelview matrix (loaded, Z up), which stays current.
void KVN_LOOKATTRACKS(const KVN_SCENE& SCENE, float FRAME);
// gluLookAt from EYE to CENTRE with Z up, on the current matrix.
void KVN_LOOKAT(const KVN_VECTOR& EYE, const KVN_VECTOR& CENTRE);

// Sprites of flares and particles.
// Camera-facing sprite axes for a camera at EYE looking at TARGET: H = d x (0, 1, 0) and
// V = d x ((0, 1, 0) x d) with d = EYE - TARGET, each of unit length. False (axes untouched) when
// either has length 0: the view runs along the Y axis, or EYE equals TARGET.
bool KVN_SPRITEAXES(KVN_VECTOR EYE, KVN_VECTOR TARGET, KVN_VECTOR& H, KVN_VECTOR& V);
// One sprite: a square standing on a corner around C, corners S away along -H, -V, +V, +H, the
// texture running along its diagonals; one GL_TRIANGLE_STRIP.
void KVN_DRAWSPRITE(KVN_VECTOR C, float S, KVN_VECTOR H, KVN_VECTOR V);
