// kvntool import: a model or scene file of any format Assimp reads, turned into a scene file.
//
// Every mesh instance (a mesh under a node) becomes one object with its node's transform baked into
// the vertices and its pivot at the node's origin, so the scene draws without any object
// transform. Geometry comes in triangulated, with normals (made when the file has none) and the
// first UV set; triangles without area and vertices no kept triangle uses are dropped. Materials
// take the file's colours, shininess and opacity; a material that is not opaque, or whose texture
// has an alpha channel, gets the blend mode and render pass that the config dump proposes. Diffuse
// textures are copied into the texture folder (embedded ones written as PNG) under names no other
// import's texture there has. The first camera becomes the camera tracks (a target camera looks at
// its target node), or a camera circles the model once over 1000 frames; point, spot and
// directional lights become the lights, or one key light above the camera lights the model. Node
// animation becomes position, rotation and scale keys about the object's pivot (frames of 33 ms,
// the demo's scene clock). Each format's up axis is turned to the engine's Z-up. Whatever cannot
// be carried over is counted in the summary with the reason.
#include "kvntool.h"

#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_math.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Scene frames per second: the demo advances one scene frame every 33 ms.
constexpr double FRAMESPERSECOND = 1000.0 / 33.0;
// Length of the circling camera's round.
constexpr int32_t ORBITFRAMES = 1000;
// Inputs from this size on get a progress line.
constexpr uintmax_t PROGRESSBYTES = 8u << 20;

struct Options {
    std::string in, out, textures;
    float scale = 1.0f;
    int up = 0; // 1: --y-up, 2: --z-up, 0: the format's own
};

// What the summary reports beyond the counts: reason -> how often.
struct Dropped {
    std::map<std::string, int64_t> why;
    void add(const std::string& reason, int64_t n = 1) {
        if (n > 0) why[reason] += n;
    }
};

std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

// Where the command's own messages go: standard error, or its copy while the library reads.
int messageFd = 2;
// The error line for a read the library ends by a signal.
std::string stopLine;

extern "C" void libraryStopped(int) {
    [[maybe_unused]] const ssize_t written = write(messageFd, stopLine.data(), stopLine.size());
    _exit(1);
}

// The library ends the process on some damaged files (its internal assertions abort). While it
// reads, what it would print goes nowhere and such an end becomes one error line and status 1.
struct LibraryGuard {
    static constexpr int SIGNALS[4] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
    struct sigaction old[4];
    int savedStderr;

    explicit LibraryGuard(const std::string& in) {
        stopLine = "kvntool import: cannot import " + oneLine(in) +
                   ": the model library stopped on it (a damaged file)\n";
        fflush(stderr);
        savedStderr = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (savedStderr >= 0 && null >= 0) {
            messageFd = savedStderr;
            dup2(null, 2);
        }
        if (null >= 0) close(null);
        struct sigaction sa {};
        sa.sa_handler = libraryStopped;
        for (int i = 0; i < 4; i++)
            sigaction(SIGNALS[i], &sa, &old[i]);
    }
    ~LibraryGuard() {
        for (int i = 0; i < 4; i++)
            sigaction(SIGNALS[i], &old[i], nullptr);
        if (savedStderr >= 0) {
            dup2(savedStderr, 2);
            close(savedStderr);
        }
        messageFd = 2;
    }
};

// Progress of the whole import on one line, for large inputs only.
struct Progress : Assimp::ProgressHandler {
    bool on = false;
    int shown = -1;
    void show(const char* what, float fraction) {
        if (!on) return;
        const int pct = std::clamp(int(fraction * 100.0f), 0, 100);
        if (pct == shown) return;
        shown = pct;
        dprintf(messageFd, "\rkvntool import: %s %3d%%", what, pct);
    }
    void done() {
        if (on && shown >= 0) dprintf(messageFd, "\n");
    }
    bool Update(float percentage) override {
        show("reading", percentage < 0 ? 0 : percentage);
        return true;
    }
};

// The placement of every node: its world transform in the file's coordinates.
struct Placement {
    const aiNode* node;
    aiMatrix4x4 world;
};

struct Importer {
    const Options& opt;
    const aiScene* ai;
    bool yUp;
    bool stl; // stored normals checked against the winding
    Dropped dropped{};
    KVN_SCENE s{};
    std::vector<Placement> placements{};
    std::map<const aiNode*, aiMatrix4x4> worldOf{};
    std::map<std::string, const aiNodeAnim*> channels{}; // by node name, first animation
    std::set<std::string> animatedUsed{};                // channels that move something imported
    int64_t flippedNormals = 0, checkedNormals = 0;      // STL normals against the winding
    std::vector<int32_t> materialOf{}; // file material -> scene material, -1 unused
    std::map<std::string, std::string> copiedTextures{}; // source key -> file name in the folder
    std::set<std::string> alphaTextures{};               // copied files with an alpha channel
    std::set<std::string> materialNames{};
    int textures = 0;
    KVN_VECTOR lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};

    KVN_VECTOR toEngine(const aiVector3D& p) const {
        KVN_VECTOR v{p.x, p.y, p.z};
        if (yUp) v = YUPTOZUP(v);
        return {v.X * opt.scale, v.Y * opt.scale, v.Z * opt.scale};
    }
    KVN_VECTOR dirToEngine(const aiVector3D& d) const {
        aiVector3D n = d;
        n.NormalizeSafe();
        KVN_VECTOR v{n.x, n.y, n.z};
        return yUp ? YUPTOZUP(v) : v;
    }
};

// A name the config file can address: no ".", "(", ")" or "=", not empty, unique in its table.
std::string uniqueName(std::set<std::string>& used, std::string name, const std::string& fallback) {
    for (char& c : name)
        if (c == '.' || c == '(' || c == ')' || c == '=' || c == '\r' || c == '\n') c = '_';
    if (name.empty()) name = fallback;
    if (name.size() > 240) name.resize(240);
    std::string candidate = name;
    for (int n = 2; used.count(candidate); n++)
        candidate = name + "_" + std::to_string(n);
    used.insert(candidate);
    return candidate;
}

template <class T> T* sceneArray(size_t count, const char* label) {
    return static_cast<T*>(MEM_MEMGET(int32_t(count * sizeof(T)), label));
}

template <class T> T* sceneArray(const std::vector<T>& v, const char* label) {
    T* p = sceneArray<T>(v.size(), label);
    if (!v.empty()) memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

void collectNodes(Importer& im, const aiNode* node, const aiMatrix4x4& parent) {
    const aiMatrix4x4 world = parent * node->mTransformation;
    im.placements.push_back({node, world});
    im.worldOf[node] = world;
    for (unsigned i = 0; i < node->mNumChildren; i++)
        collectNodes(im, node->mChildren[i], world);
}

template <class Key> const Key* keyBefore(const Key* k, unsigned n, double time, float& f) {
    f = 0;
    if (time <= k[0].mTime) return k;
    if (time >= k[n - 1].mTime) return k + n - 1;
    for (unsigned i = 0; i + 1 < n; i++)
        if (time >= k[i].mTime && time < k[i + 1].mTime) {
            const double span = k[i + 1].mTime - k[i].mTime;
            f = span > 0 ? float((time - k[i].mTime) / span) : 0.0f;
            return k + i;
        }
    return k + n - 1;
}

aiVector3D vectorAt(const aiVectorKey* k, unsigned n, double time) {
    float f;
    const aiVectorKey* a = keyBefore(k, n, time, f);
    return f > 0 ? a[0].mValue + (a[1].mValue - a[0].mValue) * f : a[0].mValue;
}

// The node's local transform at TIME (in ticks): each channel the animation has for it (linear
// translation and scale, spherical rotation, held at the ends), the rest as authored.
aiMatrix4x4 localAt(const Importer& im, const aiNode* node, double time) {
    auto it = im.channels.find(node->mName.C_Str());
    if (it == im.channels.end()) return node->mTransformation;
    const aiNodeAnim* ch = it->second;
    aiVector3D scale, position;
    aiQuaternion turn;
    node->mTransformation.Decompose(scale, turn, position);
    if (ch->mNumPositionKeys) position = vectorAt(ch->mPositionKeys, ch->mNumPositionKeys, time);
    if (ch->mNumScalingKeys) scale = vectorAt(ch->mScalingKeys, ch->mNumScalingKeys, time);
    if (ch->mNumRotationKeys) {
        float f;
        const aiQuatKey* a = keyBefore(ch->mRotationKeys, ch->mNumRotationKeys, time, f);
        turn = a[0].mValue;
        if (f > 0) aiQuaternion::Interpolate(turn, a[0].mValue, a[1].mValue, f);
        turn.Normalize();
    }
    return aiMatrix4x4(scale, turn, position);
}

aiMatrix4x4 worldAt(const Importer& im, const aiNode* node, double time) {
    aiMatrix4x4 m;
    for (const aiNode* n = node; n; n = n->mParent)
        m = localAt(im, n, time) * m;
    return m;
}

// Key times (ticks) of every channel on NODE and its ancestors; those channels count as used.
std::vector<double> keyTimes(Importer& im, const aiNode* node) {
    std::set<double> times;
    for (const aiNode* n = node; n; n = n->mParent) {
        auto it = im.channels.find(n->mName.C_Str());
        if (it == im.channels.end()) continue;
        const aiNodeAnim* ch = it->second;
        im.animatedUsed.insert(it->first);
        for (unsigned i = 0; i < ch->mNumPositionKeys; i++)
            times.insert(ch->mPositionKeys[i].mTime);
        for (unsigned i = 0; i < ch->mNumRotationKeys; i++)
            times.insert(ch->mRotationKeys[i].mTime);
        for (unsigned i = 0; i < ch->mNumScalingKeys; i++)
            times.insert(ch->mScalingKeys[i].mTime);
    }
    return {times.begin(), times.end()};
}

int32_t frameAt(const Importer& im, double ticks) {
    const aiAnimation* anim = im.ai->mAnimations[0];
    const double perSecond = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
    return int32_t(std::lround(ticks / perSecond * FRAMESPERSECOND));
}

// What a file direction matrix is in the engine's axes.
aiMatrix3x3 toEngineAxes(const Importer& im, const aiMatrix3x3& m) {
    if (!im.yUp) return m;
    const aiMatrix3x3 c(1, 0, 0, 0, 0, -1, 0, 1, 0); // (x, y, z) -> (x, -z, y)
    aiMatrix3x3 back = c;
    back.Transpose();
    return c * m * back;
}

struct Tracks {
    std::vector<KVN_KEYVECTOR> position, scale;
    std::vector<KVN_KEYQUAT> rotation;
};

// Keys for something baked at NODE's rest place with its pivot at the node's origin: the world
// offset of the origin from its rest place, and the turn and scale about it since the rest pose.
// The change is split as a turn after a scale along the engine's axes; a scale along a turned
// node's own axes cannot be split that way and comes out close to it.
Tracks nodeTracks(Importer& im, const aiNode* node) {
    Tracks out;
    const std::vector<double> times = keyTimes(im, node);
    if (times.empty()) return out;
    const aiMatrix4x4& rest = im.worldOf[node];
    const KVN_VECTOR pivot = im.toEngine(rest * aiVector3D());
    aiMatrix3x3 restInverse(rest);
    restInverse.Inverse();
    bool moves = false, turns = false, scales = false;
    for (double t : times) {
        const aiMatrix4x4 w = worldAt(im, node, t);
        const int32_t frame = frameAt(im, t);
        const KVN_VECTOR p = im.toEngine(w * aiVector3D());
        const KVN_KEYVECTOR position{frame, p.X - pivot.X, p.Y - pivot.Y, p.Z - pivot.Z};
        const aiMatrix3x3 change = toEngineAxes(im, aiMatrix3x3(w) * restInverse);
        float s[3];
        aiMatrix3x3 r = change;
        for (int c = 0; c < 3; c++) {
            s[c] = aiVector3D(change[0][c], change[1][c], change[2][c]).Length();
            for (int row = 0; row < 3; row++)
                r[row][c] = s[c] > 0 ? change[row][c] / s[c] : float(row == c);
        }
        if (r.Determinant() < 0) {
            s[0] = -s[0];
            for (int row = 0; row < 3; row++)
                r[row][0] = -r[row][0];
        }
        const aiQuaternion q(r);
        const KVN_KEYQUAT rotation{frame, q.x, q.y, q.z, q.w};
        const KVN_KEYVECTOR scale{frame, s[0], s[1], s[2]};
        moves |= position.X != 0 || position.Y != 0 || position.Z != 0;
        turns |= std::fabs(std::fabs(q.w) - 1.0f) > 1e-6f;
        scales |= std::fabs(s[0] - 1) > 1e-5f || std::fabs(s[1] - 1) > 1e-5f ||
                  std::fabs(s[2] - 1) > 1e-5f;
        if (!out.position.empty() && out.position.back().KEY == frame) {
            out.position.back() = position;
            out.rotation.back() = rotation;
            out.scale.back() = scale;
        } else {
            out.position.push_back(position);
            out.rotation.push_back(rotation);
            out.scale.push_back(scale);
        }
        im.s.FRAMES = std::max(im.s.FRAMES, frame);
    }
    if (!moves) out.position.clear();
    if (!turns) out.rotation.clear();
    if (!scales) out.scale.clear();
    return out;
}

// Places NODE's origin takes over its keys (the tracks of a camera or light hold places).
std::vector<KVN_KEYVECTOR> nodePlaces(Importer& im, const aiNode* node, const aiVector3D& local) {
    std::vector<KVN_KEYVECTOR> keys;
    for (double t : keyTimes(im, node)) {
        const KVN_VECTOR p = im.toEngine(worldAt(im, node, t) * local);
        const int32_t frame = frameAt(im, t);
        if (!keys.empty() && keys.back().KEY == frame) keys.pop_back();
        keys.push_back({frame, p.X, p.Y, p.Z});
        im.s.FRAMES = std::max(im.s.FRAMES, frame);
    }
    return keys;
}

bool isImage(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 4 && !memcmp(bytes.data(), "DDS ", 4)) return true;
    int w, h, n;
    return bytes.size() < (1u << 31) &&
           stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n) == 1;
}

// Whether an image the texture loader reads carries an alpha channel (a 32-bit texture to it).
bool hasAlpha(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 88 && !memcmp(bytes.data(), "DDS ", 4))
        return (bytes[80] & 1) || !memcmp(&bytes[84], "DXT3", 4) || !memcmp(&bytes[84], "DXT5", 4);
    int w, h, n;
    return bytes.size() < (1u << 31) &&
           stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n) == 1 &&
           (n == 2 || n == 4);
}

// A regular file's bytes (through the data-file resolver: models made on other systems may spell a
// texture's letter case or separators differently).
bool readBytes(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::error_code ec;
    return fs::is_regular_file(RESOLVEPATH(path.string()), ec) &&
           FILEREAD(path.string(), bytes) == SYS_FILE_OK;
}

void writePng(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// PNG bytes of an image in any format stb decodes; empty when it decodes to nothing.
std::vector<uint8_t> toPng(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> png;
    int w, h, n;
    if (bytes.size() >= (1u << 31)) return png;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 0);
    if (!px) return png;
    stbi_write_png_to_func(writePng, &png, w, h, n, px, w * n);
    stbi_image_free(px);
    return png;
}

bool hasExtension(const std::string& name, std::initializer_list<const char*> exts) {
    std::string e = fs::path(name).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(tolower(c)); });
    for (const char* x : exts)
        if (e == x) return true;
    return false;
}

// A file name for the texture folder: the base name of NAME, with EXTENSION when given.
std::string textureFileName(std::string name, const std::string& extension) {
    std::replace(name.begin(), name.end(), '\\', '/');
    name = fs::path(name).filename().string();
    for (char& c : name)
        if (c == '/' || c == ':' || (unsigned char)c < 32) c = '_';
    if (name.empty() || name == "." || name == "..") name = "texture";
    if (!extension.empty()) name = fs::path(name).replace_extension(extension).string();
    if (name.size() > 200) name = name.substr(name.size() - 200);
    return name;
}

fs::path textureFolder(const Options& opt) {
    if (!opt.textures.empty()) return opt.textures;
    return fs::path(opt.out).parent_path() / "textures";
}

// Writes IMAGE into the texture folder as NAME, or under a name of its own when another image
// already has that name there (from this import or an earlier one: files are never overwritten
// with other pixels); the same bytes under the name are shared. The name, or "" after counting
// why not.
std::string storeTexture(Importer& im, const std::string& key, const std::string& wanted,
                         const std::vector<uint8_t>& image) {
    const fs::path folder = textureFolder(im.opt);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string prefix = im.s.NAME.str() + "_";
    std::string name = wanted;
    for (int n = 1;; n++) {
        std::vector<uint8_t> there;
        if (!fs::exists(folder / name, ec) ||
            (FILEREAD((folder / name).string(), there) == SYS_FILE_OK && there == image))
            break;
        name = (n == 1 ? prefix : prefix + std::to_string(n) + "_") + wanted;
    }
    if (!FILEREPLACE((folder / name).string(), image).empty()) {
        im.dropped.add("textures that could not be written to " + folder.string());
        return "";
    }
    im.copiedTextures[key] = name;
    if (hasAlpha(image)) im.alphaTextures.insert(name);
    im.textures++;
    return name;
}

// The texture file name a material gets for the texture reference PATH ("" when none is usable).
std::string importTexture(Importer& im, const std::string& path) {
    auto known = im.copiedTextures.find(path);
    if (known != im.copiedTextures.end()) return known->second;

    if (const aiTexture* t = im.ai->GetEmbeddedTexture(path.c_str())) {
        std::vector<uint8_t> png;
        if (t->mHeight == 0) {
            const auto* p = reinterpret_cast<const uint8_t*>(t->pcData);
            std::vector<uint8_t> bytes(p, p + t->mWidth);
            png = !memcmp(t->achFormatHint, "png", 3) && isImage(bytes) ? bytes : toPng(bytes);
        } else {
            std::vector<uint8_t> rgba(size_t(t->mWidth) * t->mHeight * 4);
            for (size_t i = 0; i < size_t(t->mWidth) * t->mHeight; i++) {
                const aiTexel& x = t->pcData[i];
                rgba[4 * i] = x.r, rgba[4 * i + 1] = x.g, rgba[4 * i + 2] = x.b,
                         rgba[4 * i + 3] = x.a;
            }
            stbi_write_png_to_func(writePng, &png, int(t->mWidth), int(t->mHeight), 4, rgba.data(),
                                   int(t->mWidth) * 4);
        }
        if (png.empty()) {
            im.dropped.add("embedded textures that do not decode");
            return "";
        }
        const std::string base = t->mFilename.length
                                     ? t->mFilename.C_Str()
                                     : im.s.NAME.str() + "_texture" + path.substr(1);
        return storeTexture(im, path, textureFileName(base, ".png"), png);
    }

    // A file: as written (relative to the model's folder), else its base name beside the model.
    std::string rel = path;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const fs::path modelDir = fs::path(im.opt.in).parent_path();
    std::vector<uint8_t> bytes;
    if (!readBytes(modelDir / rel, bytes) && !readBytes(rel, bytes) &&
        !readBytes(modelDir / fs::path(rel).filename(), bytes)) {
        im.dropped.add("textures not found (" + fs::path(rel).filename().string() + ")");
        return "";
    }
    if (!isImage(bytes)) {
        im.dropped.add("texture files that are not images");
        return "";
    }
    if (hasExtension(rel, {".tga", ".png", ".jpg", ".jpeg", ".bmp", ".dds"}))
        return storeTexture(im, path, textureFileName(rel, ""), bytes);
    std::vector<uint8_t> png = toPng(bytes); // a format the texture loader does not read
    if (png.empty()) {
        im.dropped.add("textures in formats that cannot be converted");
        return "";
    }
    return storeTexture(im, path, textureFileName(rel, ".png"), png);
}

void importMaterial(Importer& im, const aiMaterial* m, KVN_MATERIAL& k, int index) {
    k.NAME = uniqueName(im.materialNames, m->GetName().C_Str(), "material" + std::to_string(index));
    aiColor4D c;
    // The library's stand-ins for a file without materials (its own, and the dark one its 3DS
    // reader makes) keep none of their colours: a plain grey.
    const bool none = m->GetName() == aiString(AI_DEFAULT_MATERIAL_NAME) ||
                      m->GetName() == aiString("%%%DEFAULT");
    KVN_RGB diffuse{0.8f, 0.8f, 0.8f};
    if (!none && aiGetMaterialColor(m, AI_MATKEY_COLOR_DIFFUSE, &c) == AI_SUCCESS)
        diffuse = {c.r, c.g, c.b};
    k.DIFFUSE = diffuse;
    // An ambient colour of full white (some formats' default) washes every shade out under the
    // engine's ambient light: the diffuse colour stands in, as for a file that gives none.
    k.AMBIENT = diffuse;
    if (!none && aiGetMaterialColor(m, AI_MATKEY_COLOR_AMBIENT, &c) == AI_SUCCESS &&
        std::min({c.r, c.g, c.b}) < 1.0f)
        k.AMBIENT = {c.r, c.g, c.b};
    if (!none && aiGetMaterialColor(m, AI_MATKEY_COLOR_SPECULAR, &c) == AI_SUCCESS) {
        float strength = 1.0f;
        m->Get(AI_MATKEY_SHININESS_STRENGTH, strength);
        k.SPECULAR = {c.r * strength, c.g * strength, c.b * strength};
    }
    float shininess = 0.0f;
    if (!none) m->Get(AI_MATKEY_SHININESS, shininess);
    k.SHINE = int32_t(std::clamp(shininess, 0.0f, 128.0f)); // GL's range
    // GL's exponent 0 lights every point with the full specular colour: no highlight meant.
    if (k.SHINE == 0) k.SPECULAR = {0, 0, 0};
    float opacity = 1.0f;
    m->Get(AI_MATKEY_OPACITY, opacity);
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    k.CONSTANTALPHA = opacity;
    if (opacity < 1.0f) {
        // What the config dump proposes for a transparent 24-bit material: additive blending.
        k.TRANSPARENCY = 1.0f - opacity;
        k.BLEND = 1;
    }
    int shading = aiShadingMode_Gouraud;
    m->Get(AI_MATKEY_SHADING_MODEL, shading);
    k.RECEIVELIGHT = shading != aiShadingMode_NoShading && shading != aiShadingMode_Unlit;
    k.UTILE = k.VTILE = 1.0f;
    k.MAGTYPE = 3;
    k.TEXTURETYPE = 24;
    aiString tex;
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS && tex.length) {
        const std::string name = importTexture(im, tex.C_Str());
        if (!name.empty()) {
            k.TEXTNAME = name;
            k.TEXTURED = 1;
            int wrap = aiTextureMapMode_Wrap;
            m->Get(AI_MATKEY_MAPPINGMODE_U(aiTextureType_DIFFUSE, 0), wrap);
            k.TEXTUREWRAP = wrap == aiTextureMapMode_Clamp ? 1 : 0;
            // What the config dump proposes for a 32-bit texture, whatever the opacity.
            if (im.alphaTextures.count(name)) k.BLEND = 2;
        }
    }
}

float dot(const KVN_VECTOR& a, const KVN_VECTOR& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// STL files store a normal per triangle that writers fill in carelessly; the winding is what
// the file means. When any stored normal points against its triangle's winding, the object's
// normals are made again from the winding (each vertex the mean of its triangles' normals).
void windingNormals(Importer& im, KVN_OBJECT& o) {
    std::vector<KVN_VECTOR> faceNormal(o.FACES);
    int64_t against = 0;
    for (int32_t f = 0; f < o.FACES; f++) {
        const KVN_FACE& t = o.FACE[f];
        faceNormal[f] = VECNORMALIZE(
            VECCROSS(VECSUB(o.VERTEX[t.B], o.VERTEX[t.A]), VECSUB(o.VERTEX[t.C], o.VERTEX[t.A])));
        for (int32_t c : {t.A, t.B, t.C})
            if (dot(o.VERTEXNORMAL[c], faceNormal[f]) < 0) {
                against++;
                break;
            }
    }
    im.checkedNormals += o.FACES;
    im.flippedNormals += against;
    if (against == 0) return;
    for (int32_t i = 0; i < o.VERTICES; i++)
        o.VERTEXNORMAL[i] = VECZERO();
    for (int32_t f = 0; f < o.FACES; f++)
        for (int32_t c : {o.FACE[f].A, o.FACE[f].B, o.FACE[f].C})
            o.VERTEXNORMAL[c] = VECADD(o.VERTEXNORMAL[c], faceNormal[f]);
    for (int32_t i = 0; i < o.VERTICES; i++)
        o.VERTEXNORMAL[i] = VECNORMALIZE(o.VERTEXNORMAL[i]);
}

// One object from MESH placed at P; false when nothing drawable is left.
bool importMesh(Importer& im, const aiMesh* mesh, const Placement& p, KVN_OBJECT& o) {
    const aiMatrix4x4& w = p.world;
    aiMatrix3x3 normalMatrix(w);
    const bool mirrored = normalMatrix.Determinant() < 0;
    normalMatrix.Inverse().Transpose();

    std::vector<KVN_VECTOR> pos(mesh->mNumVertices);
    for (unsigned i = 0; i < mesh->mNumVertices; i++)
        pos[i] = im.toEngine(w * mesh->mVertices[i]);

    std::vector<KVN_FACE> faces;
    int64_t degenerate = 0, notTriangles = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; f++) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) {
            notTriangles++;
            continue;
        }
        KVN_FACE t{int32_t(face.mIndices[0]), int32_t(face.mIndices[1]), int32_t(face.mIndices[2])};
        if (mirrored) std::swap(t.B, t.C); // a mirroring transform turns the winding over
        const KVN_VECTOR n = VECCROSS(VECSUB(pos[t.B], pos[t.A]), VECSUB(pos[t.C], pos[t.A]));
        if (n.X == 0 && n.Y == 0 && n.Z == 0) {
            degenerate++;
            continue;
        }
        faces.push_back(t);
    }
    im.dropped.add("triangles without area", degenerate);
    im.dropped.add("points and lines", notTriangles);

    // Keep the vertices the triangles use, in their first-use order.
    std::vector<int32_t> remap(mesh->mNumVertices, -1);
    std::vector<int32_t> kept;
    for (KVN_FACE& t : faces)
        for (int32_t* c : {&t.A, &t.B, &t.C}) {
            if (remap[*c] < 0) {
                remap[*c] = int32_t(kept.size());
                kept.push_back(*c);
            }
            *c = remap[*c];
        }
    im.dropped.add("vertices no triangle uses", int64_t(mesh->mNumVertices) - int64_t(kept.size()));
    if (faces.empty()) {
        im.dropped.add("meshes without triangles");
        return false;
    }
    // A scene file's array holds at most 2 GiB.
    if (std::max(kept.size(), faces.size()) > size_t(INT32_MAX) / sizeof(KVN_VECTOR)) {
        im.dropped.add("meshes too large for a scene file");
        return false;
    }

    o.VERTICES = int32_t(kept.size());
    o.FACES = int32_t(faces.size());
    o.VERTEX = sceneArray<KVN_VECTOR>(kept.size(), "import vertices");
    for (size_t i = 0; i < kept.size(); i++) {
        const KVN_VECTOR& v = o.VERTEX[i] = pos[kept[i]];
        im.lo = {std::min(im.lo.X, v.X), std::min(im.lo.Y, v.Y), std::min(im.lo.Z, v.Z)};
        im.hi = {std::max(im.hi.X, v.X), std::max(im.hi.Y, v.Y), std::max(im.hi.Z, v.Z)};
    }
    o.FACE = sceneArray(faces, "import faces");
    // Shared edges are matched by position: corners split for normals or UVs count as one.
    std::unordered_map<std::string, int32_t> firstAt;
    std::vector<int32_t> weld(kept.size());
    for (size_t i = 0; i < kept.size(); i++) {
        const std::string key(reinterpret_cast<const char*>(&o.VERTEX[i]), sizeof(KVN_VECTOR));
        weld[i] = firstAt.emplace(key, int32_t(i)).first->second;
    }
    o.ORIG_FACE = sceneArray<KVN_FACE>(faces.size(), "import original faces");
    for (size_t f = 0; f < faces.size(); f++)
        o.ORIG_FACE[f] = {weld[faces[f].A], weld[faces[f].B], weld[faces[f].C]};

    if (mesh->mNormals) {
        o.NORMALS = 1;
        o.VERTEXNORMAL = sceneArray<KVN_VECTOR>(kept.size(), "import normals");
        for (size_t i = 0; i < kept.size(); i++)
            o.VERTEXNORMAL[i] = im.dirToEngine(normalMatrix * mesh->mNormals[kept[i]]);
        if (im.stl) windingNormals(im, o);
    }
    if (mesh->mTextureCoords[0]) {
        o.TEXTURE = 1;
        o.TEXCOORD = sceneArray<KVN_TEXTCOORD>(kept.size(), "import texture coordinates");
        for (size_t i = 0; i < kept.size(); i++)
            o.TEXCOORD[i] = {mesh->mTextureCoords[0][kept[i]].x,
                             mesh->mTextureCoords[0][kept[i]].y};
    }
    if (mesh->GetNumUVChannels() > 1) im.dropped.add("UV sets beyond the first");
    if (mesh->GetNumColorChannels() > 0) im.dropped.add("vertex colour sets (not drawn)");
    if (mesh->HasBones()) im.dropped.add("bones (meshes stay in their rest pose)");
    if (mesh->mNumAnimMeshes > 0) im.dropped.add("morph targets");

    o.POS = im.toEngine(w * aiVector3D());
    for (int i = 0; i < 4; i++)
        o.INITMATRIX.M[i][i] = 1.0f; // the placement is in the vertices
    o.VISIBLE = 1;
    return true;
}

void importObjects(Importer& im, Progress& progress) {
    std::vector<std::pair<const aiMesh*, const Placement*>> instances;
    for (const Placement& p : im.placements)
        for (unsigned i = 0; i < p.node->mNumMeshes; i++)
            if (p.node->mMeshes[i] < im.ai->mNumMeshes)
                instances.push_back({im.ai->mMeshes[p.node->mMeshes[i]], &p});

    std::vector<KVN_OBJECT> objects;
    std::set<std::string> names;
    for (size_t i = 0; i < instances.size(); i++) {
        progress.show("building", float(i) / float(instances.size()));
        const auto [mesh, place] = instances[i];
        KVN_OBJECT o{};
        if (!importMesh(im, mesh, *place, o)) continue;
        std::string name = place->node->mName.C_Str();
        if (place->node->mNumMeshes > 1 || name.empty())
            name += std::string("_") + mesh->mName.C_Str();
        o.NAME = uniqueName(names, name, "object" + std::to_string(objects.size()));
        const int32_t mat =
            mesh->mMaterialIndex < im.materialOf.size() ? im.materialOf[mesh->mMaterialIndex] : -1;
        o.MATERIAL = std::max(mat, 0);
        const Tracks keys = nodeTracks(im, place->node);
        if (!keys.position.empty()) {
            o.POSKEYS = int32_t(keys.position.size());
            o.POSITION = sceneArray(keys.position, "import position keys");
        }
        if (!keys.rotation.empty()) {
            o.ROTKEYS = int32_t(keys.rotation.size());
            o.ROTATE = sceneArray(keys.rotation, "import rotation keys");
        }
        if (!keys.scale.empty()) {
            o.SCALEKEYS = int32_t(keys.scale.size());
            o.SCALE = sceneArray(keys.scale, "import scale keys");
        }
        objects.push_back(o);
    }
    progress.show("building", 1.0f);
    im.s.OBJECTS = int32_t(objects.size());
    im.s.OBJ = static_cast<KVN_OBJECT*>(
        SYS_MemGet(uint32_t(objects.size() * sizeof(KVN_OBJECT)), "import objects"));
    if (!objects.empty()) memcpy(im.s.OBJ, objects.data(), objects.size() * sizeof(KVN_OBJECT));
}

void importMaterials(Importer& im) {
    // Only the materials some mesh instance uses; a scene without any gets one plain material.
    std::vector<bool> used(im.ai->mNumMaterials, false);
    for (const Placement& p : im.placements)
        for (unsigned i = 0; i < p.node->mNumMeshes; i++)
            if (p.node->mMeshes[i] < im.ai->mNumMeshes) {
                const unsigned m = im.ai->mMeshes[p.node->mMeshes[i]]->mMaterialIndex;
                if (m < used.size()) used[m] = true;
            }
    im.materialOf.assign(im.ai->mNumMaterials, -1);
    std::vector<unsigned> order;
    for (unsigned i = 0; i < im.ai->mNumMaterials; i++)
        if (used[i]) {
            im.materialOf[i] = int32_t(order.size());
            order.push_back(i);
        }
    im.s.MATERIALS = int32_t(std::max<size_t>(order.size(), 1));
    im.s.MATERIAL = static_cast<KVN_MATERIAL*>(
        SYS_MemGet(uint32_t(im.s.MATERIALS * sizeof(KVN_MATERIAL)), "import materials"));
    if (order.empty()) {
        aiMaterial plain;
        importMaterial(im, &plain, im.s.MATERIAL[0], 0);
    }
    for (size_t i = 0; i < order.size(); i++)
        importMaterial(im, im.ai->mMaterials[order[i]], im.s.MATERIAL[i], int(i));
}

const aiNode* nodeNamed(const Importer& im, const aiString& name) {
    return im.ai->mRootNode->FindNode(name);
}

// The first camera's target in a 3DS file, which the library does not hand over: its place in
// the camera chunk and, when the keyframer moves it, the target's position keys (frame, place).
std::vector<std::pair<double, aiVector3D>> targetOf3ds(const std::string& path) {
    std::vector<uint8_t> b;
    std::vector<std::pair<double, aiVector3D>> keys;
    if (FILEREAD(path, b) != SYS_FILE_OK) return keys;
    auto u16 = [&](size_t o) { return uint32_t(b[o] | b[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    auto vec = [&](size_t o) {
        float v[3];
        memcpy(v, &b[o], 12);
        return aiVector3D(v[0], v[1], v[2]);
    };
    // Containers: main, editor, keyframer, the camera target node; an object's name comes first.
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 6 <= end) {
            const uint32_t id = u16(at), length = u32(at + 2);
            if (length < 6 || length > end - at) return;
            const size_t body = at + 6, next = at + length;
            if (id == 0x4D4D || id == 0x3D3D || id == 0xB000 || id == 0xB004)
                walk(body, next);
            else if (id == 0x4000) {
                size_t name = body;
                while (name < next && b[name])
                    name++;
                walk(name + 1, next);
            } else if (id == 0x4700 && keys.empty() && length >= 6 + 24)
                keys.push_back({-1.0, vec(body + 12)});
            else if (id == 0xB020 && length >= 6 + 14) {
                const uint32_t n = u32(body + 10);
                size_t k = body + 14;
                for (uint32_t i = 0; i < n && k + 6 <= next; i++) {
                    const double frame = double(int32_t(u32(k)));
                    const uint32_t flags = u16(k + 4);
                    k += 6;
                    for (int bit = 0; bit < 5; bit++)
                        k += (flags >> bit & 1) * 4;
                    if (k + 12 > next) break;
                    keys.push_back({frame, vec(k)});
                    k += 12;
                }
                return;
            }
            at = next;
        }
    };
    walk(0, b.size());
    if (keys.size() > 1) keys.erase(keys.begin()); // the track supersedes the chunk
    return keys;
}

// The file's first camera, or one that circles the model once. A camera with a target node
// ("NAME.Target", as 3DS and ASE target cameras come) looks at that node wherever it goes; any
// other looks along its own axis, at the model's distance.
void importCamera(Importer& im) {
    const KVN_VECTOR centre = VECSCALE(VECADD(im.lo, im.hi), 0.5f);
    const float radius = std::max(0.5f * VECLENGTH(VECSUB(im.hi, im.lo)), 1e-3f);
    KVN_SCENE& s = im.s;
    std::vector<KVN_KEYVECTOR> eye, target;
    if (im.ai->mNumCameras > 0) {
        const aiCamera* cam = im.ai->mCameras[0];
        const aiNode* node = nodeNamed(im, cam->mName);
        const aiNode* aim = nodeNamed(im, aiString(std::string(cam->mName.C_Str()) + ".Target"));
        // The library repeats the camera node's translation in the camera's own position (glTF,
        // 3DS): the node alone places it then.
        const aiMatrix4x4& own = node ? node->mTransformation : aiMatrix4x4();
        const aiVector3D local =
            node && (aiVector3D(own.a4, own.b4, own.c4) - cam->mPosition).Length() <=
                        1e-5f * std::max(1.0f, cam->mPosition.Length())
                ? aiVector3D()
                : cam->mPosition;
        const bool ase = hasExtension(im.opt.in, {".ase", ".ask"});
        const std::vector<std::pair<double, aiVector3D>> aim3ds =
            hasExtension(im.opt.in, {".3ds"}) ? targetOf3ds(im.opt.in) : decltype(aim3ds){};
        const aiMatrix4x4 rootAxes = im.ai->mRootNode->mTransformation;
        std::set<double> times;
        if (im.ai->mNumAnimations)
            for (const aiNode* n : {node, aim})
                if (n)
                    for (double t : keyTimes(im, n))
                        times.insert(t);
        if (times.empty()) times.insert(0.0);
        float distance = -1;
        bool rolls = false;
        for (double t : times) {
            const aiMatrix4x4 w = node ? worldAt(im, node, t) : aiMatrix4x4();
            const KVN_VECTOR e = im.toEngine(w * local);
            // ASE cameras look down their node's -Z, as in the modelling tool.
            const KVN_VECTOR look =
                im.dirToEngine(aiMatrix3x3(w) * (ase ? -cam->mLookAt : cam->mLookAt));
            if (distance < 0) distance = std::max(VECLENGTH(VECSUB(centre, e)), radius);
            KVN_VECTOR at = VECADD(e, VECSCALE(look, distance));
            if (aim) {
                // The target node hangs under the camera but holds its offset from the camera
                // in the camera's parent's axes (the camera's turn does not carry it), and its
                // animation holds places in those axes.
                const aiMatrix4x4 parent =
                    node->mParent ? worldAt(im, node->mParent, t) : aiMatrix4x4();
                const aiMatrix4x4 offset = localAt(im, aim, t);
                const aiVector3D place(offset.a4, offset.b4, offset.c4);
                auto ch = im.channels.find(aim->mName.C_Str());
                const bool placed = ch != im.channels.end() && ch->second->mNumPositionKeys;
                at = im.toEngine(parent *
                                 (placed ? place : localAt(im, node, t) * aiVector3D() + place));
            } else if (!aim3ds.empty()) {
                // 3DS keyframes count frames; the library's ticks are those frames.
                size_t k = 0;
                while (k + 1 < aim3ds.size() && aim3ds[k + 1].first <= t)
                    k++;
                at = im.toEngine(rootAxes * aim3ds[k].second);
            }
            // The engine's camera keeps Z up: a camera turned about its view axis loses the turn.
            const KVN_VECTOR up = im.dirToEngine(aiMatrix3x3(w) * cam->mUp);
            const KVN_VECTOR side = VECNORMALIZE(VECCROSS(VECSUB(at, e), {0, 0, 1}));
            rolls |= std::fabs(dot(up, side)) > 0.02f;
            const int32_t frame = im.ai->mNumAnimations ? frameAt(im, t) : 0;
            if (!eye.empty() && eye.back().KEY == frame) eye.pop_back(), target.pop_back();
            eye.push_back({frame, e.X, e.Y, e.Z});
            target.push_back({frame, at.X, at.Y, at.Z});
            s.FRAMES = std::max(s.FRAMES, frame);
        }
        if (rolls) im.dropped.add("camera roll (the engine's camera keeps Z up)");
        // The engine's lens is 4:3 and takes the vertical angle. The library gives a glTF
        // camera's vertical angle times its aspect, other formats' horizontal angle.
        const float aspect = cam->mAspect > 0 ? cam->mAspect : 4.0f / 3.0f;
        const float wide = cam->mHorizontalFOV;
        s.CAMFOV = !(wide > 0 && wide < float(M_PI)) ? 0.7854f
                   : hasExtension(im.opt.in, {".gltf", ".glb"})
                       ? wide / aspect
                       : 2.0f * std::atan(std::tan(wide / 2) * 0.75f);
        s.CAMNEAR = cam->mClipPlaneNear * im.opt.scale;
        s.CAMFAR = cam->mClipPlaneFar * im.opt.scale;
        if (im.ai->mNumCameras > 1)
            im.dropped.add("cameras beyond the first", im.ai->mNumCameras - 1);
    } else {
        s.CAMFOV = 0.7854f; // 45 degrees
        const float distance = radius / std::sin(s.CAMFOV / 2.0f) * 1.1f;
        const int steps = 20;
        for (int i = 0; i <= steps; i++) {
            const double a = 2.0 * M_PI * i / steps - M_PI / 2.0; // starts in front (-Y)
            eye.push_back({ORBITFRAMES * i / steps, centre.X + float(std::cos(a) * distance * 0.9),
                           centre.Y + float(std::sin(a) * distance * 0.9),
                           centre.Z + distance * 0.44f});
        }
        target.push_back({0, centre.X, centre.Y, centre.Z});
        s.CAMNEAR = distance * 0.01f;
        s.CAMFAR = (distance + radius) * 4.0f;
        s.FRAMES = std::max(s.FRAMES, ORBITFRAMES);
    }
    if (!(s.CAMNEAR > 0) || !(s.CAMFAR > s.CAMNEAR)) {
        s.CAMNEAR = radius * 0.01f;
        s.CAMFAR = radius * 100.0f + VECLENGTH(centre);
    }
    s.CAMPOSKEYS = int32_t(eye.size());
    s.CAMPOSITION = sceneArray(eye, "import camera positions");
    s.CAMTARGETKEYS = int32_t(target.size());
    s.CAMTARGET = sceneArray(target, "import camera targets");
    s.DRAWDISTANCE = s.CAMFAR;
}

// Light colours scaled into 0..1 (physical intensities come in far above 1).
KVN_RGB unitColour(const aiColor3D& c) {
    const float m = std::max({c.r, c.g, c.b, 1.0f});
    return {c.r / m, c.g / m, c.b / m};
}

void importLights(Importer& im) {
    const KVN_VECTOR centre = VECSCALE(VECADD(im.lo, im.hi), 0.5f);
    const float radius = std::max(0.5f * VECLENGTH(VECSUB(im.hi, im.lo)), 1e-3f);
    int n = 0;
    for (unsigned i = 0; i < im.ai->mNumLights; i++) {
        const aiLight* l = im.ai->mLights[i];
        const aiLightSourceType type = l->mType;
        if (type != aiLightSource_POINT && type != aiLightSource_SPOT &&
            type != aiLightSource_DIRECTIONAL) {
            im.dropped.add("lights other than point, spot and directional lights");
            continue;
        }
        if (n == 8) {
            im.dropped.add("lights beyond eight");
            continue;
        }
        KVN_LIGHT& k = im.s.LIGHT[n];
        const aiNode* node = nodeNamed(im, l->mName);
        const aiMatrix4x4 world = node ? im.worldOf[node] : aiMatrix4x4();
        k.NAME = std::string(l->mName.C_Str()).substr(0, 255);
        if (type == aiLightSource_DIRECTIONAL) {
            // The engine's lights have a place and no fall-off: far enough away, the rays are
            // parallel over the model.
            const KVN_VECTOR d = im.dirToEngine(aiMatrix3x3(world) * l->mDirection);
            k.POS = VECSUB(centre, VECSCALE(d, radius * 1000.0f));
        } else {
            if (type == aiLightSource_SPOT)
                im.dropped.add("spot light cones (lit as point lights)");
            k.POS = im.toEngine(world * l->mPosition);
            const std::vector<KVN_KEYVECTOR> keys =
                node ? nodePlaces(im, node, l->mPosition) : std::vector<KVN_KEYVECTOR>{};
            if (keys.size() > 1) {
                k.POSKEYS = int32_t(keys.size());
                k.POSITION = sceneArray(keys, "import light positions");
            }
        }
        k.DIFFUSE = unitColour(l->mColorDiffuse);
        k.SPECULAR = unitColour(l->mColorSpecular);
        // Formats without their own ambient term repeat the diffuse colour there.
        if (!(l->mColorAmbient == l->mColorDiffuse)) k.AMBIENT = unitColour(l->mColorAmbient);
        k.ENABLED = 1;
        n++;
    }
    if (n == 0) {
        // Lit materials need a light: a key light above the camera and off to its right, so the
        // side of the model the camera sees is the lit one.
        KVN_VECTOR eye, at;
        GETCAMERAPATH(eye, at, im.s, 0.0f);
        const KVN_VECTOR view = VECSUB(at, eye);
        const float d = std::max(VECLENGTH(view), radius);
        KVN_VECTOR right = VECNORMALIZE(VECCROSS(view, {0, 0, 1}));
        if (VECLENGTH(right) == 0) right = {1, 0, 0};
        const KVN_VECTOR up = VECNORMALIZE(VECCROSS(right, view));
        KVN_LIGHT& k = im.s.LIGHT[0];
        k.NAME = "import key light";
        k.POS = VECADD(eye, VECADD(VECSCALE(up, 0.8f * d), VECSCALE(right, 0.5f * d)));
        k.DIFFUSE = k.SPECULAR = {0.8f, 0.8f, 0.8f};
        k.AMBIENT = {0.1f, 0.1f, 0.1f};
        k.ENABLED = 1;
        n = 1;
    }
    for (int i = n; i < 8; i++)
        im.s.LIGHT[i].NAME = "light " + std::to_string(i);
}

void noteAnimations(Importer& im) {
    if (im.ai->mNumAnimations == 0) return;
    const aiAnimation* a = im.ai->mAnimations[0];
    for (unsigned i = 0; i < a->mNumChannels; i++) {
        const aiNodeAnim* ch = a->mChannels[i];
        im.channels[ch->mNodeName.C_Str()] = ch;
    }
    im.dropped.add("morph and mesh animations", a->mNumMeshChannels + a->mNumMorphMeshChannels);
    im.dropped.add("animations beyond the first", im.ai->mNumAnimations - 1);
}

// The library never finishes reading a PLY file whose header lacks its end line (a cut file):
// such a file is refused before it is handed over.
bool plyWithoutHeaderEnd(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string head(1 << 20, '\0');
    head.resize(fread(head.data(), 1, head.size(), f));
    fclose(f);
    if (head.compare(0, 4, "ply\n") && head.compare(0, 5, "ply\r\n")) return false;
    for (size_t at = head.find("end_header"); at != std::string::npos;
         at = head.find("end_header", at + 1))
        if (at + 10 < head.size() && (head[at + 10] == '\n' || head[at + 10] == '\r')) return false;
    return true;
}

// Empty on success, else the usage problem.
std::string parseOptions(char** argv, Options& opt) {
    CLI_ARGS args;
    std::string why = CLI_SPLIT(argv, {"--y-up", "--z-up"}, {"--textures", "--scale"}, args);
    if (!why.empty()) return why;
    for (const auto& [name, value] : args.OPTIONS) {
        if (name == "--y-up" || name == "--z-up") {
            opt.up = name == "--y-up" ? 1 : 2;
        } else if (name == "--textures") {
            opt.textures = value;
        } else {
            char* end = nullptr;
            opt.scale = strtof(value.c_str(), &end);
            if (end == value.c_str() || *end || !(opt.scale > 0) || !std::isfinite(opt.scale))
                return "--scale needs a positive number, not " + value;
        }
    }
    if (why = CLI_COUNT("IN OUT.kvn", args.POSITIONAL); !why.empty()) return why;
    opt.in = args.POSITIONAL[0];
    opt.out = args.POSITIONAL[1];
    return "";
}

// The up axis a format's files are written with, and the format's name for the summary. glTF is
// Y-up by definition; the library hands 3DS, ASE and Collada scenes over Y-up already turned from
// what the file says; FBX files name their up axis; OBJ and PLY files are Y-up by custom, STL
// files (made for printers) Z-up.
struct UpAxis {
    bool yUp;
    std::string format;
};

UpAxis upAxisOf(const Options& opt, const aiScene* ai) {
    std::string e = fs::path(opt.in).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(tolower(c)); });
    std::string name = e.empty() ? "file" : e.substr(1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(toupper(c)); });
    if (e == ".gltf" || e == ".glb") name = "glTF";
    bool yUp = e == ".gltf" || e == ".glb" || e == ".3ds" || e == ".ase" || e == ".ask" ||
               e == ".dae" || e == ".obj" || e == ".ply";
    int32_t upAxis = -1;
    if (e == ".fbx" && ai->mMetaData && ai->mMetaData->Get("UpAxis", upAxis)) yUp = upAxis == 1;
    if (opt.up) {
        yUp = opt.up == 1;
        name = yUp ? "--y-up" : "--z-up";
    }
    return {yUp, name};
}

void printSummary(const Importer& im, const std::string& format) {
    int64_t triangles = 0;
    for (int32_t i = 0; i < im.s.OBJECTS; i++)
        triangles += im.s.OBJ[i].FACES;
    int lights = 0;
    for (const KVN_LIGHT& l : im.s.LIGHT)
        lights += l.ENABLED;
    printf("%s: %d objects, %lld triangles, %d materials, %d textures, %d lights, camera %s, "
           "%d frames\n",
           im.opt.out.c_str(), im.s.OBJECTS, (long long)triangles, im.s.MATERIALS, im.textures,
           lights, im.ai->mNumCameras ? "from the file" : "circling the model", im.s.FRAMES);
    printf(im.yUp ? "turned Z-up from Y-up (%s)\n" : "kept Z-up (%s)\n", format.c_str());
    if (im.flippedNormals)
        printf("normals made from the winding: %lld of %lld triangles' stored normals pointed "
               "against it\n",
               (long long)im.flippedNormals, (long long)im.checkedNormals);
    for (const auto& [why, n] : im.dropped.why)
        printf("dropped: %lld %s\n", (long long)n, why.c_str());
}

} // namespace

int KVNTOOL_IMPORT(const CLI_TOOL& tool, char** argv) {
    Options opt;
    if (const std::string why = parseOptions(argv, opt); !why.empty())
        return CLI_BADUSAGE(tool, why);
    std::error_code ec;
    if (!fs::is_regular_file(opt.in, ec)) {
        fprintf(stderr, "kvntool import: cannot read %s\n", opt.in.c_str());
        return 1;
    }

    if (plyWithoutHeaderEnd(opt.in)) {
        fprintf(stderr, "kvntool import: cannot import %s: a PLY header without its end_header\n",
                opt.in.c_str());
        return 1;
    }
    Progress* progress = new Progress; // the importer owns and deletes it
    progress->on = fs::file_size(opt.in, ec) >= PROGRESSBYTES;
    Assimp::Importer reader;
    reader.SetProgressHandler(progress);
    reader.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    const aiScene* ai;
    {
        LibraryGuard guard(opt.in);
        ai = reader.ReadFile(opt.in, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                         aiProcess_GenSmoothNormals | aiProcess_FlipUVs |
                                         aiProcess_ValidateDataStructure);
    }
    if (!ai || !ai->mRootNode || (ai->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        progress->done();
        fprintf(stderr, "kvntool import: cannot import %s: %s\n", opt.in.c_str(),
                oneLine(ai ? "the file holds no complete scene" : reader.GetErrorString()).c_str());
        return 1;
    }

    const UpAxis up = upAxisOf(opt, ai);
    Importer im{opt, ai, up.yUp, hasExtension(opt.in, {".stl"})};
    im.s.NAME = fs::path(opt.out).stem().string();
    im.s.SHADOWVALUE = 0.5f;
    collectNodes(im, ai->mRootNode, aiMatrix4x4());
    noteAnimations(im);
    importMaterials(im);
    importObjects(im, *progress);
    progress->done();
    if (im.s.OBJECTS == 0) {
        fprintf(stderr, "kvntool import: %s holds no triangles to import\n", opt.in.c_str());
        KVN_FREE(im.s);
        return 1;
    }
    for (int32_t i = 0; i < im.s.OBJECTS; i++) {
        KVN_OBJECT& o = im.s.OBJ[i];
        o.BACKFACECULL = 0;
        // The passes the config dump proposes: see-through materials after the opaque ones,
        // alpha-channel textures last.
        const KVN_MATERIAL& m = im.s.MATERIAL[o.MATERIAL];
        o.PASSNO = m.BLEND == 2 ? 2 : m.TRANSPARENCY > 0 ? 1 : 0;
    }
    importCamera(im);
    importLights(im);
    int64_t unused = 0;
    for (const auto& [name, channel] : im.channels)
        unused += !im.animatedUsed.count(name);
    im.dropped.add("node animations that move nothing imported (bones: meshes stay in their rest "
                   "pose)",
                   unused);
    const bool saved = KVN_SAVE(im.s, opt.out);
    if (saved) printSummary(im, up.format);
    KVN_FREE(im.s);
    if (!saved) {
        fprintf(stderr, "kvntool import: cannot write %s\n", opt.out.c_str());
        return 1;
    }
    return 0;
}
