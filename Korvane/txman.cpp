// Texture manager: the slot table, sharing, counting, upload, listing, release and reload.
#include "txman.h"
#include "txman_local.h"

#include "Modules/gl.h"
#include "Modules/glu.h"
#include "Modules/tl.h"

#include <string>
#include <vector>

txNode TXMAN_TEXTURES[TXMAN_SLOTS];

namespace {

bool isLive(const txNode& n) {
    return !n.EMPTY && n.UPLOADED;
}

void freeSlot(txNode& n) {
    n = txNode{};
    n.NAME = "empty";
    n.EMPTY = true;
    n.TEXTTYPE = 3;
}

// Tells the loader module which compressed formats the GL takes.
void announceFormats() {
    if (!txOptions) return;
    txOptions(TX_DXT1, GLHAVEDXT1 ? 1 : 0);
    txOptions(TX_DXT3, GLHAVEDXT3 ? 1 : 0);
    txOptions(TX_DXT5, GLHAVEDXT5 ? 1 : 0);
}

// Uploads every level the image carries, halving the size per level down to 1 x 1.
void uploadLevels(const txBitmap& image, int32_t levels, bool compressed, GLenum format,
                  GLint components) {
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 0);
    int32_t w = image.WIDTH, h = image.HEIGHT;
    for (int32_t i = 0; i < levels; i++) {
        w = w > 1 ? w : 1;
        h = h > 1 ? h : 1;
        if (compressed) {
            if (glCompressedTexImage2DARB)
                glCompressedTexImage2DARB(GL_TEXTURE_2D, i, static_cast<GLenum>(image.SUBTYPE), w,
                                          h, 0, image.IMAGESIZE[i], image.IMAGE[i]);
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, components, w, h, 0, format, GL_UNSIGNED_BYTE,
                         image.IMAGE[i]);
        }
        w /= 2;
        h /= 2;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

// Uploads the image into the bound texture: compressed and carried levels always whole, a single
// level with or without a generated chain.
void upload(const txBitmap& image, bool buildMipmaps) {
    // The record has room for 13 levels; a larger count would read past it.
    int32_t levels =
        image.MIPMAP < 1 ? 1 : (image.MIPMAP > TX_MAXLEVELS ? TX_MAXLEVELS : image.MIPMAP);
    if (image.TYP == TX_TYP_COMPRESSED) {
        uploadLevels(image, levels, true, 0, 0);
        return;
    }
    GLenum format = image.SUBTYPE == 0 ? GL_RGB : GL_RGBA;
    GLint components = image.BPP / 8;
    // Rows are packed tightly; the default alignment of 4 would misread odd RGB widths.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (levels > 1) {
        uploadLevels(image, levels, false, format, components);
    } else if (buildMipmaps) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, components, image.WIDTH, image.HEIGHT, format,
                          GL_UNSIGNED_BYTE, image.IMAGE[0]);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, components, image.WIDTH, image.HEIGHT, 0, format,
                     GL_UNSIGNED_BYTE, image.IMAGE[0]);
    }
}

// Filters of the slot's type, then the image; other types get neither.
void applyType(int32_t type, const txBitmap& image) {
    static const GLint mag[4] = {GL_NEAREST, GL_LINEAR, GL_NEAREST, GL_LINEAR};
    static const GLint min[4] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST,
                                 GL_LINEAR_MIPMAP_LINEAR};
    if (type < 0 || type > 3) return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag[type]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min[type]);
    upload(image, type >= 2);
}

txNode* liveSlot(uint32_t texture) {
    txNode* found = nullptr;
    for (txNode& n : TXMAN_TEXTURES)
        if (n.TEXTURE == texture && isLive(n)) found = &n;
    return found;
}

} // namespace

void TXMAN_INIT() {
    for (txNode& n : TXMAN_TEXTURES)
        freeSlot(n);
}

void TXMAN_init() {
    TXMAN_INIT();
}

uint32_t TXMAN_LOAD(const ShortString& FILENAME, int32_t TEXTURETYPE) {
    announceFormats();
    uint32_t result = 0;
    for (txNode& n : TXMAN_TEXTURES) {
        if (isLive(n) && n.TEXTTYPE == TEXTURETYPE && n.NAME.view() == FILENAME.view()) {
            n.REQS++;
            result = n.TEXTURE;
        }
    }
    if (result != 0) return result;

    txNode* slot = nullptr;
    for (txNode& n : TXMAN_TEXTURES) {
        if (n.EMPTY) {
            slot = &n;
            break;
        }
    }
    if (!slot) {
        SYS_DbgPrintf("TXMAN_LOAD: all %d texture slots are in use, %s not loaded\n", TXMAN_SLOTS,
                      FILENAME.str().c_str());
        return 0;
    }
    slot->NAME = FILENAME;
    slot->EMPTY = false;
    slot->TEXTTYPE = TEXTURETYPE;
    slot->REQS = 1;

    txBitmap* image = TXLOAD(FILENAME);
    if (!image) {
        SYS_DbgPrintf("Error occoured ! Texture Loader Error. ( %s )\n", FILENAME.str().c_str());
        slot->EMPTY = true;
        slot->REQS = 0;
        return 0;
    }
    glGenTextures(1, &slot->TEXTURE);
    glBindTexture(GL_TEXTURE_2D, slot->TEXTURE);
    slot->DATATYPE = image->BPP;
    applyType(TEXTURETYPE, *image);
    slot->UPLOADED = true;
    txFree(&image);
    return slot->TEXTURE;
}

void TXMAN_UNLOAD(uint32_t TEXTURE) {
    for (txNode& n : TXMAN_TEXTURES) {
        if (n.TEXTURE != TEXTURE || !isLive(n)) continue;
        n.REQS--;
        if (n.REQS < 1) {
            glDeleteTextures(1, &n.TEXTURE);
            n.EMPTY = true;
            n.UPLOADED = false;
        }
    }
}

int32_t TXMAN_DATATYPE(uint32_t TEXTURE) {
    const txNode* n = liveSlot(TEXTURE);
    return n ? n->DATATYPE : 0;
}

int32_t TXMAN_REQS(uint32_t TEXTURE) {
    const txNode* n = liveSlot(TEXTURE);
    return n ? n->REQS : 0;
}

int32_t TXMAN_COUNT() {
    int32_t count = 0;
    for (const txNode& n : TXMAN_TEXTURES)
        count += isLive(n) ? 1 : 0;
    return count;
}

void TXMAN_INFO(const ShortString& FILENAME) {
    FILE* f = OPENFILE(FILENAME.view(), "wb");
    if (!f) return;
    fputs("Quellorin texture management system\r\n \r\n", f);
    for (const txNode& n : TXMAN_TEXTURES) {
        if (n.EMPTY) continue;
        fwrite(n.NAME.CHARS, 1, n.NAME.LEN, f);
        fprintf(f, " OpenGL ref.:%u uploaded:%s type:%d reqs.:%d\r\n", n.TEXTURE,
                n.UPLOADED ? "TRUE" : "FALSE", n.TEXTTYPE, n.REQS);
    }
    fclose(f);
}

void TXMAN_RELEASE_ALL() {
    for (txNode& n : TXMAN_TEXTURES) {
        if (isLive(n)) glDeleteTextures(1, &n.TEXTURE);
        freeSlot(n);
    }
}

void TXMAN_RELOAD_ALL() {
    announceFormats();
    for (txNode& n : TXMAN_TEXTURES) {
        if (!isLive(n)) continue;
        txBitmap* image = TXLOAD(n.NAME);
        if (!image) {
            // The old texture stays as it was: users keep what they had.
            LOG("Error occoured ! Texture Loader Error. (NIL RETURN VALUE)");
            continue;
        }
        // A fresh texture object under the same name, so that every user's name stays valid.
        glDeleteTextures(1, &n.TEXTURE);
        glBindTexture(GL_TEXTURE_2D, n.TEXTURE);
        n.DATATYPE = image->BPP;
        applyType(n.TEXTTYPE, *image);
        txFree(&image);
    }
}

int32_t TXMAN_RELOAD(const ShortString& FILENAME) {
    const std::string path = RESOLVEPATH(FILENAME.view());
    std::vector<txNode*> users;
    for (txNode& n : TXMAN_TEXTURES)
        if (isLive(n) && RESOLVEPATH(n.NAME.view()) == path) users.push_back(&n);
    if (users.empty()) return 0;
    announceFormats();
    txBitmap* image = TXLOAD(FILENAME);
    if (!image) return -1;
    for (txNode* n : users) {
        glBindTexture(GL_TEXTURE_2D, n->TEXTURE);
        // A chain shorter than the old one must not leave the old levels in use.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
        n->DATATYPE = image->BPP;
        applyType(n->TEXTTYPE, *image);
    }
    txFree(&image);
    return int32_t(users.size());
}
