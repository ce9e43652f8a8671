// Scene loader: the file's chunks placed by the chunk table as they are read, then the checks, the
// derived data and the GL buffers.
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
#include <atomic>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Where payloads come from, for either core: the image in memory, or the file by pread, which
// leaves the stream's position alone.
struct Payloads {
    const uint8_t* data;
    int fd;
    explicit Payloads(const Image& im)
        : data(im.data), fd(!im.data && im.file ? fileno(im.file) : -1) {}
    // n bytes at pos into out; how many were read (fewer only at a read error).
    size_t read(size_t pos, void* out, size_t n) const {
        if (!data) return readAt(fd, pos, out, n);
        memcpy(out, data + pos, n);
        return n;
    }
    // The packed payload of chunk h into dst, read a piece at a time as it unpacks: its unpacked
    // size, or -1. A read error sets *failedAt to where the file fell short.
    int32_t unpack(const KVN_CHUNKHEAD& h, void* dst, size_t* failedAt) const {
        const size_t at = size_t(h.OFFSET) + HEADSIZE;
        if (data)
            return SYS_ZUncompress(data + at, uint32_t(h.COMPRESSEDSIZE), dst,
                                   uint32_t(h.CHUNKSIZE));
        struct Reader {
            const Payloads* from;
            size_t at;
            bool fellShort = false;
            static uint32_t read(void* user, void* buf, uint32_t n) {
                Reader& r = *static_cast<Reader*>(user);
                const size_t got = r.from->read(r.at, buf, n);
                r.at += got;
                r.fellShort = got != n;
                return uint32_t(got);
            }
        } r{this, at};
        const int32_t n = SYS_ZUncompressFrom(Reader::read, &r, uint32_t(h.COMPRESSEDSIZE), dst,
                                              uint32_t(h.CHUNKSIZE));
        if (r.fellShort) *failedAt = r.at;
        return r.fellShort ? -1 : n;
    }
};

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
// is read straight into dst; a packed one is read in pieces as it unpacks.
bool unpackInto(Load& ld, Image& im, const KVN_CHUNKHEAD& h, void* dst) {
    if (h.COMPRESSEDSIZE == 0)
        return readImage(im, size_t(h.OFFSET) + HEADSIZE, dst, size_t(h.CHUNKSIZE));
    size_t failedAt = SIZE_MAX;
    const int32_t n = Payloads(im).unpack(h, dst, &failedAt);
    if (failedAt != SIZE_MAX) { // the load ends with its read error
        im.failed = true;
        im.failedAt = failedAt;
        return false;
    }
    return unpacked(ld, h, n);
}

} // namespace

// Large arrays are read or unpacked on the second core while this one walks on through the file
// and takes the next ones itself: a 1M-triangle packed scene's arrays take about half the time.
// One array at a time is handed over, and only when the second core is free, so at most two
// arrays are in flight. The chunk is placed at once as if it had been read; what goes wrong over
// there is reported, and the array taken back, when the walk ends.
class SecondCore {
  public:
    explicit SecondCore(const Image& im) : from_(im) {}
    // On the second core: runs what is handed over until close().
    void serve() {
        int s = OFF;
        if (!state_.compare_exchange_strong(s, FREE)) return; // closed before it began
        for (unsigned spins = 0;; spins++) {
            s = state_.load(std::memory_order_acquire);
            if (s == CLOSED) break;
            if (s == BUSY) {
                run(jobs_.back());
                state_.store(FREE, std::memory_order_release);
                state_.notify_all();
                spins = 0; // the next array is likely near: spin for it again
            } else if (spins < 4096) {
                pause();
            } else {
                state_.wait(FREE, std::memory_order_acquire);
            }
        }
        SYS_ZRelease();
    }
    bool free() const { return state_.load(std::memory_order_acquire) == FREE; }
    // The array at dst, which is field offset of rec, from chunk h; a plain one from byte from of
    // its payload on. The second core is free.
    void hand(const KVN_CHUNKHEAD& h, void* rec, uint32_t offset, int64_t* len, void* dst,
              size_t from) {
        jobs_.push_back(Job{h, rec, offset, len, dst, from});
        state_.store(BUSY, std::memory_order_release);
        state_.notify_all();
    }
    // Until the array in hand is done.
    void wait() {
        for (unsigned i = 0; state_.load(std::memory_order_acquire) == BUSY; i++)
            if (i < 64)
                pause();
            else
                state_.wait(BUSY, std::memory_order_acquire);
    }
    // Until the array in hand is done, when it is a plain one being read.
    void waitForRead() {
        if (!jobs_.empty() && jobs_.back().h.COMPRESSEDSIZE == 0) wait();
    }
    // The array in hand is not placed after all: once done, it is left to the caller.
    void abandon() {
        wait();
        jobs_.back().placed = false;
    }
    void close() {
        wait();
        state_.store(CLOSED, std::memory_order_release);
        state_.notify_all();
    }
    bool readFailed() const { return readFailed_.load(std::memory_order_acquire); }
    // Waits for the array in hand; each array that failed since the last call is reported and
    // taken back, and a read error kept as im's.
    void settle(Load& ld, Image& im) {
        wait();
        for (; settled_ < jobs_.size(); settled_++) {
            const Job& j = jobs_[settled_];
            if (j.readFailed) {
                if (!im.failed || j.failedAt < im.failedAt) im.failedAt = j.failedAt;
                im.failed = true;
            }
            if (!j.placed) continue;
            if (!j.readFailed && (j.h.COMPRESSEDSIZE == 0 || unpacked(ld, j.h, j.got))) continue;
            ld.unpacked -= j.h.CHUNKSIZE;
            if (getArray(j.rec, j.offset) != j.dst) continue; // replaced by a later chunk
            dropArray(j.rec, j.offset);
            *j.len = -1;
        }
    }

  private:
    struct Job {
        KVN_CHUNKHEAD h;
        void* rec;
        uint32_t offset;
        int64_t* len;
        void* dst;
        size_t from;     // of a plain payload: where this core's part begins
        int32_t got = 0; // unpacked bytes, -1 damaged
        bool readFailed = false;
        size_t failedAt = 0;
        bool placed = true; // its chunk was placed as if read
    };
    enum State { OFF, FREE, BUSY, CLOSED };
    static void pause() {
#ifdef __SSE2__
        _mm_pause();
#endif
    }
    void run(Job& j) {
        const size_t at = size_t(j.h.OFFSET) + HEADSIZE + j.from,
                     n = size_t(j.h.CHUNKSIZE) - j.from;
        size_t failedAt = SIZE_MAX;
        if (j.h.COMPRESSEDSIZE != 0) {
            j.got = from_.unpack(j.h, j.dst, &failedAt);
        } else {
            const size_t got = from_.read(at, static_cast<uint8_t*>(j.dst) + j.from, n);
            if (got != n) failedAt = at + got;
        }
        if (failedAt == SIZE_MAX) return;
        j.readFailed = true;
        j.failedAt = failedAt;
        readFailed_.store(true, std::memory_order_release);
    }
    const Payloads from_;
    std::vector<Job> jobs_; // this core appends only while the other is free
    size_t settled_ = 0;    // jobs reported on
    std::atomic<int> state_{OFF};
    std::atomic<bool> readFailed_{false};
};

namespace {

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

// Arrays from this size on may go to the second core, in files from this size on.
constexpr int64_t HANDED = int64_t(4) << 20;
constexpr size_t SHARED = size_t(1) << 20;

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
        KVN_MSGBOX("Chunk size corruption !");
        chunkProblem(ld, h,
                     "CHUNKSIZE " + str(h.CHUNKSIZE) + " is not " + str(h.ARRAYSIZE) +
                         " elements of " + str(DATATYPESIZE[h.DATATYPE]) + " bytes");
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
    // Unpacking writes every byte (a failure frees the block), so a reused block is not cleared.
    void* array = SYS_MemGetFilled(uint32_t(h.CHUNKSIZE), label.c_str());
    if (!array) {
        chunkProblem(ld, h, "no memory for " + str(h.CHUNKSIZE) + " bytes");
        return;
    }
    // Every owner of an array chunk keeps the lengths of its arrays.
    KVN_ASSERT(lens != nullptr && d->slot >= 0 && d->slot < S_COUNT);
    // An array there already may be in hand on the second core, or have failed there: known first.
    if (lens[d->slot] >= 0 && ld.later) ld.later->settle(ld, im);
    // The other half of the last plain array takes about as long as this core's half took: waiting
    // for it keeps both cores reading, where reading this array alone would leave one idle.
    if (ld.later && h.CHUNKSIZE >= HANDED && h.COMPRESSEDSIZE == 0) ld.later->waitForRead();
    if (ld.later && h.CHUNKSIZE >= HANDED && lens[d->slot] < 0 && ld.later->free()) {
        // A packed array goes over whole; a plain one is read half here, half there.
        const size_t half = h.COMPRESSEDSIZE ? 0 : size_t(h.CHUNKSIZE) / 2;
        ld.later->hand(h, rec, d->offset, &lens[d->slot], array, half);
        if (half && !readImage(im, size_t(h.OFFSET) + HEADSIZE, array, half)) {
            ld.later->abandon();
            SYS_MemFree(&array);
            return;
        }
    } else if (!unpackInto(ld, im, h, array)) {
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
    SecondCore later(im);
    ld.later = &later;
    // A small file is walked here alone: setting the second core to work costs more than it could
    // take over (a scene loader fuzz run of kilobytes took a fifth longer).
    auto walk = [&](int part) {
        if (part == 1) {
            later.serve();
            return;
        }
        walkImage(
            im,
            [&](const KVN_CHUNKHEAD& h) {
                KVN_READ_CHUNK(ld, im, h);
                return !im.failed && !later.readFailed();
            },
            [&](int64_t offset, const std::string& text) {
                problem(ld, "at byte " + str(offset) + ": " + text);
            });
        later.close();
    };
    if (im.size >= SHARED)
        onTwoCores(walk);
    else
        walk(0);
    later.settle(ld, im);
    ld.later = nullptr;
    // Before the derived arrays are made, so that they take its block.
    SYS_ZRelease();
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
