// libFuzzer target: the scene loader on arbitrary bytes. Beyond the sanitizers it checks that
// whatever loaded stores as a well-formed file that loads back to the same bytes, and that
// releasing the scene gives back every block the load took.
#include "Korvane/kvn_dump.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_io_local.h"
#include "Modules/base.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

namespace {

// Every material and object costs about a hundred chunks in the round trip, some 0.15 ms in this
// build, and a few bytes can declare thousands of them, all handled by the same code. Inputs whose
// tables would be longer are passed by; counts beyond the loader's limits, which it refuses, are
// still run.
constexpr int32_t TABLE_RECORDS = 8;

bool declaresLongTable(const uint8_t* data, size_t size) {
    bool longTable = false;
    KVN_WALKCHUNKS(
        data, size,
        [&](const KVN_CHUNKHEAD& h, const uint8_t* payload) {
            if ((h.VALUETYPE != 5 && h.VALUETYPE != 6) || h.CHUNKSIZE < 1 || h.CHUNKSIZE > 4)
                return;
            int32_t n = 0; // as the loader reads a count: its bytes over a zero
            if (h.COMPRESSEDSIZE == 0)
                memcpy(&n, payload, size_t(h.CHUNKSIZE));
            else if (SYS_ZUncompress(payload, uint32_t(h.COMPRESSEDSIZE), &n,
                                     uint32_t(h.CHUNKSIZE)) != h.CHUNKSIZE)
                return;
            const int32_t limit = h.VALUETYPE == 5 ? kvnio::MAX_MATERIALS : kvnio::MAX_OBJECTS;
            longTable |= n > TABLE_RECORDS && n <= limit;
        },
        [](int64_t, const std::string&) {});
    return longTable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (declaresLongTable(data, size)) return 0;
    int64_t bytes = 0;
    const int32_t blocksBefore = SYS_MemCount("", &bytes);

    KVN_SCENE scene{};
    KVN_LOADBUFFER(scene, data, size, "fuzz.kvn");
    // Kept between runs: growing fresh images cost as much as the loads.
    static std::vector<uint8_t> first, second;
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
