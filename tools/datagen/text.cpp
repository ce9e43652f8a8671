// datagen: lines of text rasterized from a TrueType font into an image's alpha.
#include "datagen.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dg {

namespace {

// Appends the file to out in 64 KiB chunks without clearing it first. Returns false when the file
// cannot be opened or a read fails.
bool readAll(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Box blur of one channel along rows (dx 1) or columns (dx = width), radius r.
void blur(std::vector<float>& v, int w, int h, int r, bool rows) {
    std::vector<float> out(v.size());
    const int n = rows ? w : h, lines = rows ? h : w;
    for (int l = 0; l < lines; l++)
        for (int i = 0; i < n; i++) {
            float sum = 0;
            // The window is clipped at the ends, but the sum is still divided by 2r+1, so values
            // fade near the border. For r = 2 at i = 0, three samples are divided by 5.
            for (int k = std::max(0, i - r); k <= std::min(n - 1, i + r); k++)
                sum += rows ? v[size_t(l) * w + k] : v[size_t(k) * w + l];
            (rows ? out[size_t(l) * w + i] : out[size_t(i) * w + l]) = sum / float(2 * r + 1);
        }
    v.swap(out);
}

// A soft dark halo under the glyphs (white text over alpha), so that the text reads over bright
// and busy pictures alike.
void addShadow(Image& img, int r) {
    // Cover is the text's alpha from 0 to 1. Halo is that cover blurred.
    std::vector<float> cover(size_t(img.w) * img.h), halo;
    for (size_t i = 0; i < cover.size(); i++)
        cover[i] = float(img.px[i * 4 + 3]) / 255.0f;
    halo = cover;
    // Two horizontal-and-vertical passes of the box blur give a smoother, wider falloff than one
    // pass.
    for (int pass = 0; pass < 2; pass++) {
        blur(halo, img.w, img.h, r, true);
        blur(halo, img.w, img.h, r, false);
    }
    for (size_t i = 0; i < cover.size(); i++) {
        // The shade is the doubled halo clamped to 1, then scaled to at most 0.6. The text is laid
        // over it as white over black. For text 0 and halo 0.5 this gives black at alpha 153; text
        // 1 stays opaque white.
        const float text = cover[i], shade = std::min(1.0f, halo[i] * 2.0f) * 0.6f;
        const float a = text + shade * (1 - text);
        // A fully clear pixel stays white.
        const float white = a > 0 ? text / a : 1;
        uint8_t* p = &img.px[i * 4];
        p[0] = p[1] = p[2] = uint8_t(std::lround(white * 255));
        p[3] = uint8_t(std::lround(a * 255));
    }
}

} // namespace

bool renderText(Image& img, const std::string& font, const std::vector<std::string>& lines,
                float px, float lineGap) {
    // The font file is kept in these statics and read again only when a different path is asked
    // for.
    static std::vector<uint8_t> data;
    static std::string loaded;
    static stbtt_fontinfo info;
    if (loaded != font) {
        data.clear();
        if (!readAll(font, data) || !stbtt_InitFont(&info, data.data(), 0)) {
            fprintf(stderr, "datagen: cannot read the font %s\n", font.c_str());
            return false;
        }
        loaded = font;
    }
    // Transparent pixels are white too, so filtering at the glyph edges does not darken them.
    for (size_t i = 0; i < img.px.size(); i += 4)
        if (img.px[i + 3] == 0) img.px[i] = img.px[i + 1] = img.px[i + 2] = 255;
    // Converts font units to pixels so that the font's height is px.
    const float scale = stbtt_ScaleForPixelHeight(&info, px);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const float lineH = px * lineGap;
    // The block is lineH for each gap plus one px for the last line. For 3 lines, px 40 and
    // lineGap 1.5, that is 60·2 + 40 = 160. The block is centred vertically, and the first
    // baseline sits one ascent below its top.
    const float blockH = lineH * float(lines.size() - 1) + px;
    float baseline = (float(img.h) - blockH) / 2 + float(ascent) * scale;
    for (const std::string& line : lines) {
        // Measures the line with advances and kerning first, so it can be centred horizontally.
        float width = 0;
        for (size_t i = 0; i < line.size(); i++) {
            int adv, lsb;
            stbtt_GetCodepointHMetrics(&info, line[i], &adv, &lsb);
            width += float(adv) * scale;
            if (i + 1 < line.size())
                width += float(stbtt_GetCodepointKernAdvance(&info, line[i], line[i + 1])) * scale;
        }
        float x = (float(img.w) - width) / 2;
        for (size_t i = 0; i < line.size(); i++) {
            int adv, lsb, x0, y0, x1, y1;
            stbtt_GetCodepointHMetrics(&info, line[i], &adv, &lsb);
            // The fractional part of x is rendered into the glyph, and the glyph is placed at
            // floor(x).
            const float shift = x - std::floor(x);
            stbtt_GetCodepointBitmapBoxSubpixel(&info, line[i], scale, scale, shift, 0, &x0, &y0,
                                                &x1, &y1);
            const int gw = x1 - x0, gh = y1 - y0;
            if (gw > 0 && gh > 0) {
                std::vector<uint8_t> glyph(size_t(gw) * gh);
                stbtt_MakeCodepointBitmapSubpixel(&info, glyph.data(), gw, gh, gw, scale, scale,
                                                  shift, 0, line[i]);
                // y0 is negative above the baseline, so ascenders land above it.
                const int ox = int(std::floor(x)) + x0, oy = int(std::lround(baseline)) + y0;
                for (int y = 0; y < gh; y++)
                    for (int xx = 0; xx < gw; xx++) {
                        const int tx = ox + xx, ty = oy + y;
                        if (tx < 0 || ty < 0 || tx >= img.w || ty >= img.h) continue;
                        uint8_t* p = img.at(tx, ty);
                        p[0] = p[1] = p[2] = 255;
                        // Taking the maximum keeps the stronger coverage where neighbouring glyph
                        // boxes overlap.
                        p[3] = std::max(p[3], glyph[size_t(y) * gw + xx]);
                    }
            }
            x += float(adv) * scale;
            if (i + 1 < line.size())
                x += float(stbtt_GetCodepointKernAdvance(&info, line[i], line[i + 1])) * scale;
        }
        baseline += lineH;
    }
    // The halo radius grows with the text size: px 56 gives 4, and anything under px 42 gives the
    // minimum of 2.
    addShadow(img, std::max(2, int(px / 14)));
    return true;
}

} // namespace dg
