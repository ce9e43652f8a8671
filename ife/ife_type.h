// Overlay records: an overlay is a stack of textured, keyframed 2D layers.
#pragma once

#include "Modules/base.h"

#include <cstdint>

// The largest overlay the records describe: layers 0..1000, keys 0..10000 per layer.
constexpr int32_t IFE_MAXLAYERS = 1001;
constexpr int32_t IFE_MAXKEYS = 10001;

// One key of a layer, on the 1024 x 768 virtual screen (origin bottom left, y up).
struct ife_keys {
    int32_t TIME;          // in the overlay's time unit
    float X, Y;            // centre of the rectangle
    uint8_t INTERPOLATION; // curve to the next key: 0 linear, 1 sine ease-out, 2 sine ease-in
    float ANGLE;           // degrees, counter-clockwise
    float WIDTH, HEIGHT;   // full size
    float R, G, B, A;      // 0..255
};

// One layer: a textured, tinted, rotated rectangle following its keys.
struct ife_layer {
    ShortString TEXTURENAME; // image file inside the texture directory, or "RT" / "GLOW"
    ShortString TEXTUREPATH; // as read; used by nothing
    ShortString LAYERNAME;   // as read; used by nothing
    int32_t TEXTURE;         // GL texture name bound when the layer is drawn
    int32_t KEYS;            // number of keys in KEY
    uint8_t BLEND;           // blend mode 0..4; others keep the previous layer's blending
    ife_keys* KEY;           // KEYS keys in ascending TIME ("Animation keys for interface")
};

// One overlay; empty (zeroed) until IFE_LOAD fills it. Layer 0 is drawn first.
struct ife_interface {
    int32_t NUMOFLAYERS = 0;     // number of layers in LAYERS
    int32_t KEYS = 0;            // the file's second header value; used by nothing
    ife_layer* LAYERS = nullptr; // NUMOFLAYERS layers ("Interface layers")
};
