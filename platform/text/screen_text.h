// Text over the picture: a status line along the bottom of the frame and panels of a few lines
// (help, lists), light letters over a dark see-through box. Used by kvnview and the demo's edit
// mode; callers see only these functions (the font lives in screen_text.cpp).
//
// Coordinates are pixels of a WIDTH x HEIGHT frame spread over the current viewport, rows from the
// top. Letters are about 6 x 8 pixels, lines TEXT_LINEHEIGHT apart. Drawing goes through the GL
// binding (Modules/gl.h): call with a current context and the binding started.
//
//     TEXT_BEGIN(800, 600);                    // saves the GL state it changes
//     TEXT_PANEL(20, 20, {"H   help", "Esc quit"});
//     TEXT_STATUS({"frame 12/600   lit   31 fps"});
//     TEXT_END();                              // puts it back
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TEXT_RGBA {
    float R, G, B, A;
};

constexpr int TEXT_LINEHEIGHT = 12;              // pixels from one line to the next
constexpr int TEXT_PAD = 4;                      // box edge to letters
constexpr TEXT_RGBA TEXT_INK = {1, 1, 0.85f, 1}; // the default letter colour
constexpr TEXT_RGBA TEXT_BACKING = {0, 0, 0, 0.6f};

// Flat drawing over the frame: an orthographic pixel projection; depth test, lighting, texturing,
// stencil, culling, fog and alpha test off; blending on. The matrices and the enables, colour and
// depth state are pushed and come back with TEXT_END. Not nested.
void TEXT_BEGIN(int width, int height);
void TEXT_END();

// Width in pixels of the widest line of TEXT ('\n' starts a line).
int TEXT_WIDTH(std::string_view text);
// TEXT with the top-left of its first letter at (x, y).
void TEXT_PRINT(float x, float y, std::string_view text, TEXT_RGBA color = TEXT_INK);
// A filled rectangle from (x0, y0) to (x1, y1).
void TEXT_BOX(float x0, float y0, float x1, float y1, TEXT_RGBA color = TEXT_BACKING);
// LINES in a dark box whose top-left corner is at (x, y); returns the box's bottom row. A tab
// starts the next column: columns line up across the lines ("C\tswitch camera").
float TEXT_PANEL(float x, float y, const std::vector<std::string>& lines,
                 TEXT_RGBA color = TEXT_INK);
// LINES at the bottom of the frame over a dark box across its width; returns the box's top row.
float TEXT_STATUS(const std::vector<std::string>& lines, TEXT_RGBA color = TEXT_INK);
