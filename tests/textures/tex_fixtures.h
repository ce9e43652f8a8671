// Small image files built byte by byte for the texture tests: TGA, BMP and DDS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// A w x h picture, first row at the top; neighbouring pixels and rows differ.
std::vector<Rgba> PATTERN(int w, int h);

// Uncompressed or run-length TGA of 24 or 32 bits, rows stored top-first or bottom-first.
std::string TGA_BYTES(int w, int h, int bpp, const std::vector<Rgba>& pixels, bool rle,
                      bool topFirst);
// BMP of 24 or 32 bits (BI_RGB), stored bottom-up unless topDown (negative height).
std::string BMP_BYTES(int w, int h, int bpp, const std::vector<Rgba>& pixels, bool topDown);

// DDS with DXT1, DXT3 or DXT5 blocks: level i is one solid colour, LEVEL_COLOR(i). The header
// declares `declared` levels (0: no mip count) and the file holds `stored` of them.
std::string DDS_DXT_BYTES(int w, int h, const char* fourcc, int declared, int stored);
// DDS of uncompressed 24- or 32-bit BGR(A) pixels; level i is PATTERN(level size) darkened by i.
std::string DDS_RGB_BYTES(int w, int h, int bits, int levels);
// The colour of level i, exactly representable in 5:6:5.
Rgba LEVEL_COLOR(int i);
// PATTERN(w, h) with every channel of colour halved i times (the uncompressed DDS levels).
std::vector<Rgba> LEVEL_PATTERN(int w, int h, int i);
// Block bytes of a w x h level of that DXT format.
int DXT_LEVEL_BYTES(int w, int h, const char* fourcc);
