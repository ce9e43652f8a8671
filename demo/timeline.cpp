// Demo timeline: the show's assets loaded in its order, and what each reading of it draws.
#include "timeline.h"

#include "Bass/bass.h"
#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_textures.h"
#include "Korvane/shaders.h"
#include "ife/ife_main.h"

// These slots mirror DEMO_SHOW's asset lists index for index, and DEMO_DRAW looks them up by the
// plan's indices, so DEMO_LOAD must run on the same DEMO_SHOW before any drawing.
DemoAssets DEMO_ASSETS;
DemoShow DEMO_SHOW;

namespace {

// The offset comes off in integers and the quotient is taken in double before narrowing, e.g. t
// 5000, offset 1000, divisor 2 gives 2000.0f.
float scaled(int32_t t, int32_t offset, double divisor) {
    return static_cast<float>((t - offset) / divisor);
}

} // namespace

void DEMO_LOAD_LOADING() {
    if (!DEMO_SHOW.LOADING.NAME.empty())
        IFE_LOAD(DEMO_ASSETS.OVERLAY_LOADING, DEMO_SHOW.LOADING.NAME,
                 DEMO_SHOW.OVERLAYTEXTURES.NAME);
}

void DEMO_DRAW_LOADING() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    IFE_RENDER(DEMO_ASSETS.OVERLAY_LOADING, 0.0f);
}

void DEMO_LOAD() {
    DemoAssets& a = DEMO_ASSETS;
    const DemoShow& show = DEMO_SHOW;
    // Every slot is sized before any load, so no later push moves a slot already filled.
    a.SCENES.assign(show.SCENES.size(), KVN_SCENE{});
    a.OVERLAYS.assign(show.OVERLAYS.size(), ife_interface{});
    for (size_t i = 0; i < show.SCENES.size(); i++) {
        KVN_LOAD(a.SCENES[i], show.SCENES[i].NAME);
        KVN_LOADTEXTURES(a.SCENES[i], show.SCENETEXTURES.NAME);
    }
    for (size_t i = 0; i < show.OVERLAYS.size(); i++)
        IFE_LOAD(a.OVERLAYS[i], show.OVERLAYS[i].NAME, show.OVERLAYTEXTURES.NAME);
    KVN_INITFRAMEBUFFER();
    a.SHADER_SATURATE = LOADSHADER(DEMO_SHADERFILES[0][0], DEMO_SHADERFILES[0][1]);
    a.SHADER_BLUR = LOADSHADER(DEMO_SHADERFILES[1][0], DEMO_SHADERFILES[1][1]);
    if (!show.MUSIC.NAME.empty()) BASSADDMUSIC(show.MUSIC.NAME);
}

DemoPlan DEMO_PLAN(const DemoShow& SHOW, int32_t T) {
    DemoPlan p;
    for (size_t i = 0; i < SHOW.WINDOWS.size(); i++) {
        const DemoShowWindow& w = SHOW.WINDOWS[i];
        // Windows are half-open: with [0,1000) and [1000,2000), T 1000 falls in the second.
        if (T < w.START || T >= w.END) continue;
        // The first window that holds T wins; the break below stops the scan, and WINDOWS is kept
        // in time order without overlaps.
        p.WINDOW = int32_t(i);
        // A window without a scene leaves SCENE at -1 and FRAME, VARIANT and BLUR at their
        // defaults, so only its overlays are drawn.
        if (w.SCENE >= 0) {
            p.SCENE = w.SCENE;
            p.FRAME = scaled(T, w.OFFSET, w.DIVISOR);
            p.VARIANT = w.VARIANT;
            // Only variant A gets a blur strength; every other variant keeps 0.
            if (w.VARIANT == DemoVariant::A)
                p.BLUR = DEMO_BLURSTRENGTH(T, w.START, w.END - w.START, w.BLUR);
        }
        for (const DemoShowOverlay& o : w.OVERLAYS)
            p.OVERLAYS.push_back({o.ASSET, scaled(T, o.OFFSET, o.DIVISOR)});
        break;
    }
    return p;
}

void DEMO_DRAW(int32_t T) {
    const DemoPlan p = DEMO_PLAN(DEMO_SHOW, T);
    // Outside every window this returns before glClear, so the picture is not even cleared.
    if (p.WINDOW < 0) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    if (p.SCENE >= 0) {
        DEMO_SHOWNROWS(true);
        KVN_RENDERSCENEANIM(DEMO_ASSETS.SCENES[p.SCENE], p.FRAME);
        DEMO_SHOWNROWS(false);
        KVN_GETFRAMEBUFFER(0);
        // Post-processing runs only after a scene is drawn and grabbed; the overlays below go on
        // top of its result.
        DEMO_POSTFX(p.VARIANT, DEMO_ASSETS.SHADER_SATURATE, DEMO_ASSETS.SHADER_BLUR, p.BLUR);
    }
    for (const DemoOverlayDraw& o : p.OVERLAYS)
        IFE_RENDER(DEMO_ASSETS.OVERLAYS[o.OVERLAY], o.TIME);
}
