// Release of a loaded scene and the vertex and triangle text dumps.
#include "kvn_dump.h"

#include "Modules/gl.h"
#include "kvn_io.h"
#include "kvn_shadow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Arrays read from the file go back through the base module, derived ones through MEM_MEMFREE.
template <class T> void freeRead(T*& p) {
    // The block goes to SYS_MemFree through a local copy of the pointer, and the field is set to
    // null afterwards, so a field that was never filled, or that a second KVN_FREE reaches again,
    // is simply passed by.
    if (!p) return;
    void* block = p;
    SYS_MemFree(&block);
    p = nullptr;
}

template <class T> void freeDerived(T*& p) {
    if (!p) return;
    MEM_MEMFREE(p);
    p = nullptr;
}

void deleteBuffer(int32_t& name) {
    // Name 0 is not a buffer the loader made, and without a bound glDeleteBuffersARB the GL call
    // is skipped. In either case the field is reset to 0.
    if (name != 0 && glDeleteBuffersARB) {
        GLuint n = static_cast<GLuint>(name);
        glDeleteBuffersARB(1, &n);
    }
    name = 0;
}

// NEIGHBOUR is the one array whose release function depends on the scene; neighbourDerived picks
// it. Every other field always goes through the same function, following the split stated above
// freeRead.
void freeObject(KVN_OBJECT& o, bool neighbourDerived) {
    freeRead(o.STRIP);
    freeRead(o.VERTEX);
    freeRead(o.FACE);
    freeRead(o.ORIG_FACE);
    freeDerived(o.FACECENTER);
    freeDerived(o.PLANE);
    freeDerived(o.LIGHTVISIBLE);
    freeDerived(o.CONTOUR);
    if (neighbourDerived)
        freeDerived(o.NEIGHBOUR);
    else
        freeRead(o.NEIGHBOUR);
    freeDerived(o.FACENORMAL);
    freeRead(o.CVERTEX);
    freeRead(o.TEXCOORD);
    freeRead(o.VERTEXNORMAL);
    freeRead(o.POSITION);
    freeRead(o.ROTATE);
    freeRead(o.SCALE);
    deleteBuffer(o.VERTEXVBO);
    deleteBuffer(o.FACEVBO);
    deleteBuffer(o.NORMALVBO);
    deleteBuffer(o.UVWVBO);
}

// Opens a dump file; logs and returns null when it cannot be created.
FILE* create(const std::string& name) {
    FILE* f = OPENFILE(name, "wb");
    if (!f)
        SYS_DbgPrintf("KVN_DUMP: %s cannot be created: %s\n", name.c_str(), std::strerror(errno));
    return f;
}

// ferror is read before fclose, because the stream may not be queried once it is closed. A failing
// fclose, which flushes what is still buffered, also counts as a failed write.
bool finish(FILE* f, const std::string& name) {
    bool ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) SYS_DbgPrintf("KVN_DUMP: %s could not be written\n", name.c_str());
    return ok;
}

// Name line and blank line; true when the object's entries may follow.
bool header(FILE* f, const KVN_SCENE& scene, int32_t i) {
    const KVN_OBJECT& o = scene.OBJ[i];
    // The name is written as its LEN raw bytes, with no terminator and no escaping.
    std::fwrite(o.NAME.CHARS, 1, o.NAME.LEN, f);
    std::fputs("\r\n \r\n", f);
    // The name lines are written even for an object that is not usable, so both dumps list every
    // object of the table.
    return KVN_OBJECTUSABLE(scene, i);
}

} // namespace

void KVN_FREE(KVN_SCENE& SCENE) {
    for (KVN_LIGHT& l : SCENE.LIGHT) {
        freeRead(l.POSITION);
        l.POSKEYS = 0;
    }
    // The version condition is major version 1 with a minor version below 2.
    const bool neighbourDerived = SCENE.MAJORVERSION == 1 && SCENE.MINORVERSION < 2;
    // OBJ is tested on every pass, so a scene whose object table was never created is released
    // without indexing a null table.
    for (int32_t i = 0; SCENE.OBJ && i < SCENE.OBJECTS; i++)
        freeObject(SCENE.OBJ[i], neighbourDerived);
    freeRead(SCENE.CAMPOSITION);
    freeRead(SCENE.CAMTARGET);
    freeDerived(SCENE.CAMPOSEASE);
    freeDerived(SCENE.CAMTARGETEASE);
    freeRead(SCENE.MATERIAL);
    freeRead(SCENE.OBJ);
    KVN_FREEVOLUMEARRAYS(SCENE);
    SCENE.MATERIALS = 0;
    SCENE.OBJECTS = 0;
    SCENE.CAMPOSKEYS = 0;
    SCENE.CAMTARGETKEYS = 0;
    SCENE.VOLUMEARRAYLENGTH = 0;
    SCENE.MAXFACES = 0;
}

bool KVN_DUMP(const KVN_SCENE& SCENE, const ShortString& OUTPUTNAME) {
    // With no object table the count is taken as 0, so neither the check loop nor the two dump
    // passes index a null table.
    const int32_t objects = SCENE.OBJ ? SCENE.OBJECTS : 0;
    for (int32_t i = 0; i < objects; i++)
        if (!KVN_OBJECTUSABLE(SCENE, i))
            SYS_DbgPrintf(
                "KVN_DUMP: object %d (%s) failed the load checks, its entries are left out\n", i,
                PASSTR(SCENE.OBJ[i].NAME));

    const std::string vname = OUTPUTNAME.str() + "v";
    FILE* f = create(vname);
    if (!f) return false;
    for (int32_t i = 0; i < objects; i++) {
        if (!header(f, SCENE, i)) continue;
        const KVN_OBJECT& o = SCENE.OBJ[i];
        for (int32_t j = 0; j < o.VERTICES; j++)
            std::fprintf(f, "%d %.4f %.4f %.4f\r\n", j, double(o.VERTEX[j].X),
                         double(o.VERTEX[j].Y), double(o.VERTEX[j].Z));
    }
    // When the vertex dump fails, the triangle dump is not attempted.
    if (!finish(f, vname)) return false;

    const std::string fname = OUTPUTNAME.str() + "f";
    f = create(fname);
    if (!f) return false;
    for (int32_t i = 0; i < objects; i++) {
        if (!header(f, SCENE, i)) continue;
        const KVN_OBJECT& o = SCENE.OBJ[i];
        for (int32_t j = 0; j < o.FACES; j++)
            std::fprintf(f, "%d %d %d %d\r\n", j, o.FACE[j].A, o.FACE[j].B, o.FACE[j].C);
    }
    return finish(f, fname);
}
