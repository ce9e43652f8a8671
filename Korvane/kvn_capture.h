// Engine defaults and frame capture: eight full-frame capture textures, depth capture and the
// small glow texture.
//
// The engine's settings (glow size, anisotropy, scales, ...) live in KVN_ENGINE (kvn_engine.h).
#pragma once

#include "kvn_engine.h"

#include <cstdint>
#include <string>
#include <vector>

// Full-frame capture textures (made 800 x 600 RGBA by KVN_INITFRAMEBUFFER, each capture gives its
// slot the picture's size); slot 0 is also the scene texture "$framebuffer$.jpg" and the overlay
// texture "RT".
extern uint32_t KVN_FRAME_BUFFER_TEXTURE[8];
// Glow capture texture (KVN_GLOWSIZE square), made by KVN_INITGLOW; 0 before.
extern uint32_t KVN_GLOW_TEXTURE;

// Capture geometry: the window's picture (KVN_ENGINE.KVN_PICTUREWIDTH x KVN_PICTUREHEIGHT unless
// a host draws at another size) and the depth capture.
constexpr int32_t KVN_CAPTURE_WIDTH = 800;
constexpr int32_t KVN_CAPTURE_HEIGHT = 600;
constexpr int32_t KVN_DEPTH_CAPTURE_SIZE = 512;

// Unit start-up: resets KVN_ENGINE to its start-up values.
void KORVANE_init();
// Creates the eight capture textures (needs a current GL context, as all routines below).
void KVN_INITFRAMEBUFFER();
// Copies the frame buffer's lower-left picture (KVN_ENGINE.KVN_PICTUREWIDTH x KVN_PICTUREHEIGHT)
// into capture slot I (0..7).
void KVN_GETFRAMEBUFFER(int32_t I);
// The read buffer's lower-left WIDTH x HEIGHT pixels as RGB rows from the top (the tools'
// pictures).
std::vector<uint8_t> KVN_READPICTURE(int32_t WIDTH, int32_t HEIGHT);
// KVN_READPICTURE written to PATH as a PNG; false when it cannot be written.
bool KVN_SAVEPICTURE(const std::string& PATH, int32_t WIDTH, int32_t HEIGHT);
// Copies the depth buffer's lower-left 512 x 512 pixels into capture slot I as a depth texture.
void KVN_GETDEPTHBUFFER(int32_t I);
// Creates the glow texture.
void KVN_INITGLOW();
// Copies the frame buffer's lower-left KVN_GLOWSIZE square into the glow texture.
void KVN_GETGLOW();
