// Texture-loader decoders: stb_image for TGA/PNG/JPEG/BMP after our own completeness checks, and
// our own DDS parser for DXT1/3/5 with its mip chain.
#include "tl_decode.h"

#include <stb/stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string num(uint64_t v) {
    return std::to_string(v);
}

bool sizeOk(int64_t w, int64_t h, const TLDecodeOptions& options, std::string& error) {
    if (w <= 0 || h <= 0) {
        error = "image has no pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return false;
    }
    if (w > TX_MAXSIDE || h > TX_MAXSIDE) {
        error = "image too large: " + std::to_string(w) + " x " + std::to_string(h) + " (at most " +
                num(TX_MAXSIDE) + " per side)";
        return false;
    }
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > options.maxPixels) {
        error = "image too large: " + std::to_string(w) + " x " + std::to_string(h) + " (at most " +
                num(options.maxPixels) + " pixels)";
        return false;
    }
    return true;
}

// stb_image reads zeros past the end of TGA and BMP data instead of failing, so a cut file
// would come back as a picture with black rows: check that every pixel is in the file first.
bool tgaComplete(const uint8_t* d, size_t size, std::string& error) {
    if (size < 18) {
        error = "truncated TGA header";
        return false;
    }
    uint32_t type = d[2], w = le16(d + 12), h = le16(d + 14);
    uint64_t pixelBytes = (d[16] + 7u) / 8u;
    uint64_t pos = 18u + d[0];
    // stb_image skips as many bytes as the index of the palette's first entry before the palette.
    if (d[1] == 1) pos += le16(d + 3) + static_cast<uint64_t>(le16(d + 5)) * ((d[7] + 7u) / 8u);
    uint64_t pixels = static_cast<uint64_t>(w) * h;
    uint64_t need = pos;
    if (type >= 1 && type <= 3) {
        need = pos + pixels * pixelBytes;
    } else if (type >= 9 && type <= 11) {
        while (pixels > 0 && need < size) {
            uint32_t header = d[need++];
            uint64_t count = (header & 127u) + 1u;
            need += (header & 128u) ? pixelBytes : count * pixelBytes;
            pixels -= count < pixels ? count : pixels;
        }
        if (pixels > 0) need = size + 1;
    }
    if (need > size) {
        error = "truncated TGA data (" + num(size) + " bytes)";
        return false;
    }
    return true;
}

bool bmpComplete(const uint8_t* d, size_t size, std::string& error) {
    if (size < 54) {
        error = "truncated BMP header";
        return false;
    }
    uint32_t offset = le32(d + 10), headerSize = le32(d + 14);
    if (headerSize < 40) return true; // old core header: left to stb_image
    int64_t w = static_cast<int32_t>(le32(d + 18));
    int64_t h = static_cast<int32_t>(le32(d + 22));
    uint32_t bpp = le16(d + 28), compression = le32(d + 30);
    if (compression != 0 && compression != 3) return true; // stb refuses the others itself
    if (w < 0) w = -w;
    if (h < 0) h = -h;
    uint64_t row = (static_cast<uint64_t>(w) * bpp + 31u) / 32u * 4u;
    if (static_cast<uint64_t>(offset) + row * static_cast<uint64_t>(h) > size) {
        error = "truncated BMP data (" + num(size) + " bytes)";
        return false;
    }
    return true;
}

// stb_image reserves memory for a PNG data chunk by its declared length before it reads it: a
// hundred-byte file could make it ask for gigabytes. Every chunk must fit in the file.
bool pngChunksFit(const uint8_t* d, size_t size, std::string& error) {
    for (size_t p = 8; p + 8 <= size;) {
        uint64_t length =
            (static_cast<uint64_t>(d[p]) << 24) | (d[p + 1] << 16) | (d[p + 2] << 8) | d[p + 3];
        if (length + 12 > size - p) {
            error =
                "truncated PNG chunk at byte " + num(p) + " (" + num(length) + " bytes declared)";
            return false;
        }
        if (memcmp(d + p + 4, "IEND", 4) == 0) break;
        p += 12 + length;
    }
    return true;
}

// Huffman tables a JPEG file has defined so far, by class (0 DC, 1 AC) and number.
struct JpegTables {
    bool defined[2][4] = {};
    bool progressive = false;
};

// stb_image builds a Huffman table from its 16 code counts without checking that they add up to
// at most 256 symbols, and writes past the table when they do not: refuse such tables first.
bool huffmanTablesOk(const uint8_t* d, size_t p, size_t end, JpegTables& tables) {
    while (p < end) {
        if (end - p < 17) return false;
        size_t symbols = 0;
        for (int i = 1; i <= 16; i++)
            symbols += d[p + i];
        if (symbols > 256 || (d[p] >> 4) > 1 || (d[p] & 15) > 3) return false;
        tables.defined[d[p] >> 4][d[p] & 15] = true;
        p += 17 + symbols;
    }
    return true;
}

// stb_image decodes a scan with whatever its table slots hold, defined or not, and an undefined
// table sends symbol lookups far outside the table: every table a scan uses must be defined.
bool scanTablesOk(const uint8_t* d, size_t p, size_t end, const JpegTables& tables) {
    if (p >= end) return false;
    size_t components = d[p];
    if (end - p < 1 + 2 * components + 3) return false;
    const uint8_t* tail = d + p + 1 + 2 * components;
    uint8_t ss = tail[0], se = tail[1], ah = tail[2] >> 4;
    // Baseline scans use both kinds; progressive DC scans only DC (and refinements none), AC
    // scans only AC.
    bool needDc = !tables.progressive || (ss == 0 && ah == 0);
    bool needAc = !tables.progressive || se > 0;
    for (size_t c = 0; c < components; c++) {
        uint8_t select = d[p + 2 + 2 * c];
        if ((needDc && ((select >> 4) > 3 || !tables.defined[0][select >> 4])) ||
            (needAc && ((select & 15) > 3 || !tables.defined[1][select & 15])))
            return false;
    }
    return true;
}

// Walks the JPEG markers and the entropy-coded data of every scan up to the end-of-image marker;
// a file that ends first is cut.
bool jpegComplete(const uint8_t* d, size_t size, size_t p, std::string& error) {
    JpegTables tables;
    while (p + 1 < size) {
        if (d[p] != 0xFF) {
            p++; // entropy-coded data
            continue;
        }
        uint8_t m = d[p + 1];
        if (m == 0xD9) return true;
        if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            p += (m == 0xFF) ? 1 : 2;
            continue;
        }
        if (p + 3 >= size) break;
        size_t end = p + 2 + ((d[p + 2] << 8) | d[p + 3]);
        size_t segmentEnd = end < size ? end : size;
        if (m == 0xC2) tables.progressive = true;
        if (m == 0xC4 && !huffmanTablesOk(d, p + 4, segmentEnd, tables)) {
            error = "damaged JPEG Huffman table";
            return false;
        }
        if (m == 0xDA && !scanTablesOk(d, p + 4, segmentEnd, tables)) {
            error = "JPEG scan with a missing or damaged Huffman table";
            return false;
        }
        p = end;
    }
    error = "truncated JPEG data (" + num(size) + " bytes, no end marker)";
    return false;
}

txBitmap* fromStb(const uint8_t* data, size_t size, int32_t source, const TLDecodeOptions& options,
                  std::string& error) {
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n)) {
        error = std::string("not a readable image (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    // stb_image's BMP header probe reports the height of top-down files negative.
    int64_t height = h < 0 ? -static_cast<int64_t>(h) : h;
    if (!sizeOk(w, height, options, error)) return nullptr;
    int infoW = w, infoH = static_cast<int>(height);
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 0);
    if (!pixels) {
        error = std::string("damaged image (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    if (w != infoW || h != infoH || n < 1 || n > 4) {
        stbi_image_free(pixels);
        error = "damaged image (header and pixel data disagree)";
        return nullptr;
    }
    // Gray becomes RGB, gray with alpha RGBA: the GL side knows only those two layouts.
    int out = (n == 2 || n == 4) ? 4 : 3;
    size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    txBitmap* b = TL_NEWBITMAP();
    uint8_t* image = b ? static_cast<uint8_t*>(malloc(count * out)) : nullptr;
    if (!image) {
        stbi_image_free(pixels);
        TL_FREEBITMAP(b);
        error = "out of memory";
        return nullptr;
    }
    if (n == out) {
        memcpy(image, pixels, count * out);
    } else {
        for (size_t i = 0; i < count; i++) {
            const stbi_uc* s = pixels + i * n;
            uint8_t* t = image + i * out;
            bool gray = n <= 2;
            t[0] = s[0];
            t[1] = gray ? s[0] : s[1];
            t[2] = gray ? s[0] : s[2];
            if (out == 4) t[3] = s[n - 1];
        }
    }
    stbi_image_free(pixels);
    b->TYP = TX_TYP_IMAGE;
    b->SUBTYPE = out == 4 ? 1 : 0;
    b->SOURCE = source;
    b->WIDTH = w;
    b->HEIGHT = h;
    b->BPP = out * 8;
    b->MIPMAP = 1;
    b->IMAGESIZE[0] = static_cast<int32_t>(count * out);
    b->IMAGE[0] = image;
    return b;
}

// DDS: "DDS ", then a 124-byte header; the levels follow, largest first. Read: DXT1/3/5 blocks
// (handed over compressed) and uncompressed 24/32-bit RGB(A) with byte-aligned channel masks
// (handed over as RGB or RGBA).
constexpr size_t DDS_HEADER = 128;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

uint32_t fourcc(const char* s) {
    return le32(reinterpret_cast<const uint8_t*>(s));
}

struct DdsFormat {
    bool compressed = false;
    int32_t glFormat = 0;    // compressed: the GL format
    uint32_t blockBytes = 0; // compressed: bytes per 4 x 4 block
    uint32_t fileBytes = 0;  // uncompressed: bytes per pixel in the file
    int32_t outBytes = 0;    // uncompressed: 3 (RGB) or 4 (RGBA) per pixel handed over
    int32_t shift[4] = {};   // uncompressed: byte of R, G, B, A within a file pixel
    int32_t bpp = 0;
};

// Byte index of a one-byte channel mask, -1 for anything else.
int32_t maskByte(uint32_t mask, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i++)
        if (mask == 0xFFu << (8 * i)) return static_cast<int32_t>(i);
    return -1;
}

bool ddsFormat(const uint8_t* d, const TLDecodeOptions& options, DdsFormat& f, std::string& error) {
    uint32_t pfFlags = le32(d + 80), code = le32(d + 84), bits = le32(d + 88);
    if (pfFlags & DDPF_FOURCC) {
        const char* name = nullptr;
        bool accepted = false;
        if (code == fourcc("DXT1")) {
            name = "DXT1", f.glFormat = TX_DXT1, f.blockBytes = 8, f.bpp = 24;
            accepted = options.dxt1;
        } else if (code == fourcc("DXT3")) {
            name = "DXT3", f.glFormat = TX_DXT3, f.blockBytes = 16, f.bpp = 32;
            accepted = options.dxt3;
        } else if (code == fourcc("DXT5")) {
            name = "DXT5", f.glFormat = TX_DXT5, f.blockBytes = 16, f.bpp = 32;
            accepted = options.dxt5;
        }
        if (!name) {
            error = "DDS pixel format not supported (only DXT1, DXT3, DXT5 and 24/32-bit RGB)";
            return false;
        }
        if (!accepted) {
            error = std::string("DDS ") + name + " data, but the GL has no " + name + " support";
            return false;
        }
        f.compressed = true;
        return true;
    }
    if ((pfFlags & DDPF_RGB) && (bits == 24 || bits == 32)) {
        f.fileBytes = bits / 8;
        bool alpha = (pfFlags & DDPF_ALPHAPIXELS) && le32(d + 104) != 0;
        f.outBytes = alpha ? 4 : 3;
        f.bpp = f.outBytes * 8;
        bool ok = true;
        for (int32_t c = 0; c < f.outBytes; c++) {
            f.shift[c] = maskByte(le32(d + 92 + 4 * c), f.fileBytes);
            ok = ok && f.shift[c] >= 0;
        }
        if (ok) return true;
    }
    error = "DDS pixel format not supported (only DXT1, DXT3, DXT5 and 24/32-bit RGB)";
    return false;
}

txBitmap* fromDds(const uint8_t* d, size_t size, const TLDecodeOptions& options,
                  std::string& error) {
    if (size < DDS_HEADER || le32(d + 4) != 124) {
        error = "damaged DDS header";
        return nullptr;
    }
    uint32_t flags = le32(d + 8), h = le32(d + 12), w = le32(d + 16), levels = le32(d + 28);
    uint32_t code = le32(d + 84), caps2 = le32(d + 112);
    if (!sizeOk(w, h, options, error)) return nullptr;
    if (caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) {
        error = "DDS cube maps and volume textures are not supported";
        return nullptr;
    }
    DdsFormat f;
    if (!ddsFormat(d, options, f, error)) return nullptr;
    // Levels past 1 x 1 and past the record's capacity are not handed over.
    uint32_t chain = 1;
    for (uint32_t s = w > h ? w : h; s > 1; s /= 2)
        chain++;
    if (!(flags & DDSD_MIPMAPCOUNT) || levels == 0) levels = 1;
    if (levels > chain) levels = chain;
    if (levels > static_cast<uint32_t>(TX_MAXLEVELS)) levels = TX_MAXLEVELS;
    if (!options.mipmaps) levels = 1;

    txBitmap* b = TL_NEWBITMAP();
    if (!b) {
        error = "out of memory";
        return nullptr;
    }
    b->TYP = f.compressed ? TX_TYP_COMPRESSED : TX_TYP_IMAGE;
    b->SUBTYPE = f.compressed ? f.glFormat : (f.outBytes == 4 ? 1 : 0);
    b->SOURCE = TX_SOURCE_DDS;
    b->FOURCC = f.compressed ? static_cast<int32_t>(code) : 0;
    b->WIDTH = static_cast<int32_t>(w);
    b->HEIGHT = static_cast<int32_t>(h);
    b->BPP = f.bpp;
    b->MIPMAP = static_cast<int32_t>(levels);
    size_t pos = DDS_HEADER;
    uint32_t lw = w, lh = h;
    for (uint32_t i = 0; i < levels; i++) {
        // At most 16384 x 16384 pixels of 4 bytes: 1 GiB, no overflow.
        size_t pixels = static_cast<size_t>(lw) * lh;
        size_t bytes = f.compressed
                           ? static_cast<size_t>((lw + 3) / 4) * ((lh + 3) / 4) * f.blockBytes
                           : pixels * f.fileBytes;
        size_t outBytes = f.compressed ? bytes : pixels * f.outBytes;
        if (bytes > size - pos) {
            error = "truncated DDS level " + num(i) + " (needs " + num(bytes) + " bytes, " +
                    num(size - pos) + " left)";
            TL_FREEBITMAP(b);
            return nullptr;
        }
        uint8_t* level = static_cast<uint8_t*>(malloc(outBytes));
        if (!level) {
            error = "out of memory";
            TL_FREEBITMAP(b);
            return nullptr;
        }
        const uint8_t* src = d + pos;
        if (f.compressed) {
            memcpy(level, src, bytes);
        } else {
            for (size_t p = 0; p < pixels; p++)
                for (int32_t c = 0; c < f.outBytes; c++)
                    level[p * f.outBytes + c] = src[p * f.fileBytes + f.shift[c]];
        }
        b->IMAGE[i] = level;
        b->IMAGESIZE[i] = static_cast<int32_t>(outBytes);
        pos += bytes;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return b;
}

} // namespace

txBitmap* TL_NEWBITMAP() {
    return static_cast<txBitmap*>(calloc(1, sizeof(txBitmap)));
}

void TL_FREEBITMAP(txBitmap* bitmap) {
    if (!bitmap) return;
    for (uint8_t*& level : bitmap->IMAGE)
        free(level);
    free(bitmap->PALETTE);
    free(bitmap);
}

txBitmap* TL_DECODE(const uint8_t* data, size_t size, const TLDecodeOptions& options,
                    std::string& error) {
    error.clear();
    if (size > 0x7FFFFFFF) {
        error = "file too large (" + num(size) + " bytes)";
        return nullptr;
    }
    auto starts = [&](const char* magic, size_t n) {
        return size >= n && memcmp(data, magic, n) == 0;
    };
    if (starts("DDS ", 4)) return fromDds(data, size, options, error);
    // The same tests stb_image makes, so that every file meets its format's checks here.
    if (starts("\x89PNG\r\n\x1A\n", 8)) {
        if (!pngChunksFit(data, size, error)) return nullptr;
        return fromStb(data, size, TX_SOURCE_PNG, options, error);
    }
    size_t soi = 0;
    while (soi < size && data[soi] == 0xFF)
        soi++; // fill bytes before a marker
    if (soi > 0 && soi < size && data[soi] == 0xD8) {
        if (!jpegComplete(data, size, soi + 1, error)) return nullptr;
        return fromStb(data, size, TX_SOURCE_JPEG, options, error);
    }
    if (starts("BM", 2)) {
        if (!bmpComplete(data, size, error)) return nullptr;
        return fromStb(data, size, TX_SOURCE_BMP, options, error);
    }
    // TGA has no signature: whatever else stb_image takes for one.
    if (!tgaComplete(data, size, error)) return nullptr;
    return fromStb(data, size, TX_SOURCE_TGA, options, error);
}
