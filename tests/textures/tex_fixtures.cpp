// Small image files built byte by byte for the texture tests.
#include "tex_fixtures.h"

#include <cstring>

namespace {

// Appends v as two bytes, low byte first, the little-endian order of these headers; bits above 16
// are dropped.
void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 255));
    s.push_back(static_cast<char>((v >> 8) & 255));
}
// Two 16-bit halves, low half first, so 124 becomes 7C 00 00 00.
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
// Blue, green, red, then alpha only when bytes is 4; this is the pixel byte order of every TGA,
// BMP and DDS file built here.
void putPixel(std::string& s, const Rgba& p, int bytes) {
    s.push_back(static_cast<char>(p.b));
    s.push_back(static_cast<char>(p.g));
    s.push_back(static_cast<char>(p.r));
    if (bytes == 4) s.push_back(static_cast<char>(p.a));
}

// Builds 128 bytes: the 4-byte magic, then the 124-byte header. The width sits at byte 16, the
// level count at 28 and the four-character code at 84. The tests patch these offsets directly.
std::string ddsHeader(int w, int h, int declared, uint32_t pfFlags, uint32_t fourcc, int bits,
                      const uint32_t masks[4]) {
    std::string s = "DDS ";
    put32(s, 124);
    // The extra flag is added only when declared is positive, so declared 0 gives a header that
    // announces no level count.
    put32(s, 0x1007 | (declared > 0 ? 0x20000u : 0u)); // caps, height, width, pixel format
    put32(s, static_cast<uint32_t>(h));
    put32(s, static_cast<uint32_t>(w));
    put32(s, 0);
    put32(s, 0);
    put32(s, static_cast<uint32_t>(declared));
    for (int i = 0; i < 11; i++)
        put32(s, 0);
    put32(s, 32);
    put32(s, pfFlags);
    put32(s, fourcc);
    put32(s, static_cast<uint32_t>(bits));
    for (int i = 0; i < 4; i++)
        put32(s, masks ? masks[i] : 0);
    put32(s, 0x1000);
    for (int i = 0; i < 4; i++)
        put32(s, 0);
    return s;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue, so (255, 0, 0) gives 0xF800; channels of 0
// or 255 come back exactly when expanded.
uint32_t rgb565(const Rgba& c) {
    return ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
}

} // namespace

// Row-major: pixel (x, y) sits at y * w + x. Each channel is truncated to uint8_t, so values wrap
// on larger images: alpha falls 16 per pixel index and repeats after 16 pixels.
std::vector<Rgba> PATTERN(int w, int h) {
    std::vector<Rgba> p;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p.push_back({static_cast<uint8_t>(20 + 30 * x), static_cast<uint8_t>(10 + 50 * y),
                         static_cast<uint8_t>(200 - 7 * (x + y)),
                         static_cast<uint8_t>(255 - 16 * (x + w * y))});
    return p;
}

std::string TGA_BYTES(int w, int h, int bpp, const std::vector<Rgba>& pixels, bool rle,
                      bool topFirst) {
    int n = bpp / 8;
    std::string s(18, '\0');
    // Image type 10 is run-length true colour, and 2 is uncompressed.
    s[2] = rle ? 10 : 2;
    s[12] = static_cast<char>(w & 255), s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 255), s[15] = static_cast<char>(h >> 8);
    s[16] = static_cast<char>(bpp);
    // 0x20 marks the first stored row as the top one, and 8 declares alpha bits for 32-bit pixels.
    s[17] = static_cast<char>((topFirst ? 0x20 : 0) | (n == 4 ? 8 : 0));
    for (int row = 0; row < h; row++) {
        int y = topFirst ? row : h - 1 - row;
        const Rgba* line = &pixels[static_cast<size_t>(y) * w];
        if (!rle) {
            for (int x = 0; x < w; x++)
                putPixel(s, line[x], n);
            continue;
        }
        // Runs of equal pixels as repeat packets, the rest as raw packets of one pixel.
        for (int x = 0; x < w;) {
            int run = 1;
            // A run never crosses a row end and stops at 128, since the packet keeps run - 1 in
            // seven bits; the row A A A B becomes 0x82 A 0x00 B.
            while (x + run < w && run < 128 && line[x + run] == line[x])
                run++;
            s.push_back(static_cast<char>(run > 1 ? 0x80 | (run - 1) : 0));
            putPixel(s, line[x], n);
            x += run;
        }
    }
    return s;
}

std::string BMP_BYTES(int w, int h, int bpp, const std::vector<Rgba>& pixels, bool topDown) {
    int n = bpp / 8;
    // Row bytes rounded up to a multiple of four: w = 5 at 24 bits gives (120 + 31) / 32 * 4 = 16,
    // which is 15 pixel bytes plus one pad byte.
    int row = (w * bpp + 31) / 32 * 4;
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so the pixels follow right after
    // them.
    put32(s, static_cast<uint32_t>(54 + row * h));
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, static_cast<uint32_t>(w));
    put32(s, static_cast<uint32_t>(topDown ? -h : h));
    put16(s, 1);
    put16(s, static_cast<uint32_t>(bpp));
    for (int i = 0; i < 6; i++)
        put32(s, 0);
    for (int r = 0; r < h; r++) {
        int y = topDown ? r : h - 1 - r;
        size_t start = s.size();
        for (int x = 0; x < w; x++)
            putPixel(s, pixels[static_cast<size_t>(y) * w + x], n);
        // Pads the row with zero bytes up to that rounded size.
        s.resize(start + row, '\0');
    }
    return s;
}

Rgba LEVEL_COLOR(int i) {
    static const Rgba colors[] = {{255, 0, 0, 255},    {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255},  {0, 255, 255, 255}, {255, 0, 255, 255},
                                  {255, 255, 255, 255}};
    return colors[i % 7];
}

int DXT_LEVEL_BYTES(int w, int h, const char* fourcc) {
    // Each block covers 4 x 4 texels, rounded up per side, so a 1 x 1 level still takes one block;
    // 256 x 64 DXT1 gives 64 * 16 * 8 = 8192 bytes.
    int blocks = ((w + 3) / 4) * ((h + 3) / 4);
    return blocks * (strcmp(fourcc, "DXT1") == 0 ? 8 : 16);
}

std::string DDS_DXT_BYTES(int w, int h, const char* fourcc, int declared, int stored) {
    uint32_t code;
    memcpy(&code, fourcc, 4);
    std::string s = ddsHeader(w, h, declared, 0x4, code, 0, nullptr);
    int lw = w, lh = h;
    // Writes `stored` levels whatever `declared` says, so tests can build files holding fewer
    // levels than the header claims.
    for (int i = 0; i < stored; i++) {
        int blocks = ((lw + 3) / 4) * ((lh + 3) / 4);
        uint32_t c = rgb565(LEVEL_COLOR(i));
        for (int b = 0; b < blocks; b++) {
            if (strcmp(fourcc, "DXT3") == 0) s.append(8, '\xFF');
            // Two alpha endpoints of 0xFF and six zero index bytes make every texel opaque; the
            // explicit length keeps the embedded zero bytes.
            if (strcmp(fourcc, "DXT5") == 0) s.append("\xFF\xFF\0\0\0\0\0\0", 8);
            // Both end colours equal, every index 0: one solid colour.
            put16(s, c);
            put16(s, c);
            put32(s, 0);
        }
        // Each side halves and stops at 1: 256 x 64 ends 4 x 1, 2 x 1, 1 x 1.
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return s;
}

std::vector<Rgba> LEVEL_PATTERN(int w, int h, int i) {
    std::vector<Rgba> p = PATTERN(w, h);
    for (Rgba& c : p) {
        c.r >>= i, c.g >>= i, c.b >>= i, c.a >>= i;
    }
    return p;
}

std::string DDS_RGB_BYTES(int w, int h, int bits, int levels) {
    // The bytes are stored B, G, R, so read little-endian red lands in 0xFF0000 and blue in 0xFF;
    // only 32-bit pixels get an alpha mask.
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, bits == 32 ? 0xFF000000u : 0u};
    std::string s = ddsHeader(w, h, levels, bits == 32 ? 0x41 : 0x40, 0, bits, masks);
    int lw = w, lh = h;
    for (int i = 0; i < levels; i++) {
        for (const Rgba& p : LEVEL_PATTERN(lw, lh, i))
            putPixel(s, p, bits / 8);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return s;
}
