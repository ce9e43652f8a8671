// Scene writer: every record's chunks in the table's writer order, then a safe replace of the
// target file.
#include "kvn_io_local.h"

#include "kvn_connect.h"

#include <iterator>
#include <memory>

using namespace kvnio;

namespace {

void writeValues(std::vector<uint8_t>& out, const uint8_t* ids, size_t n, const void* rec,
                 int32_t ref) {
    for (size_t i = 0; i < n; i++) {
        const ChunkDef& d = tableEntry(ids[i]);
        KVN_WRITE_CHUNK(out, d.type, d.id, d.packed ? 0 : 1, 1, ref,
                        &field<uint8_t>(rec, d.offset));
    }
}

// The arrays of one record that its flags and counts call for.
void writeArrays(std::vector<uint8_t>& out, const uint8_t* ids, size_t n, const void* rec,
                 int32_t ref) {
    for (size_t i = 0; i < n; i++) {
        const ChunkDef& d = tableEntry(ids[i]);
        const int32_t count = field<int32_t>(rec, d.count);
        if (d.need == FLAG && !field<uint8_t>(rec, d.flag)) continue;
        if (d.need == KEYS && count <= 0) continue;
        KVN_WRITE_CHUNK(out, d.type, d.id, 0, count, ref, getArray(rec, d.offset));
    }
}

// A record is stored only when every array its counts call for is there (a scene built in memory
// may lack one; the loader never leaves one out).
std::string missingArray(const KVN_SCENE& s) {
    auto check = [](const uint8_t* ids, size_t n, const void* rec,
                    const std::string& who) -> std::string {
        for (size_t i = 0; i < n; i++) {
            const ChunkDef& d = tableEntry(ids[i]);
            if (d.slot == S_NEIGHBOUR && d.owner == OBJECT) continue;
            const int32_t count = field<int32_t>(rec, d.count);
            if (d.need == FLAG && !field<uint8_t>(rec, d.flag)) continue;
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
    KVN_OBJECT o = src;
    std::unique_ptr<KVN_FACE[]> neighbours;
    if (o.BROKEN) {
        // Its arrays disagree with its counts: keep the settings, store no geometry.
        SYS_DbgPrintf("KVN_SAVE: %s: object %d (%s) is damaged; stored without geometry\n",
                      file.c_str(), ref, o.NAME.str().c_str());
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

} // namespace

bool KVN_SAVEBUFFER(const KVN_SCENE& SCENE, std::vector<uint8_t>& OUT, const ShortString& NAME) {
    const std::string file = NAME.str();
    OUT.clear();
    std::string why = missingArray(SCENE);
    if (!why.empty()) {
        SYS_DbgPrintf("KVN_SAVE: %s: %s; the old file is left as it was\n", file.c_str(),
                      why.c_str());
        return false;
    }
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
    KVN_WALKCHUNKS(
        OUT.data(), OUT.size(), [&](const KVN_CHUNKHEAD&, const uint8_t*) { chunks++; },
        [](int64_t, const std::string&) {});
    for (int i = 0; i < 4; i++)
        OUT[size_t(HEADSIZE + i)] = uint8_t(uint32_t(chunks) >> (8 * i));
    return true;
}

bool KVN_SAVE(const KVN_SCENE& SCENE, const ShortString& NAME) {
    std::vector<uint8_t> out;
    if (!KVN_SAVEBUFFER(SCENE, out, NAME)) return false;
    const std::string why = FILEREPLACE(NAME.view(), out);
    if (why.empty()) return true;
    SYS_DbgPrintf("KVN_SAVE: %s: %s; the old file is left as it was\n", NAME.str().c_str(),
                  why.c_str());
    return false;
}
