// A scene's texture folder and the textures that did not load.
#include "scene_textures.h"

#include "Korvane/kvn_io.h"
#include "Korvane/kvn_textures.h"

#include <algorithm>
#include <filesystem>

std::string SCENE_TEXTUREDIR(const std::string& scene) {
    const std::filesystem::path beside = std::filesystem::path(scene).parent_path();
    // For "3ddata/terem.kvn" with no 3ddata/textures but a sibling textures folder,
    // "3ddata/../textures" is normalized to "textures"; a bare file name has an empty parent and
    // gives paths relative to the working folder.
    for (const char* folder : {"textures", "../textures"}) {
        // With the error_code form, an unreadable path counts as not a folder instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_directory(beside / folder, ec))
            return (beside / folder).lexically_normal().string();
    }
    return (beside / "textures").string();
}

std::vector<std::string> SCENE_MISSINGTEXTURES(const KVN_SCENE& s) {
    std::vector<std::string> missing;
    auto note = [&](const ShortString& name, int32_t texture) {
        // A TEXTURE of 0 means the load failed; the linear search keeps each name once, in
        // first-seen order.
        if (texture == 0 && std::find(missing.begin(), missing.end(), name.str()) == missing.end())
            missing.push_back(name.str());
    };
    for (int32_t i = 0; s.MATERIAL && i < s.MATERIALS; i++) {
        const KVN_MATERIAL& m = s.MATERIAL[i];
        // The framebuffer name is not a file, so it is never reported.
        if (m.TEXTURED && m.TEXTNAME.view() != KVN_FRAMEBUFFER_TEXTNAME)
            note(m.TEXTNAME, m.TEXTURE);
        if (m.ENVMAP) note(m.ENVTEXTNAME, m.ENVTEXTURE);
    }
    for (int32_t i = 0; s.OBJ && i < s.OBJECTS; i++) {
        const KVN_PARTICLEDATA& p = s.OBJ[i].PARTICLE;
        if (KVN_OBJECTUSABLE(s, i) && p.ENABLED && p.TEXTURENAME.LEN > 0)
            note(p.TEXTURENAME, p.TEXTURE);
    }
    return missing;
}
