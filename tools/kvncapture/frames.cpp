// kvncapture: the drawn picture read back, scaled to the output size, and PNG files.
//
// Two pixel-buffer objects take turns: the read of frame i is started into one and only mapped
// after frame i + 1 is drawn, so the copy overlaps the drawing. Another size than 800 x 600 is a
// blit into a frame buffer of that size with black bars, read the same way.
#include "capture.h"

#include "Korvane/kvn_capture.h"
#include "Modules/gl.h"
#include "Modules/tl.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr int32_t SHOW_W = 800, SHOW_H = 600;

struct FrameState {
    int32_t width = 0, height = 0; // FRAMES_INIT
    GLint show = 0;                // the window's frame buffer, which the show draws into
    GLuint scaled = 0, colour = 0; // the output-size frame buffer; 0 at 800 x 600
    GLuint pbo[2] = {};            // FRAMES_INIT
    int32_t reads = 0;             // FRAMES_READASYNC calls so far
};

FrameState frames;

// Binds for reading the picture just drawn, at the output size (or full size).
void bindPicture(bool fullSize) {
    if (!frames.scaled || fullSize) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frames.show);
        return;
    }
    // The largest rectangle of the show's aspect that fits, centred.
    int32_t w = frames.width, h = frames.width * SHOW_H / SHOW_W;
    if (h > frames.height) {
        h = frames.height;
        w = frames.height * SHOW_W / SHOW_H;
    }
    const int32_t x = (frames.width - w) / 2, y = (frames.height - h) / 2;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frames.scaled);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frames.show);
    glBlitFramebuffer(0, 0, SHOW_W, SHOW_H, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frames.show);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frames.scaled);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

} // namespace

bool FRAMES_INIT(int32_t width, int32_t height) {
    frames.width = width;
    frames.height = height;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frames.show);
    if (width != SHOW_W || height != SHOW_H) {
        glGenRenderbuffers(1, &frames.colour);
        glBindRenderbuffer(GL_RENDERBUFFER, frames.colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &frames.scaled);
        glBindFramebuffer(GL_FRAMEBUFFER, frames.scaled);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  frames.colour);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, frames.show);
        if (!complete) return false;
    }
    glGenBuffersARB(2, frames.pbo);
    for (GLuint b : frames.pbo) {
        glBindBufferARB(GL_PIXEL_PACK_BUFFER, b);
        glBufferDataARB(GL_PIXEL_PACK_BUFFER, GLsizeiptrARB(width) * height * 4, nullptr,
                        GL_STREAM_READ);
    }
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
    return true;
}

void FRAMES_READASYNC() {
    bindPicture(false);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, frames.pbo[frames.reads % 2]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, frames.width, frames.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, frames.show);
    frames.reads++;
}

const uint8_t* FRAMES_MAP(bool last) {
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, frames.pbo[(frames.reads - (last ? 1 : 2)) % 2]);
    return static_cast<const uint8_t*>(glMapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
}

void FRAMES_DONE() {
    glUnmapBufferARB(GL_PIXEL_PACK_BUFFER);
    glBindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
}

std::vector<uint8_t> FRAMES_READ(bool fullSize) {
    const int32_t w = fullSize ? SHOW_W : frames.width, h = fullSize ? SHOW_H : frames.height;
    bindPicture(fullSize);
    std::vector<uint8_t> rgb = KVN_READPICTURE(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, frames.show);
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
