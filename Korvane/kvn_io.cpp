// Scene file input and output: chunk framing, the loader with its checks and derived data, the
// writer with its safe replace of the target file.
//
// The loader reads the whole file in one block and walks its chunks in memory. One table (CHUNKS
// below) says for every chunk id which record and field it carries, its element type and whether
// the writer packs it; the reader, the writer and the checks all take their placement from it, so
// a field can never be read into one place and written from another.
//
// Checks, and why they sit where they do: a chunk is checked on its own as it arrives (element
// type, sizes, table, reference index, room in its field) and skipped when it cannot be placed.
// Whether the arrays of an object agree with its counts can only be judged once the file has been
// read, so the object checks run after the chunk loop, before anything is derived; an object that
// fails them is marked BROKEN and everything later passes it by.
#include "kvn_io.h"

#include "kvn_connect.h"
#include "kvn_math.h"

#include "Modules/gl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Element size per DATATYPE, copied from TYPESIZE by KVN_IO_init. Until that call every entry is 0
// (static storage), so any chunk with a payload fails the reader's size check.
int32_t DATATYPESIZE[14];
// Version bytes that KVN_SAVEBUFFER stamps into MAJORVERSION and MINORVERSION; KVN_IO_init sets
// them.
uint8_t VERSIONA;
uint8_t VERSIONB;

namespace {

// ---- the chunk table ----

enum Owner : uint8_t { UNDEFINED, SCENE, MATERIAL, OBJECT, LIGHT };

// When an array chunk is called for: always, when a flag byte is set, or when its count is > 0.
enum Need : uint8_t { ALWAYS, FLAG, KEYS };

// One row per chunk id, built by VAL (a single value) or ARR (an array) below. For an array, count
// and slot tie the pointer field to its count field and to the loader's length bookkeeping, and
// need together with flag decides when the array belongs in a record.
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

// Indexed by element type 0..13. chunkTableAgrees checks every table row against it at compile
// time, and KVN_IO_init copies it into DATATYPESIZE.
constexpr int32_t TYPESIZE[14] = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1};

// The byte size of a field, read from its declared type without needing an object.
#define FSIZE(REC, F) uint32_t(sizeof(std::declval<REC&>().F))
// clang-format off
#define VAL(ID, OWN, REC, F, T, P) \
    {ID, OWN, T, P, false, offsetof(REC, F), FSIZE(REC, F), -1, 0, ALWAYS, 0, nullptr, #F}
// An array row sets packed and array to true, and its size is that of the element the pointer
// field points to, not of the pointer.
#define ARR(ID, OWN, REC, F, T, SLOT, CNT, NEED, FLG, SUF) \
    {ID, OWN, T, true, true, offsetof(REC, F), uint32_t(sizeof(*std::declval<REC&>().F)), SLOT, \
     offsetof(REC, CNT), NEED, FLG, SUF, #F}
// clang-format on

enum ObjSlot : int8_t {
    // Slots index ObjectLens::len, one per object array; S_COUNT sizes that array.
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
constexpr ChunkDef CHUNKS[] = {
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
constexpr uint8_t SCENE_VALUES[] = {87, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 84, 90};
// Order of writing as KVN_SAVEBUFFER uses it: scene values, material values, objects, scene
// arrays, then each light's values and arrays. The count chunks 5 and 6 are among the scene
// values, so the tables exist before any material or object chunk is read back.
constexpr uint8_t SCENE_ARRAYS[] = {70, 71};
constexpr uint8_t MATERIAL_VALUES[] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 92, 93, 94, 21,
                                       22, 23, 24, 25, 26, 82, 27, 28, 29, 30, 31, 32};
constexpr uint8_t OBJECT_VALUES[] = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                     45, 46, 88, 89, 83, 47, 48, 49, 91, 95, 96, 97,
                                     98, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69};
// Besides the writer, checkObject and missingArray walk the object arrays in this order, so the
// first problem they report follows it.
constexpr uint8_t OBJECT_ARRAYS[] = {50, 51, 52, 99, 86, 53, 54, 55, 56, 57, 58};
constexpr uint8_t LIGHT_VALUES[] = {72, 73, 74, 75, 76, 77, 78};
constexpr uint8_t LIGHT_ARRAYS[] = {79};
// clang-format on

#undef VAL
#undef ARR
#undef FSIZE

// A value field holds exactly one element of the writer's type; an array's element is that type.
constexpr bool chunkTableAgrees() {
    // Every row's field size, or element size for an array, must equal TYPESIZE of its element
    // type. The static_assert below stops a build whose table breaks this, which is what keeps
    // each value within the reader's 256-byte buffer.
    for (const ChunkDef& d : CHUNKS)
        if (int32_t(d.size) != TYPESIZE[d.type]) return false;
    return true;
}
static_assert(chunkTableAgrees());

// Maps a chunk id (0..255) to its table row. Ids that are not in CHUNKS stay null, and
// KVN_READ_CHUNK consumes such chunks without effect.
struct ChunkIndex {
    const ChunkDef* byId[256] = {};
    ChunkIndex() {
        for (const ChunkDef& d : CHUNKS)
            byId[d.id] = &d;
    }
};

const ChunkDef* chunkDef(uint8_t id) {
    // Built once, on the first call, as a function-local static.
    static const ChunkIndex index;
    return index.byId[id];
}

// Table sizes beyond which a count chunk is refused (the record types' nominal capacities).
constexpr int32_t MAX_MATERIALS = 5001;
// createTable accepts a count n from 0 up to this limit, inclusive.
constexpr int32_t MAX_OBJECTS = 8001;
// No single chunk may unpack to more than this.
constexpr int64_t MAX_CHUNK = int64_t(1) << 30;
// The packer cannot expand data more than this many times (a packed block holds at most 128 KiB
// from no fewer than 4 bytes); a claim beyond it is damage, refused before anything is allocated.
constexpr int64_t MAX_PACK_RATIO = 65536;

// Every chunk head opens with these two bytes; KVN_WALKCHUNKS scans for them.
constexpr uint8_t MARKER0 = 0x51;
constexpr uint8_t MARKER1 = 0x21;
// Head layout: two marker bytes, DATATYPE, VALUETYPE, then four 32-bit integers stored least
// significant byte first (ARRAYSIZE, CHUNKSIZE, COMPRESSEDSIZE, REFERENCEINDEX): 4 + 16 = 20
// bytes.
constexpr int HEADSIZE = 20;

// The integer is assembled byte by byte, so the result does not depend on the host's byte order.
// Example: bytes 01 00 00 00 give 1, and FF FF FF FF give -1.
int32_t getI32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

// Writes the least significant byte first, the mirror of getI32.
void putI32(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(u >> (8 * i)));
}

// Typed access to a record field at a byte offset taken from the chunk table.
template <class T> T& field(void* rec, uint32_t offset) {
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(rec) + offset);
}
template <class T> const T& field(const void* rec, uint32_t offset) {
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(rec) + offset);
}

// Array pointer fields of any element type, read and written as bytes (no type punning).
void* getArray(const void* rec, uint32_t offset) {
    void* p;
    memcpy(&p, static_cast<const uint8_t*>(rec) + offset, sizeof p);
    return p;
}
void setArray(void* rec, uint32_t offset, void* p) {
    memcpy(static_cast<uint8_t*>(rec) + offset, &p, sizeof p);
}
// Gives an array of this load back and clears the field.
void dropArray(void* rec, uint32_t offset) {
    // Only for arrays allocated in this load with SYS_MemGet; the field is nulled so it cannot be
    // freed twice.
    void* p = getArray(rec, offset);
    SYS_MemFree(&p);
    setArray(rec, offset, nullptr);
}

// ---- the loader ----

std::vector<std::string> problems; // KVN_LOADBUFFER: the problems of the last load

// Filled in by KVN_READ_CHUNK and read after the chunk walk, when checkObject and needConnectivity
// compare each array with its count.
struct ObjectLens {
    int64_t len[S_COUNT]; // elements of each array read in this load, -1 = none read
    ObjectLens() {
        for (int64_t& l : len)
            l = -1;
    }
};

// Bookkeeping of one KVN_LOADBUFFER call. Its flags and lengths are what tell data of this load
// apart from whatever the scene record held before.
struct Load {
    KVN_SCENE* scene;
    std::string file;
    bool haveMaterials = false; // chunk 5 created the material table in this load
    bool haveObjects = false;   // chunk 6 created the object table in this load
    std::vector<ObjectLens> objects;
    // Index 0 is the camera position track and 1 the target track, matching slots 0 and 1 of ARR
    // rows 70 and 71.
    int64_t camLen[2] = {-1, -1};
    // One entry per light; ownerRecord hands out a pointer to a single entry, so slot 0 of the
    // light row lands on that light's own length.
    int64_t lightLen[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Each problem is both kept in problems, for KVN_LOADPROBLEMS, and logged with a line break.
void problem(const Load& ld, const std::string& text) {
    std::string line = "KVN_LOAD: " + ld.file + ": " + text;
    problems.push_back(line);
    line += '\n';
    SYS_DbgLog(line.c_str());
}

void chunkProblem(const Load& ld, const KVN_CHUNKHEAD& h, const std::string& text) {
    problem(ld, "chunk " + std::to_string(h.VALUETYPE) + " at byte " + std::to_string(h.OFFSET) +
                    ": " + text + "; chunk skipped");
}

std::string str(int64_t v) {
    return std::to_string(v);
}

std::string ownerName(Owner o) {
    switch (o) {
    case MATERIAL:
        return "material";
    case OBJECT:
        return "object";
    case LIGHT:
        return "light";
    default:
        return "scene";
    }
}

// Record that a chunk of this owner and reference index goes into; null (and a logged problem)
// when there is none.
void* ownerRecord(Load& ld, const KVN_CHUNKHEAD& h, Owner o, int64_t* lenSlots[]) {
    KVN_SCENE& s = *ld.scene;
    const int32_t ref = h.REFERENCEINDEX;
    switch (o) {
    case SCENE:
        // The scene's array rows use slots 0 and 1, so lens points at camLen.
        if (lenSlots) *lenSlots = ld.camLen;
        return &s;
    case MATERIAL:
    case OBJECT: {
        bool have = o == MATERIAL ? ld.haveMaterials : ld.haveObjects;
        int32_t count = o == MATERIAL ? s.MATERIALS : s.OBJECTS;
        // A material or object chunk that arrives before its count chunk has created the table
        // cannot be placed, since the record does not exist yet.
        if (!have) {
            chunkProblem(ld, h,
                         ownerName(o) + " chunk before its table exists (chunk " +
                             (o == MATERIAL ? "5" : "6") + ")");
            return nullptr;
        }
        // REFERENCEINDEX must lie in 0..count-1. Example: with 4 objects, index 4 or -1 is
        // refused.
        if (ref < 0 || ref >= count) {
            chunkProblem(ld, h,
                         "reference index " + str(ref) + " has no " + ownerName(o) + " (" +
                             str(count) + " in the table)");
            return nullptr;
        }
        if (o == MATERIAL) return &s.MATERIAL[ref];
        if (lenSlots) *lenSlots = ld.objects[size_t(ref)].len;
        return &s.OBJ[ref];
    }
    case LIGHT:
        // The scene record has exactly 8 lights, so only indices 0..7 are placed.
        if (ref < 0 || ref > 7) {
            chunkProblem(ld, h, "reference index " + str(ref) + " has no light (0..7)");
            return nullptr;
        }
        if (lenSlots) *lenSlots = &ld.lightLen[ref];
        return &s.LIGHT[ref];
    default:
        return nullptr;
    }
}

// Plain or packed payload into dst, which holds exactly h.CHUNKSIZE bytes.
bool unpackInto(const Load& ld, const KVN_CHUNKHEAD& h, const uint8_t* payload, void* dst) {
    // COMPRESSEDSIZE 0 marks a plain payload. KVN_WALKCHUNKS has already checked that the payload
    // bytes lie inside the buffer.
    if (h.COMPRESSEDSIZE == 0) {
        if (h.CHUNKSIZE > 0) memcpy(dst, payload, size_t(h.CHUNKSIZE));
        return true;
    }
    // The unpacked result must be exactly CHUNKSIZE bytes. A negative return gets the damage
    // message, and any other difference gets the size message; both reject the chunk.
    int32_t n = SYS_ZUncompress(payload, uint32_t(h.COMPRESSEDSIZE), dst, uint32_t(h.CHUNKSIZE));
    if (n == h.CHUNKSIZE) return true;
    if (n < 0)
        chunkProblem(ld, h,
                     "packed payload of " + str(h.COMPRESSEDSIZE) +
                         " bytes is damaged or unpacks to more than " + str(h.CHUNKSIZE) +
                         " bytes");
    else
        chunkProblem(ld, h,
                     "packed payload unpacks to " + str(n) + " bytes, not " + str(h.CHUNKSIZE));
    return false;
}

std::string ownerLabel(const Load& ld, Owner o, const void* rec) {
    std::string label = ld.scene->NAME.str();
    if (o == OBJECT) label += " " + static_cast<const KVN_OBJECT*>(rec)->NAME.str();
    if (o == LIGHT) label += " " + static_cast<const KVN_LIGHT*>(rec)->NAME.str();
    return label;
}

// A count chunk that creates a table (5 materials, 6 objects).
void createTable(Load& ld, const KVN_CHUNKHEAD& h, const uint8_t* value) {
    KVN_SCENE& s = *ld.scene;
    const bool mat = h.VALUETYPE == 5;
    // n starts from the current count, which resetTables set to 0, and the payload (at most the
    // field's 4 bytes, by the value size check) overwrites its first CHUNKSIZE bytes.
    int32_t n = mat ? s.MATERIALS : s.OBJECTS;
    memcpy(&n, value, size_t(h.CHUNKSIZE));
    const int32_t limit = mat ? MAX_MATERIALS : MAX_OBJECTS;
    // A second count chunk is refused, so the first table, and the ObjectLens vector sized to it,
    // stay consistent.
    if (mat ? ld.haveMaterials : ld.haveObjects) {
        chunkProblem(ld, h,
                     std::string("the ") + (mat ? "material" : "object") + " table exists already");
        return;
    }
    if (n < 0 || n > limit) {
        chunkProblem(ld, h,
                     std::string(mat ? "material" : "object") + " count " + str(n) +
                         " outside 0.." + str(limit));
        return;
    }
    if (mat) {
        s.MATERIALS = n;
        s.MATERIAL = static_cast<KVN_MATERIAL*>(
            SYS_MemGet(uint32_t(n) * sizeof(KVN_MATERIAL), PASSTR(s.NAME.str() + " materials")));
        ld.haveMaterials = s.MATERIAL != nullptr;
    } else {
        s.OBJECTS = n;
        s.OBJ = static_cast<KVN_OBJECT*>(
            SYS_MemGet(uint32_t(n) * sizeof(KVN_OBJECT), PASSTR(s.NAME.str() + " objects")));
        ld.haveObjects = s.OBJ != nullptr;
        // One ObjectLens per object, with every length at -1 (nothing read yet).
        ld.objects.assign(size_t(n), ObjectLens());
    }
    // When allocation fails the count goes back to 0, so the checks, derive and the writer never
    // walk a null table with a nonzero count.
    if (!(mat ? ld.haveMaterials : ld.haveObjects)) {
        if (mat)
            s.MATERIALS = 0;
        else
            s.OBJECTS = 0;
        chunkProblem(ld, h, "no memory for the table");
    }
}

// One chunk whose head and whole payload are in memory.
void KVN_READ_CHUNK(Load& ld, const KVN_CHUNKHEAD& h, const uint8_t* payload) {
    // Element type 13 is the highest index of DATATYPESIZE.
    if (h.DATATYPE > 13) {
        chunkProblem(ld, h, "unknown element type " + str(h.DATATYPE));
        return;
    }
    if (h.ARRAYSIZE < 0 || h.CHUNKSIZE < 0) {
        chunkProblem(ld, h,
                     "negative size (ARRAYSIZE " + str(h.ARRAYSIZE) + ", CHUNKSIZE " +
                         str(h.CHUNKSIZE) + ")");
        return;
    }
    // The size check runs before the id is looked up, so even a chunk with an unknown id must be
    // self-consistent. The product is taken in 64 bits so it cannot overflow. Example: with an
    // element size of 4, ARRAYSIZE 3 requires CHUNKSIZE 12.
    if (int64_t(DATATYPESIZE[h.DATATYPE]) * h.ARRAYSIZE != h.CHUNKSIZE) {
        KVN_MSGBOX("Chunk size corruption !");
        chunkProblem(ld, h,
                     "CHUNKSIZE " + str(h.CHUNKSIZE) + " is not " + str(h.ARRAYSIZE) +
                         " elements of " + str(DATATYPESIZE[h.DATATYPE]) + " bytes");
        return;
    }
    const ChunkDef* d = chunkDef(h.VALUETYPE);
    if (!d) return; // an undefined id: consumed, changes nothing
    // Refused before any allocation. Example: COMPRESSEDSIZE 16 allows at most 16 × 65536 =
    // 1,048,576 unpacked bytes, and MAX_CHUNK caps any chunk at 1 GiB.
    if (h.CHUNKSIZE > MAX_CHUNK ||
        (h.COMPRESSEDSIZE != 0 && h.CHUNKSIZE > int64_t(h.COMPRESSEDSIZE) * MAX_PACK_RATIO)) {
        chunkProblem(ld, h,
                     "payload of " + str(h.CHUNKSIZE) + " bytes is too large" +
                         (h.COMPRESSEDSIZE ? " for " + str(h.COMPRESSEDSIZE) + " packed bytes"
                                           : std::string()));
        return;
    }
    int64_t* lens = nullptr;
    // lens is set only for owners that have array rows (scene, object, light), and materials have
    // none, so the array path below always finds it set.
    void* rec = ownerRecord(ld, h, d->owner, &lens);
    if (!rec) return;

    if (!d->array) {
        // A value may fill only part of its field, but never more. Since every value field equals
        // its type size, and the largest type is 256 bytes, the payload also fits the buffer
        // below.
        if (uint32_t(h.CHUNKSIZE) > d->size) {
            chunkProblem(ld, h,
                         "payload of " + str(h.CHUNKSIZE) + " bytes is larger than its " +
                             "field (" + str(d->size) + " bytes)");
            return;
        }
        uint8_t value[256];
        if (!unpackInto(ld, h, payload, value)) return;
        // Counts 5 and 6 do not go straight into their fields: createTable validates them and
        // allocates the table.
        if (h.VALUETYPE == 5 || h.VALUETYPE == 6)
            createTable(ld, h, value);
        else
            memcpy(&field<uint8_t>(rec, d->offset), value, size_t(h.CHUNKSIZE));
        return;
    }

    // Array chunks must hold a whole number of the table's elements, whatever element type the
    // head declares.
    if (h.CHUNKSIZE % d->size != 0) {
        chunkProblem(ld, h,
                     "payload of " + str(h.CHUNKSIZE) + " bytes is not a whole number of " +
                         str(d->size) + "-byte elements");
        return;
    }
    std::string label = ownerLabel(ld, d->owner, rec) + d->suffix;
    // CHUNKSIZE is at most MAX_CHUNK here, so the conversion to uint32_t keeps the whole size.
    void* array = SYS_MemGet(uint32_t(h.CHUNKSIZE), label.c_str());
    if (!array) {
        chunkProblem(ld, h, "no memory for " + str(h.CHUNKSIZE) + " bytes");
        return;
    }
    if (!unpackInto(ld, h, payload, array)) {
        SYS_MemFree(&array);
        return;
    }
    // A second chunk for the same array is logged, and the earlier array of this load is freed
    // before the later one takes its place.
    if (lens[d->slot] >= 0) {
        problem(ld, "chunk " + str(h.VALUETYPE) + " at byte " + str(h.OFFSET) + ": " +
                        ownerName(d->owner) + " " + str(h.REFERENCEINDEX) + " has this array " +
                        "already; the later chunk replaces it");
        dropArray(rec, d->offset);
    }
    setArray(rec, d->offset, array);
    // The length is recorded in elements, so checkTrack and checkObject compare it directly with
    // the record's counts.
    lens[d->slot] = h.CHUNKSIZE / d->size;
}

// Tables, arrays and their counts belong to the load that made them: a record loaded before (and
// perhaps freed since) must not lend its old arrays to the new file's counts.
void resetTables(KVN_SCENE& s) {
    s.MATERIALS = 0;
    s.OBJECTS = 0;
    s.MATERIAL = nullptr;
    s.OBJ = nullptr;
    s.CAMPOSKEYS = 0;
    s.CAMTARGETKEYS = 0;
    s.CAMPOSITION = nullptr;
    s.CAMTARGET = nullptr;
    s.CAMPOSEASE = nullptr;
    s.CAMTARGETEASE = nullptr;
    s.VOLUMEARRAY = nullptr;
    s.VOLUMEARRAYINDEX = nullptr;
    s.VOLUMEARRAYLENGTH = 0;
    // Light tracks are cleared too; the lights are a fixed array of the record, not a table.
    for (KVN_LIGHT& l : s.LIGHT) {
        l.POSKEYS = 0;
        l.POSITION = nullptr;
    }
}

// A key track whose array disagrees with its count is dropped (count 0, no array). what names it.
void checkTrack(Load& ld, const std::string& what, int32_t& count, void* rec, uint32_t offset,
                int64_t len) {
    // Example: a count of 3 with 2 keys read, or with no chunk at all (len -1), drops the track
    // and sets its count to 0.
    if (count > 0 && len != count) {
        problem(ld, what + " has " + (len < 0 ? std::string("no key chunk") : str(len) + " keys") +
                        " for a count of " + str(count) + "; track dropped");
        count = 0;
    } else if (count < 0) {
        problem(ld, what + " has a negative count " + str(count) + "; track dropped");
        count = 0;
    } else if (count == 0 && len > 0) {
        problem(ld, what + " has " + str(len) + " keys for a count of 0; keys dropped");
    }
    // len >= 0 means the array was allocated in this load, so it is freed; otherwise the field is
    // only cleared.
    if (count == 0) {
        if (len >= 0) dropArray(rec, offset);
        setArray(rec, offset, nullptr);
    }
}

bool cornersInside(const KVN_FACE* f, int32_t faces, int32_t vertices, std::string& why) {
    for (int32_t i = 0; i < faces; i++) {
        const int32_t c[3] = {f[i].A, f[i].B, f[i].C};
        for (int k = 0; k < 3; k++)
            if (c[k] < 0 || c[k] >= vertices) {
                why = "triangle " + str(i) + " corner " + str(k) + " is " + str(c[k]) +
                      ", outside its " + str(vertices) + " vertices";
                return false;
            }
    }
    return true;
}

// Checks one object against its counts; returns the first problem, or "" when usable.
std::string checkObject(Load& ld, KVN_OBJECT& o, ObjectLens& lens) {
    // Any negative count makes the whole object unusable, before any array is looked at.
    if (o.VERTICES < 0 || o.FACES < 0 || o.STRIPLENGTH < 0 || o.POSKEYS < 0 || o.ROTKEYS < 0 ||
        o.SCALEKEYS < 0)
        return "a negative count";
    for (uint8_t id : OBJECT_ARRAYS) {
        const ChunkDef& d = *chunkDef(id);
        // A missing or wrong connectivity table does not break the object, because derive computes
        // one in that case.
        if (d.slot == S_NEIGHBOUR) continue; // computed when missing or wrong
        const int32_t count = field<int32_t>(&o, d.count);
        const int64_t len = lens.len[d.slot];
        // An array is called for always, when its flag byte is nonzero, or when its own count is
        // positive, as its need says.
        bool called = d.need == ALWAYS || (d.need == FLAG && field<uint8_t>(&o, d.flag) != 0) ||
                      (d.need == KEYS && count > 0);
        // An array that its flag or count does not call for is discarded, and its length set back
        // to -1, so later steps treat it as absent.
        if (!called) {
            if (len > 0)
                problem(ld, "object " + o.NAME.str() + ":" + d.suffix + " without its flag or " +
                                "count; array dropped");
            if (len >= 0) dropArray(&o, d.offset);
            setArray(&o, d.offset, nullptr);
            lens.len[d.slot] = -1;
            continue;
        }
        // Example: VERTICES 8 with no vertex chunk gives "no vertex vectors chunk for a count of
        // 8".
        if (len < 0 && count > 0)
            return std::string("no") + d.suffix + " chunk for a count of " + str(count);
        // The suffix's leading space is skipped here (d.suffix + 1), so the message begins with
        // the array's name.
        if (len >= 0 && len != count)
            return std::string(d.suffix + 1) + " has " + str(len) + " entries for a count of " +
                   str(count);
        // Count 0 with no chunk: the field is cleared so nothing the record held before this load
        // is kept.
        if (len < 0) setArray(&o, d.offset, nullptr); // not from this file
    }
    std::string why;
    // By the checks above, FACE is null only when FACES is 0 and no face chunk came.
    if (o.FACE && !cornersInside(o.FACE, o.FACES, o.VERTICES, why)) return why;
    // Strip entries are compared against VERTICES, reading as many entries as STRIPLENGTH, which
    // the checks above matched to the chunk's length.
    for (int32_t i = 0; i < o.STRIPLENGTH; i++)
        if (o.STRIP[i] >= o.VERTICES)
            return "strip entry " + str(i) + " is " + str(o.STRIP[i]) + ", outside its " +
                   str(o.VERTICES) + " vertices";
    return "";
}

// Whether NEIGHBOUR must be computed; logs why when the file's table is unusable.
bool needConnectivity(Load& ld, const KVN_OBJECT& o, int64_t len) {
    const KVN_SCENE& s = *ld.scene;
    // Files of major version 1 below minor 2 always get a computed table, whatever they carry.
    if (s.MAJORVERSION == 1 && s.MINORVERSION < 2) return true;
    if (len < 0) {
        if (o.FACES > 0)
            problem(ld, "object " + o.NAME.str() + ": no connectivity chunk; computed instead");
        return true;
    }
    if (len != o.FACES) {
        problem(ld, "object " + o.NAME.str() + ": connectivity list has " + str(len) +
                        " entries for " + str(o.FACES) + " triangles; computed instead");
        return true;
    }
    // Entries from -1 to FACES-1 are accepted; the first one outside that range makes derive
    // compute the table.
    for (int32_t f = 0; f < o.FACES; f++) {
        const int32_t n[3] = {o.NEIGHBOUR[f].A, o.NEIGHBOUR[f].B, o.NEIGHBOUR[f].C};
        for (int32_t v : n)
            if (v < -1 || v >= o.FACES) {
                problem(ld, "object " + o.NAME.str() + ": triangle " + str(f) + " has neighbour " +
                                str(v) + ", outside its " + str(o.FACES) +
                                " triangles; connectivity computed instead");
                return true;
            }
    }
    return false;
}

void checkAll(Load& ld) {
    KVN_SCENE& s = *ld.scene;
    // Tracks are checked before objects, and derive then relies on every nonzero count having an
    // array of exactly that many keys.
    checkTrack(ld, "camera position track", s.CAMPOSKEYS, &s, offsetof(KVN_SCENE, CAMPOSITION),
               ld.camLen[0]);
    checkTrack(ld, "camera target track", s.CAMTARGETKEYS, &s, offsetof(KVN_SCENE, CAMTARGET),
               ld.camLen[1]);
    for (int i = 0; i < 8; i++)
        checkTrack(ld, "light " + str(i) + " position track", s.LIGHT[i].POSKEYS, &s.LIGHT[i],
                   offsetof(KVN_LIGHT, POSITION), ld.lightLen[i]);
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        ObjectLens& lens = ld.objects[size_t(i)];
        std::string why = checkObject(ld, o, lens);
        // BROKEN is written for every object, so a value left in the record from before cannot
        // carry over.
        o.BROKEN = !why.empty();
        if (o.BROKEN) {
            problem(ld, "object " + str(i) + " (" + o.NAME.str() + "): " + why +
                            "; object left undrawable");
            continue;
        }
        // An out-of-range material is only logged; BROKEN is not set, and KVN_OBJECTUSABLE tests
        // the index separately.
        if (o.MATERIAL < 0 || o.MATERIAL >= s.MATERIALS)
            problem(ld, "object " + str(i) + " (" + o.NAME.str() + "): material " +
                            str(o.MATERIAL) + " outside its " + str(s.MATERIALS) +
                            " materials; object left undrawable");
    }
}

// Everything the renderers need that the file does not carry.
void derive(Load& ld) {
    KVN_SCENE& s = *ld.scene;
    const std::string name = s.NAME.str();
    // Both tracks are needed for the ease arrays; otherwise the pointers stay null from
    // resetTables.
    if (s.CAMPOSKEYS > 0 && s.CAMTARGETKEYS > 0) {
        s.CAMPOSEASE = static_cast<KVN_VECTOR*>(MEM_MEMGET(
            s.CAMPOSKEYS * int32_t(sizeof(KVN_VECTOR)), "scene." + name + ".camera position ease"));
        s.CAMTARGETEASE =
            static_cast<KVN_VECTOR*>(MEM_MEMGET(s.CAMTARGETKEYS * int32_t(sizeof(KVN_VECTOR)),
                                                "scene." + name + ".camera target ease"));
        CALCCAMEASE(s);
    }
    // Every material's TEXTURETYPE is overwritten here, whatever the file set.
    for (int32_t i = 0; i < s.MATERIALS; i++)
        s.MATERIAL[i].TEXTURETYPE = 24;

    s.MAXPASS = 0;
    s.MAXFACES = 0;
    int64_t total = 0;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        // Derived pointers are cleared before the BROKEN test, so a broken object holds no stale
        // pointers left in its record.
        o.STATICROTATE = KVN_VECTOR{0, 0, 0};
        o.PLANE = nullptr;
        o.LIGHTVISIBLE = nullptr;
        o.CONTOUR = nullptr;
        o.FACECENTER = nullptr;
        o.FACENORMAL = nullptr;
        if (o.BROKEN) continue;
        const int32_t F = o.FACES;
        // total counts the triangles of objects that get triangle data, and an object whose
        // allocation fails takes its share back out (below).
        total += F;
        if (F > s.MAXFACES) s.MAXFACES = F;
        if (o.PASSNO > s.MAXPASS) s.MAXPASS = o.PASSNO;
        // Sizes in bytes: 16 per plane, one per triangle plus 16 for LIGHTVISIBLE, three per
        // triangle plus 16 for CONTOUR, and 12 per vector.
        o.PLANE = static_cast<KVN_PLANE*>(MEM_MEMGET(F * 16, " planecalc      "));
        o.LIGHTVISIBLE = static_cast<uint8_t*>(MEM_MEMGET(F + 16, " lightvisible calc "));
        o.CONTOUR = static_cast<uint8_t*>(MEM_MEMGET(3 * F + 16, " contour calc "));
        o.FACECENTER = static_cast<KVN_VECTOR*>(MEM_MEMGET(F * 12, " face center stored "));
        o.FACENORMAL = static_cast<KVN_VECTOR*>(MEM_MEMGET(F * 12, " face normal precalc "));
        if (!o.PLANE || !o.LIGHTVISIBLE || !o.CONTOUR || !o.FACECENTER || !o.FACENORMAL) {
            problem(ld, "object " + str(i) + " (" + o.NAME.str() +
                            "): no memory for its triangle data; object left undrawable");
            o.BROKEN = 1;
            total -= F;
            continue;
        }
        for (int32_t f = 0; f < F; f++) {
            const KVN_VECTOR a = o.VERTEX[o.FACE[f].A];
            const KVN_VECTOR b = o.VERTEX[o.FACE[f].B];
            const KVN_VECTOR c = o.VERTEX[o.FACE[f].C];
            // The normal is the cross product of a - b and c - b, normalised; the corner indices
            // were checked by cornersInside.
            o.FACENORMAL[f] = VECNORMALIZE(VECCROSS(VECSUB(a, b), VECSUB(c, b)));
            // Sums in the order a, b, c, one division in double, rounded once to single.
            o.FACECENTER[f] = KVN_VECTOR{float((double(a.X) + b.X + c.X) / 3.0),
                                         float((double(a.Y) + b.Y + c.Y) / 3.0),
                                         float((double(a.Z) + b.Z + c.Z) / 3.0)};
        }
    }
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        if (o.BROKEN) continue;
        ObjectLens& lens = ld.objects[size_t(i)];
        if (!needConnectivity(ld, o, lens.len[S_NEIGHBOUR])) continue;
        // Only a table read in this load is freed; otherwise the field holds nothing of this load.
        if (lens.len[S_NEIGHBOUR] >= 0) dropArray(&o, offsetof(KVN_OBJECT, NEIGHBOUR));
        o.NEIGHBOUR = static_cast<KVN_FACE*>(MEM_MEMGET(o.FACES * 12, " neighbour calc  "));
        KVN_SETCONNECTIVITY(o);
    }

    // 12 volume vectors and 6 index triangles per triangle of the scene.
    if (total * 12 * int64_t(sizeof(KVN_VECTOR)) > INT32_MAX) {
        problem(ld, str(total) + " triangles are too many for the shadow-volume arrays");
        total = 0;
    }
    const int32_t T = int32_t(total);
    // 12 vectors of 12 bytes per triangle, and 6 index triangles of 12 bytes each.
    s.VOLUMEARRAY = static_cast<KVN_VECTOR*>(MEM_MEMGET(12 * T * 12, " volume array "));
    s.VOLUMEARRAYINDEX = static_cast<KVN_FACE*>(MEM_MEMGET(6 * T * 12, " volume array index"));
    if (s.VOLUMEARRAYINDEX)
        for (int32_t q = 0; q < 3 * T; q++) {
            s.VOLUMEARRAYINDEX[2 * q] = KVN_FACE{4 * q, 4 * q + 1, 4 * q + 2};
            s.VOLUMEARRAYINDEX[2 * q + 1] = KVN_FACE{4 * q + 2, 4 * q + 3, 4 * q};
        }
    // Set here on every load, whatever the file held.
    s.INFINITYFACTOR = 1000.0f;
}

// One static buffer bound to target, filled when there is data.
int32_t makeBuffer(GLenum target, bool fill, int64_t bytes, const void* data) {
    GLuint b = 0;
    glGenBuffersARB(1, &b);
    glBindBufferARB(target, b);
    if (fill && bytes > 0 && data)
        glBufferDataARB(target, GLsizeiptrARB(bytes), data, GL_STATIC_DRAW_ARB);
    return int32_t(b);
}

// Static GL buffers per object; skipped when there is no GL (tools, tests without a context).
void makeBuffers(KVN_SCENE& s) {
    // All three GL entry points must be bound; makeBuffer calls each of them.
    if (!glGenBuffersARB || !glBindBufferARB || !glBufferDataARB) return;
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        KVN_OBJECT& o = s.OBJ[i];
        if (o.BROKEN) continue;
        const int64_t V = o.VERTICES;
        // A buffer name is made for every object array, and filled only when its flag is set and
        // the data is there.
        o.VERTEXVBO = makeBuffer(GL_ARRAY_BUFFER_ARB, true, V * 12, o.VERTEX);
        o.FACEVBO = makeBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, true, int64_t(o.FACES) * 12, o.FACE);
        o.NORMALVBO = makeBuffer(GL_ARRAY_BUFFER_ARB, o.NORMALS, V * 12, o.VERTEXNORMAL);
        // The material is read only when it exists.
        const bool textured =
            o.MATERIAL >= 0 && o.MATERIAL < s.MATERIALS && s.MATERIAL[o.MATERIAL].TEXTURED;
        // Texture coordinates go into a buffer only when both the object's TEXTURE flag and its
        // material's TEXTURED are set; each vertex takes 8 bytes.
        o.UVWVBO = makeBuffer(GL_ARRAY_BUFFER_ARB, o.TEXTURE && textured, V * 8, o.TEXCOORD);
    }
}

} // namespace

// ---- unit services ----

void KVN_IO_init() {
    // Must run before any load or save, because the reader and writer size chunks from
    // DATATYPESIZE.
    for (int i = 0; i < 14; i++)
        DATATYPESIZE[i] = TYPESIZE[i];
    VERSIONA = 1;
    VERSIONB = 2;
}

void* MEM_MEMGET(int32_t MERET, const ShortString& INDOK) {
    // A negative size gets null without any allocation.
    if (MERET < 0) return nullptr;
    return SYS_MemGet(uint32_t(MERET), PASSTR(INDOK));
}

void MEM_MEMFREE(void* M) {
    // Frees through a local copy, so the caller's pointer is left unchanged.
    SYS_MemFree(&M);
}

void KVN_MSGBOX(const ShortString& S) {
    std::string line = S.str() + "\n";
    SYS_DbgLog(line.c_str());
}

std::string KVN_CHUNKNAME(uint8_t VALUETYPE) {
    const ChunkDef* d = chunkDef(VALUETYPE);
    // An unknown id gives an empty name.
    return d ? ownerName(d->owner) + " " + d->field : "";
}

// ---- chunk walk ----

void KVN_WALKCHUNKS(const uint8_t* DATA, size_t SIZE,
                    const std::function<void(const KVN_CHUNKHEAD&, const uint8_t*)>& CHUNK,
                    const std::function<void(int64_t, const std::string&)>& PROBLEM) {
    size_t pos = 0;
    size_t garbageStart = 0, garbage = 0;
    // A run of skipped bytes is reported once, at its start, when the next marker is found or the
    // walk ends.
    auto flushGarbage = [&] {
        if (garbage)
            PROBLEM(int64_t(garbageStart),
                    str(int64_t(garbage)) + " bytes without a chunk marker skipped");
        garbage = 0;
    };
    while (pos < SIZE) {
        // Fewer than 4 bytes left can hold neither a marker step nor a head.
        if (SIZE - pos < 4) {
            flushGarbage();
            PROBLEM(int64_t(pos), "file ends in " + str(int64_t(SIZE - pos)) +
                                      " bytes that are no chunk; ignored");
            return;
        }
        const uint8_t* p = DATA + pos;
        // Markers are looked for only at positions 4 bytes apart, counted from the start or the
        // end of the last chunk.
        if (p[0] != MARKER0 || p[1] != MARKER1) {
            if (!garbage) garbageStart = pos;
            garbage += 4;
            pos += 4;
            continue;
        }
        flushGarbage();
        if (SIZE - pos < size_t(HEADSIZE)) {
            PROBLEM(int64_t(pos), "file ends inside a chunk head; load ends here");
            return;
        }
        KVN_CHUNKHEAD h;
        h.OFFSET = int64_t(pos);
        h.DATATYPE = p[2];
        h.VALUETYPE = p[3];
        h.ARRAYSIZE = getI32(p + 4);
        h.CHUNKSIZE = getI32(p + 8);
        h.COMPRESSEDSIZE = getI32(p + 12);
        h.REFERENCEINDEX = getI32(p + 16);
        // The number of bytes the payload takes in the file: the packed size when there is one,
        // otherwise the plain size.
        const int64_t len = h.COMPRESSEDSIZE != 0 ? h.COMPRESSEDSIZE : h.CHUNKSIZE;
        if (len < 0) {
            // Where the chunk ends is unknown; look for the next marker right after its head.
            PROBLEM(int64_t(pos), "chunk " + str(h.VALUETYPE) + " declares a negative payload (" +
                                      str(len) + " bytes); its head is skipped");
            // Only the head is skipped, and scanning resumes right after it.
            pos += HEADSIZE;
            continue;
        }
        // Compared with the bytes left after the head; a payload reaching past the end stops the
        // walk, since no later chunk can be found reliably.
        if (uint64_t(len) > SIZE - pos - HEADSIZE) {
            PROBLEM(int64_t(pos), "chunk " + str(h.VALUETYPE) + " declares " + str(len) +
                                      " payload bytes but the file ends after " +
                                      str(int64_t(SIZE - pos - HEADSIZE)) + "; load ends here");
            return;
        }
        CHUNK(h, p + HEADSIZE);
        // The next head is expected right after this payload.
        pos += HEADSIZE + size_t(len);
    }
    flushGarbage();
}

// ---- loader ----

const std::vector<std::string>& KVN_LOADPROBLEMS() {
    return problems;
}

void KVN_LOADBUFFER(KVN_SCENE& SCENE, const uint8_t* DATA, size_t SIZE, const ShortString& NAME) {
    // problems holds only this load's messages.
    problems.clear();
    Load ld;
    ld.scene = &SCENE;
    ld.file = NAME.str();
    // Runs before the walk, so counts and arrays left in the record from an earlier load cannot
    // pair with this file's chunks.
    resetTables(SCENE);
    KVN_WALKCHUNKS(
        DATA, SIZE,
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) { KVN_READ_CHUNK(ld, h, payload); },
        [&](int64_t offset, const std::string& text) {
            problem(ld, "at byte " + str(offset) + ": " + text);
        });
    // The checks must come before derive, which indexes vertices through FACE and relies on
    // BROKEN; the buffers come last because they read the derived flags.
    checkAll(ld);
    derive(ld);
    makeBuffers(SCENE);
}

void KVN_LOAD(KVN_SCENE& SCENE, const ShortString& NAME) {
    FILE* f = OPENFILE(NAME.view(), "rb");
    if (!f) {
        problems.clear();
        problems.push_back("File (" + NAME.str() + ") not found.");
        KVN_MSGBOX("File (" + NAME.str() + ") not found.");
        return;
    }
    // One block read of a regular file by its size. Only a regular file's size can be trusted (a
    // directory reports the largest file offset); anything else is read to its end in blocks.
    std::vector<uint8_t> bytes;
    struct stat st;
    // A regular file with a known size is read in one block first; the loop below then reads
    // whatever remains.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.resize(size_t(st.st_size));
        // The vector is cut back to the bytes actually read.
        bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    }
    uint8_t block[1 << 16];
    // Reads in 64 KiB blocks to the end, or until a read error; after a full one-block read it
    // finds the end at once.
    for (size_t n; !ferror(f) && (n = fread(block, 1, sizeof block, f)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    // Whatever was read before an error is still loaded, so a truncated file yields the chunks it
    // holds.
    KVN_LOADBUFFER(SCENE, bytes.data(), bytes.size(), NAME);
    if (failed) {
        // The read error is added after the load's own problems, since KVN_LOADBUFFER cleared the
        // list.
        std::string line = "KVN_LOAD: " + NAME.str() + ": read error after " +
                           str(int64_t(bytes.size())) + " bytes; load ended there";
        problems.push_back(line);
        SYS_DbgLog((line + "\n").c_str());
    }
}

bool KVN_OBJECTUSABLE(const KVN_SCENE& SCENE, int32_t INDEX) {
    if (!SCENE.OBJ || INDEX < 0 || INDEX >= SCENE.OBJECTS) return false;
    const KVN_OBJECT& o = SCENE.OBJ[INDEX];
    // A usable object also needs the material table and a material index inside it, which checkAll
    // only logs.
    return !o.BROKEN && SCENE.MATERIAL && o.MATERIAL >= 0 && o.MATERIAL < SCENE.MATERIALS;
}

// ---- writer ----

void KVN_WRITE_CHUNK(std::vector<uint8_t>& OUT, uint8_t DATATYPE, uint8_t VALUETYPE,
                     uint8_t COMPRESS, int32_t ARRAYSIZE, int32_t REFERENCEINDEX,
                     const void* DATA) {
    // A DATATYPE of 14 or more is sized with entry 0.
    const int32_t CHUNKSIZE = DATATYPESIZE[DATATYPE < 14 ? DATATYPE : 0] * ARRAYSIZE;
    OUT.push_back(MARKER0);
    OUT.push_back(MARKER1);
    OUT.push_back(DATATYPE);
    OUT.push_back(VALUETYPE);
    putI32(OUT, ARRAYSIZE);
    putI32(OUT, CHUNKSIZE);
    int32_t packed = 0;
    std::vector<uint8_t> pack;
    // COMPRESS 0 asks for packing and any other value for a plain payload. An empty payload is
    // never packed.
    if (COMPRESS == 0 && CHUNKSIZE > 0) {
        pack.resize(SYS_ZBound(uint32_t(CHUNKSIZE)));
        packed = SYS_ZCompress(DATA, uint32_t(CHUNKSIZE), pack.data(), uint32_t(pack.size()));
        if (packed <= 0) {
            SYS_DbgPrintf("Packing error! %d %d %d %d\n", 1, CHUNKSIZE, VALUETYPE, REFERENCEINDEX);
            packed = 0;
        } else if (packed >= CHUNKSIZE) {
            packed = 0; // not worth it
        }
    }
    putI32(OUT, packed);
    putI32(OUT, REFERENCEINDEX);
    const uint8_t* src = packed ? pack.data() : static_cast<const uint8_t*>(DATA);
    const size_t n = size_t(packed ? packed : CHUNKSIZE);
    if (n) OUT.insert(OUT.end(), src, src + n);
}

namespace {

void writeValues(std::vector<uint8_t>& out, const uint8_t* ids, size_t n, const void* rec,
                 int32_t ref) {
    for (size_t i = 0; i < n; i++) {
        const ChunkDef& d = *chunkDef(ids[i]);
        // Every value is written as one element. The table's packed flag maps to COMPRESS 0, and
        // any other row is written plain.
        KVN_WRITE_CHUNK(out, d.type, d.id, d.packed ? 0 : 1, 1, ref,
                        &field<uint8_t>(rec, d.offset));
    }
}

// The arrays of one record that its flags and counts call for.
void writeArrays(std::vector<uint8_t>& out, const uint8_t* ids, size_t n, const void* rec,
                 int32_t ref) {
    for (size_t i = 0; i < n; i++) {
        const ChunkDef& d = *chunkDef(ids[i]);
        const int32_t count = field<int32_t>(rec, d.count);
        // A FLAG array is written only when its flag byte is set, and a KEYS array only when its
        // count is above 0.
        if (d.need == FLAG && !field<uint8_t>(rec, d.flag)) continue;
        if (d.need == KEYS && count <= 0) continue;
        // Arrays are always offered for packing. An ALWAYS array with count 0 still gets a head
        // with no payload.
        KVN_WRITE_CHUNK(out, d.type, d.id, 0, count, ref, getArray(rec, d.offset));
    }
}

// A record is stored only when every array its counts call for is there (a scene built in memory
// may lack one; the loader never leaves one out).
std::string missingArray(const KVN_SCENE& s) {
    auto check = [](const uint8_t* ids, size_t n, const void* rec,
                    const std::string& who) -> std::string {
        for (size_t i = 0; i < n; i++) {
            const ChunkDef& d = *chunkDef(ids[i]);
            // Object connectivity is skipped, because writeObject computes a missing table.
            if (d.slot == S_NEIGHBOUR && d.owner == OBJECT) continue;
            const int32_t count = field<int32_t>(rec, d.count);
            if (d.need == FLAG && !field<uint8_t>(rec, d.flag)) continue;
            // A negative count is refused, because KVN_WRITE_CHUNK would turn it into a negative
            // size.
            if (count < 0) return who + " has a negative count for its" + d.suffix;
            if (count > 0 && !getArray(rec, d.offset))
                return who + " has no array for its" + d.suffix;
        }
        return "";
    };
    std::string why = check(SCENE_ARRAYS, std::size(SCENE_ARRAYS), &s, "the scene");
    for (int i = 0; i < 8 && why.empty(); i++)
        why = check(LIGHT_ARRAYS, std::size(LIGHT_ARRAYS), &s.LIGHT[i], "light " + str(i));
    for (int32_t i = 0; i < s.OBJECTS && why.empty(); i++)
        if (!s.OBJ[i].BROKEN)
            why = check(OBJECT_ARRAYS, std::size(OBJECT_ARRAYS), &s.OBJ[i],
                        "object " + str(i) + " (" + s.OBJ[i].NAME.str() + ")");
    if (why.empty() && (s.MATERIALS < 0 || s.OBJECTS < 0 || (s.MATERIALS > 0 && !s.MATERIAL) ||
                        (s.OBJECTS > 0 && !s.OBJ)))
        why = "the scene's material or object table is missing";
    return why;
}

void writeObject(std::vector<uint8_t>& out, const KVN_OBJECT& src, int32_t ref,
                 const std::string& file) {
    // A copy, so the caller's scene is not changed when counts are zeroed or NEIGHBOUR is pointed
    // at a computed table.
    KVN_OBJECT o = src;
    std::unique_ptr<KVN_FACE[]> neighbours;
    if (o.BROKEN) {
        // Its arrays disagree with its counts: keep the settings, store no geometry.
        SYS_DbgPrintf("KVN_SAVE: %s: object %d (%s) is damaged; stored without geometry\n",
                      file.c_str(), ref, o.NAME.str().c_str());
        // With these counts at 0, the ALWAYS arrays are written with no payload, the flags skip
        // the FLAG arrays and the KEYS arrays are skipped.
        o.VERTICES = o.FACES = o.STRIPLENGTH = o.POSKEYS = o.ROTKEYS = o.SCALEKEYS = 0;
        o.COLOR = o.TEXTURE = o.NORMALS = 0;
    } else if (o.FACES > 0 && !o.NEIGHBOUR) {
        // A scene built in memory: its connectivity is derived data, computed for the file.
        neighbours.reset(new KVN_FACE[size_t(o.FACES)]);
        o.NEIGHBOUR = neighbours.get();
        KVN_SETCONNECTIVITY(o);
    }
    writeValues(out, OBJECT_VALUES, std::size(OBJECT_VALUES), &o, ref);
    writeArrays(out, OBJECT_ARRAYS, std::size(OBJECT_ARRAYS), &o, ref);
}

std::string sysError() {
    return strerror(errno);
}

// Writes bytes to a temporary file beside path and renames it over path; "" or why it failed.
std::string replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp-XXXXXX";
    // mkstemp replaces the XXXXXX in tmp with a unique name and creates the file in the same
    // directory, so the rename below stays within one file system.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return "cannot create a temporary file beside it (" + sysError() + ")";
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat st;
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and at once put back.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string why;
    size_t done = 0;
    while (done < bytes.size() && why.empty()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; any other failure, or a write of 0 bytes,
        // ends the loop with a reason.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            why = "write failed after " + str(int64_t(done)) + " bytes (" + sysError() + ")";
        else
            done += size_t(n);
    }
    if (why.empty() && fchmod(fd, mode) != 0) why = "cannot set permissions (" + sysError() + ")";
    // Permissions and data are on disk before the rename, so the target is only ever replaced by a
    // complete file.
    if (why.empty() && fsync(fd) != 0) why = "cannot flush (" + sysError() + ")";
    // close runs whether or not an earlier step failed, so the descriptor is never left open.
    if (close(fd) != 0 && why.empty()) why = "cannot close (" + sysError() + ")";
    if (why.empty() && rename(tmp.c_str(), path.c_str()) != 0)
        why = "cannot rename the temporary file over it (" + sysError() + ")";
    // On any failure the temporary file is removed, and the target keeps its old contents.
    if (!why.empty()) unlink(tmp.c_str());
    return why;
}

} // namespace

bool KVN_SAVEBUFFER(const KVN_SCENE& SCENE, std::vector<uint8_t>& OUT, const ShortString& NAME) {
    const std::string file = NAME.str();
    OUT.clear();
    // Nothing is written when an array is missing, and OUT stays empty.
    std::string why = missingArray(SCENE);
    if (!why.empty()) {
        SYS_DbgPrintf("KVN_SAVE: %s: %s; the old file is left as it was\n", file.c_str(),
                      why.c_str());
        return false;
    }
    // A copy takes this writer's version bytes, leaving the caller's scene as it was.
    KVN_SCENE s = SCENE;
    s.MAJORVERSION = VERSIONA;
    s.MINORVERSION = VERSIONB;
    writeValues(OUT, SCENE_VALUES, std::size(SCENE_VALUES), &s, 0);
    for (int32_t i = 0; i < s.MATERIALS; i++)
        writeValues(OUT, MATERIAL_VALUES, std::size(MATERIAL_VALUES), &s.MATERIAL[i], i);
    for (int32_t i = 0; i < s.OBJECTS; i++)
        writeObject(OUT, s.OBJ[i], i, file);
    writeArrays(OUT, SCENE_ARRAYS, std::size(SCENE_ARRAYS), &s, 0);
    for (int32_t i = 0; i < 8; i++) {
        writeValues(OUT, LIGHT_VALUES, std::size(LIGHT_VALUES), &s.LIGHT[i], i);
        writeArrays(OUT, LIGHT_ARRAYS, std::size(LIGHT_ARRAYS), &s.LIGHT[i], i);
    }

    // NUMOFCHUNKS is the first chunk's plain payload: count what was written and fill it in.
    int32_t chunks = 0;
    // The output is walked with the loader's own chunk walk, so the count is of chunks as a reader
    // will see them.
    KVN_WALKCHUNKS(
        OUT.data(), OUT.size(), [&](const KVN_CHUNKHEAD&, const uint8_t*) { chunks++; },
        [](int64_t, const std::string&) {});
    // Chunk 87 is the first chunk written and is never packed, and its field size equals its type
    // size of 4 bytes, so its payload is the 4 bytes right after the first head. They are filled
    // least significant byte first.
    for (int i = 0; i < 4; i++)
        OUT[size_t(HEADSIZE + i)] = uint8_t(uint32_t(chunks) >> (8 * i));
    return true;
}

bool KVN_SAVE(const KVN_SCENE& SCENE, const ShortString& NAME) {
    std::vector<uint8_t> out;
    if (!KVN_SAVEBUFFER(SCENE, out, NAME)) return false;
    // The buffer is built in full before the target is touched, so a failed build leaves the old
    // file as it was.
    const std::string why = replaceFile(RESOLVEPATH(NAME.view()), out);
    if (why.empty()) return true;
    SYS_DbgPrintf("KVN_SAVE: %s: %s; the old file is left as it was\n", NAME.str().c_str(),
                  why.c_str());
    return false;
}
