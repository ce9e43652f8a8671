// kvntool export to glTF 2.0: written here rather than through Assimp, so the file is whole and
// valid as it stands. A GLB carries its images inside (PNG and JPEG as they are, TGA, BMP and DDS
// turned into PNG, as core glTF reads only those two); a .gltf gets its buffer and images written
// beside it under relative names. Objects are nodes at their pivots, their position, rotation and
// scale keys animations; the camera is a node whose track is an animation sampled every frame;
// enabled lights are KHR_lights_punctual point lights. The engine is Z-up, glTF Y-up.
#include "kvntool.h"

#include "Korvane/kvn_io.h"
#include "Korvane/kvn_math.h"
#include "Korvane/kvn_textures.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Scene frames per second: the demo advances one scene frame every 33 ms.
constexpr double FRAMESPERSECOND = 1000.0 / 33.0;
// The camera track is sampled at most this often over its length.
constexpr int32_t CAMERASAMPLES = 2048;

constexpr int FLOAT = 5126, UINT = 5125;
constexpr int ARRAYBUFFER = 34962, ELEMENTBUFFER = 34963;

struct Writer {
    json doc;
    std::vector<uint8_t> bin;

    int add(const char* table, json item) {
        json& list = doc[table];
        if (!list.is_array()) list = json::array();
        list.push_back(std::move(item));
        return int(list.size()) - 1;
    }
    int view(const void* data, size_t size, int target) {
        while (bin.size() % 4)
            bin.push_back(0);
        json v{{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}};
        if (target) v["target"] = target;
        const auto* p = static_cast<const uint8_t*>(data);
        bin.insert(bin.end(), p, p + size);
        return add("bufferViews", v);
    }
    // COUNT elements of WIDTH floats; min and max per component, as the format asks of
    // positions and animation times.
    int floats(const std::vector<float>& v, int width, int target, bool bounds) {
        static const char* TYPES[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        json a{{"bufferView", view(v.data(), v.size() * 4, target)},
               {"componentType", FLOAT},
               {"count", v.size() / size_t(width)},
               {"type", TYPES[width]}};
        if (bounds) {
            std::vector<float> lo(v.begin(), v.begin() + width), hi = lo;
            for (size_t i = 0; i < v.size(); i++) {
                lo[i % width] = std::min(lo[i % width], v[i]);
                hi[i % width] = std::max(hi[i % width], v[i]);
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        return add("accessors", a);
    }
};

// The key at FRAME between keys A and B, as the engine's evaluators see it.
KVN_KEYVECTOR between(const KVN_KEYVECTOR& a, const KVN_KEYVECTOR& b, int32_t frame) {
    const KVN_KEYVECTOR two[2] = {a, b};
    const KVN_VECTOR v = KVN_EVALLINEAR(two, 2, float(frame));
    return {frame, v.X, v.Y, v.Z};
}

KVN_KEYQUAT between(const KVN_KEYQUAT& a, const KVN_KEYQUAT& b, int32_t frame) {
    const KVN_KEYQUAT two[2] = {a, b};
    const KVN_QUAT q = KVN_EVALQUAT(two, 2, float(frame));
    return {frame, q.X, q.Y, q.Z, q.W};
}

void push(std::vector<float>& out, const KVN_VECTOR& v) {
    out.insert(out.end(), {v.X, v.Y, v.Z});
}

void push(std::vector<float>& out, const KVN_QUAT& q) {
    out.insert(out.end(), {q.X, q.Y, q.Z, q.W});
}

KVN_QUAT multiply(const KVN_QUAT& a, const KVN_QUAT& b) {
    return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y,
            a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
            a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W,
            a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

KVN_QUAT unit(const KVN_QUAT& q) {
    const float n = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
    return n > 0 ? KVN_QUAT{q.X / n, q.Y / n, q.Z / n, q.W / n} : KVN_QUAT{0, 0, 0, 1};
}

// A turn in the engine's axes as the same turn in glTF's (a proper rotation of the axes: the
// quaternion's vector part turns like any vector).
KVN_QUAT toYUp(const KVN_QUAT& q) {
    const KVN_VECTOR v = ZUPTOYUP({q.X, q.Y, q.Z});
    return unit({v.X, v.Y, v.Z, q.W});
}

// The static rotation (degrees about X, then Y, then Z, as GL applies them) as a quaternion.
KVN_QUAT staticTurn(const KVN_VECTOR& degrees) {
    auto about = [](float deg, int axis) {
        const float h = deg * float(M_PI) / 360.0f;
        KVN_QUAT q{0, 0, 0, std::cos(h)};
        (axis == 0 ? q.X : axis == 1 ? q.Y : q.Z) = std::sin(h);
        return q;
    };
    return multiply(multiply(about(degrees.X, 0), about(degrees.Y, 1)), about(degrees.Z, 2));
}

// The rotation whose -Z looks from EYE at TARGET with Y up (glTF's camera), in glTF's axes.
KVN_QUAT lookRotation(const KVN_VECTOR& eye, const KVN_VECTOR& target) {
    const KVN_VECTOR f = VECNORMALIZE(ZUPTOYUP(VECSUB(target, eye)));
    KVN_VECTOR r = VECNORMALIZE(VECCROSS(f, {0, 1, 0}));
    if (VECLENGTH(r) == 0) r = {1, 0, 0};
    const KVN_VECTOR u = VECCROSS(r, f);
    // Columns r, u, -f.
    const float m[3][3] = {{r.X, u.X, -f.X}, {r.Y, u.Y, -f.Y}, {r.Z, u.Z, -f.Z}};
    const float trace = m[0][0] + m[1][1] + m[2][2];
    KVN_QUAT q;
    if (trace > 0) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = {(m[2][1] - m[1][2]) * s, (m[0][2] - m[2][0]) * s, (m[1][0] - m[0][1]) * s, 0.25f / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        q = {0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
    } else if (m[1][1] > m[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        q = {(m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[1][0] - m[0][1]) / s};
    }
    return unit(q);
}

// One DXT block row of colours: the four colours of a block's 565 end points.
void dxtColours(const uint8_t* b, bool dxt1, uint8_t out[4][4]) {
    const uint32_t c0 = uint32_t(b[0] | b[1] << 8), c1 = uint32_t(b[2] | b[3] << 8);
    for (int i = 0; i < 2; i++) {
        const uint32_t c = i ? c1 : c0;
        out[i][0] = uint8_t((c >> 11) * 255 / 31);
        out[i][1] = uint8_t((c >> 5 & 63) * 255 / 63);
        out[i][2] = uint8_t((c & 31) * 255 / 31);
        out[i][3] = 255;
    }
    for (int k = 0; k < 3; k++)
        if (!dxt1 || c0 > c1) {
            out[2][k] = uint8_t((2 * out[0][k] + out[1][k]) / 3);
            out[3][k] = uint8_t((out[0][k] + 2 * out[1][k]) / 3);
        } else {
            out[2][k] = uint8_t((out[0][k] + out[1][k]) / 2);
            out[3][k] = 0;
        }
    out[2][3] = 255;
    out[3][3] = !dxt1 || c0 > c1 ? 255 : 0;
}

// Level 0 of a DXT1/3/5 DDS file as RGBA rows, top row first; false for anything else.
bool decodeDds(const std::vector<uint8_t>& f, int& w, int& h, std::vector<uint8_t>& rgba) {
    if (f.size() < 128 || memcmp(f.data(), "DDS ", 4)) return false;
    auto u32 = [&](size_t o) {
        return uint32_t(f[o]) | uint32_t(f[o + 1]) << 8 | uint32_t(f[o + 2]) << 16 |
               uint32_t(f[o + 3]) << 24;
    };
    h = int(u32(12)), w = int(u32(16));
    const int kind = !memcmp(&f[84], "DXT1", 4)   ? 1
                     : !memcmp(&f[84], "DXT3", 4) ? 3
                     : !memcmp(&f[84], "DXT5", 4) ? 5
                                                  : 0;
    if (!kind || w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    const size_t blockBytes = kind == 1 ? 8 : 16;
    const size_t bw = size_t(w + 3) / 4, bh = size_t(h + 3) / 4;
    if (f.size() - 128 < bw * bh * blockBytes) return false;
    rgba.assign(size_t(w) * size_t(h) * 4, 0);
    for (size_t by = 0; by < bh; by++)
        for (size_t bx = 0; bx < bw; bx++) {
            const uint8_t* b = &f[128 + (by * bw + bx) * blockBytes];
            const uint8_t* colour = kind == 1 ? b : b + 8;
            uint8_t c[4][4];
            dxtColours(colour, kind == 1, c);
            uint8_t alpha[8] = {};
            if (kind == 5) {
                alpha[0] = b[0], alpha[1] = b[1];
                for (int i = 2; i < 8; i++)
                    alpha[i] = uint8_t(b[0] > b[1] ? ((8 - i) * b[0] + (i - 1) * b[1]) / 7
                                       : i < 6     ? ((6 - i) * b[0] + (i - 1) * b[1]) / 5
                                       : i == 6    ? 0
                                                   : 255);
            }
            uint64_t alphaBits = 0;
            for (int i = 0; i < 6; i++)
                alphaBits |= uint64_t(b[2 + i]) << (8 * i);
            for (int p = 0; p < 16; p++) {
                const size_t x = bx * 4 + size_t(p % 4), y = by * 4 + size_t(p / 4);
                if (x >= size_t(w) || y >= size_t(h)) continue;
                const uint8_t* px = c[colour[4 + p / 4] >> (2 * (p % 4)) & 3];
                uint8_t* out = &rgba[(y * size_t(w) + x) * 4];
                memcpy(out, px, 4);
                if (kind == 3) out[3] = uint8_t((b[p / 2] >> (4 * (p % 2)) & 15) * 17);
                if (kind == 5) out[3] = alpha[alphaBits >> (3 * p) & 7];
            }
        }
    return true;
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A PNG file with only the chunks that make its pixels: colour space, gamma and pixel shape
// chunks are what the validator warns of (viewers are free to ignore them, so they carry
// nothing for sure). Empty when the chunks do not add up.
std::vector<uint8_t> plainPng(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> out(file.begin(), file.begin() + 8);
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 |
                              size_t(file[at + 2]) << 8 | file[at + 3];
        if (length > file.size() - at - 12) return {};
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND")
            out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + 12 + length));
        if (type == "IEND") return out;
        at += 12 + length;
    }
    return {};
}

// The image file as glTF takes it: JPEG bytes as they are, PNG with its pixel chunks, anything
// else as PNG. Empty when it cannot be read; MIME gets the type.
std::vector<uint8_t> gltfImage(const std::vector<uint8_t>& file, std::string& mime) {
    static const uint8_t PNGMAGIC[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    mime = "image/png";
    if (file.size() >= 8 && !memcmp(file.data(), PNGMAGIC, 8)) {
        std::vector<uint8_t> png = plainPng(file);
        if (!png.empty()) return png;
    }
    if (file.size() >= 3 && file[0] == 0xff && file[1] == 0xd8 && file[2] == 0xff) {
        mime = "image/jpeg";
        return file;
    }
    int w = 0, h = 0, n = 4;
    std::vector<uint8_t> pixels;
    if (!decodeDds(file, w, h, pixels)) {
        if (file.empty() || file.size() >= (1u << 31)) return {};
        stbi_uc* px = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
        if (!px) return {};
        pixels.assign(px, px + size_t(w) * size_t(h) * size_t(n));
        stbi_image_free(px);
    }
    std::vector<uint8_t> png;
    stbi_write_png_to_func(appendBytes, &png, w, h, n, pixels.data(), w * n);
    return png;
}

struct Export {
    const KVN_SCENE& s;
    const std::string folder; // the scene's texture folder
    const fs::path out;
    const bool binary;
    Writer& w;
    std::map<std::string, int> imageOf{}; // texture name -> image, -1 unusable
    std::set<std::string> fileNames{};    // images written beside a .gltf
    json nodes = json::array();           // the scene's root nodes
    json channels = json::array(), samplers = json::array();
    int missing = 0;
    std::set<std::string> nodeNames{};

    // Node names are unique, so importers that find cameras and lights by name find the right
    // node (an object and a light may share a name in a scene).
    std::string nodeName(const std::string& want) {
        std::string name = want;
        for (int n = 2; !nodeNames.insert(name).second; n++)
            name = want + "_" + std::to_string(n);
        return name;
    }

    // Keys at frames as times in seconds. glTF's time starts at 0: keys before frame 0 give way
    // to the track's value at 0 (the engine holds a track's first key before it, as glTF does).
    // Keys not after the one before are left out.
    template <class Key, class Value>
    void animate(int node, const char* path, const Key* keys, int32_t n, Value value) {
        std::vector<float> times, values;
        int width = 0;
        auto add = [&](const Key& k) {
            times.push_back(float(k.KEY / FRAMESPERSECOND));
            const auto v = value(k);
            push(values, v);
            width = sizeof(v) / sizeof(float);
        };
        int32_t last = -1;
        for (int32_t i = 0; i < n; i++) {
            if (keys[i].KEY <= last) continue;
            if (keys[i].KEY > 0 && last < 0 && i > 0 && keys[i - 1].KEY < 0)
                add(between(keys[i - 1], keys[i], 0));
            if (keys[i].KEY < 0) continue;
            add(keys[i]);
            last = keys[i].KEY;
        }
        if (times.size() < 2) return;
        const int input = w.floats(times, 1, 0, true);
        const int output = w.floats(values, width, 0, false);
        samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
        channels.push_back(
            {{"sampler", samplers.size() - 1}, {"target", {{"node", node}, {"path", path}}}});
    }

    int image(const std::string& name) {
        auto known = imageOf.find(name);
        if (known != imageOf.end()) return known->second;
        std::string rel = name;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        std::vector<uint8_t> file;
        std::string mime;
        std::vector<uint8_t> bytes;
        if (FILEREAD((fs::path(folder) / rel).string(), file) == SYS_FILE_OK)
            bytes = gltfImage(file, mime);
        int index = -1;
        if (bytes.empty())
            missing++;
        else if (binary)
            index = w.add("images", {{"bufferView", w.view(bytes.data(), bytes.size(), 0)},
                                     {"mimeType", mime}});
        else {
            fs::path base = fs::path(rel).filename();
            if (mime == "image/png" && !fileNames.count(base.string()))
                base.replace_extension(".png");
            std::string file = base.string();
            for (int n = 2; fileNames.count(file); n++)
                file = std::to_string(n) + "_" + base.string();
            if (!FILEREPLACE((out.parent_path() / file).string(), bytes).empty()) {
                missing++;
                imageOf[name] = -1;
                return -1;
            }
            fileNames.insert(file);
            index = w.add("images", {{"uri", file}});
        }
        imageOf[name] = index;
        return index;
    }

    int material(const KVN_MATERIAL& k) {
        const float alpha = std::clamp(1.0f - k.TRANSPARENCY, 0.0f, 1.0f);
        json pbr{{"baseColorFactor", {k.DIFFUSE.R, k.DIFFUSE.G, k.DIFFUSE.B, alpha}},
                 {"metallicFactor", 0.0},
                 {"roughnessFactor", 1.0f - std::clamp(float(k.SHINE), 0.0f, 128.0f) / 160.0f}};
        const std::string tex = k.TEXTNAME.str();
        if (k.TEXTURED && !tex.empty() && tex != KVN_FRAMEBUFFER_TEXTNAME) {
            const int img = image(tex);
            if (img >= 0) {
                const int wrap = k.TEXTUREWRAP == 1 ? 33071 : 10497;
                const int sampler = w.add(
                    "samplers",
                    {{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", wrap}, {"wrapT", wrap}});
                pbr["baseColorTexture"] = {
                    {"index", w.add("textures", {{"source", img}, {"sampler", sampler}})}};
            }
        }
        json m{{"name", k.NAME.str()}, {"pbrMetallicRoughness", pbr}, {"doubleSided", true}};
        if (alpha < 1 || k.BLEND == 2) m["alphaMode"] = "BLEND";
        return w.add("materials", m);
    }
};

} // namespace

std::string WRITEGLTF(const KVN_SCENE& s, const std::string& folder, const std::string& path,
                      bool binary, GltfWritten& done) {
    Writer w;
    Export ex{s, folder, fs::path(path), binary, w};
    w.doc["asset"] = {{"version", "2.0"}, {"generator", "kvntool"}};

    std::vector<int> materialOf(size_t(std::max(s.MATERIALS, 0)), -1);
    int& objects = done.objects;
    objects = 0;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        const KVN_OBJECT& o = s.OBJ[i];
        if (!KVN_OBJECTUSABLE(s, i) || o.FACES <= 0 || o.VERTICES <= 0) continue;
        std::vector<float> pos, normal, uv;
        for (int32_t v = 0; v < o.VERTICES; v++)
            push(pos, ZUPTOYUP(VECSUB(o.VERTEX[v], o.POS)));
        std::vector<uint32_t> index;
        std::vector<KVN_VECTOR> faceSum(size_t(o.VERTICES), VECZERO());
        for (int32_t f = 0; f < o.FACES; f++) {
            const KVN_FACE& t = o.FACE[f];
            const KVN_VECTOR n = VECCROSS(VECSUB(o.VERTEX[t.B], o.VERTEX[t.A]),
                                          VECSUB(o.VERTEX[t.C], o.VERTEX[t.A]));
            for (int32_t c : {t.A, t.B, t.C}) {
                index.push_back(uint32_t(c));
                faceSum[size_t(c)] = VECADD(faceSum[size_t(c)], n);
            }
        }
        json attributes{{"POSITION", w.floats(pos, 3, ARRAYBUFFER, true)}};
        if (o.NORMALS) {
            // glTF normals are unit length: a zero one takes its triangles' direction.
            for (int32_t v = 0; v < o.VERTICES; v++) {
                KVN_VECTOR n = VECNORMALIZE(o.VERTEXNORMAL[v]);
                if (VECLENGTH(n) == 0) n = VECNORMALIZE(faceSum[size_t(v)]);
                if (VECLENGTH(n) == 0) n = {0, 0, 1};
                push(normal, ZUPTOYUP(n));
            }
            attributes["NORMAL"] = w.floats(normal, 3, ARRAYBUFFER, false);
        }
        if (o.TEXTURE) {
            for (int32_t v = 0; v < o.VERTICES; v++)
                uv.insert(uv.end(), {o.TEXCOORD[v].U, o.TEXCOORD[v].V});
            attributes["TEXCOORD_0"] = w.floats(uv, 2, ARRAYBUFFER, false);
        }
        const int indices = w.add(
            "accessors", {{"bufferView", w.view(index.data(), index.size() * 4, ELEMENTBUFFER)},
                          {"componentType", UINT},
                          {"count", index.size()},
                          {"type", "SCALAR"}});
        json primitive{{"attributes", attributes}, {"indices", indices}, {"mode", 4}};
        if (o.MATERIAL >= 0 && o.MATERIAL < s.MATERIALS) {
            int& m = materialOf[size_t(o.MATERIAL)];
            if (m < 0) m = ex.material(s.MATERIAL[o.MATERIAL]);
            primitive["material"] = m;
        }
        const int mesh = w.add("meshes", {{"name", o.NAME.str()}, {"primitives", {primitive}}});

        // The node stands at the pivot, turned and scaled about it as at frame 0.
        const KVN_QUAT still = staticTurn(o.STATICROTATE);
        auto place = [&](const KVN_KEYVECTOR& k) {
            return ZUPTOYUP(VECADD(o.POS, {k.X, k.Y, k.Z}));
        };
        auto turn = [&](const KVN_KEYQUAT& k) {
            return toYUp(multiply(still, {k.X, k.Y, k.Z, k.W}));
        };
        auto size = [](const KVN_KEYVECTOR& k) { return KVN_VECTOR{k.X, k.Z, k.Y}; };
        KVN_VECTOR at{0, 0, 0};
        if (o.POSKEYS > 0) GETOBJECTPOS(at, s, i, 0.0f);
        const KVN_QUAT q0 =
            o.ROTKEYS > 0 ? KVN_EVALQUAT(o.ROTATE, o.ROTKEYS, 0.0f) : KVN_QUAT{0, 0, 0, 1};
        const KVN_VECTOR s0 =
            o.SCALEKEYS > 0 ? KVN_EVALLINEAR(o.SCALE, o.SCALEKEYS, 0.0f) : KVN_VECTOR{1, 1, 1};
        const KVN_VECTOR t0 = place({0, at.X, at.Y, at.Z});
        const KVN_QUAT r0 = turn({0, q0.X, q0.Y, q0.Z, q0.W});
        const KVN_VECTOR z0 = size({0, s0.X, s0.Y, s0.Z});
        const int node = w.add("nodes", {{"name", ex.nodeName(o.NAME.str())},
                                         {"mesh", mesh},
                                         {"translation", {t0.X, t0.Y, t0.Z}},
                                         {"rotation", {r0.X, r0.Y, r0.Z, r0.W}},
                                         {"scale", {z0.X, z0.Y, z0.Z}}});
        ex.nodes.push_back(node);
        ex.animate(node, "translation", o.POSITION, o.POSKEYS, place);
        ex.animate(node, "rotation", o.ROTATE, o.ROTKEYS, turn);
        ex.animate(node, "scale", o.SCALE, o.SCALEKEYS, size);
        objects++;
    }
    if (objects == 0) return "has no object to export";

    if (s.CAMPOSKEYS > 0 && s.CAMTARGETKEYS > 0) {
        KVN_VECTOR eye, target;
        GETCAMERAPATH(eye, target, s, 0.0f);
        const float near = s.CAMNEAR > 0 ? s.CAMNEAR : 0.1f;
        json lens{{"yfov", s.CAMFOV > 0 ? s.CAMFOV : 0.7854f},
                  {"aspectRatio", 4.0 / 3.0},
                  {"znear", near}};
        if (s.CAMFAR > near) lens["zfar"] = s.CAMFAR;
        const int camera = w.add("cameras", {{"type", "perspective"}, {"perspective", lens}});
        const KVN_VECTOR e = ZUPTOYUP(eye);
        const KVN_QUAT r = lookRotation(eye, target);
        const int node = w.add("nodes", {{"name", ex.nodeName("camera")},
                                         {"camera", camera},
                                         {"translation", {e.X, e.Y, e.Z}},
                                         {"rotation", {r.X, r.Y, r.Z, r.W}}});
        ex.nodes.push_back(node);
        // The engine's camera runs on curves through its keys: sampled, every frame at most.
        const int32_t first = std::min(s.CAMPOSITION[0].KEY, s.CAMTARGET[0].KEY);
        const int32_t last =
            std::max(s.CAMPOSITION[s.CAMPOSKEYS - 1].KEY, s.CAMTARGET[s.CAMTARGETKEYS - 1].KEY);
        done.camera = true;
        if (last > first) {
            // Every key frame, frame 0, and a grid of at most CAMERASAMPLES frames between.
            const int32_t step = std::max<int32_t>(1, (last - first) / CAMERASAMPLES + 1);
            std::set<int32_t> frames{first, last};
            for (int32_t f = first; f < last; f += step)
                frames.insert(f);
            if (first < 0 && last > 0) frames.insert(0);
            for (int32_t k = 0; k < s.CAMPOSKEYS; k++)
                frames.insert(s.CAMPOSITION[k].KEY);
            for (int32_t k = 0; k < s.CAMTARGETKEYS; k++)
                frames.insert(s.CAMTARGET[k].KEY);
            std::vector<KVN_KEYVECTOR> places;
            std::vector<KVN_KEYQUAT> turns;
            for (int32_t f : frames) {
                GETCAMERAPATH(eye, target, s, float(f));
                const KVN_QUAT q = lookRotation(eye, target);
                places.push_back({f, eye.X, eye.Y, eye.Z});
                turns.push_back({f, q.X, q.Y, q.Z, q.W});
            }
            ex.animate(node, "translation", places.data(), int32_t(places.size()),
                       [](const KVN_KEYVECTOR& k) {
                           return ZUPTOYUP({k.X, k.Y, k.Z});
                       });
            ex.animate(node, "rotation", turns.data(), int32_t(turns.size()),
                       [](const KVN_KEYQUAT& k) {
                           return KVN_QUAT{k.X, k.Y, k.Z, k.W};
                       });
        }
    }

    json lights = json::array();
    for (int i = 0; i < 8; i++) {
        const KVN_LIGHT& l = s.LIGHT[i];
        if (!l.ENABLED) continue;
        lights.push_back(
            {{"name", l.NAME.str()},
             {"type", "point"},
             {"color",
              {std::clamp(l.DIFFUSE.R, 0.0f, 1.0f), std::clamp(l.DIFFUSE.G, 0.0f, 1.0f),
               std::clamp(l.DIFFUSE.B, 0.0f, 1.0f)}},
             {"intensity", 1.0}});
        KVN_VECTOR p = l.POS;
        if (l.POSKEYS > 0) GETLIGHTPOS(p, s, i, 0.0f);
        p = ZUPTOYUP(p);
        const int node = w.add(
            "nodes", {{"name", ex.nodeName(l.NAME.str())},
                      {"translation", {p.X, p.Y, p.Z}},
                      {"extensions", {{"KHR_lights_punctual", {{"light", lights.size() - 1}}}}}});
        ex.nodes.push_back(node);
        ex.animate(node, "translation", l.POSITION, l.POSKEYS, [](const KVN_KEYVECTOR& k) {
            return ZUPTOYUP({k.X, k.Y, k.Z});
        });
    }
    done.lights = int(lights.size());
    if (!lights.empty()) {
        w.doc["extensionsUsed"] = {"KHR_lights_punctual"};
        w.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", lights}}}};
    }
    if (!ex.channels.empty())
        w.add("animations",
              {{"name", "scene"}, {"channels", ex.channels}, {"samplers", ex.samplers}});
    w.doc["scenes"] = {{{"name", s.NAME.str()}, {"nodes", ex.nodes}}};
    w.doc["scene"] = 0;

    json buffer{{"byteLength", w.bin.size()}};
    if (!binary) {
        const std::string binName = ex.out.stem().string() + ".bin";
        if (!FILEREPLACE((ex.out.parent_path() / binName).string(), w.bin).empty())
            return "cannot write " + (ex.out.parent_path() / binName).string();
        buffer["uri"] = binName;
    }
    w.doc["buffers"] = json::array({buffer}); // not {buffer}: clang takes that for a copy
    std::string text = w.doc.dump(binary ? -1 : 1);
    std::vector<uint8_t> file;
    if (binary) {
        while (text.size() % 4)
            text += ' ';
        while (w.bin.size() % 4)
            w.bin.push_back(0);
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; i++)
                file.push_back(uint8_t(v >> (8 * i)));
        };
        file.insert(file.end(), {'g', 'l', 'T', 'F'});
        put(2);
        put(uint32_t(12 + 8 + text.size() + 8 + w.bin.size()));
        put(uint32_t(text.size()));
        put(0x4E4F534A); // JSON
        file.insert(file.end(), text.begin(), text.end());
        put(uint32_t(w.bin.size()));
        put(0x004E4942); // BIN
        file.insert(file.end(), w.bin.begin(), w.bin.end());
    } else
        file.assign(text.begin(), text.end());
    if (!FILEREPLACE(path, file).empty()) return "cannot write " + path;
    done.materials = w.doc.contains("materials") ? int(w.doc["materials"].size()) : 0;
    done.images = w.doc.contains("images") ? int(w.doc["images"].size()) : 0;
    done.missingImages = ex.missing;
    done.channels = int(ex.channels.size());
    return "";
}
