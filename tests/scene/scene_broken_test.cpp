// Broken scene files: each loads with its log line, never reads or writes outside an array, and
// leaves every object either usable (all arrays agree with their counts) or marked undrawable.
#include "scene_fixture.h"
#include "Korvane/kvn_shadow.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <sys/resource.h>

namespace {

// Touches the last entry of every array a usable object's counts promise, so that a short array
// shows up as an out-of-bounds read in the sanitizer build, and checks every index.
void expectUsableObjectsSound(const KVN_SCENE& s) {
    // Only usable objects are probed; a broken object may keep null arrays, and expectBroken
    // checks that its FACENORMAL is null.
    for (int32_t i = 0; i < s.OBJECTS; i++) {
        if (!KVN_OBJECTUSABLE(s, i)) continue;
        const KVN_OBJECT& o = s.OBJ[i];
        float sum = 0;
        // Each read takes the last element that a count or flag promises; adding it into sum and
        // storing sum into a volatile keeps the compiler from dropping the read.
        if (o.VERTICES > 0) sum += o.VERTEX[o.VERTICES - 1].X;
        if (o.VERTICES > 0 && o.COLOR) sum += o.CVERTEX[o.VERTICES - 1].R;
        if (o.VERTICES > 0 && o.TEXTURE) sum += o.TEXCOORD[o.VERTICES - 1].U;
        if (o.VERTICES > 0 && o.NORMALS) sum += o.VERTEXNORMAL[o.VERTICES - 1].X;
        if (o.POSKEYS > 0) sum += o.POSITION[o.POSKEYS - 1].X;
        if (o.ROTKEYS > 0) sum += o.ROTATE[o.ROTKEYS - 1].W;
        if (o.SCALEKEYS > 0) sum += o.SCALE[o.SCALEKEYS - 1].X;
        for (int32_t k = 0; k < o.STRIPLENGTH; k++)
            ASSERT_LT(o.STRIP[k], o.VERTICES);
        ASSERT_NE(nullptr, o.NEIGHBOUR);
        ASSERT_NE(nullptr, o.FACENORMAL);
        for (int32_t f = 0; f < o.FACES; f++) {
            for (int32_t c : {o.FACE[f].A, o.FACE[f].B, o.FACE[f].C}) {
                ASSERT_GE(c, 0);
                ASSERT_LT(c, o.VERTICES);
            }
            // A neighbour of -1 means the edge has no adjacent triangle; any other value must
            // index one of the object's triangles.
            for (int32_t n : {o.NEIGHBOUR[f].A, o.NEIGHBOUR[f].B, o.NEIGHBOUR[f].C}) {
                ASSERT_GE(n, -1);
                ASSERT_LT(n, o.FACES);
            }
            sum += o.ORIG_FACE[f].A + o.FACENORMAL[f].X + o.FACECENTER[f].X;
            // CONTOUR holds three entries per triangle, so 3*f+2 is the last entry that triangle f
            // owns.
            sum += o.LIGHTVISIBLE[f] + o.CONTOUR[3 * f + 2];
        }
        volatile float sink = sum;
        (void)sink;
    }
    // Camera and light tracks belong to the scene rather than to an object, so they are probed
    // even when no object is usable.
    volatile int32_t keys = 0;
    if (s.CAMPOSKEYS > 0) keys = keys + s.CAMPOSITION[s.CAMPOSKEYS - 1].KEY;
    if (s.CAMTARGETKEYS > 0) keys = keys + s.CAMTARGET[s.CAMTARGETKEYS - 1].KEY;
    for (const KVN_LIGHT& l : s.LIGHT)
        if (l.POSKEYS > 0) keys = keys + l.POSITION[l.POSKEYS - 1].KEY;
}

std::string packed(const void* p, size_t n) {
    // SYS_ZBound gives the largest possible compressed size for n bytes, so the buffer can hold
    // any output; only the k bytes actually written are returned.
    std::vector<uint8_t> out(SYS_ZBound(uint32_t(n)));
    int32_t k = SYS_ZCompress(p, uint32_t(n), out.data(), uint32_t(out.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(k));
}

// Packs the given vectors but declares `declared` entries of 12 bytes each, so the unpacked size
// can differ from the claim: 2 vectors declared as 3 unpack to 24 bytes, not 36.
TCHUNK packedVertices(std::vector<KVN_VECTOR> v, int32_t declared) {
    std::string p = packed(v.data(), v.size() * 12);
    return TCHUNK{6, 51, declared, declared * 12, int32_t(p.size()), 0, p};
}

// ru_maxrss is a peak and never falls, so peakKiB after a load minus peakKiB before it is how far
// that load raised the peak, in kilobytes on Linux.
long peakKiB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

using Chunks = std::vector<TCHUNK>;

struct BrokenCase {
    const char* name;
    std::function<void(Chunks&)> edit;
    // The log only has to contain this text, so a fragment is enough to identify the message.
    const char* logLine; // must appear in the log
    std::function<void(const KVN_SCENE&)> check;
    // When set, these bytes are loaded in place of the edited chunks.
    const char* raw = nullptr; // the whole file, in place of the edited chunks
};

// When the chunk is missing, a failure is recorded and chunk 0 is returned, so the edit still runs
// instead of indexing at -1.
TCHUNK& at(Chunks& c, uint8_t id, int32_t ref = 0) {
    int i = FINDCHUNK(c, id, ref);
    EXPECT_GE(i, 0) << "no chunk " << int(id);
    return c[size_t(i < 0 ? 0 : i)];
}

// The insertion point is looked up after the erase, so the index already reflects the removal;
// both chunk ids must be present.
void moveBefore(Chunks& c, uint8_t id, uint8_t beforeId) {
    int i = FINDCHUNK(c, id);
    TCHUNK x = c[size_t(i)];
    c.erase(c.begin() + i);
    c.insert(c.begin() + FINDCHUNK(c, beforeId), x);
}

// A broken object gets no face normals, and the scene-wide MAXFACES stays 0.
void expectBroken(const KVN_SCENE& s) {
    ASSERT_EQ(1, s.OBJECTS);
    EXPECT_EQ(1, s.OBJ[0].BROKEN);
    EXPECT_FALSE(KVN_OBJECTUSABLE(s, 0));
    EXPECT_EQ(nullptr, s.OBJ[0].FACENORMAL);
    EXPECT_EQ(0, s.MAXFACES);
}

void expectFine(const KVN_SCENE& s) {
    ASSERT_EQ(1, s.OBJECTS);
    EXPECT_TRUE(KVN_OBJECTUSABLE(s, 0));
}

// The list is a function-local static, built once on first use and reused on every later call.
const std::vector<BrokenCase>& cases() {
    static const std::vector<BrokenCase> list = {
        {"overflowing material count", [](Chunks& c) { at(c, 5).PAYLOAD = I32(INT_MAX); },
         "chunk 5 at byte ",
         [](const KVN_SCENE& s) {
             // The material table is refused, so the object's material index has no table entry
             // and the object cannot be used.
             EXPECT_EQ(0, s.MATERIALS);
             EXPECT_FALSE(KVN_OBJECTUSABLE(s, 0));
         }},
        {"negative object count", [](Chunks& c) { at(c, 6).PAYLOAD = I32(-1); },
         "object count -1 outside 0..8001", [](const KVN_SCENE& s) { EXPECT_EQ(0, s.OBJECTS); }},
        {"element count whose size wraps to 0 in 32 bits",
         [](Chunks& c) { at(c, 51) = TCHUNK{6, 51, 0x40000000, 0, 0, 0, ""}; },
         "Chunk size corruption !", expectBroken},
        {"vertex count far beyond its array", [](Chunks& c) { at(c, 34).PAYLOAD = I32(INT_MAX); },
         "vertex vectors has 3 entries for a count of 2147483647", expectBroken},
        {"triangle count beyond its arrays", [](Chunks& c) { at(c, 35).PAYLOAD = I32(1000000); },
         "face list has 1 entries for a count of 1000000", expectBroken},
        {"material reference index past the table", [](Chunks& c) { at(c, 12).REF = 1; },
         "reference index 1 has no material (1 in the table)",
         [](const KVN_SCENE& s) { EXPECT_EQ(0, s.MATERIAL[0].NAME.LEN); }},
        {"negative object reference index", [](Chunks& c) { at(c, 33).REF = -1; },
         "reference index -1 has no object", expectFine},
        {"light reference index 8", [](Chunks& c) { at(c, 72, 7).REF = 8; },
         "reference index 8 has no light (0..7)", expectFine},
        {"material chunk before the material table", [](Chunks& c) { moveBefore(c, 12, 5); },
         "material chunk before its table exists (chunk 5)",
         [](const KVN_SCENE& s) { EXPECT_EQ(0, s.MATERIAL[0].NAME.LEN); }},
        {"object array before the object table", [](Chunks& c) { moveBefore(c, 51, 6); },
         "object chunk before its table exists (chunk 6)", expectBroken},
        {"undersized packed payload",
         [](Chunks& c) {
             // Two vectors are packed under a claim of 3, so they unpack to 24 bytes where 36 are
             // declared.
             at(c, 51) = packedVertices({{0, 0, 0}, {1, 0, 0}}, 3);
         },
         "packed payload unpacks to 24 bytes, not 36", expectBroken},
        {"oversized packed payload",
         [](Chunks& c) {
             // Four vectors make 48 bytes, more than the 36 that 3 vectors declare.
             at(c, 51) = packedVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, 3);
         },
         "is damaged or unpacks to more than 36 bytes", expectBroken},
        {"damaged packed payload",
         [](Chunks& c) { at(c, 51) = TCHUNK{6, 51, 3, 36, 8, 0, "garbage!"}; },
         "is damaged or unpacks", expectBroken},
        {"packed claim beyond any packing ratio",
         [](Chunks& c) { at(c, 51) = TCHUNK{6, 51, 100000000, 1200000000, 8, 0, "garbage!"}; },
         "payload of 1200000000 bytes is too large for 8 packed bytes", expectBroken},
        {"corner index past the vertices",
         [](Chunks& c) { at(c, 52) = PLAINCHUNK(9, 52, 1, 0, I32(0) + I32(1) + I32(3)); },
         "triangle 0 corner 2 is 3, outside its 3 vertices",
         [](const KVN_SCENE& s) {
             expectBroken(s);
             // KVN_VOLUMEARRAYS takes a non-const scene, so it is given a copy of s.
             KVN_SCENE volumes = s; // a broken object casts no volume: nothing is made
             EXPECT_EQ(0, KVN_VOLUMEARRAYS(volumes));
         }},
        {"negative corner index",
         [](Chunks& c) { at(c, 52) = PLAINCHUNK(9, 52, 1, 0, I32(-1) + I32(1) + I32(2)); },
         "triangle 0 corner 0 is -1", expectBroken},
        {"strip entry past the vertices",
         [](Chunks& c) {
             // The count in chunk 40 is set to 2 so that the two-entry strip agrees with it; the
             // second entry then lies outside the 3 vertices.
             at(c, 40).PAYLOAD = I32(2);
             at(c, 50) = PLAINCHUNK(2, 50, 2, 0, std::string("\x01\x00\x07\x00", 4));
         },
         "strip entry 1 is 7, outside its 3 vertices", expectBroken},
        {"material index past the table", [](Chunks& c) { at(c, 36).PAYLOAD = I32(4); },
         "material 4 outside its 1 materials",
         [](const KVN_SCENE& s) {
             // The object is not marked broken yet is still not usable: usability also needs the
             // material index to fall inside the table, as UsablePredicate shows.
             EXPECT_EQ(0, s.OBJ[0].BROKEN);
             EXPECT_FALSE(KVN_OBJECTUSABLE(s, 0));
         }},
        {"unknown element type", [](Chunks& c) { at(c, 4).TYPE = 14; },
         "unknown element type 14; chunk skipped", expectFine},
        {"value larger than its field",
         [](Chunks& c) { at(c, 4) = PLAINCHUNK(8, 4, 1, 0, std::string(256, '\x01')); },
         "payload of 256 bytes is larger than its field (4 bytes)",
         [](const KVN_SCENE& s) { EXPECT_EQ(0, s.FRAMES); }},
        {"array of partial elements",
         [](Chunks& c) { at(c, 51) = PLAINCHUNK(1, 51, 35, 0, std::string(35, '\0')); },
         "is not a whole number of 12-byte elements", expectBroken},
        {"negative payload length",
         [](Chunks& c) {
             // A chunk head declaring a payload of -5 bytes is inserted; only that head is
             // skipped, and the rest of the file still loads.
             c.insert(c.begin() + 4, TCHUNK{3, 4, 1, 4, -5, 0, ""});
         },
         "declares a negative payload (-5 bytes); its head is skipped", expectFine},
        {"colour flag without colours", [](Chunks& c) { at(c, 43).PAYLOAD = "\x01"; },
         "no vertex color list chunk for a count of 3", expectBroken},
        {"colours without the flag",
         [](Chunks& c) { c.push_back(PLAINCHUNK(6, 53, 3, 0, std::string(36, '\0'))); },
         "vertex color list without its flag or count; array dropped",
         [](const KVN_SCENE& s) {
             expectFine(s);
             EXPECT_EQ(nullptr, s.OBJ[0].CVERTEX);
         }},
        {"camera track shorter than its count",
         [](Chunks& c) {
             // The position count of 5 is set against 2 keys of 16 bytes, and the target count of
             // 1 against 1 key; only the track whose length disagrees is dropped, together with
             // its ease array.
             at(c, 10).PAYLOAD = I32(5);
             at(c, 11).PAYLOAD = I32(1);
             c.push_back(PLAINCHUNK(10, 70, 2, 0, std::string(32, '\0')));
             c.push_back(PLAINCHUNK(10, 71, 1, 0, std::string(16, '\0')));
         },
         "camera position track has 2 keys for a count of 5; track dropped",
         [](const KVN_SCENE& s) {
             EXPECT_EQ(0, s.CAMPOSKEYS);
             EXPECT_EQ(nullptr, s.CAMPOSITION);
             EXPECT_EQ(nullptr, s.CAMPOSEASE);
             EXPECT_EQ(1, s.CAMTARGETKEYS);
         }},
        {"light key count without keys", [](Chunks& c) { at(c, 73, 3).PAYLOAD = I32(3); },
         "light 3 position track has no key chunk for a count of 3; track dropped",
         [](const KVN_SCENE& s) { EXPECT_EQ(0, s.LIGHT[3].POSKEYS); }},
        {"negative key count", [](Chunks& c) { at(c, 37).PAYLOAD = I32(-1); }, "a negative count",
         expectBroken},
        {"second object table", [](Chunks& c) { c.push_back(PLAINCHUNK(3, 6, 1, 0, I32(4))); },
         "the object table exists already", expectFine},
        {"array given twice", [](Chunks& c) { c.push_back(c[size_t(FINDCHUNK(c, 51))]); },
         "has this array already; the later chunk replaces it", expectFine},
        {"array given again and again",
         [](Chunks& c) {
             // Twenty more copies of the vertex array, each replacing the one before, until the
             // bytes taken by the arrays would pass the loader's limit.
             for (int i = 0; i < 20; i++)
                 c.push_back(c[size_t(FINDCHUNK(c, 51))]);
         },
         "bytes would take the arrays past the", expectFine},
        {"face list of single bytes",
         [](Chunks& c) { at(c, 52) = PLAINCHUNK(1, 52, 12, 0, I32(0) + I32(1) + I32(2)); },
         "element type 1 where the face list takes type 9; chunk skipped", expectBroken},
        {"vertex array before its count", [](Chunks& c) { moveBefore(c, 51, 34); },
         "vertex vectors has 3 entries for a count of 0; chunk skipped", expectBroken},
        {"neighbour index past the triangles",
         [](Chunks& c) { at(c, 86) = PLAINCHUNK(9, 86, 1, 0, I32(5) + I32(-1) + I32(-1)); },
         "has neighbour 5, outside its 1 triangles; connectivity computed instead",
         [](const KVN_SCENE& s) {
             // The bad neighbour chunk is ignored and connectivity is computed instead; a lone
             // triangle has no neighbour, so edge A is -1.
             expectFine(s);
             EXPECT_EQ(-1, s.OBJ[0].NEIGHBOUR[0].A);
         }},
        {"no marker anywhere", [](Chunks&) {}, "20 bytes without a chunk marker skipped",
         [](const KVN_SCENE& s) {
             // Twenty bytes with no marker load as an empty scene that keeps its defaults, such as
             // an INFINITYFACTOR of 1000.
             EXPECT_EQ(0, s.OBJECTS);
             KVN_SCENE volumes = s;
             EXPECT_EQ(0, KVN_VOLUMEARRAYS(volumes));
             EXPECT_EQ(1000.0f, s.INFINITYFACTOR);
         },
         "no chunk in here!!!!"},
    };
    return list;
}

} // namespace

TEST(SceneBrokenFiles, EachCaseLogsItsLineAndStaysInBounds) {
    const std::string valid = SAVEANDFREE(SMALLSCENE());
    ASSERT_FALSE(valid.empty());
    for (const BrokenCase& bc : cases()) {
        SCOPED_TRACE(bc.name);
        // Every case starts from a fresh parse of the valid file, so edits from one case never
        // carry over to the next.
        Chunks c = PARSECHUNKS(valid);
        bc.edit(c);
        std::string bytes = ENCODECHUNKS(c);
        // A raw case replaces the bytes completely; its edit has already run on the parse, with no
        // effect on what is loaded.
        if (bc.raw) bytes = bc.raw;
        LogCapture log;
        KVN_SCENE s = LOADBYTES(bytes, "broken.kvn");
        FREEATEND freeS{s};
        EXPECT_TRUE(log.contains(bc.logLine)) << log.text();
        // Each log line is prefixed with KVN_LOAD and the name that was passed to LOADBYTES.
        EXPECT_TRUE(log.contains("KVN_LOAD: broken.kvn: ")) << log.text();
        EXPECT_FALSE(KVN_LOADPROBLEMS().empty());
        bc.check(s);
        expectUsableObjectsSound(s);
        // Whatever was loaded can be stored again, and what is stored is sound.
        std::string again = SAVEBYTES(s);
        ASSERT_FALSE(again.empty());
        KVN_SCENE t = LOADBYTES(again);
        FREEATEND freeT{t};
        expectUsableObjectsSound(t);
        for (int32_t i = 0; i < t.OBJECTS; i++)
            EXPECT_EQ(0, t.OBJ[i].BROKEN);
    }
}

TEST(SceneBrokenFiles, GigabyteArraysAreRefusedBeforeAnythingIsAllocated) {
    KVN_TEST_START();
    // Every array of the one-triangle object claims a gigabyte of zeros (in ~32 KB each), with the
    // element type of its field; the counts say 3 vertices, 1 triangle and no keys.
    const std::string valid = SAVEANDFREE(SMALLSCENE());
    Chunks c = PARSECHUNKS(valid);
    const std::string zeros = ZEROFRAME(1073741820); // 12-byte elements: 89478485 of them
    struct Claim {
        uint8_t id, type;
        int32_t size;
    };
    const Claim claims[] = {{50, 2, 2},   {51, 6, 12},  {52, 9, 12}, {99, 9, 12},
                            {86, 9, 12},  {53, 6, 12},  {54, 5, 8},  {55, 6, 12},
                            {56, 10, 16}, {57, 11, 20}, {58, 10, 16}};
    for (const Claim& k : claims) {
        const int32_t count = int32_t(1073741820 / k.size);
        const std::string frame =
            count * k.size == 1073741820 ? zeros : ZEROFRAME(uint64_t(count) * uint64_t(k.size));
        c.push_back(TCHUNK{k.type, k.id, count, count * k.size, int32_t(frame.size()), 0, frame});
    }
    const std::string bytes = ENCODECHUNKS(c);
    // Eleven gigabyte claims together must stay below 400000 bytes of input.
    EXPECT_LT(bytes.size(), 400000u);
    // From memory, and from a file, which is read chunk by chunk.
    const std::string file = TEMPDIR() + "/bomb.kvn";
    ASSERT_TRUE(WRITEFILE(file, bytes));
    // Memory and file are separate read paths, and the file is read chunk by chunk, so the limit
    // is checked on both.
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        LogCapture log;
        const long before = peakKiB();
        KVN_SCENE s{};
        FREEATEND freeS{s};
        if (fromFile)
            KVN_LOAD(s, file);
        else
            s = LOADBYTES(bytes, "bomb.kvn");
        // A fault would unpack at least one gigabyte; the load takes next to nothing.
        EXPECT_LT(peakKiB() - before, 64 * 1024);
        for (const Claim& k : claims)
            EXPECT_TRUE(log.contains("chunk " + std::to_string(k.id) + " at byte ")) << int(k.id);
        EXPECT_TRUE(log.contains("face list has 89478485 entries for a count of 1; chunk skipped"))
            << log.text();
        // The object's own arrays came first and stay.
        expectFine(s);
        // The valid face list came before the claims, and the claimed chunk 52 is refused, so the
        // object keeps its one triangle.
        EXPECT_EQ(1, s.OBJ[0].FACES);
    }
}

TEST(SceneBrokenFiles, TruncatedAtEveryOffset) {
    const std::string valid = SAVEANDFREE(SMALLSCENE());
    std::set<size_t> ends = {0};
    size_t pos = 0;
    for (const TCHUNK& c : PARSECHUNKS(valid)) {
        // Each chunk takes a 20-byte head plus its payload; the running total gives the offset of
        // every chunk end.
        pos += 20 + c.PAYLOAD.size();
        ends.insert(pos);
    }
    // The chunk sizes must add up to the file length, or the set of chunk ends would be wrong.
    ASSERT_EQ(valid.size(), pos);
    LogCapture log;
    // Offset 0 is in the set of ends, so an empty input must load without an "ends" problem; every
    // cut strictly inside a chunk must report one.
    for (size_t n = 0; n < valid.size(); n++) {
        log.clear();
        KVN_SCENE s = LOADBYTES(valid.substr(0, n), "cut.kvn");
        FREEATEND freeS{s};
        expectUsableObjectsSound(s);
        const bool cutInsideChunk = !ends.count(n);
        bool saysEnded = false;
        for (const std::string& p : KVN_LOADPROBLEMS())
            if (p.find("ends") != std::string::npos) saysEnded = true;
        ASSERT_EQ(cutInsideChunk, saysEnded) << "cut at " << n << "\n" << log.text();
    }
    KVN_SCENE whole = LOADBYTES(valid);
    FREEATEND freeWhole{whole};
    // The uncut file loads with no problems at all, which shows the problems above come only from
    // the cuts.
    EXPECT_TRUE(KVN_LOADPROBLEMS().empty());
    EXPECT_TRUE(KVN_OBJECTUSABLE(whole, 0));
}

TEST(SceneBrokenFiles, UsablePredicate) {
    KVN_SCENE s = LOADBYTES(SAVEANDFREE(SMALLSCENE()));
    FREEATEND freeS{s};
    EXPECT_TRUE(KVN_OBJECTUSABLE(s, 0));
    // Indexes past the object count and negative indexes are both reported as not usable.
    EXPECT_FALSE(KVN_OBJECTUSABLE(s, 1));
    EXPECT_FALSE(KVN_OBJECTUSABLE(s, -1));
    s.OBJ[0].MATERIAL = 1; // a later change (say, a config file) to a material that is not there
    EXPECT_FALSE(KVN_OBJECTUSABLE(s, 0));
    s.OBJ[0].MATERIAL = 0;
    s.OBJ[0].BROKEN = 1;
    EXPECT_FALSE(KVN_OBJECTUSABLE(s, 0));
    // A zero-initialised scene has no objects, so index 0 is out of range.
    KVN_SCENE empty{};
    EXPECT_FALSE(KVN_OBJECTUSABLE(empty, 0));
}
