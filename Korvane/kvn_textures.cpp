// Scene textures: the load and release walks over materials and particle emitters.
#include "kvn_textures.h"

#include "kvn_capture.h"
#include "kvn_io.h"
#include "txman.h"

#include <string>

namespace {

// Filter type of environment and particle textures: linear with mipmaps.
constexpr int32_t KVN_ENVTYPE = 3;

// A slash is always inserted, so an empty PATH yields "/name" and a PATH ending in a slash yields
// a doubled one.
ShortString joined(const ShortString& path, const ShortString& name) {
    return path.str() + "/" + name.str();
}

// The manager's unsigned handle is stored in the records' int32_t fields; unload casts it back
// before giving it to the manager.
int32_t load(const ShortString& path, const ShortString& name, int32_t type) {
    return static_cast<int32_t>(TXMAN_LOAD(joined(path, name), type));
}

void unload(int32_t texture) {
    TXMAN_UNLOAD(static_cast<uint32_t>(texture));
}

// The emitters both walks visit: load and release must take and give back the same textures.
bool hasSprite(const KVN_SCENE& scene, int32_t i) {
    // The usability test comes first, so the emitter fields of a broken object are never read.
    const KVN_PARTICLEDATA& p = scene.OBJ[i].PARTICLE;
    return KVN_OBJECTUSABLE(scene, i) && p.ENABLED && p.TEXTURENAME.LEN > 0;
}

// A null array counts as empty whatever its count, so both walks skip it.
int32_t materialCount(const KVN_SCENE& scene) {
    return scene.MATERIAL ? scene.MATERIALS : 0;
}
int32_t objectCount(const KVN_SCENE& scene) {
    return scene.OBJ ? scene.OBJECTS : 0;
}

} // namespace

void KVN_LOADTEXTURES(KVN_SCENE& SCENE, const ShortString& PATH) {
    for (int32_t i = 0; i < materialCount(SCENE); i++) {
        KVN_MATERIAL& m = SCENE.MATERIAL[i];
        if (m.TEXTURED) {
            if (m.TEXTNAME.view() == KVN_FRAMEBUFFER_TEXTNAME) {
                // The capture texture is not loaded: the material takes slot 0's name and keeps
                // its previous TEXTURETYPE.
                m.TEXTURE = static_cast<int32_t>(KVN_FRAME_BUFFER_TEXTURE[0]);
            } else {
                m.TEXTURE = load(PATH, m.TEXTNAME, m.MAGTYPE);
                m.TEXTURETYPE =
                    static_cast<uint8_t>(TXMAN_DATATYPE(static_cast<uint32_t>(m.TEXTURE)));
            }
        }
        // Environment textures load whether or not the material is TEXTURED.
        if (m.ENVMAP) m.ENVTEXTURE = load(PATH, m.ENVTEXTNAME, KVN_ENVTYPE);
    }
    for (int32_t i = 0; i < objectCount(SCENE); i++) {
        if (hasSprite(SCENE, i))
            SCENE.OBJ[i].PARTICLE.TEXTURE =
                load(PATH, SCENE.OBJ[i].PARTICLE.TEXTURENAME, KVN_ENVTYPE);
    }
}

void KVN_RELEASETEXTURES(KVN_SCENE& SCENE) {
    for (int32_t i = 0; i < materialCount(SCENE); i++) {
        const KVN_MATERIAL& m = SCENE.MATERIAL[i];
        if (m.TEXTURED) unload(m.TEXTURE);
        if (m.ENVMAP) unload(m.ENVTEXTURE);
    }
    for (int32_t i = 0; i < objectCount(SCENE); i++) {
        if (hasSprite(SCENE, i)) unload(SCENE.OBJ[i].PARTICLE.TEXTURE);
    }
}
