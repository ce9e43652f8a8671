// Engine state: every engine-wide value the renderers, capture and effects read or write, in one
// record. KORVANE_init (kvn_capture.h) resets it to the start-up values written here.
//
// Name mapping: the fields keep the engine's names without the leading underscore
// (_KVN_GSCALE -> KVN_ENGINE.KVN_GSCALE). The engine version bytes VERSIONA / VERSIONB are
// KVN_ENGINE_VERSIONA / KVN_ENGINE_VERSIONB: the scene file unit has its own VERSIONA / VERSIONB
// (the file format version).
#pragma once

#include "kvn_types.h"

#include <cstdint>

struct KVN_ENGINESTATE {
    // Camera of the last main, lit or picking render (and of the shadowed and flare-map passes).
    // The object renderer measures its level-of-detail distance from CAMPOSITION; flares and
    // particles read both.
    KVN_VECTOR CAMPOSITION{0, 0, 0};
    KVN_VECTOR CAMTARGET{0, 0, 0};
    // World scale applied after the camera by KVN_RENDERSCENEANIM; set by the host.
    float KVN_XSCALE = 1.0f, KVN_YSCALE = 1.0f, KVN_ZSCALE = 1.0f;
    // Uniform zoom on the projection of the lit and picking renders; set by the host.
    float KVN_GSCALE = 1.0f;
    // User clip plane 0 in KVN_RENDERSCENEANIM, with the equation PLANE (A, B, C, D, world
    // coordinates); both set by the host.
    bool KVN_CLIP_PLANE = false;
    double PLANE[4] = {0, 0, 0, 0};
    // The lit render outlines selected objects; set by the host.
    bool SHOWSELECTION = true;
    // Pointer position in window pixels (rows counted from the top) for picking; set by the host.
    int32_t MOUSEX = 0, MOUSEY = 0;
    // Stored by KVN_AMBIENT (the mirror render sets its mirrored level); no drawing reads them.
    float KVN_AMBIENT_R = 1.0f, KVN_AMBIENT_G = 1.0f, KVN_AMBIENT_B = 1.0f;
    // Stored by KVN_IAMBIENT; no drawing reads them.
    float KVN_IAMBIENT_R = 1.0f, KVN_IAMBIENT_G = 1.0f, KVN_IAMBIENT_B = 1.0f;
    // Stored by KVN_MOVE; no drawing reads them.
    float KVN_MOVE_X = 0.0f, KVN_MOVE_Y = 0.0f, KVN_MOVE_Z = 0.0f;
    // Object textures get the GL's maximum anisotropic filtering; set by the host.
    bool KVN_ANISO = true;
    // Statistics for the host, grown by the object renderer (triangles and objects drawn, an
    // environment pass not counted); nothing in the engine resets or reads them.
    int32_t KVN_RENDERED_FACE = 0;
    int32_t KVN_RENDERED_OBJ = 0;
    // Grown by the particle pass for every particle drawn; nothing in the engine resets or reads
    // it.
    int32_t KVN_RENDERED_PARTICLE = 0;
    // Edge in pixels of the glow texture and the corner it captures; set before KVN_INITGLOW.
    int32_t KVN_GLOWSIZE = 8;
    // The picture's size in pixels, the viewport the host draws the show into: what
    // KVN_GETFRAMEBUFFER copies and the post-processing's pixel rows refer to. A host that draws
    // at another size than the window's 800 x 600 (the capture tool) sets it.
    int32_t KVN_PICTUREWIDTH = 800, KVN_PICTUREHEIGHT = 600;
    // Frame-buffer size setting; nothing reads it.
    int32_t KVN_FBSIZE = 512;
    // Setting of the flare-map pass.
    int32_t KVN_FLARE_INTERNAL = 5;
    // Shadow-volume extrusion setting of the shadow passes.
    float KVN_INFINITY = 0.0f;
    // Engine version 0.11; nothing reads it.
    uint8_t KVN_ENGINE_VERSIONA = 0, KVN_ENGINE_VERSIONB = 11;
};

inline KVN_ENGINESTATE KVN_ENGINE;
