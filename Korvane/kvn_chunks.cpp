// Scene file framing: the chunk index, the chunk walk both the loader and the writer use, one
// chunk's encoding, and the unit's start-up and services.
#include "kvn_io_local.h"

#include <cstdio>

int32_t DATATYPESIZE[14];
uint8_t VERSIONA;
uint8_t VERSIONB;

namespace kvnio {

namespace {

struct ChunkIndex {
    // The index is built from CHUNKS by id. If two definitions shared an id, the later one would
    // win.
    const ChunkDef* byId[256] = {};
    ChunkIndex() {
        for (const ChunkDef& d : CHUNKS)
            byId[d.id] = &d;
    }
};

// The bytes are read little-endian whatever the host order. Example: 01 00 00 00 is 1 and FF FF FF
// FF is −1.
int32_t getI32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

void putI32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(u >> (8 * i));
}

} // namespace

const ChunkDef* chunkDef(uint8_t id) {
    // A function-local static, so the index is built on the first lookup.
    static const ChunkIndex index;
    return index.byId[id];
}

const ChunkDef& tableEntry(uint8_t id) {
    const ChunkDef* d = chunkDef(id);
    // Only for ids known to be in CHUNKS. Input from a file goes through chunkDef, which returns
    // null.
    KVN_ASSERT(d != nullptr);
    return *d;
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

void dropArray(void* rec, uint32_t offset) {
    // The array is freed and its pointer in the record set to null, so a second drop finds null.
    void* p = getArray(rec, offset);
    SYS_MemFree(&p);
    setArray(rec, offset, nullptr);
}

} // namespace kvnio

using namespace kvnio;

// ---- unit services ----

void KVN_IO_init() {
    // The writer sizes each chunk's payload from this table.
    for (int i = 0; i < 14; i++)
        DATATYPESIZE[i] = TYPESIZE[i];
    VERSIONA = 1;
    VERSIONB = 2;
}

std::string KVN_CHUNKNAME(uint8_t VALUETYPE) {
    const ChunkDef* d = chunkDef(VALUETYPE);
    // An unknown id gives an empty string.
    return d ? ownerName(d->owner) + " " + d->field : "";
}

// ---- chunk walk ----

namespace kvnio {

bool readImage(Image& im, size_t pos, void* out, size_t n) {
    // A memory image is copied straight from data. A file seeks only when pos differs from the
    // last read's end, so sequential reads skip the fseek.
    if (im.data) {
        if (n) memcpy(out, im.data + pos, n);
        return true;
    }
    size_t got = 0;
    // If the seek fails, got stays 0 and the read counts as failed.
    if (pos == im.at || fseek(im.file, long(pos), SEEK_SET) == 0) got = fread(out, 1, n, im.file);
    im.at = pos + got;
    if (got == n) return true;
    im.failed = true;
    // The failure is kept in the image. walkImage then stops silently, leaving the caller to
    // report it.
    im.failedAt = im.at;
    return false;
}

void walkImage(Image& im, const std::function<bool(const KVN_CHUNKHEAD&)>& CHUNK,
               const std::function<void(int64_t, const std::string&)>& PROBLEM) {
    const size_t SIZE = im.size;
    size_t pos = 0;
    // A run of bytes without a marker is collected here and reported once when the next marker or
    // the end is reached.
    size_t garbageStart = 0, garbage = 0;
    auto flushGarbage = [&] {
        if (garbage)
            PROBLEM(int64_t(garbageStart),
                    str(int64_t(garbage)) + " bytes without a chunk marker skipped");
        garbage = 0;
    };
    uint8_t p[HEADSIZE];
    while (pos < SIZE) {
        if (SIZE - pos < 4) {
            flushGarbage();
            PROBLEM(int64_t(pos), "file ends in " + str(int64_t(SIZE - pos)) +
                                      " bytes that are no chunk; ignored");
            return;
        }
        if (!readImage(im, pos, p, 4)) return;
        // The search moves in steps of 4 bytes. Example: 12 unmarked bytes followed by a chunk
        // give a single report of 12 bytes at the run's first offset.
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
        if (!readImage(im, pos + 4, p + 4, HEADSIZE - 4)) return;
        KVN_CHUNKHEAD h;
        h.OFFSET = int64_t(pos);
        h.DATATYPE = p[2];
        h.VALUETYPE = p[3];
        h.ARRAYSIZE = getI32(p + 4);
        h.CHUNKSIZE = getI32(p + 8);
        h.COMPRESSEDSIZE = getI32(p + 12);
        h.REFERENCEINDEX = getI32(p + 16);
        // A nonzero compressed size means the stored payload is packed. Otherwise the payload is
        // the raw CHUNKSIZE bytes.
        const int64_t len = h.COMPRESSEDSIZE != 0 ? h.COMPRESSEDSIZE : h.CHUNKSIZE;
        if (len < 0) {
            // Where the chunk ends is unknown; look for the next marker right after its head.
            PROBLEM(int64_t(pos), "chunk " + str(h.VALUETYPE) + " declares a negative payload (" +
                                      str(len) + " bytes); its head is skipped");
            pos += HEADSIZE;
            continue;
        }
        // This can't go below zero, because the head check above guarantees at least HEADSIZE
        // bytes from pos.
        if (uint64_t(len) > SIZE - pos - HEADSIZE) {
            PROBLEM(int64_t(pos), "chunk " + str(h.VALUETYPE) + " declares " + str(len) +
                                      " payload bytes but the file ends after " +
                                      str(int64_t(SIZE - pos - HEADSIZE)) + "; load ends here");
            return;
        }
        // A false result from the callback ends the walk at this chunk.
        if (!CHUNK(h)) return;
        pos += HEADSIZE + size_t(len);
    }
    flushGarbage();
}

} // namespace kvnio

void KVN_WALKCHUNKS(const uint8_t* DATA, size_t SIZE,
                    const std::function<void(const KVN_CHUNKHEAD&, const uint8_t*)>& CHUNK,
                    const std::function<void(int64_t, const std::string&)>& PROBLEM) {
    Image im;
    im.data = DATA;
    // A null DATA makes the size 0, so no chunk is read.
    im.size = DATA ? SIZE : 0;
    walkImage(
        im,
        [&](const KVN_CHUNKHEAD& h) {
            // The payload starts right after the head. The walk has already checked that it fits
            // inside SIZE.
            CHUNK(h, DATA + h.OFFSET + HEADSIZE);
            return true;
        },
        PROBLEM);
}

// ---- writer ----

void KVN_WRITE_CHUNK(std::vector<uint8_t>& OUT, uint8_t DATATYPE, uint8_t VALUETYPE,
                     uint8_t COMPRESS, int32_t ARRAYSIZE, int32_t REFERENCEINDEX,
                     const void* DATA) {
    // A DATATYPE of 14 or more is sized as type 0. The count times the type size gives the raw
    // payload length.
    const int32_t CHUNKSIZE = DATATYPESIZE[DATATYPE < 14 ? DATATYPE : 0] * ARRAYSIZE;
    // The head goes in whole and the payload is packed straight behind it: a scene has thousands
    // of small chunks.
    const size_t at = OUT.size();
    // The rest of the head is zero. Bytes 12..15, the compressed size, therefore stay 0, meaning
    // raw, unless packing succeeds.
    uint8_t head[HEADSIZE] = {MARKER0, MARKER1, DATATYPE, VALUETYPE};
    putI32(head + 4, ARRAYSIZE);
    putI32(head + 8, CHUNKSIZE);
    putI32(head + 16, REFERENCEINDEX);
    OUT.insert(OUT.end(), head, head + HEADSIZE);
    int32_t packed = 0;
    // Packing is tried only when COMPRESS is 0 and there is a payload.
    if (COMPRESS == 0 && CHUNKSIZE > 0) {
        // The buffer is first grown by the worst-case packed size, so SYS_ZCompress can write in
        // place behind the head.
        const uint32_t bound = SYS_ZBound(uint32_t(CHUNKSIZE));
        OUT.resize(at + HEADSIZE + bound);
        packed = SYS_ZCompress(DATA, uint32_t(CHUNKSIZE), OUT.data() + at + HEADSIZE, bound);
        if (packed <= 0) {
            SYS_DbgPrintf("Packing error! %d %d %d %d\n", 1, CHUNKSIZE, VALUETYPE, REFERENCEINDEX);
            packed = 0;
        } else if (packed >= CHUNKSIZE) {
            packed = 0; // not worth it
        }
        // The buffer is shrunk to the packed size. With packed 0, the reserved space is removed
        // again before the raw copy.
        OUT.resize(at + HEADSIZE + size_t(packed));
        putI32(OUT.data() + at + 12, packed);
    }
    // Raw payloads are appended as they are, and the loader reads them by CHUNKSIZE because the
    // compressed size is 0.
    if (!packed && CHUNKSIZE > 0) {
        const uint8_t* src = static_cast<const uint8_t*>(DATA);
        OUT.insert(OUT.end(), src, src + CHUNKSIZE);
    }
}
