// libFuzzer target: the overlay file parser on arbitrary bytes, then release.
#include "ife/ife_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The log goes to /dev/null and the base module starts once, on the first input only.
    static bool started = false;
    if (!started) {
        setenv("KVN_LOG", "/dev/null", 1);
        BASE_init();
        started = true;
    }
    // The copy gives fmemopen a writable buffer of exactly size bytes.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    ife_interface ife;
    std::string error;
    bool ok = IFE_PARSE(ife, f, "fuzz input", error);
    fclose(f);
    // A parse failure is allowed only with the invalid-integer message; any other failure aborts
    // so the fuzzer keeps the input.
    if (!ok && error.find("is an invalid integer") == std::string::npos) abort();
    // Whether or not parsing succeeded, the layer count and each layer's key count must stay
    // within their limits, with a key array present whenever keys are counted.
    if (ife.NUMOFLAYERS < 0 || ife.NUMOFLAYERS > IFE_MAXLAYERS) abort();
    for (int32_t i = 0; i < ife.NUMOFLAYERS; i++) {
        const ife_layer& l = ife.LAYERS[i];
        if (l.KEYS < 0 || l.KEYS > IFE_MAXKEYS || (l.KEYS > 0 && !l.KEY)) abort();
    }
    // Released even after a failed parse, so the sanitizers see whatever a partial parse
    // allocated.
    IFE_FREE(ife);
    return 0;
}
