// libFuzzer target: the scene loader on arbitrary bytes. Beyond the sanitizers it checks that
// whatever loaded stores as a well-formed file that loads back to the same bytes, and that
// releasing the scene gives back every block the load took.
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Modules/base.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KVN_LOG", "/dev/null", 0); // damaged input logs a line per problem
    // The base module moves into the program's folder; corpus and dictionary paths are relative
    // to where the fuzzer was started.
    char cwd[4096];
    const bool here = getcwd(cwd, sizeof cwd) != nullptr;
    BASE_init();
    KVN_IO_init();
    if (here && chdir(cwd) != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t bytes = 0;
    const int32_t blocksBefore = SYS_MemCount("", &bytes);

    KVN_SCENE scene{};
    KVN_LOADBUFFER(scene, data, size, "fuzz.kvn");
    std::vector<uint8_t> first, second;
    if (!KVN_SAVEBUFFER(scene, first, "fuzz.kvn")) __builtin_trap();

    KVN_SCENE again{};
    KVN_LOADBUFFER(again, first.data(), first.size(), "fuzz.kvn");
    for (int32_t i = 0; i < again.OBJECTS; i++)
        if (again.OBJ[i].BROKEN) __builtin_trap(); // the writer stored an inconsistent object
    if (!KVN_SAVEBUFFER(again, second, "fuzz.kvn") || first != second) __builtin_trap();

    KVN_FREE(scene);
    KVN_FREE(again);
    if (SYS_MemCount("", &bytes) != blocksBefore) __builtin_trap();
    return 0;
}
