// libFuzzer target: the scene config reader on arbitrary text, against a small scene.
#include "Korvane/kvn_config.h"
#include "Modules/base.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KVN_LOG", "/dev/null", 0); // the reader logs every odd line
    BASE_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks how many materials and objects the scene has (0..3 each), so lines for
    // empty tables are reached too.
    int materials = size ? data[0] & 3 : 3;
    int objects = size ? (data[0] >> 2) & 3 : 3;
    static const char* const names[] = {"A", "B", "A"};
    std::vector<KVN_MATERIAL> mats(static_cast<size_t>(materials));
    std::vector<KVN_OBJECT> objs(static_cast<size_t>(objects));
    KVN_SCENE scene{};
    for (int i = 0; i < materials; i++)
        mats[size_t(i)].NAME = names[i];
    for (int i = 0; i < objects; i++) {
        objs[size_t(i)].NAME = names[i];
        objs[size_t(i)].MATERIAL = materials ? i % materials : 0;
    }
    scene.MATERIAL = materials ? mats.data() : nullptr;
    scene.MATERIALS = materials;
    scene.OBJ = objects ? objs.data() : nullptr;
    scene.OBJECTS = objects;
    for (KVN_LIGHT& l : scene.LIGHT)
        l.NAME = "A";

    KVN_LOADCFGBUFFER(scene, data, size, "fuzz.cfg");

    // Whatever the text said, every object still points into the material table.
    for (int i = 0; i < objects && materials; i++)
        if (objs[size_t(i)].MATERIAL < 0 || objs[size_t(i)].MATERIAL >= materials) __builtin_trap();
    int32_t maxpass = 0;
    for (const KVN_OBJECT& o : objs)
        maxpass = o.PASSNO > maxpass ? o.PASSNO : maxpass;
    if (scene.MAXPASS != maxpass) __builtin_trap();
    return 0;
}
