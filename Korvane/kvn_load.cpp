// Scene loader: the file's chunks placed by the chunk table as they are read, then the checks, the
// derived data and the GL buffers, top to bottom in one pass. A plain payload is read straight
// into its array, a packed one unpacked into it, so no copy of the file is held.
//
// Checks, and why they sit where they do: a chunk is checked on its own as it arrives (element
// type, sizes, table, reference index, room in its field) and skipped when it cannot be placed.
// Whether the arrays of an object agree with its counts can only be judged once the file has been
// read, so the object checks run after the chunk loop, before anything is derived; an object that
// fails them is marked BROKEN and everything later passes it by.
//
// Memory: an array chunk is measured against what the file has said before it (its element type
// must be the field's, its length at most its count) before anything is allocated or unpacked, and
// all arrays of a load together stay within what its counts call for. So the loader never takes
// more than the file's declared, consistent content, however far a packed payload would expand.
#include "kvn_io_local.h"

#include <algorithm>

namespace kvnio {

namespace {

std::vector<std::string> problems; // KVN_LOADBUFFER: the problems of the last load

// For each chunk id of a count field, the array bytes one unit of the count calls for (FACES: three
// tables of 12-byte entries); 0 for every other id.
struct BytesPerCount {
    int64_t byId[256] = {};
    BytesPerCount() {
        for (const ChunkDef& v : CHUNKS)
            for (const ChunkDef& a : CHUNKS)
                if (!v.array && a.array && a.owner == v.owner && a.count == v.offset)
                    byId[v.id] += a.size;
    }
};

int64_t bytesPerCount(uint8_t id) {
    static const BytesPerCount table;
    return table.byId[id];
}

void chunkProblem(const Load& ld, const KVN_CHUNKHEAD& h, const std::string& text) {
    problem(ld, "chunk " + std::to_string(h.VALUETYPE) + " at byte " + std::to_string(h.OFFSET) +
                    ": " + text + "; chunk skipped");
}

// Record that a chunk of this owner and reference index goes into; null (and a logged problem)
// when there is none.
void* ownerRecord(Load& ld, const KVN_CHUNKHEAD& h, Owner o, int64_t* lenSlots[]) {
    KVN_SCENE& s = *ld.scene;
    const int32_t ref = h.REFERENCEINDEX;
    switch (o) {
    case SCENE:
        if (lenSlots) *lenSlots = ld.camLen;
        return &s;
    case MATERIAL:
    case OBJECT: {
        bool have = o == MATERIAL ? ld.haveMaterials : ld.haveObjects;
        int32_t count = o == MATERIAL ? s.MATERIALS : s.OBJECTS;
        if (!have) {
            chunkProblem(ld, h,
                         ownerName(o) + " chunk before its table exists (chunk " +
                             (o == MATERIAL ? "5" : "6") + ")");
            return nullptr;
        }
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

// Whether a packed payload unpacked to its n bytes; the problem when not.
bool unpacked(Load& ld, const KVN_CHUNKHEAD& h, int32_t n) {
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

// Plain or packed payload into dst, which holds exactly h.CHUNKSIZE bytes. A file's plain payload
// is read straight into dst; a packed one is read a piece at a time as it unpacks, so no block of
// its packed size is needed.
bool unpackInto(Load& ld, Image& im, const KVN_CHUNKHEAD& h, void* dst) {
    const size_t at = size_t(h.OFFSET) + HEADSIZE;
    if (h.COMPRESSEDSIZE == 0) return readImage(im, at, dst, size_t(h.CHUNKSIZE));
    if (im.data)
        return unpacked(
            ld, h,
            SYS_ZUncompress(im.data + at, uint32_t(h.COMPRESSEDSIZE), dst, uint32_t(h.CHUNKSIZE)));
    struct Reader {
        Image& im;
        size_t at;
        static uint32_t read(void* user, void* buf, uint32_t n) {
            Reader& r = *static_cast<Reader*>(user);
            if (!readImage(r.im, r.at, buf, n)) return 0;
            r.at += n;
            return n;
        }
    } r{im, at};
    const int32_t n = SYS_ZUncompressFrom(Reader::read, &r, uint32_t(h.COMPRESSEDSIZE), dst,
                                          uint32_t(h.CHUNKSIZE));
    return !im.failed && unpacked(ld, h, n); // a read error ends the load, reported by the caller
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
    int32_t n = mat ? s.MATERIALS : s.OBJECTS;
    memcpy(&n, value, size_t(h.CHUNKSIZE));
    const int32_t limit = mat ? MAX_MATERIALS : MAX_OBJECTS;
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
        ld.objects.assign(size_t(n), ObjectLens());
    }
    if (!(mat ? ld.haveMaterials : ld.haveObjects)) {
        if (mat)
            s.MATERIALS = 0;
        else
            s.OBJECTS = 0;
        chunkProblem(ld, h, "no memory for the table");
    }
}

// One chunk of the image whose head has been read.
void KVN_READ_CHUNK(Load& ld, Image& im, const KVN_CHUNKHEAD& h) {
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
    if (int64_t(DATATYPESIZE[h.DATATYPE]) * h.ARRAYSIZE != h.CHUNKSIZE) {
        chunkProblem(ld, h,
                     "Chunk size corruption ! CHUNKSIZE " + str(h.CHUNKSIZE) + " is not " +
                         str(h.ARRAYSIZE) + " elements of " + str(DATATYPESIZE[h.DATATYPE]) +
                         " bytes");
        return;
    }
    const ChunkDef* d = chunkDef(h.VALUETYPE);
    if (!d) return; // an undefined id: consumed, changes nothing
    if (h.CHUNKSIZE > MAX_CHUNK ||
        (h.COMPRESSEDSIZE != 0 && h.CHUNKSIZE > int64_t(h.COMPRESSEDSIZE) * MAX_PACK_RATIO)) {
        chunkProblem(ld, h,
                     "payload of " + str(h.CHUNKSIZE) + " bytes is too large" +
                         (h.COMPRESSEDSIZE ? " for " + str(h.COMPRESSEDSIZE) + " packed bytes"
                                           : std::string()));
        return;
    }
    int64_t* lens = nullptr;
    void* rec = ownerRecord(ld, h, d->owner, &lens);
    if (!rec) return;

    if (!d->array) {
        if (uint32_t(h.CHUNKSIZE) > d->size) {
            chunkProblem(ld, h,
                         "payload of " + str(h.CHUNKSIZE) + " bytes is larger than its " +
                             "field (" + str(d->size) + " bytes)");
            return;
        }
        uint8_t value[256];
        if (!unpackInto(ld, im, h, value)) return;
        if (h.VALUETYPE == 5 || h.VALUETYPE == 6) {
            createTable(ld, h, value);
            return;
        }
        const int64_t per = bytesPerCount(h.VALUETYPE);
        auto counted = [&] { return per ? std::max(field<int32_t>(rec, d->offset), 0) : 0; };
        const int64_t before = counted();
        memcpy(&field<uint8_t>(rec, d->offset), value, size_t(h.CHUNKSIZE));
        ld.allowed += (counted() - before) * per;
        return;
    }

    if (h.CHUNKSIZE % d->size != 0) {
        chunkProblem(ld, h,
                     "payload of " + str(h.CHUNKSIZE) + " bytes is not a whole number of " +
                         str(d->size) + "-byte elements");
        return;
    }
    if (h.DATATYPE != d->type) {
        chunkProblem(ld, h,
                     "element type " + str(h.DATATYPE) + " where the" + d->suffix + " takes type " +
                         str(d->type));
        return;
    }
    const int64_t elements = h.CHUNKSIZE / d->size;
    const int32_t count = field<int32_t>(rec, d->count);
    if (elements > std::max(count, 0)) {
        chunkProblem(ld, h,
                     std::string(d->suffix + 1) + " has " + str(elements) +
                         " entries for a count of " + str(count));
        return;
    }
    if (ld.unpacked + h.CHUNKSIZE > ld.allowed) {
        chunkProblem(ld, h,
                     "its " + str(h.CHUNKSIZE) + " bytes would take the arrays past the " +
                         str(ld.allowed) + " bytes the counts call for");
        return;
    }
    std::string label = ownerLabel(ld, d->owner, rec) + d->suffix;
    // Unpacking writes every byte (a failure frees the block), so the block is not cleared first.
    void* array = SYS_MemGetFilled(uint32_t(h.CHUNKSIZE), label.c_str());
    if (!array) {
        chunkProblem(ld, h, "no memory for " + str(h.CHUNKSIZE) + " bytes");
        return;
    }
    // Every owner of an array chunk keeps the lengths of its arrays.
    KVN_ASSERT(lens != nullptr && d->slot >= 0 && d->slot < S_COUNT);
    if (!unpackInto(ld, im, h, array)) {
        SYS_MemFree(&array);
        return;
    }
    if (lens[d->slot] >= 0) {
        problem(ld, "chunk " + str(h.VALUETYPE) + " at byte " + str(h.OFFSET) + ": " +
                        ownerName(d->owner) + " " + str(h.REFERENCEINDEX) + " has this array " +
                        "already; the later chunk replaces it");
        dropArray(rec, d->offset);
    }
    setArray(rec, d->offset, array);
    lens[d->slot] = elements;
    ld.unpacked += h.CHUNKSIZE;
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
    for (KVN_LIGHT& l : s.LIGHT) {
        l.POSKEYS = 0;
        l.POSITION = nullptr;
    }
}

} // namespace

void problem(const Load& ld, const std::string& text) {
    std::string line = "KVN_LOAD: " + ld.file + ": " + text;
    problems.push_back(line);
    line += '\n';
    SYS_DbgLog(line.c_str());
}

} // namespace kvnio

using namespace kvnio;

const std::vector<std::string>& KVN_LOADPROBLEMS() {
    return problems;
}

namespace {

void loadImage(KVN_SCENE& SCENE, Image& im, const ShortString& NAME) {
    problems.clear();
    Load ld;
    ld.scene = &SCENE;
    ld.file = NAME.str();
    resetTables(SCENE);
    walkImage(
        im,
        [&](const KVN_CHUNKHEAD& h) {
            KVN_READ_CHUNK(ld, im, h);
            return !im.failed;
        },
        [&](int64_t offset, const std::string& text) {
            problem(ld, "at byte " + str(offset) + ": " + text);
        });
    checkAll(ld);
    derive(ld);
    makeBuffers(SCENE);
}

void readError(const ShortString& NAME, size_t at) {
    std::string line = "KVN_LOAD: " + NAME.str() + ": read error after " + str(int64_t(at)) +
                       " bytes; load ended there";
    problems.push_back(line);
    SYS_DbgLog((line + "\n").c_str());
}

} // namespace

void KVN_LOADBUFFER(KVN_SCENE& SCENE, const uint8_t* DATA, size_t SIZE, const ShortString& NAME) {
    Image im;
    im.data = DATA;
    im.size = DATA ? SIZE : 0;
    loadImage(SCENE, im, NAME);
}

void KVN_LOAD(KVN_SCENE& SCENE, const ShortString& NAME) {
    FILE* f = OPENFILE(NAME.view(), "rb");
    if (!f) {
        problems.clear();
        problems.push_back("File (" + NAME.str() + ") not found.");
        KVN_MSGBOX("File (" + NAME.str() + ") not found.");
        return;
    }
    // A file with a size is read chunk by chunk, plain arrays straight into place. One without
    // (a pipe) is read to its end first.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        Image im;
        im.file = f;
        im.size = size_t(size);
        loadImage(SCENE, im, NAME);
        fclose(f);
        if (im.failed) readError(NAME, im.failedAt);
        return;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    KVN_LOADBUFFER(SCENE, bytes.data(), bytes.size(), NAME);
    if (failed) readError(NAME, bytes.size());
}
