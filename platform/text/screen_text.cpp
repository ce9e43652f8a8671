// Text over the picture, drawn with stb_easy_font's quads through the GL binding.
#include "screen_text.h"

#include "Modules/gl.h"

#include <stb/stb_easy_font.h>

#include <algorithm>

namespace {

// TEXT_STATUS measures from this frame size, so it uses the size passed to the last TEXT_BEGIN, or
// 800 x 600 before any call.
int frameWidth = 800, frameHeight = 600; // TEXT_BEGIN's frame
constexpr int COLUMNGAP = 12;            // between TEXT_PANEL's columns

void color(TEXT_RGBA c) {
    glColor4f(c.R, c.G, c.B, c.A);
}

} // namespace

void TEXT_BEGIN(int width, int height) {
    frameWidth = width;
    frameHeight = height;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Top at 0 and bottom at height flip the y axis, so rows count down from the top; the -1..1
    // depth range holds the quads drawn at z 0.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (GLenum cap : {GL_DEPTH_TEST, GL_LIGHTING, GL_TEXTURE_2D, GL_STENCIL_TEST, GL_CULL_FACE,
                       GL_FOG, GL_ALPHA_TEST})
        glDisable(cap);
    glDepthMask(false);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The three matrix stacks are popped before glPopAttrib, whose GL_TRANSFORM_BIT then restores the
// caller's matrix mode.
void TEXT_END() {
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

int TEXT_WIDTH(std::string_view text) {
    // stb_easy_font reads up to a terminating zero, which a string_view need not have, so the text
    // is copied first.
    std::string copy(text);
    return stb_easy_font_width(copy.data());
}

void TEXT_PRINT(float x, float y, std::string_view text, TEXT_RGBA c) {
    // About 270 bytes of quads per letter; a status line or a help row fits many times over.
    static char quads[64 * 1024];
    std::string copy(text);
    // n is the number of quads written; each vertex takes 16 bytes (x, y, z and a colour), and
    // only x and y are used, with colour c instead.
    const int n = stb_easy_font_print(x, y, copy.data(), nullptr, quads, sizeof quads);
    color(c);
    glBegin(GL_QUADS);
    for (int i = 0; i < n * 4; i++) {
        const float* v = reinterpret_cast<const float*>(quads + 16 * i);
        glVertex2f(v[0], v[1]);
    }
    glEnd();
}

void TEXT_BOX(float x0, float y0, float x1, float y1, TEXT_RGBA c) {
    color(c);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

float TEXT_PANEL(float x, float y, const std::vector<std::string>& lines, TEXT_RGBA c) {
    // Cells split at tabs. A cell with one after it sets its column's width (and a gap); the last
    // cell of a line runs on, so a line without tabs spans the columns.
    std::vector<std::vector<std::string>> cells;
    std::vector<int> columns;
    for (const std::string& line : lines) {
        std::vector<std::string>& row = cells.emplace_back();
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            // Without a tab, tab - at wraps to a huge count and substr takes the rest of the line.
            row.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        // With "C\tcamera" and "Esc\tquit", column 0 gets the width of "Esc" plus 12; last cells
        // never widen a column.
        if (columns.size() < row.size()) columns.resize(row.size());
        for (size_t k = 0; k + 1 < row.size(); k++)
            columns[k] = std::max(columns[k], TEXT_WIDTH(row[k]) + COLUMNGAP);
    }
    int width = 0;
    for (const std::vector<std::string>& row : cells) {
        int left = 0;
        for (size_t k = 0; k + 1 < row.size(); k++)
            left += columns[k];
        // The line's width is the columns before its last cell plus that cell's own width.
        width = std::max(width, left + TEXT_WIDTH(row.back()));
    }
    // Three lines give a box 3 * 12 + 2 * 4 = 44 pixels high.
    const float bottom = y + float(TEXT_LINEHEIGHT * int(lines.size()) + 2 * TEXT_PAD);
    TEXT_BOX(x, y, x + float(width + 2 * TEXT_PAD), bottom);
    for (size_t i = 0; i < cells.size(); i++) {
        float left = x + TEXT_PAD;
        for (size_t k = 0; k < cells[i].size(); k++) {
            TEXT_PRINT(left, y + float(TEXT_PAD + 2 + TEXT_LINEHEIGHT * int(i)), cells[i][k], c);
            left += float(columns[k]);
        }
    }
    return bottom;
}

float TEXT_STATUS(const std::vector<std::string>& lines, TEXT_RGBA c) {
    // One line in a 600-row frame puts the box top at 600 - 12 - 4 = 584 and the letters at 587.
    const float top = float(frameHeight - TEXT_LINEHEIGHT * int(lines.size()) - TEXT_PAD);
    TEXT_BOX(0, top, float(frameWidth), float(frameHeight));
    for (size_t i = 0; i < lines.size(); i++)
        TEXT_PRINT(TEXT_PAD, top + float(3 + TEXT_LINEHEIGHT * int(i)), lines[i], c);
    return top;
}
