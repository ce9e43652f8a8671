// kvncapture: the picture drawn and read back, and PNG files.
//
// The 800 x 600 picture with one sample and one sub-frame is drawn into the window's frame buffer
// as the demo draws it, and two pixel-buffer objects take turns: the read of frame i is started
// into one and only mapped after frame i + 1 is drawn, so the copy overlaps the drawing.
//
// Any other picture is drawn at its own size: the largest 4:3 rectangle that fits the output,
// times --ssaa, in a frame buffer of ours. Each sub-frame is read back and summed over --ssaa x
// --ssaa blocks; the frame is the rounded mean of all its samples, placed in the output with black
// bars around it.
#include "capture.h"

#include "Korvane/kvn_capture.h"
#include "Modules/gl.h"
#include "Modules/tl.h"
#include "demo/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

constexpr int32_t SHOW_W = 800, SHOW_H = 600;

struct FrameState {
    CaptureOptions o;                                             // FRAMES_INIT
    bool native = false;                                          // drawn in our own frame buffer
    int32_t pictureW = SHOW_W, pictureH = SHOW_H, x0 = 0, y0 = 0; // the picture in the output
    int32_t drawW = SHOW_W, drawH = SHOW_H;                       // the picture times --ssaa
    GLuint fbo = 0, colour = 0, depth = 0;                        // ours, when native
    GLuint pbo[2] = {};                                           // not native
    int32_t reads = 0;                                            // FRAMES_READASYNC calls so far
    std::vector<uint8_t> drawn;                                   // one sub-frame as drawn, RGBA
    std::vector<uint32_t> sums;  // the picture's sums of samples, RGBA
    std::vector<uint8_t> out[2]; // native output frames, RGBA, rows from the bottom
};

FrameState frames;

// The current output frame of the native path.
std::vector<uint8_t>& current() {
    return frames.out[frames.reads % 2];
}

// Adds the sub-frame just drawn to the sums, each NxN block of samples to its picture pixel.
void addSamples() {
    const int32_t n = frames.o.ssaa, w = frames.drawW;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, frames.drawH, GL_RGBA, GL_UNSIGNED_BYTE, frames.drawn.data());
    for (int32_t y = 0; y < frames.drawH; y++) {
        const uint8_t* src = &frames.drawn[size_t(y) * size_t(w) * 4];
        uint32_t* row = &frames.sums[size_t(y / n) * size_t(frames.pictureW) * 4];
        for (int32_t px = 0; px < frames.pictureW; px++, row += 4)
            for (int32_t k = 0; k < n; k++, src += 4)
                for (int32_t c = 0; c < 4; c++)
                    row[c] += src[c];
    }
}

void drawNative(double startMs) {
    const CaptureOptions& o = frames.o;
    std::vector<uint8_t>& out = current();
    const size_t rowBytes = size_t(o.width) * 4;
    uint8_t* picture = &out[size_t(frames.y0) * rowBytes + size_t(frames.x0) * 4];
    if (o.ssaa == 1 && o.subframes == 1) {
        // Straight into the output, rows of the output's length.
        DEMO_DRAW(int32_t(std::lround(startMs)));
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, o.width);
        glReadPixels(0, 0, frames.pictureW, frames.pictureH, GL_RGBA, GL_UNSIGNED_BYTE, picture);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        return;
    }
    std::fill(frames.sums.begin(), frames.sums.end(), 0);
    // Sub-frame j at j / K of the open shutter, on the show's millisecond clock.
    const double open = o.shutter * 1000.0 / o.fps;
    for (int32_t j = 0; j < o.subframes; j++) {
        DEMO_DRAW(int32_t(std::lround(startMs + open * j / o.subframes)));
        addSamples();
    }
    const uint32_t count = uint32_t(o.ssaa * o.ssaa * o.subframes);
    const size_t pictureRow = size_t(frames.pictureW) * 4;
    for (int32_t y = 0; y < frames.pictureH; y++)
        for (size_t i = 0; i < pictureRow; i++)
            picture[size_t(y) * rowBytes + i] =
                uint8_t((frames.sums[size_t(y) * pictureRow + i] + count / 2) / count);
}

} // namespace

std::string FRAMES_INIT(const CaptureOptions& o) {
    frames.o = o;
    frames.native = o.width != SHOW_W || o.height != SHOW_H || o.ssaa > 1 || o.subframes > 1;
    if (!frames.native) {
        glGenBuffersARB(2, frames.pbo);
        for (GLuint b : frames.pbo) {
            glBindBufferARB(GL_PIXEL_PACK_BUFFER, b);
            glBufferDataARB(GL_PIXEL_PACK_BUFFER, GLsizeiptrARB(SHOW_W) * SHOW_H * 4, nullptr,
                            GL_STREAM_READ);
        }
        glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
        return "";
    }
    // The largest rectangle of the show's aspect that fits, centred.
    frames.pictureW = o.width;
    frames.pictureH = o.width * SHOW_H / SHOW_W;
    if (frames.pictureH > o.height) {
        frames.pictureH = o.height;
        frames.pictureW = o.height * SHOW_W / SHOW_H;
    }
    frames.x0 = (o.width - frames.pictureW) / 2;
    frames.y0 = (o.height - frames.pictureH) / 2;
    frames.drawW = frames.pictureW * o.ssaa;
    frames.drawH = frames.pictureH * o.ssaa;
    GLint renderbuffer = 0, texture = 0, viewport[2] = {};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    const GLint largestW = std::min({renderbuffer, texture, viewport[0]});
    const GLint largestH = std::min({renderbuffer, texture, viewport[1]});
    const std::string drawn = std::to_string(frames.drawW) + "x" + std::to_string(frames.drawH);
    const std::string largest = std::to_string(largestW) + "x" + std::to_string(largestH);
    if (frames.drawW > largestW || frames.drawH > largestH)
        return "the picture is drawn at " + drawn +
               ", larger than the GL's largest frame buffer (" + largest +
               "); give a smaller --size or --ssaa";
    glGenRenderbuffers(1, &frames.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, frames.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, frames.drawW, frames.drawH);
    glGenRenderbuffers(1, &frames.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, frames.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, frames.drawW, frames.drawH);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &frames.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, frames.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frames.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              frames.depth);
    // The show draws into ours from now on.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return "the GL cannot draw a picture of " + drawn;
    glViewport(0, 0, frames.drawW, frames.drawH);
    KVN_ENGINE.KVN_PICTUREWIDTH = frames.drawW;
    KVN_ENGINE.KVN_PICTUREHEIGHT = frames.drawH;
    frames.drawn.assign(size_t(frames.drawW) * size_t(frames.drawH) * 4, 0);
    frames.sums.assign(size_t(frames.pictureW) * size_t(frames.pictureH) * 4, 0);
    for (std::vector<uint8_t>& out : frames.out)
        out.assign(size_t(o.width) * size_t(o.height) * 4, 0);
    return "";
}

void FRAMES_DRAW(double startMs) {
    if (frames.native) return drawNative(startMs);
    DEMO_DRAW(int32_t(std::lround(startMs)));
}

void FRAMES_READASYNC() {
    if (!frames.native) {
        glBindBufferARB(GL_PIXEL_PACK_BUFFER, frames.pbo[frames.reads % 2]);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, SHOW_W, SHOW_H, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
    }
    frames.reads++;
}

const uint8_t* FRAMES_MAP(bool last) {
    const int32_t i = (frames.reads - (last ? 1 : 2)) % 2;
    if (frames.native) return frames.out[i].data();
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, frames.pbo[i]);
    return static_cast<const uint8_t*>(glMapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
}

void FRAMES_DONE() {
    if (frames.native) return;
    glUnmapBufferARB(GL_PIXEL_PACK_BUFFER);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
}

std::vector<uint8_t> FRAMES_READ(bool pictureOnly, int32_t& width, int32_t& height) {
    if (!frames.native) {
        width = SHOW_W;
        height = SHOW_H;
        return KVN_READPICTURE(SHOW_W, SHOW_H);
    }
    const CaptureOptions& o = frames.o;
    const int32_t x0 = pictureOnly ? frames.x0 : 0, y0 = pictureOnly ? frames.y0 : 0;
    width = pictureOnly ? frames.pictureW : o.width;
    height = pictureOnly ? frames.pictureH : o.height;
    const std::vector<uint8_t>& out = current();
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* src = &out[(size_t(y0 + height - 1 - y) * size_t(o.width) + size_t(x0)) * 4];
        uint8_t* dst = &rgb[size_t(y) * size_t(width) * 3];
        for (int32_t x = 0; x < width; x++)
            memcpy(dst + x * 3, src + x * 4, 3);
    }
    return rgb;
}

std::string FRAMES_SAVEPNG(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width,
                           int32_t height) {
    std::string why;
    const std::string temp = CAPTURE_TEMPNAME(path, why);
    if (temp.empty()) return why;
    const txBitmap image = TXRGBIMAGE(rgb.data(), rgb.size(), width, height);
    if (txSave(TX_SAVE_PNG, temp.c_str(), &image) != 1) {
        const char* err = txGetError ? txGetError() : nullptr;
        return "cannot write " + path + (err && *err ? std::string(": ") + err : "");
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) return "cannot write " + path + ": " + ec.message();
    CAPTURE_KEEP(temp);
    return "";
}
