// The texture-loader module TL.so: image files into txBitmap records, and TGA/PNG writing.
//
// The module cannot write to the program's log. A load or save that fails keeps its reason,
// "load: <file>: <problem>", which txGetError returns until the next load or save; the binding
// logs it.
#include "tl_api.h"
#include "tl_decode.h"

#include "../base/base_api.h"
#include "../base/file_io.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Entry points get C linkage and default visibility, so the binding can look them up in the shared
// object by their plain names.
#define TX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Decode settings shared by every later txLoad. txInit puts back the defaults and txOptions
// switches one at a time, so each setting holds from the call that sets it onwards.
TLDecodeOptions options;
// The reason for the latest failed load or save. txLoad and txSave clear it first, so it only ever
// describes the last call.
std::string lastError;
// The name of the last file that loaded; a failed load leaves the earlier name in place.
std::string lastImage;
// 1 while the latest load or save has not failed. fail drops it to 0, and the next txLoad or
// txSave sets it back to 1.
int32_t lastResult = 1;

// Builds "what: name: problem", writing "(null)" for a missing name. It returns false so callers
// can return its result directly; txSave turns that into 0.
bool fail(const char* what, const char* name, const std::string& problem) {
    lastError = std::string(what) + ": " + (name ? name : "(null)") + ": " + problem;
    lastResult = 0;
    return false;
}

// fileReadWhole's cannot-open status gets its own message; every other status except success is
// reported as a read failure.
bool readFile(const char* name, std::vector<uint8_t>& bytes) {
    const int32_t r = fileReadWhole(name, bytes);
    if (r == SYS_FILE_CANNOT_OPEN) return fail("load", name, "cannot open the file");
    if (r != SYS_FILE_OK) return fail("load", name, "cannot read the file");
    return true;
}

// Computed in size_t so the product cannot wrap in int arithmetic; for example 640 x 480 at 24
// bits gives 640 * 480 * 3 = 921600 bytes.
size_t pixelBytes(const txBitmap* b) {
    return static_cast<size_t>(b->WIDTH) * static_cast<size_t>(b->HEIGHT) * (b->BPP / 8);
}

// An uncompressed 24/32-bit record whose level 0 holds all its pixels.
bool plainImage(const txBitmap* b) {
    // The size check lets the writers read WIDTH * HEIGHT * BPP/8 bytes from level 0 without
    // passing its end, and the 24/32-bit test gives them 3 or 4 bytes a pixel.
    return b && b->TYP != TX_TYP_COMPRESSED && (b->BPP == 24 || b->BPP == 32) && b->WIDTH > 0 &&
           b->HEIGHT > 0 && b->WIDTH <= TX_MAXSIDE && b->HEIGHT <= TX_MAXSIDE && b->IMAGE[0] &&
           static_cast<size_t>(b->IMAGESIZE[0]) >= pixelBytes(b);
}

// Writes an uncompressed true-colour TGA: an 18-byte header with the sides as little-endian 16-bit
// values, then the rows of level 0 in order.
bool writeTga(const char* name, const txBitmap* b) {
    int n = b->BPP / 8;
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = b->WIDTH & 255, header[13] = b->WIDTH >> 8;
    header[14] = b->HEIGHT & 255, header[15] = b->HEIGHT >> 8;
    header[16] = static_cast<uint8_t>(b->BPP);
    header[17] = 0x20 | (n == 4 ? 8 : 0); // first row at the top; alpha bits
    FILE* f = fopen(name, "wb");
    if (!f) return false;
    bool ok = fwrite(header, 1, 18, f) == 18;
    std::vector<uint8_t> row(static_cast<size_t>(b->WIDTH) * n);
    for (int y = 0; ok && y < b->HEIGHT; y++) {
        const uint8_t* s = b->IMAGE[0] + static_cast<size_t>(y) * row.size();
        for (size_t x = 0; x < row.size(); x += n) {
            // The first and third bytes of each pixel trade places, as TGA stores blue first;
            // alpha is copied unchanged.
            row[x] = s[x + 2], row[x + 1] = s[x + 1], row[x + 2] = s[x];
            if (n == 4) row[x + 3] = s[x + 3];
        }
        ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose is checked as well, since buffered data may only fail to reach the file when it is
    // closed.
    return fclose(f) == 0 && ok;
}

} // namespace

TX_EXPORT int32_t txGetResult() {
    return lastResult;
}
TX_EXPORT uint32_t txGetVersion() {
    return 0x0100;
}
// The text stays valid until the next txLoad or txSave changes lastError.
TX_EXPORT const char* txGetError() {
    return lastError.c_str();
}
TX_EXPORT const char* txGetImage() {
    return lastImage.c_str();
}

// The argument is ignored; every call restores the default options and reports success.
TX_EXPORT int32_t txInit(int32_t) {
    options = TLDecodeOptions{};
    return 1;
}

// Any nonzero value turns the option on; unknown option numbers are ignored.
TX_EXPORT void txOptions(int32_t option, int32_t value) {
    bool on = value != 0;
    switch (option) {
    case TX_DXT1:
        options.dxt1 = on;
        break;
    case TX_DXT3:
        options.dxt3 = on;
        break;
    case TX_DXT5:
        options.dxt5 = on;
        break;
    case TX_OPTION_MIPMAPS:
        options.mipmaps = on;
        break;
    default:
        break;
    }
}

TX_EXPORT txBitmap* txLoad(const char* name) {
    lastError.clear();
    lastResult = 1;
    std::vector<uint8_t> bytes;
    if (!name || !readFile(name, bytes)) {
        // readFile has already recorded a read failure, so only the null name still needs its
        // message here.
        if (!name) fail("load", name, "no file name");
        return nullptr;
    }
    std::string problem;
    // TL_DECODE reports the problem without the file name, which fail puts in front.
    txBitmap* b = TL_DECODE(bytes.data(), bytes.size(), options, problem);
    if (!b) {
        fail("load", name, problem);
        return nullptr;
    }
    lastImage = name;
    return b;
}

TX_EXPORT void txFree(txBitmap** bitmap) {
    if (!bitmap) return;
    TL_FREEBITMAP(*bitmap);
    *bitmap = nullptr;
}

TX_EXPORT int32_t txSave(int32_t type, const char* name, const txBitmap* bitmap) {
    lastError.clear();
    lastResult = 1;
    if (!name) return fail("save", name, "no file name");
    // Checked before the type, so an unusable bitmap is reported even when the type is unknown.
    if (!plainImage(bitmap)) return fail("save", name, "only uncompressed 24/32-bit images");
    bool ok = false;
    if (type == TX_SAVE_TGA) {
        ok = writeTga(name, bitmap);
    } else if (type == TX_SAVE_PNG) {
        // Rows are tightly packed, WIDTH * bytes per pixel apart, which is the layout plainImage
        // checked.
        int n = bitmap->BPP / 8;
        ok = stbi_write_png(name, bitmap->WIDTH, bitmap->HEIGHT, n, bitmap->IMAGE[0],
                            bitmap->WIDTH * n) != 0;
    } else if (type == TX_SAVE_JPEG) {
        ok = stbi_write_jpg(name, bitmap->WIDTH, bitmap->HEIGHT, bitmap->BPP / 8, bitmap->IMAGE[0],
                            95) != 0;
    } else {
        return fail("save", name, "unknown file type " + std::to_string(type));
    }
    if (!ok) return fail("save", name, "cannot write the file");
    return 1;
}

TX_EXPORT int32_t txGetDepth(const txBitmap* bitmap) {
    return bitmap ? bitmap->BPP : 0;
}

TX_EXPORT int32_t txGetImageSize(const txBitmap* bitmap) {
    if (!bitmap) return 0;
    int64_t total = 0;
    // Summed in 64 bits over every level that has an image, then clamped to the largest int32 so a
    // huge total cannot wrap negative.
    for (int i = 0; i < TX_MAXLEVELS; i++)
        if (bitmap->IMAGE[i]) total += bitmap->IMAGESIZE[i];
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

TX_EXPORT txBitmap* txDup(const txBitmap* bitmap) {
    if (!bitmap) return nullptr;
    txBitmap* copy = TL_NEWBITMAP();
    if (!copy) return nullptr;
    *copy = *bitmap;
    // After the shallow copy, the palette and level pointers still point into the original. Each
    // is cleared before its own allocation, so if one fails, TL_FREEBITMAP frees only memory the
    // copy owns. Levels with no image or no bytes stay null.
    copy->PALETTE = nullptr;
    for (int i = 0; i < TX_MAXLEVELS; i++) {
        copy->IMAGE[i] = nullptr;
        if (!bitmap->IMAGE[i] || bitmap->IMAGESIZE[i] <= 0) continue;
        copy->IMAGE[i] = static_cast<uint8_t*>(malloc(static_cast<size_t>(bitmap->IMAGESIZE[i])));
        if (!copy->IMAGE[i]) {
            TL_FREEBITMAP(copy);
            return nullptr;
        }
        memcpy(copy->IMAGE[i], bitmap->IMAGE[i], static_cast<size_t>(bitmap->IMAGESIZE[i]));
    }
    return copy;
}

// Adds an opaque alpha channel to an RGB image (every level).
TX_EXPORT int32_t tx24to32(txBitmap* bitmap) {
    // Each level is replaced by a wider one: count pixels of 3 bytes become count * 4 bytes with
    // alpha 255. For example, a 12-byte level of 4 pixels becomes 16 bytes.
    if (!plainImage(bitmap) || bitmap->BPP != 24) return 0;
    for (int i = 0; i < bitmap->MIPMAP && i < TX_MAXLEVELS; i++) {
        size_t count = static_cast<size_t>(bitmap->IMAGESIZE[i]) / 3;
        auto* rgba = static_cast<uint8_t*>(malloc(count * 4));
        if (!rgba) return 0;
        for (size_t p = 0; p < count; p++) {
            memcpy(rgba + p * 4, bitmap->IMAGE[i] + p * 3, 3);
            rgba[p * 4 + 3] = 255;
        }
        free(bitmap->IMAGE[i]);
        bitmap->IMAGE[i] = rgba;
        bitmap->IMAGESIZE[i] = static_cast<int32_t>(count * 4);
    }
    bitmap->BPP = 32;
    bitmap->SUBTYPE = 1;
    return 1;
}

TX_EXPORT int32_t txBGR2RGB(txBitmap* bitmap) {
    // The same swap of bytes 0 and 2 turns BGR into RGB and back again. A trailing part of a pixel
    // at the end of a level is left alone.
    if (!plainImage(bitmap)) return 0;
    int n = bitmap->BPP / 8;
    for (int i = 0; i < bitmap->MIPMAP && i < TX_MAXLEVELS; i++) {
        uint8_t* p = bitmap->IMAGE[i];
        for (int32_t x = 0; p && x + n <= bitmap->IMAGESIZE[i]; x += n)
            std::swap(p[x], p[x + 2]);
    }
    return 1;
}

// Not offered by this module: the program never calls them.
TX_EXPORT int32_t tx24to8(txBitmap*) {
    return 0;
}
TX_EXPORT txBitmap* txIntensity(const txBitmap*) {
    return nullptr;
}
TX_EXPORT int32_t txScale(txBitmap*, int32_t, int32_t) {
    return 0;
}
