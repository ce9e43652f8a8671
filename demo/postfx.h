// Post-processing composition: the captured scene rebuilt on screen from three quads.
#pragma once

#include "Modules/gl.h"

#include <cstdint>

// A: blurred middle strip (first scene), B: middle strip tinted by the current colour (second),
// C: middle strip untinted (third). NONE: no composition.
enum class DemoVariant : uint8_t { NONE, A, B, C };

// Limits drawing to the rows of the frame the composition shows (ON), or lifts the limit. The
// bands and the strip read captured rows 60..540 only (58..542 with what the linear filter mixes
// in; rows of the 800 x 600 picture, scaled to KVN_ENGINE's picture size); a scene drawn inside
// that scissor costs a fifth less and looks the same, as long as nothing else shows the capture (no
// overlay layer "RT", no scene material "$framebuffer$.jpg").
void DEMO_SHOWNROWS(bool ON);

// Variant A's blur strength at reading T of a window that starts at START and lasts SPAN: STRENGTH
// at START, falling linearly to 0 at START + SPAN (the first scene: 0.003 at 7000, 0 at 56000).
float DEMO_BLURSTRENGTH(int32_t T, int32_t START, int32_t SPAN, double STRENGTH);

// Clears the screen and rebuilds it from capture slot 0 (VARIANT is A, B or C): a middle strip
// (window rows 120..480) showing the same rows one to one, and bands above (rows 483..600) and
// below (rows 0..117) showing captured rows 480..540 and 60..120, columns 200..600, stretched,
// through SATURATE with saturation 0.33. Both programs take a sampler "texture" (unit 0) and a
// float "attr0". Variant A draws the strip through BLUR with strength BLURSTRENGTH; B and C draw it
// with the fixed-function pipeline, B modulated by the current colour, C in white. The uniform
// locations are looked up anew on every call. Face culling is switched off first: the quads run
// clockwise. Leaves: no program in use, GL_TEXTURE_2D on with slot 0 bound, lighting and culling
// off, the projection, model-view and texture matrices identity with GL_TEXTURE the current mode.
// Blending, the depth test, depth writes and the texture environment stay as they were.
void DEMO_POSTFX(DemoVariant VARIANT, GLhandleARB SATURATE, GLhandleARB BLUR, float BLURSTRENGTH);
