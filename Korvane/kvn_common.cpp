// The helpers the scene file units and the renderers share.
#include "kvn_common.h"

#include "Modules/base.h"

#include <string>

void* MEM_MEMGET(int32_t MERET, const ShortString& INDOK) {
    // A negative size returns null before the cast, since uint32_t(-1) would ask for a block of
    // about 4 GiB.
    if (MERET < 0) return nullptr;
    return SYS_MemGet(uint32_t(MERET), PASSTR(INDOK));
}

void MEM_MEMFREE(void* M) {
    // SYS_MemFree gets the address of the local copy M, so the caller's own pointer keeps its old
    // value.
    SYS_MemFree(&M);
}

void KVN_MSGBOX(const ShortString& S) {
    std::string line = S.str() + "\n";
    SYS_DbgLog(line.c_str());
}

bool KVN_OBJECTUSABLE(const KVN_SCENE& SCENE, int32_t INDEX) {
    if (!SCENE.OBJ || INDEX < 0 || INDEX >= SCENE.OBJECTS) return false;
    const KVN_OBJECT& o = SCENE.OBJ[INDEX];
    // BROKEN is checked first so that a failed object's MATERIAL is never trusted as a table
    // index.
    return !o.BROKEN && SCENE.MATERIAL && o.MATERIAL >= 0 && o.MATERIAL < SCENE.MATERIALS;
}
