// kvntool import: a model or scene file of any format Assimp reads, turned into a scene file.
//
// Every mesh instance (a mesh under a node) becomes one object with its node's transform baked into
// the vertices and its pivot at the node's origin, so the scene draws without any object
// transform. Geometry comes in triangulated, with normals (made when the file has none) and the
// first UV set; triangles without area and vertices no kept triangle uses are dropped. Materials
// take the file's colours, shininess and opacity; a material that is not opaque, or whose texture
// has an alpha channel, gets the blend mode and render pass that the config dump proposes. Diffuse
// textures are copied into the texture folder (embedded ones written as PNG). The first camera
// becomes the camera tracks, or a camera circles the model once over 1000 frames; point lights
// become the lights; node translation animations become position keys (frames of 33 ms, the demo's
// scene clock). Whatever cannot be carried over is counted in the summary with the reason.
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
    bool yUp = false;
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
    Dropped dropped{};
    KVN_SCENE s{};
    std::vector<Placement> placements{};
    std::map<const aiNode*, aiMatrix4x4> worldOf{};
    std::map<std::string, const aiNodeAnim*> channels{}; // by node name, first animation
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

// The node's local transform at TIME (in ticks): its translation from the animation channel when
// it has position keys (linear between keys, held at the ends), the rest as authored.
aiMatrix4x4 localAt(const Importer& im, const aiNode* node, double time) {
    aiMatrix4x4 m = node->mTransformation;
    auto it = im.channels.find(node->mName.C_Str());
    if (it == im.channels.end() || it->second->mNumPositionKeys == 0) return m;
    const aiNodeAnim* ch = it->second;
    const aiVectorKey* k = ch->mPositionKeys;
    const unsigned n = ch->mNumPositionKeys;
    aiVector3D p = k[0].mValue;
    if (time >= k[n - 1].mTime)
        p = k[n - 1].mValue;
    else
        for (unsigned i = 0; i + 1 < n; i++)
            if (time >= k[i].mTime && time < k[i + 1].mTime) {
                const double span = k[i + 1].mTime - k[i].mTime;
                const float f = span > 0 ? float((time - k[i].mTime) / span) : 0.0f;
                p = k[i].mValue + (k[i + 1].mValue - k[i].mValue) * f;
                break;
            }
    m.a4 = p.x, m.b4 = p.y, m.c4 = p.z;
    return m;
}

aiMatrix4x4 worldAt(const Importer& im, const aiNode* node, double time) {
    aiMatrix4x4 m;
    for (const aiNode* n = node; n; n = n->mParent)
        m = localAt(im, n, time) * m;
    return m;
}

// Key times (ticks) of the translation channels on NODE and its ancestors.
std::vector<double> keyTimes(const Importer& im, const aiNode* node) {
    std::set<double> times;
    for (const aiNode* n = node; n; n = n->mParent) {
        auto it = im.channels.find(n->mName.C_Str());
        if (it == im.channels.end()) continue;
        for (unsigned i = 0; i < it->second->mNumPositionKeys; i++)
            times.insert(it->second->mPositionKeys[i].mTime);
    }
    return {times.begin(), times.end()};
}

// Position keys for something placed at NODE's origin: the world offset from its rest place.
std::vector<KVN_KEYVECTOR> positionKeys(Importer& im, const aiNode* node) {
    std::vector<KVN_KEYVECTOR> keys;
    const std::vector<double> times = keyTimes(im, node);
    if (times.empty()) return keys;
    const aiAnimation* anim = im.ai->mAnimations[0];
    const double ticks = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
    const KVN_VECTOR rest = im.toEngine(im.worldOf[node] * aiVector3D());
    for (double t : times) {
        const KVN_VECTOR p = im.toEngine(worldAt(im, node, t) * aiVector3D());
        const int32_t frame = int32_t(std::lround(t / ticks * FRAMESPERSECOND));
        KVN_KEYVECTOR k{frame, p.X - rest.X, p.Y - rest.Y, p.Z - rest.Z};
        if (!keys.empty() && keys.back().KEY == frame)
            keys.back() = k;
        else
            keys.push_back(k);
    }
    if (keys.size() == 1 && keys[0].X == 0 && keys[0].Y == 0 && keys[0].Z == 0) keys.clear();
    for (const KVN_KEYVECTOR& k : keys)
        im.s.FRAMES = std::max(im.s.FRAMES, k.KEY);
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

// A file name for the texture folder: the base name of NAME, made unique among the copies.
std::string textureFileName(Importer& im, std::string name, const std::string& extension) {
    std::replace(name.begin(), name.end(), '\\', '/');
    name = fs::path(name).filename().string();
    for (char& c : name)
        if (c == '/' || c == ':' || (unsigned char)c < 32) c = '_';
    if (name.empty() || name == "." || name == "..") name = "texture";
    if (!extension.empty()) name = fs::path(name).replace_extension(extension).string();
    if (name.size() > 200) name = name.substr(name.size() - 200);
    std::set<std::string> taken;
    for (const auto& [key, file] : im.copiedTextures)
        taken.insert(file);
    std::string candidate = name;
    for (int n = 2; taken.count(candidate); n++)
        candidate = std::to_string(n) + "_" + name;
    return candidate;
}

fs::path textureFolder(const Options& opt) {
    if (!opt.textures.empty()) return opt.textures;
    return fs::path(opt.out).parent_path() / "textures";
}

// Writes IMAGE into the texture folder as NAME; the name, or "" after counting why not.
std::string storeTexture(Importer& im, const std::string& key, const std::string& name,
                         const std::vector<uint8_t>& image) {
    const fs::path folder = textureFolder(im.opt);
    std::error_code ec;
    fs::create_directories(folder, ec);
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
        return storeTexture(im, path, textureFileName(im, base, ".png"), png);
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
        return storeTexture(im, path, textureFileName(im, rel, ""), bytes);
    std::vector<uint8_t> png = toPng(bytes); // a format the texture loader does not read
    if (png.empty()) {
        im.dropped.add("textures in formats that cannot be converted");
        return "";
    }
    return storeTexture(im, path, textureFileName(im, rel, ".png"), png);
}

void importMaterial(Importer& im, const aiMaterial* m, KVN_MATERIAL& k, int index) {
    k.NAME = uniqueName(im.materialNames, m->GetName().C_Str(), "material" + std::to_string(index));
    aiColor4D c;
    KVN_RGB diffuse{0.8f, 0.8f, 0.8f};
    if (aiGetMaterialColor(m, AI_MATKEY_COLOR_DIFFUSE, &c) == AI_SUCCESS) diffuse = {c.r, c.g, c.b};
    k.DIFFUSE = diffuse;
    k.AMBIENT = aiGetMaterialColor(m, AI_MATKEY_COLOR_AMBIENT, &c) == AI_SUCCESS
                    ? KVN_RGB{c.r, c.g, c.b}
                    : diffuse;
    if (aiGetMaterialColor(m, AI_MATKEY_COLOR_SPECULAR, &c) == AI_SUCCESS) {
        float strength = 1.0f;
        m->Get(AI_MATKEY_SHININESS_STRENGTH, strength);
        k.SPECULAR = {c.r * strength, c.g * strength, c.b * strength};
    }
    float shininess = 0.0f;
    m->Get(AI_MATKEY_SHININESS, shininess);
    k.SHINE = int32_t(std::clamp(shininess, 0.0f, 128.0f)); // GL's range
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
        const std::vector<KVN_KEYVECTOR> keys = positionKeys(im, place->node);
        if (!keys.empty()) {
            o.POSKEYS = int32_t(keys.size());
            o.POSITION = sceneArray(keys, "import position keys");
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

// The file's first camera, or one that circles the model once.
void importCamera(Importer& im, bool gltf) {
    const KVN_VECTOR centre = VECSCALE(VECADD(im.lo, im.hi), 0.5f);
    const float radius = std::max(0.5f * VECLENGTH(VECSUB(im.hi, im.lo)), 1e-3f);
    KVN_SCENE& s = im.s;
    std::vector<KVN_KEYVECTOR> eye, target;
    if (im.ai->mNumCameras > 0) {
        const aiCamera* cam = im.ai->mCameras[0];
        const aiNode* node = nodeNamed(im, cam->mName);
        const aiMatrix4x4 world = node ? im.worldOf[node] : aiMatrix4x4();
        // The library repeats a glTF camera node's translation in the camera's own position.
        const aiVector3D local = gltf && node ? aiVector3D() : cam->mPosition;
        const KVN_VECTOR at = im.toEngine(world * local);
        const KVN_VECTOR look = im.dirToEngine(aiMatrix3x3(world) * cam->mLookAt);
        const float distance = std::max(VECLENGTH(VECSUB(centre, at)), radius);
        std::vector<KVN_KEYVECTOR> moves =
            node ? positionKeys(im, node) : std::vector<KVN_KEYVECTOR>{};
        if (moves.empty()) moves.push_back({0, 0, 0, 0});
        for (const KVN_KEYVECTOR& k : moves) {
            const KVN_VECTOR e{at.X + k.X, at.Y + k.Y, at.Z + k.Z};
            const KVN_VECTOR t = VECADD(e, VECSCALE(look, distance));
            eye.push_back({k.KEY, e.X, e.Y, e.Z});
            target.push_back({k.KEY, t.X, t.Y, t.Z});
        }
        // The engine's lens has a fixed 4:3 aspect; the library reports the horizontal angle.
        const float aspect = cam->mAspect > 0 ? cam->mAspect : 4.0f / 3.0f;
        s.CAMFOV = cam->mHorizontalFOV > 0 ? cam->mHorizontalFOV / aspect : 0.7854f;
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
    int n = 0;
    for (unsigned i = 0; i < im.ai->mNumLights; i++) {
        const aiLight* l = im.ai->mLights[i];
        if (l->mType != aiLightSource_POINT) {
            im.dropped.add("lights other than point lights");
            continue;
        }
        if (n == 8) {
            im.dropped.add("point lights beyond eight");
            continue;
        }
        KVN_LIGHT& k = im.s.LIGHT[n];
        const aiNode* node = nodeNamed(im, l->mName);
        const aiMatrix4x4 world = node ? im.worldOf[node] : aiMatrix4x4();
        k.NAME = std::string(l->mName.C_Str()).substr(0, 255);
        k.POS = im.toEngine(world * l->mPosition);
        // A light's track holds places, not offsets.
        std::vector<KVN_KEYVECTOR> keys =
            node ? positionKeys(im, node) : std::vector<KVN_KEYVECTOR>{};
        for (KVN_KEYVECTOR& key : keys)
            key.X += k.POS.X, key.Y += k.POS.Y, key.Z += k.POS.Z;
        if (!keys.empty()) {
            k.POSKEYS = int32_t(keys.size());
            k.POSITION = sceneArray(keys, "import light positions");
        }
        k.DIFFUSE = unitColour(l->mColorDiffuse);
        k.SPECULAR = unitColour(l->mColorSpecular);
        // Formats without their own ambient term repeat the diffuse colour there.
        if (!(l->mColorAmbient == l->mColorDiffuse)) k.AMBIENT = unitColour(l->mColorAmbient);
        k.ENABLED = 1;
        n++;
    }
    if (n == 0) {
        // Lit materials need a light: one above and in front of the model.
        const KVN_VECTOR c = VECSCALE(VECADD(im.lo, im.hi), 0.5f);
        const float r = std::max(0.5f * VECLENGTH(VECSUB(im.hi, im.lo)), 1e-3f);
        KVN_LIGHT& k = im.s.LIGHT[0];
        k.NAME = "import light";
        k.POS = {c.X + r, c.Y - 2.0f * r, c.Z + 2.0f * r};
        k.DIFFUSE = k.SPECULAR = {1.0f, 1.0f, 1.0f};
        k.AMBIENT = {0.2f, 0.2f, 0.2f};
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
        if (ch->mNumRotationKeys > 1) im.dropped.add("rotation animations");
        if (ch->mNumScalingKeys > 1) im.dropped.add("scale animations");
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
    std::string why = CLI_SPLIT(argv, {"--y-up"}, {"--textures", "--scale"}, args);
    if (!why.empty()) return why;
    for (const auto& [name, value] : args.OPTIONS) {
        if (name == "--y-up") {
            opt.yUp = true;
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

void printSummary(const Importer& im) {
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
    if (im.yUp) printf("turned Z-up from Y-up\n");
    for (const auto& [why, n] : im.dropped.why)
        printf("dropped: %lld %s\n", (long long)n, why.c_str());
}

} // namespace

int importCommand(const CLI_TOOL& tool, char** argv) {
    Options opt;
    if (const std::string why = parseOptions(argv, opt); !why.empty())
        return CLI_BADUSAGE(tool, why);
    std::error_code ec;
    if (!fs::is_regular_file(opt.in, ec)) {
        fprintf(stderr, "kvntool import: cannot read %s\n", opt.in.c_str());
        return 1;
    }
    const bool gltf = hasExtension(opt.in, {".gltf", ".glb"});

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

    // glTF is Y-up by definition; the library hands Collada scenes over Y-up as well; FBX files
    // name their up axis.
    int32_t upAxis = -1;
    if (hasExtension(opt.in, {".fbx"}) && ai->mMetaData) ai->mMetaData->Get("UpAxis", upAxis);
    const bool yUp = opt.yUp || gltf || hasExtension(opt.in, {".dae"}) || upAxis == 1;
    Importer im{opt, ai, yUp};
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
    importCamera(im, gltf);
    importLights(im);
    const bool saved = KVN_SAVE(im.s, opt.out);
    if (saved) printSummary(im);
    KVN_FREE(im.s);
    if (!saved) {
        fprintf(stderr, "kvntool import: cannot write %s\n", opt.out.c_str());
        return 1;
    }
    return 0;
}
