// datagen: image files in every format the texture loader reads (TGA plain and run-length, PNG,
// JPEG, BMP, DDS with DXT1 or DXT5 blocks and a full mip chain).
#include "datagen.h"

#include <stb/stb_dxt.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dg {

// Fails the build unless a V3 takes exactly as many bytes as a KVN_VECTOR.
static_assert(sizeof(V3) == sizeof(KVN_VECTOR));

void Image::set(int x, int y, float r, float g, float b, float a) {
    // Clamped, then rounded to nearest: 0.5 gives 127.5, stored as 128.
    auto q = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    uint8_t* p = at(x, y);
    p[0] = q(r), p[1] = q(g), p[2] = q(b), p[3] = q(a);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian: put32 of 0x12345678 writes 78 56 34 12.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF), put16(b, v >> 16);
}

// One pixel in the file's BGR(A) order.
void bgr(Bytes& b, const uint8_t* p, bool alpha) {
    b.push_back(p[2]), b.push_back(p[1]), b.push_back(p[0]);
    if (alpha) b.push_back(p[3]);
}

Bytes tga(const Image& img, bool alpha, bool rle) {
    Bytes b;
    // Header: no ID field, no colour map, type 2 for uncompressed true colour or 10 for
    // run-length, then five empty colour-map bytes, the origin and the size.
    b.push_back(0), b.push_back(0), b.push_back(rle ? 10 : 2);
    for (int i = 0; i < 5; i++)
        b.push_back(0);
    put16(b, 0), put16(b, 0), put16(b, uint32_t(img.w)), put16(b, uint32_t(img.h));
    // 32 bits per pixel with alpha, else 24; the descriptor's low bits then state 8 alpha bits.
    b.push_back(alpha ? 32 : 24);
    b.push_back(uint8_t(0x20 | (alpha ? 8 : 0))); // rows from the top
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < img.h; y++) {
        const uint8_t* row = &img.px[size_t(y) * img.w * 4];
        if (!rle) {
            for (int x = 0; x < img.w; x++)
                bgr(b, row + x * 4, alpha);
            continue;
        }
        // Packets never cross a row: runs of equal pixels, literal stretches otherwise.
        int x = 0;
        while (x < img.w) {
            int run = 1;
            // Pixels compare over n bytes, so in 24-bit files pixels that differ only in alpha
            // join one run; a packet holds at most 128 pixels, its count stored minus one.
            while (x + run < img.w && run < 128 &&
                   !memcmp(row + (x + run) * 4, row + x * 4, size_t(n)))
                run++;
            if (run > 1) {
                b.push_back(uint8_t(0x80 | (run - 1)));
                bgr(b, row + x * 4, alpha);
                x += run;
                continue;
            }
            int lit = 1;
            // A literal stretch stops before a pixel equal to the one after it, leaving that pair
            // to start a run: row A B C C gives a literal packet A B (header 1), then a run C C
            // (header 0x81).
            while (x + lit < img.w && lit < 128 &&
                   (x + lit + 1 >= img.w ||
                    memcmp(row + (x + lit + 1) * 4, row + (x + lit) * 4, size_t(n))))
                lit++;
            b.push_back(uint8_t(lit - 1));
            for (int i = 0; i < lit; i++)
                bgr(b, row + (x + i) * 4, alpha);
            x += lit;
        }
    }
    return b;
}

Bytes bmp(const Image& img) {
    // Rows pad to a multiple of four bytes: width 5 gives 15 bytes of pixels and a stride of 16.
    const uint32_t stride = (uint32_t(img.w) * 3 + 3) & ~3u;
    const uint32_t size = stride * uint32_t(img.h);
    Bytes b;
    b.push_back('B'), b.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header that come before the pixels.
    put32(b, 54 + size), put32(b, 0), put32(b, 54);
    // The height is stored positive, which makes the rows run bottom-up; pixels are always 24-bit
    // and uncompressed, so alpha is dropped.
    put32(b, 40), put32(b, uint32_t(img.w)), put32(b, uint32_t(img.h));
    put16(b, 1), put16(b, 24), put32(b, 0), put32(b, size), put32(b, 2835), put32(b, 2835);
    put32(b, 0), put32(b, 0);
    for (int y = img.h - 1; y >= 0; y--) { // bottom row first
        size_t start = b.size();
        for (int x = 0; x < img.w; x++)
            bgr(b, &img.px[(size_t(y) * img.w + x) * 4], false);
        while (b.size() - start < stride)
            b.push_back(0);
    }
    return b;
}

Image half(const Image& a) {
    // Each side halves but never falls below 1; an odd last column or row is dropped, and on a
    // side of 1 the clamped sx or sy reads the same pixel twice.
    Image h(std::max(1, a.w / 2), std::max(1, a.h / 2));
    for (int y = 0; y < h.h; y++)
        for (int x = 0; x < h.w; x++)
            for (int c = 0; c < 4; c++) {
                int sx = std::min(2 * x + 1, a.w - 1), sy = std::min(2 * y + 1, a.h - 1);
                int sum = a.px[(size_t(2 * y) * a.w + 2 * x) * 4 + c] +
                          a.px[(size_t(2 * y) * a.w + sx) * 4 + c] +
                          a.px[(size_t(sy) * a.w + 2 * x) * 4 + c] +
                          a.px[(size_t(sy) * a.w + sx) * 4 + c];
                // The +2 rounds the mean of four to nearest: 10+11+12+13 = 46 gives 12.
                h.px[(size_t(y) * h.w + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return h;
}

// DXT blocks of one level; edge pixels repeat to fill blocks of levels smaller than 4 x 4.
void dxtLevel(Bytes& b, const Image& img, bool alpha) {
    // Block counts round up: a 5 x 3 level takes 2 x 1 blocks.
    for (int by = 0; by < (img.h + 3) / 4; by++)
        for (int bx = 0; bx < (img.w + 3) / 4; bx++) {
            uint8_t block[64];
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    int sx = std::min(bx * 4 + x, img.w - 1), sy = std::min(by * 4 + y, img.h - 1);
                    memcpy(block + (y * 4 + x) * 4, &img.px[(size_t(sy) * img.w + sx) * 4], 4);
                }
            uint8_t out[16];
            // The alpha flag gives a 16-byte block with alpha, else an 8-byte colour-only block;
            // only that many bytes of out are kept.
            stb_compress_dxt_block(out, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
            b.insert(b.end(), out, out + (alpha ? 16 : 8));
        }
}

Bytes dds(const Image& img, bool dxt5) {
    int levels = 1;
    // Levels run until both sides reach 1: 256 x 64 gives 9 levels, since half keeps a side of 1
    // at 1.
    while ((img.w >> (levels - 1)) > 1 || (img.h >> (levels - 1)) > 1)
        levels++;
    // The size of the top level alone, for the header's linear-size field.
    const uint32_t top = uint32_t((img.w + 3) / 4) * uint32_t((img.h + 3) / 4) * (dxt5 ? 16 : 8);
    Bytes b;
    b.insert(b.end(), {'D', 'D', 'S', ' '});
    put32(b, 124);
    put32(b,
          0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000); // caps, height, width, format, mips, size
    put32(b, uint32_t(img.h)), put32(b, uint32_t(img.w)), put32(b, top), put32(b, 0);
    put32(b, uint32_t(levels));
    for (int i = 0; i < 11; i++)
        put32(b, 0);
    put32(b, 32), put32(b, 0x4); // pixel format: size, fourCC
    b.insert(b.end(), {'D', 'X', 'T', uint8_t(dxt5 ? '5' : '1')});
    // Bit count and channel masks stay zero, since the format is given by the fourCC.
    for (int i = 0; i < 5; i++)
        put32(b, 0);
    put32(b, 0x1000 | 0x8 | 0x400000); // texture, complex, mipmap
    for (int i = 0; i < 4; i++)
        put32(b, 0);
    // Each level is halved from the previous one, not from the original, and the last level is not
    // halved again.
    Image level = img;
    for (int i = 0; i < levels; i++) {
        dxtLevel(b, level, dxt5);
        if (i + 1 < levels) level = half(level);
    }
    return b;
}

void appendTo(void* context, void* data, int size) {
    auto* b = static_cast<Bytes*>(context);
    // The encoder may call this several times for one image; each chunk is appended in order.
    b->insert(b->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes stbEncode(const Image& img, bool png, bool alpha) {
    Bytes rgb;
    const int n = alpha ? 4 : 3;
    // Drops the alpha byte of each pixel when only three channels are written.
    for (size_t i = 0; i < img.px.size(); i += 4)
        rgb.insert(rgb.end(), img.px.begin() + long(i), img.px.begin() + long(i) + n);
    Bytes b;
    // The encoders' results are not checked here; an empty buffer is reported as a failure by
    // writeImage.
    if (png)
        stbi_write_png_to_func(appendTo, &b, img.w, img.h, n, rgb.data(), img.w * n);
    else
        stbi_write_jpg_to_func(appendTo, &b, img.w, img.h, n, rgb.data(), 92);
    return b;
}

} // namespace

bool writeImage(const Image& img, Format f, const std::string& path, bool alpha) {
    Bytes b;
    switch (f) {
    case Format::TGA:
        b = tga(img, alpha, false);
        break;
    case Format::TGA_RLE:
        b = tga(img, alpha, true);
        break;
    case Format::PNG:
        b = stbEncode(img, true, alpha);
        break;
    case Format::JPEG:
        // JPEG is always written without alpha, whatever alpha says; BMP and DDS ignore the flag
        // too.
        b = stbEncode(img, false, false);
        break;
    case Format::BMP:
        b = bmp(img);
        break;
    case Format::DXT1:
        b = dds(img, false);
        break;
    case Format::DXT5:
        b = dds(img, true);
        break;
    }
    FILE* out = fopen(path.c_str(), "wb");
    // An empty encoding counts as a failure, and so does an fclose that fails to flush the
    // buffered bytes.
    bool ok = out && !b.empty() && fwrite(b.data(), 1, b.size(), out) == b.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace dg
