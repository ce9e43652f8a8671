// kvncapture: the contact sheet, a grid of small frames each labelled with its time.
#include "capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t GAP = 6, LABEL_H = 22, SCALE = 2; // label glyphs are 5 x 7 at twice the size
constexpr uint8_t BACKGROUND = 24;

// Rows of the glyphs a label uses, five bits each, the leftmost column in the highest bit.
struct Glyph {
    // The character this entry draws. glyphOf matches it exactly, so any character not listed here
    // has no glyph.
    char c;
    uint8_t rows[7];
};
// Only these characters can be drawn in a label: digits, ':' and '.', which are all that label
// produces. glyphOf searches this list in order.
constexpr Glyph GLYPHS[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

// A linear search over GLYPHS. It returns null for any character without a glyph, and drawText
// then leaves that place blank.
const Glyph* glyphOf(char c) {
    for (const Glyph& g : GLYPHS)
        if (g.c == c) return &g;
    return nullptr;
}

// "m:ss", with tenths when the time has them.
std::string label(int32_t ms) {
    char text[32];
    // Tenths are truncated, not rounded, and they show whenever any milliseconds remain: 61550 ms
    // gives s = 61 and tenths = 5, so "1:01.5". 61050 ms reads "1:01.0". 120000 ms has no
    // remainder and reads "2:00".
    const int32_t s = ms / 1000, tenths = (ms % 1000) / 100;
    if (ms % 1000)
        snprintf(text, sizeof text, "%d:%02d.%d", s / 60, s % 60, tenths);
    else
        snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

// Writes TEXT into an RGB buffer WIDTH pixels wide, with its top-left corner at (x0, y0). Lit
// glyph pixels become 235 on all three channels, and every other pixel is left untouched. The text
// must fit inside the buffer.
void drawText(std::vector<uint8_t>& rgb, int32_t width, int32_t x0, int32_t y0,
              const std::string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        const Glyph* g = glyphOf(text[i]);
        if (!g) continue;
        // Each character advances 6 columns at SCALE, which is 12 pixels: the 5-pixel glyph plus
        // one blank column. A character without a glyph still takes up its place.
        const int32_t gx = x0 + int32_t(i) * 6 * SCALE;
        // Each glyph bit becomes a SCALE x SCALE block. Row r / SCALE is tested against 0x10
        // shifted right by c / SCALE, so the leftmost column is bit 4.
        for (int32_t r = 0; r < 7 * SCALE; r++)
            for (int32_t c = 0; c < 5 * SCALE; c++)
                if (g->rows[r / SCALE] & (0x10 >> (c / SCALE)))
                    memset(&rgb[(size_t(y0 + r) * width + gx + c) * 3], 235, 3);
    }
}

} // namespace

std::vector<uint8_t> SHEET_THUMB(const std::vector<uint8_t>& picture, int32_t width,
                                 int32_t height) {
    std::vector<uint8_t> thumb(size_t(SHEET_THUMBW) * SHEET_THUMBH * 3);
    for (int32_t y = 0; y < SHEET_THUMBH; y++)
        for (int32_t x = 0; x < SHEET_THUMBW; x++) {
            // The block of the picture this pixel covers (5 x 5 of the 800 x 600 one).
            const int32_t xa = x * width / SHEET_THUMBW, xb = (x + 1) * width / SHEET_THUMBW;
            const int32_t ya = y * height / SHEET_THUMBH, yb = (y + 1) * height / SHEET_THUMBH;
            // Clamped to 1 so that a picture smaller than the thumbnail, where a block can be
            // empty (xb == xa), does not divide by zero. Such a pixel comes out 0.
            const int32_t n = std::max(1, (xb - xa) * (yb - ya));
            for (int32_t ch = 0; ch < 3; ch++) {
                int32_t sum = 0;
                for (int32_t py = ya; py < yb; py++)
                    for (int32_t px = xa; px < xb; px++)
                        sum += picture[(size_t(py) * size_t(width) + size_t(px)) * 3 + size_t(ch)];
                // Adding n / 2 rounds the mean to the nearest value: a 5 x 5 block summing to 3013
                // gives (3013 + 12) / 25 = 121.
                thumb[(size_t(y) * SHEET_THUMBW + size_t(x)) * 3 + size_t(ch)] =
                    uint8_t((sum + n / 2) / n);
            }
        }
    return thumb;
}

std::vector<uint8_t> SHEET_COMPOSE(const std::vector<SheetThumb>& thumbs, int32_t& width,
                                   int32_t& height) {
    const int32_t n = int32_t(thumbs.size());
    // Near a 4:3 sheet: columns about the square root of n, a little wider.
    const int32_t cols = std::max(1, std::min(n, int32_t(std::lround(std::sqrt(n * 1.4)))));
    const int32_t rows = (n + cols - 1) / cols;
    const int32_t cellW = SHEET_THUMBW + GAP, cellH = SHEET_THUMBH + LABEL_H + GAP;
    // There is one GAP before each cell plus one more at the right and bottom edges. width and
    // height go back to the caller through the references.
    width = cols * cellW + GAP;
    height = rows * cellH + GAP;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, BACKGROUND);
    for (int32_t i = 0; i < n; i++) {
        // Thumbnails fill the sheet row by row, left to right, each with a LABEL_H band below it
        // for its time.
        const int32_t x0 = GAP + (i % cols) * cellW, y0 = GAP + (i / cols) * cellH;
        // Thumbnail lines are copied one at a time, SHEET_THUMBW pixels each, because sheet rows
        // and thumbnail rows differ in length.
        for (int32_t y = 0; y < SHEET_THUMBH; y++)
            memcpy(&rgb[(size_t(y0 + y) * width + x0) * 3],
                   &thumbs[size_t(i)].rgb[size_t(y) * SHEET_THUMBW * 3], size_t(SHEET_THUMBW) * 3);
        // (LABEL_H - 7 * SCALE) / 2 = 4 centres the 14-pixel-high text in the 22-pixel label band.
        drawText(rgb, width, x0 + 2, y0 + SHEET_THUMBH + (LABEL_H - 7 * SCALE) / 2,
                 label(thumbs[size_t(i)].ms));
    }
    return rgb;
}
