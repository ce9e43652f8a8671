// Engine defaults and frame capture into textures.
#include "kvn_capture.h"

#include "Modules/base.h"
#include "Modules/gl.h"
#include "Modules/tl.h"

#include <cstring>
#include <vector>

uint32_t KVN_FRAME_BUFFER_TEXTURE[8];
uint32_t KVN_GLOW_TEXTURE;

namespace {

// A slot number from a caller indexes the capture table: outside 0..7 nothing is captured.
bool validSlot(int32_t i) {
    // Example: -1 and 8 are refused, and 0 through 7 pass.
    return i >= 0 && i < 8;
}

void bindCapture(uint32_t texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
}

} // namespace

void KORVANE_init() {
    // The reset assigns a value-initialized KVN_ENGINESTATE to KVN_ENGINE.
    KVN_ENGINE = KVN_ENGINESTATE{};
}

void KVN_INITFRAMEBUFFER() {
    // One scratch block of 800 × 600 × 4 = 1,920,000 bytes serves all eight slots. It only gives
    // each texture its storage size and is freed after the loop.
    void* scratch = SYS_MemGet(KVN_CAPTURE_WIDTH * KVN_CAPTURE_HEIGHT * 4,
                               " temporary texture data for framebuffer ");
    for (uint32_t& slot : KVN_FRAME_BUFFER_TEXTURE) {
        glEnable(GL_TEXTURE_2D);
        glGenTextures(1, &slot);
        glBindTexture(GL_TEXTURE_2D, slot);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping keeps the texture from wrapping when it is sampled at its borders.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, KVN_CAPTURE_WIDTH, KVN_CAPTURE_HEIGHT, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, scratch);
    }
    SYS_MemFree(&scratch);
}

void KVN_GETFRAMEBUFFER(int32_t I) {
    if (!validSlot(I)) return;
    bindCapture(KVN_FRAME_BUFFER_TEXTURE[I]);
    // The copy replaces the slot's storage with the picture's size and reads from the lower-left
    // corner of the read buffer.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, KVN_ENGINE.KVN_PICTUREWIDTH,
                     KVN_ENGINE.KVN_PICTUREHEIGHT, 0);
}

void KVN_GETDEPTHBUFFER(int32_t I) {
    if (!validSlot(I)) return;
    bindCapture(KVN_FRAME_BUFFER_TEXTURE[I]);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, KVN_DEPTH_CAPTURE_SIZE,
                     KVN_DEPTH_CAPTURE_SIZE, 0);
}

void KVN_INITGLOW() {
    // The product is computed in the type of KVN_GLOWSIZE and then cast to the 32-bit size
    // SYS_MemGet takes.
    void* scratch =
        SYS_MemGet(static_cast<uint32_t>(KVN_ENGINE.KVN_GLOWSIZE * KVN_ENGINE.KVN_GLOWSIZE * 4),
                   " temporary texture data for glow ");
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &KVN_GLOW_TEXTURE);
    glBindTexture(GL_TEXTURE_2D, KVN_GLOW_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, KVN_ENGINE.KVN_GLOWSIZE, KVN_ENGINE.KVN_GLOWSIZE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, scratch);
    SYS_MemFree(&scratch);
}

void KVN_GETGLOW() {
    // There is no check here, so KVN_INITGLOW must already have made the texture.
    bindCapture(KVN_GLOW_TEXTURE);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, KVN_ENGINE.KVN_GLOWSIZE,
                     KVN_ENGINE.KVN_GLOWSIZE, 0);
}

std::vector<uint8_t> KVN_READPICTURE(int32_t WIDTH, int32_t HEIGHT) {
    // With a pack alignment of 1, rows are exactly WIDTH × 3 bytes. Example: a width of 801 gives
    // 2403 bytes, where the default alignment of 4 would pad each row to 2404.
    const size_t row = size_t(WIDTH) * 3;
    std::vector<uint8_t> pixels(row * size_t(HEIGHT)), flipped(pixels.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL returns the bottom row first, so output row y comes from row HEIGHT − 1 − y. Example:
    // with a HEIGHT of 600, output row 0 is read from row 599.
    for (int32_t y = 0; y < HEIGHT; y++)
        memcpy(&flipped[size_t(y) * row], &pixels[size_t(HEIGHT - 1 - y) * row], row);
    return flipped;
}

bool KVN_SAVEPICTURE(const std::string& PATH, int32_t WIDTH, int32_t HEIGHT) {
    const std::vector<uint8_t> rgb = KVN_READPICTURE(WIDTH, HEIGHT);
    const txBitmap image = TXRGBIMAGE(rgb.data(), rgb.size(), WIDTH, HEIGHT);
    // Only a result of 1 from TXSAVE counts as written.
    return TXSAVE(TX_SAVE_PNG, PATH, &image) == 1;
}
