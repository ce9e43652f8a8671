// Texture-loader decoders: an image file held in memory into a txBitmap (module-internal; also
// linked into the fuzz target).
#pragma once

#include "tl_api.h"

#include <cstddef>
#include <string>

struct TLDecodeOptions {
    bool dxt1 = true;    // the GL accepts DXT1 data
    bool dxt3 = true;    // ... DXT3
    bool dxt5 = true;    // ... DXT5
    bool mipmaps = true; // hand over every level the file carries
    // Largest pixel count of level 0 (the fuzz target lowers it to keep inputs fast).
    uint64_t maxPixels = static_cast<uint64_t>(TX_MAXSIDE) * TX_MAXSIDE;
};

// Decodes TGA (plain and run-length), PNG, JPEG, BMP or DDS (DXT1/3/5). Returns null and sets error
// to the problem (without the file name) when the data cannot be used.
txBitmap* TL_DECODE(const uint8_t* data, size_t size, const TLDecodeOptions& options,
                    std::string& error);
// A zeroed record from the module's heap; null when memory runs out.
txBitmap* TL_NEWBITMAP();
// Frees the record and its levels; null is ignored.
void TL_FREEBITMAP(txBitmap* bitmap);
