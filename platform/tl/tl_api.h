// Texture-loader module interface: the image record txBitmap and the entry-point types shared by
// the module (TL.so) and the system's binding. The record keeps its field order; pointers have the
// native size.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

constexpr int32_t TX_MAXLEVELS = 13;

// One decoded image with up to TX_MAXLEVELS levels; the module owns it and its pixel memory.
struct txBitmap {
    int32_t TYP;     // TX_TYP_IMAGE (bytes per channel, uncompressed) or TX_TYP_COMPRESSED
    int32_t SUBTYPE; // compressed: the GL format (33776, 33778, 33779); else 0 RGB, 1 RGBA
    int32_t SOURCE;  // the file format it came from (TX_SOURCE_...)
    int32_t FOURCC;  // DDS: the data's four-character code; else 0
    int32_t WIDTH;   // level 0, pixels
    int32_t HEIGHT;  // level 0, pixels
    int32_t BPP;     // bits per pixel of the uncompressed data: 24 or 32
    int32_t MIPMAP;  // levels present, 1..TX_MAXLEVELS
    void* PALETTE;   // always null: palettes are expanded
    int32_t IMAGESIZE[TX_MAXLEVELS]; // bytes of each level
    uint8_t* IMAGE[TX_MAXLEVELS];    // each level, first row at the top, rows packed tightly
};

enum {
    TX_TYP_IMAGE = 1,
    TX_TYP_COMPRESSED = 5,

    TX_SOURCE_TGA = 1,
    TX_SOURCE_PNG = 2,
    TX_SOURCE_JPEG = 3,
    TX_SOURCE_BMP = 4,
    TX_SOURCE_DDS = 5,

    // GL compressed formats: txOptions(format, 0/1) says whether the GL accepts it. A DDS file in
    // a format the GL lacks is refused. All three are accepted until told otherwise.
    TX_DXT1 = 33776, // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    TX_DXT3 = 33778, // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
    TX_DXT5 = 33779, // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT

    // txOptions(TX_OPTION_MIPMAPS, 1): hand over every level a file carries (the default);
    // 0: level 0 only.
    TX_OPTION_MIPMAPS = 3,

    // txSave types.
    TX_SAVE_TGA = 1, // uncompressed TGA, 24 or 32 bit
    TX_SAVE_PNG = 2,
    TX_SAVE_JPEG = 3, // quality 95, alpha dropped

    // Largest width or height the module decodes.
    TX_MAXSIDE = 16384,
};

// Entry points, exported under these names. The binding calls txInit, txOptions, txLoad, txFree,
// txSave and txGetError; the rest are utilities.
typedef int32_t (*txGetResult_t)();          // 1 if the last load or save worked, else 0
typedef uint32_t (*txGetVersion_t)();        // 0x0100: version 1.0
typedef void (*txFree_t)(txBitmap** bitmap); // frees the record and its levels, clears *bitmap
typedef int32_t (*txGetDepth_t)(const txBitmap* bitmap);    // BPP
typedef txBitmap* (*txDup_t)(const txBitmap* bitmap);       // deep copy
typedef int32_t (*tx24to32_t)(txBitmap* bitmap);            // RGB -> RGBA (alpha 255); 1 ok
typedef int32_t (*tx24to8_t)(txBitmap* bitmap);             // not supported: 0
typedef txBitmap* (*txIntensity_t)(const txBitmap* bitmap); // not supported: null
typedef int32_t (*txScale_t)(txBitmap* bitmap, int32_t width, int32_t height); // not supported: 0
typedef void (*txOptions_t)(int32_t option, int32_t value);
typedef int32_t (*txBGR2RGB_t)(txBitmap* bitmap);            // swaps R and B; 1 ok
typedef const char* (*txGetImage_t)();                       // file name of the last image loaded
typedef int32_t (*txGetImageSize_t)(const txBitmap* bitmap); // bytes of all levels
typedef int32_t (*txInit_t)(int32_t flags);                  // 1
typedef txBitmap* (*txLoad_t)(const char* name);             // null when the file cannot be loaded
// 1 written, 0 not (the reason through txGetError)
typedef int32_t (*txSave_t)(int32_t type, const char* name, const txBitmap* bitmap);
// Why the last load or save failed, as "load: <file>: <problem>" (empty after a success).
typedef const char* (*txGetError_t)();
}

static_assert(offsetof(txBitmap, MIPMAP) == 28);
static_assert(offsetof(txBitmap, PALETTE) == 32);
static_assert(offsetof(txBitmap, IMAGESIZE) == 32 + sizeof(void*));
static_assert(offsetof(txBitmap, IMAGE) ==
              (32 + sizeof(void*) + 13 * 4 + alignof(void*) - 1) / alignof(void*) * alignof(void*));
static_assert(sizeof(void*) != 4 || sizeof(txBitmap) == 140);
static_assert(sizeof(void*) != 8 || sizeof(txBitmap) == 200);
