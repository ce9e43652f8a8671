// Engine defaults and frame capture: eight full-frame capture textures, depth capture and the
// small glow texture.
//
// Name mapping: the engine names drop their leading underscore (_KVN_GLOWSIZE -> KVN_GLOWSIZE,
// _KORVANE_init -> KORVANE_init). The engine version bytes VERSIONA / VERSIONB are
// KVN_ENGINE_VERSIONA / KVN_ENGINE_VERSIONB here: the scene file unit has its own VERSIONA /
// VERSIONB (the file format version).
#pragma once

#include <cstdint>

// Full-frame capture textures (800 x 600 RGBA), made by KVN_INITFRAMEBUFFER; slot 0 is also the
// scene texture "$framebuffer$.jpg" and the overlay texture "RT".
extern uint32_t KVN_FRAME_BUFFER_TEXTURE[8];
// Glow capture texture (KVN_GLOWSIZE square), made by KVN_INITGLOW; 0 before.
extern uint32_t KVN_GLOW_TEXTURE;

// Engine settings; KORVANE_init sets their start-up values.
extern int32_t KVN_GLOWSIZE;       // 8: edge of the glow texture and the captured corner
extern int32_t KVN_FBSIZE;         // 512: frame-buffer size setting, read by nothing
extern bool KVN_ANISO;             // true: object textures get maximum anisotropic filtering
extern int32_t KVN_FLARE_INTERNAL; // 5: flare-map pass setting
extern bool KVN_CLIP_PLANE;        // false: user clip plane in the scene renderer
extern float KVN_GSCALE, KVN_XSCALE, KVN_YSCALE, KVN_ZSCALE; // 1.0: zoom and world scale
extern float KVN_AMBIENT_R, KVN_AMBIENT_G, KVN_AMBIENT_B;    // 1.0: stored ambient
extern float KVN_IAMBIENT_R, KVN_IAMBIENT_G, KVN_IAMBIENT_B; // 1.0: stored ambient
extern float KVN_MOVE_X, KVN_MOVE_Y, KVN_MOVE_Z;             // 0.0: stored offset
extern uint8_t KVN_ENGINE_VERSIONA, KVN_ENGINE_VERSIONB;     // 0 and 11: engine version 0.11
extern bool SHOWSELECTION; // true: selection outlines in the scene renderer

// Capture geometry.
constexpr int32_t KVN_CAPTURE_WIDTH = 800;
constexpr int32_t KVN_CAPTURE_HEIGHT = 600;
constexpr int32_t KVN_DEPTH_CAPTURE_SIZE = 512;

// Unit start-up: sets the engine settings above to their start-up values.
void KORVANE_init();
// Creates the eight capture textures (needs a current GL context, as all routines below).
void KVN_INITFRAMEBUFFER();
// Copies the frame buffer's lower-left 800 x 600 pixels into capture slot I (0..7).
void KVN_GETFRAMEBUFFER(int32_t I);
// Copies the depth buffer's lower-left 512 x 512 pixels into capture slot I as a depth texture.
void KVN_GETDEPTHBUFFER(int32_t I);
// Creates the glow texture.
void KVN_INITGLOW();
// Copies the frame buffer's lower-left KVN_GLOWSIZE square into the glow texture.
void KVN_GETGLOW();
