// libFuzzer target: the show file reader on arbitrary text. A good show must hold what the timeline
// relies on (windows in order and within the show, asset indices in range, positive divisors); a
// bad one must give one line that names the file.
#include "demo/show.h"
#include "demo/timeline.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    DemoShow show;
    const std::string error = DEMO_PARSESHOW(text, "fuzz.toml", show);
    if (!error.empty()) {
        if (error.rfind("fuzz.toml:", 0) != 0 || error.find('\n') != std::string::npos) abort();
        return 0;
    }
    if (show.END <= 0 || show.WINDOWS.empty()) abort();
    int32_t previousEnd = 0;
    for (const DemoShowWindow& w : show.WINDOWS) {
        if (w.START < previousEnd || w.END <= w.START || w.END > show.END) abort();
        previousEnd = w.END;
        if (w.SCENE >= int32_t(show.SCENES.size()) || w.SCENE < -1) abort();
        if (w.SCENE >= 0 && !(w.DIVISOR > 0)) abort();
        for (const DemoShowOverlay& o : w.OVERLAYS)
            if (o.ASSET < 0 || o.ASSET >= int32_t(show.OVERLAYS.size()) || !(o.DIVISOR > 0))
                abort();
        for (int32_t t : {w.START, w.END - 1, (w.START + w.END) / 2})
            if (DEMO_PLAN(show, t).WINDOW < 0) abort();
    }
    if (DEMO_PLAN(show, show.END).WINDOW >= 0) abort();
    return 0;
}
