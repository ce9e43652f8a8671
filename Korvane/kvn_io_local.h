// Private to the scene file units: the chunk table, the framing constants, field access by offset
// and the bookkeeping of one load, shared by the loader, the checks, the derived data and the
// writer.
//
// One table (CHUNKS below) says for every chunk id which record and field it carries, its element
// type and whether the writer packs it; the reader, the writer and the checks all take their
// placement from it, so a field can never be read into one place and written from another.
#pragma once

#include "kvn_io.h"

#include "Modules/base.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvnio {

enum Owner : uint8_t { UNDEFINED, SCENE, MATERIAL, OBJECT, LIGHT };

// When an array chunk is called for: always, when a flag byte is set, or when its count is > 0.
enum Need : uint8_t { ALWAYS, FLAG, KEYS };

struct ChunkDef {
    uint8_t id;
    Owner owner;
    uint8_t type;       // element type the writer uses
    bool packed;        // the writer packs it
    bool array;         // an array chunk (offset is then the pointer field)
    uint32_t offset;    // of the field in the owner's record
    uint32_t size;      // field size, or element size of an array
    int8_t slot;        // array: index of its length in the loader's bookkeeping
    uint32_t count;     // array: offset of its int32 count field
    Need need;          // array: when it is called for
    uint32_t flag;      // array with FLAG: offset of the flag byte
    const char* suffix; // array: allocation label suffix, and its name in messages
    const char* field;  // the field's name, for listings
};

inline constexpr int32_t TYPESIZE[14] = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1};

#define FSIZE(REC, F) uint32_t(sizeof(std::declval<REC&>().F))
// clang-format off
#define VAL(ID, OWN, REC, F, T, P) \
    {ID, OWN, T, P, false, offsetof(REC, F), FSIZE(REC, F), -1, 0, ALWAYS, 0, nullptr, #F}
#define ARR(ID, OWN, REC, F, T, SLOT, CNT, NEED, FLG, SUF) \
    {ID, OWN, T, true, true, offsetof(REC, F), uint32_t(sizeof(*std::declval<REC&>().F)), SLOT, \
     offsetof(REC, CNT), NEED, FLG, SUF, #F}
// clang-format on

enum ObjSlot : int8_t {
    S_STRIP,
    S_VERTEX,
    S_FACE,
    S_ORIGFACE,
    S_NEIGHBOUR,
    S_CVERTEX,
    S_TEXCOORD,
    S_NORMAL,
    S_POSITION,
    S_ROTATE,
    S_SCALE,
    S_COUNT
};

// clang-format off
inline constexpr ChunkDef CHUNKS[] = {
    VAL(87, SCENE, KVN_SCENE, NUMOFCHUNKS, 3, false),
    VAL(1, SCENE, KVN_SCENE, MAJORVERSION, 1, false),
    VAL(2, SCENE, KVN_SCENE, MINORVERSION, 1, false),
    VAL(3, SCENE, KVN_SCENE, NAME, 8, true),
    VAL(4, SCENE, KVN_SCENE, FRAMES, 3, false),
    VAL(5, SCENE, KVN_SCENE, MATERIALS, 3, false),
    VAL(6, SCENE, KVN_SCENE, OBJECTS, 3, false),
    VAL(7, SCENE, KVN_SCENE, CAMFOV, 4, false),
    VAL(8, SCENE, KVN_SCENE, CAMNEAR, 4, false),
    VAL(9, SCENE, KVN_SCENE, CAMFAR, 4, false),
    VAL(10, SCENE, KVN_SCENE, CAMPOSKEYS, 3, false),
    VAL(11, SCENE, KVN_SCENE, CAMTARGETKEYS, 3, false),
    VAL(84, SCENE, KVN_SCENE, DRAWDISTANCE, 4, false),
    VAL(90, SCENE, KVN_SCENE, SHADOWVALUE, 4, false),
    ARR(70, SCENE, KVN_SCENE, CAMPOSITION, 10, 0, CAMPOSKEYS, KEYS, 0, " camera positions"),
    ARR(71, SCENE, KVN_SCENE, CAMTARGET, 10, 1, CAMTARGETKEYS, KEYS, 0, " camera target positions"),

    VAL(12, MATERIAL, KVN_MATERIAL, NAME, 8, true),
    VAL(13, MATERIAL, KVN_MATERIAL, TEXTNAME, 8, true),
    VAL(14, MATERIAL, KVN_MATERIAL, ENVTEXTNAME, 8, true),
    VAL(15, MATERIAL, KVN_MATERIAL, TRANSPARENCY, 4, false),
    VAL(16, MATERIAL, KVN_MATERIAL, UTILE, 4, false),
    VAL(17, MATERIAL, KVN_MATERIAL, VTILE, 4, false),
    VAL(18, MATERIAL, KVN_MATERIAL, ALPHATEST, 4, false),
    VAL(19, MATERIAL, KVN_MATERIAL, CONSTANTALPHA, 4, false),
    VAL(20, MATERIAL, KVN_MATERIAL, FLARESIZE, 4, false),
    VAL(92, MATERIAL, KVN_MATERIAL, ENVMAPALPHA, 4, false),
    VAL(93, MATERIAL, KVN_MATERIAL, ENVMAPCOLOR, 6, false),
    VAL(94, MATERIAL, KVN_MATERIAL, ENVMODE, 13, false),
    VAL(21, MATERIAL, KVN_MATERIAL, MAGTYPE, 3, false),
    VAL(22, MATERIAL, KVN_MATERIAL, SHINE, 3, false),
    VAL(23, MATERIAL, KVN_MATERIAL, ENVMAP, 13, false),
    VAL(24, MATERIAL, KVN_MATERIAL, RECEIVELIGHT, 13, false),
    VAL(25, MATERIAL, KVN_MATERIAL, TEXTURED, 13, false),
    VAL(26, MATERIAL, KVN_MATERIAL, DEPTHTEST, 1, false),
    VAL(82, MATERIAL, KVN_MATERIAL, DEPTHMODE, 1, false),
    VAL(27, MATERIAL, KVN_MATERIAL, BLEND, 1, false),
    VAL(28, MATERIAL, KVN_MATERIAL, TEXTUREWRAP, 1, false),
    VAL(29, MATERIAL, KVN_MATERIAL, TEXTURETYPE, 1, false),
    VAL(30, MATERIAL, KVN_MATERIAL, AMBIENT, 6, false),
    VAL(31, MATERIAL, KVN_MATERIAL, DIFFUSE, 6, false),
    VAL(32, MATERIAL, KVN_MATERIAL, SPECULAR, 6, false),

    VAL(33, OBJECT, KVN_OBJECT, NAME, 8, true),
    VAL(34, OBJECT, KVN_OBJECT, VERTICES, 3, false),
    VAL(35, OBJECT, KVN_OBJECT, FACES, 3, false),
    VAL(36, OBJECT, KVN_OBJECT, MATERIAL, 3, false),
    VAL(37, OBJECT, KVN_OBJECT, POSKEYS, 3, false),
    VAL(38, OBJECT, KVN_OBJECT, ROTKEYS, 3, false),
    VAL(39, OBJECT, KVN_OBJECT, SCALEKEYS, 3, false),
    VAL(40, OBJECT, KVN_OBJECT, STRIPLENGTH, 3, false),
    VAL(41, OBJECT, KVN_OBJECT, PASSNO, 3, false),
    VAL(42, OBJECT, KVN_OBJECT, TEXTURE, 13, false),
    VAL(43, OBJECT, KVN_OBJECT, COLOR, 13, false),
    VAL(44, OBJECT, KVN_OBJECT, NORMALS, 13, false),
    VAL(45, OBJECT, KVN_OBJECT, VISIBLE, 13, false),
    VAL(46, OBJECT, KVN_OBJECT, BACKFACECULL, 13, false),
    VAL(88, OBJECT, KVN_OBJECT, CASTSHADOW, 13, false),
    VAL(89, OBJECT, KVN_OBJECT, RECEIVESHADOW, 13, false),
    VAL(83, OBJECT, KVN_OBJECT, LOD, 1, false),
    VAL(47, OBJECT, KVN_OBJECT, RENDERMODE, 1, false),
    VAL(48, OBJECT, KVN_OBJECT, INITMATRIX, 12, true),
    VAL(49, OBJECT, KVN_OBJECT, POS, 6, false),
    VAL(91, OBJECT, KVN_OBJECT, UVDELTA, 6, false),
    VAL(95, OBJECT, KVN_OBJECT, USEFOG, 13, false),
    VAL(96, OBJECT, KVN_OBJECT, FOGMODE, 1, false),
    VAL(97, OBJECT, KVN_OBJECT, FOGPARAM, 6, false),
    VAL(98, OBJECT, KVN_OBJECT, FOGCOLOR, 7, false),
    VAL(59, OBJECT, KVN_OBJECT, PARTICLE.TEXTURENAME, 8, true),
    VAL(60, OBJECT, KVN_OBJECT, PARTICLE.NEWPARTICLE, 3, false),
    VAL(61, OBJECT, KVN_OBJECT, PARTICLE.POWER, 4, false),
    VAL(62, OBJECT, KVN_OBJECT, PARTICLE.DELTAPOWER, 4, false),
    VAL(63, OBJECT, KVN_OBJECT, PARTICLE.SIZE, 4, false),
    VAL(64, OBJECT, KVN_OBJECT, PARTICLE.ENABLED, 13, false),
    VAL(65, OBJECT, KVN_OBJECT, PARTICLE.COLORATTRIB, 1, false),
    VAL(66, OBJECT, KVN_OBJECT, PARTICLE.DELTAVECTOR, 6, false),
    VAL(67, OBJECT, KVN_OBJECT, PARTICLE.DELTAVECTORSPREAD, 6, false),
    VAL(68, OBJECT, KVN_OBJECT, PARTICLE.COLOR, 6, false),
    VAL(69, OBJECT, KVN_OBJECT, PARTICLE.COLORSPREAD, 6, false),
    VAL(80, OBJECT, KVN_OBJECT, SELECTED, 13, false),
    VAL(81, OBJECT, KVN_OBJECT, PICKED, 13, false),
    ARR(50, OBJECT, KVN_OBJECT, STRIP, 2, S_STRIP, STRIPLENGTH, ALWAYS, 0, " triangle strip"),
    ARR(51, OBJECT, KVN_OBJECT, VERTEX, 6, S_VERTEX, VERTICES, ALWAYS, 0, " vertex vectors"),
    ARR(52, OBJECT, KVN_OBJECT, FACE, 9, S_FACE, FACES, ALWAYS, 0, " face list"),
    ARR(99, OBJECT, KVN_OBJECT, ORIG_FACE, 9, S_ORIGFACE, FACES, ALWAYS, 0, " orignal face list"),
    ARR(86, OBJECT, KVN_OBJECT, NEIGHBOUR, 9, S_NEIGHBOUR, FACES, ALWAYS, 0, " connectivity list"),
    ARR(53, OBJECT, KVN_OBJECT, CVERTEX, 6, S_CVERTEX, VERTICES, FLAG, offsetof(KVN_OBJECT, COLOR), " vertex color list"),
    ARR(54, OBJECT, KVN_OBJECT, TEXCOORD, 5, S_TEXCOORD, VERTICES, FLAG, offsetof(KVN_OBJECT, TEXTURE), " UV coordinates"),
    ARR(55, OBJECT, KVN_OBJECT, VERTEXNORMAL, 6, S_NORMAL, VERTICES, FLAG, offsetof(KVN_OBJECT, NORMALS), " vertex normals"),
    ARR(56, OBJECT, KVN_OBJECT, POSITION, 10, S_POSITION, POSKEYS, KEYS, 0, " position vectors"),
    ARR(57, OBJECT, KVN_OBJECT, ROTATE, 11, S_ROTATE, ROTKEYS, KEYS, 0, " rotation quats"),
    ARR(58, OBJECT, KVN_OBJECT, SCALE, 10, S_SCALE, SCALEKEYS, KEYS, 0, " scale vectors"),

    VAL(72, LIGHT, KVN_LIGHT, NAME, 8, true),
    VAL(73, LIGHT, KVN_LIGHT, POSKEYS, 3, false),
    VAL(74, LIGHT, KVN_LIGHT, ENABLED, 13, false),
    VAL(75, LIGHT, KVN_LIGHT, POS, 6, false),
    VAL(76, LIGHT, KVN_LIGHT, AMBIENT, 6, false),
    VAL(77, LIGHT, KVN_LIGHT, DIFFUSE, 6, false),
    VAL(78, LIGHT, KVN_LIGHT, SPECULAR, 6, false),
    ARR(79, LIGHT, KVN_LIGHT, POSITION, 10, 0, POSKEYS, KEYS, 0, " light positions"),
};

// Writer order.
inline constexpr uint8_t SCENE_VALUES[] = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90};
inline constexpr uint8_t SCENE_ARRAYS[] = {70, 71};
inline constexpr uint8_t MATERIAL_VALUES[] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 92, 93, 94, 21,
                                       22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32};
inline constexpr uint8_t OBJECT_VALUES[] = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                     45, 46, 88, 89, 83, 47, 48, 49, 91, 95, 96, 97,
                                     98, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};
inline constexpr uint8_t OBJECT_ARRAYS[] = {50, 51, 52, 99, 86, 53, 54, 55, 56, 57, 58};
inline constexpr uint8_t LIGHT_VALUES[] = {72, 73, 74, 75, 76, 77, 78};
inline constexpr uint8_t LIGHT_ARRAYS[] = {79};
// clang-format on

#undef VAL
#undef ARR
#undef FSIZE

// A value field holds exactly one element of the writer's type; an array's element is that type.
constexpr bool chunkTableAgrees() {
    for (const ChunkDef& d : CHUNKS)
        if (int32_t(d.size) != TYPESIZE[d.type]) return false;
    return true;
}
static_assert(chunkTableAgrees());

// The table entry of a chunk id; null for an undefined id.
const ChunkDef* chunkDef(uint8_t id);
// The table entry of an id the units themselves list (writer order, checks); it must exist.
const ChunkDef& tableEntry(uint8_t id);

// Table sizes beyond which a count chunk is refused (the record types' nominal capacities).
constexpr int32_t MAX_MATERIALS = 5001;
constexpr int32_t MAX_OBJECTS = 8001;
// No single chunk may unpack to more than this.
constexpr int64_t MAX_CHUNK = int64_t(1) << 30;
// The packer cannot expand data more than this many times (a packed block holds at most 128 KiB
// from no fewer than 4 bytes); a claim beyond it is damage, refused before anything is allocated.
constexpr int64_t MAX_PACK_RATIO = 65536;

constexpr uint8_t MARKER0 = 0x51;
constexpr uint8_t MARKER1 = 0x21;
constexpr int HEADSIZE = 20;

inline std::string str(int64_t v) {
    return std::to_string(v);
}

std::string ownerName(Owner o);

template <class T> T& field(void* rec, uint32_t offset) {
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(rec) + offset);
}
template <class T> const T& field(const void* rec, uint32_t offset) {
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(rec) + offset);
}

// Array pointer fields of any element type, read and written as bytes (no type punning).
inline void* getArray(const void* rec, uint32_t offset) {
    void* p;
    memcpy(&p, static_cast<const uint8_t*>(rec) + offset, sizeof p);
    return p;
}
inline void setArray(void* rec, uint32_t offset, void* p) {
    memcpy(static_cast<uint8_t*>(rec) + offset, &p, sizeof p);
}
// Gives an array of this load back and clears the field.
void dropArray(void* rec, uint32_t offset);

// ---- file images ----

// A scene file image to walk: in memory, or an open file read as the walk goes (its plain
// payloads then go straight into their arrays, and no copy of the file is held).
struct Image {
    const uint8_t* data = nullptr; // the whole image, or
    FILE* file = nullptr;          // the file, positioned at `at`
    size_t size = 0;
    size_t at = 0;
    size_t failedAt = 0; // where a read of the file failed
    bool failed = false;
};

// n bytes at pos (inside the image) into out; false, with failed and failedAt set, when the file
// cannot be read there.
bool readImage(Image& im, size_t pos, void* out, size_t n);

// The walk of KVN_WALKCHUNKS over any image. CHUNK gets each whole chunk's head (its payload
// follows at OFFSET + HEADSIZE) and returns false to end the walk. Ends early when a read fails.
void walkImage(Image& im, const std::function<bool(const KVN_CHUNKHEAD&)>& CHUNK,
               const std::function<void(int64_t, const std::string&)>& PROBLEM);

// ---- one load ----

struct ObjectLens {
    int64_t len[S_COUNT]; // elements of each array read in this load, -1 = none read
    ObjectLens() {
        for (int64_t& l : len)
            l = -1;
    }
};

struct Load {
    KVN_SCENE* scene;
    std::string file;
    bool haveMaterials = false; // chunk 5 created the material table in this load
    bool haveObjects = false;   // chunk 6 created the object table in this load
    std::vector<ObjectLens> objects;
    int64_t camLen[2] = {-1, -1};
    int64_t lightLen[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int64_t allowed = 0;  // array bytes the counts read so far call for
    int64_t unpacked = 0; // array bytes taken so far
};

// Logs one problem of the load and keeps it for KVN_LOADPROBLEMS.
void problem(const Load& ld, const std::string& text);

// After the chunk loop: key tracks and objects against their counts (kvn_check.cpp).
void checkAll(Load& ld);
// Whether NEIGHBOUR must be computed; logs why when the file's table is unusable.
bool needConnectivity(Load& ld, const KVN_OBJECT& o, int64_t len);
// Everything the renderers need that the file does not carry (kvn_derive.cpp).
void derive(Load& ld);
// Static GL buffers per object; skipped when there is no GL (tools, tests without a context).
void makeBuffers(KVN_SCENE& s);

} // namespace kvnio
