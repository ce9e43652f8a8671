// Demo timeline: asset loading in its fixed order, and the four windows of the show.
#include "timeline.h"

#include "Bass/bass.h"
#include "Korvane/kvn_capture.h"
#include "Korvane/kvn_io.h"
#include "Korvane/kvn_scene.h"
#include "Korvane/kvn_textures.h"
#include "Korvane/shaders.h"
#include "ife/ife_main.h"

DemoAssets DEMO_ASSETS;

namespace {

// Frames and overlay times: the offset comes off the integer reading, the quotient is taken in
// double precision, the result is single precision.
float scaled(int32_t t, int32_t offset, double divisor) {
    return static_cast<float>((t - offset) / divisor);
}

} // namespace

void DEMO_LOAD_LOADING() {
    IFE_LOAD(DEMO_ASSETS.OVERLAY_LOADING, "2ddata/loading.ife", "Textures");
}

void DEMO_DRAW_LOADING() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    IFE_RENDER(DEMO_ASSETS.OVERLAY_LOADING, 0.0f);
}

void DEMO_LOAD() {
    DemoAssets& a = DEMO_ASSETS;
    const struct {
        KVN_SCENE& scene;
        const char* file;
    } scenes[] = {{a.SCENE_TRAIN, "3ddata\\train.kvn"},
                  {a.SCENE_LABOR, "3ddata\\labor.kvn"},
                  {a.SCENE_TEREM, "3ddata\\terem.kvn"}};
    for (const auto& s : scenes) {
        KVN_LOAD(s.scene, s.file);
        KVN_LOADTEXTURES(s.scene, "textures");
    }
    const struct {
        ife_interface& overlay;
        const char* file;
    } overlays[] = {
        {a.OVERLAY_INTRO, "2ddata/intro.ife"}, {a.OVERLAY_FADEIN, "2ddata/fadein.ife"},
        {a.OVERLAY_XFADE, "2ddata/xfade.ife"}, {a.OVERLAY_GREETS, "2ddata/greets.ife"},
        {a.OVERLAY_TITLE, "2ddata/title.ife"}, {a.OVERLAY_CREDITS, "2ddata/credits.ife"}};
    for (const auto& o : overlays)
        IFE_LOAD(o.overlay, o.file, "Textures");
    KVN_INITFRAMEBUFFER();
    a.SHADER_SATURATE = LOADSHADER("shaders/saturate.vs", "shaders/saturate.ps");
    a.SHADER_BLUR = LOADSHADER("shaders/gauss_blur_h.vs", "shaders/gauss_blur_h.ps");
    BASSADDMUSIC("data/music.ogg");
}

DemoPlan DEMO_PLAN(int32_t T) {
    DemoAssets& a = DEMO_ASSETS;
    if (T < 7000)
        return {.WINDOW = DemoWindow::INTRO,
                .OVERLAYS = 1,
                .OVERLAY = {{&a.OVERLAY_INTRO, scaled(T, 0, 7.0)}}};
    if (T < 56000)
        return {.WINDOW = DemoWindow::FIRST_SCENE,
                .SCENE = &a.SCENE_TEREM,
                .FRAME = scaled(T, 7000, 33.0),
                .VARIANT = DemoVariant::A,
                .BLUR = DEMO_BLURSTRENGTH(T),
                .OVERLAYS = 2,
                .OVERLAY = {{&a.OVERLAY_TITLE, scaled(T, 36000, 20.0)},
                            {&a.OVERLAY_XFADE, scaled(T, 7000, 49.0)}}};
    // The second and third scenes and their overlays share one clock.
    if (T < 99000) {
        float time = scaled(T, 56000, 43.0);
        return {.WINDOW = DemoWindow::SECOND_SCENE,
                .SCENE = &a.SCENE_LABOR,
                .FRAME = time,
                .VARIANT = DemoVariant::B,
                .OVERLAYS = 2,
                .OVERLAY = {{&a.OVERLAY_GREETS, time}, {&a.OVERLAY_XFADE, time}}};
    }
    if (T < DEMO_SHOW_END) {
        float time = scaled(T, 99000, 101.0);
        return {.WINDOW = DemoWindow::THIRD_SCENE,
                .SCENE = &a.SCENE_TRAIN,
                .FRAME = time,
                .VARIANT = DemoVariant::C,
                .OVERLAYS = 2,
                .OVERLAY = {{&a.OVERLAY_CREDITS, time}, {&a.OVERLAY_XFADE, time}}};
    }
    return {};
}

void DEMO_DRAW(int32_t T) {
    const DemoPlan p = DEMO_PLAN(T);
    if (p.WINDOW == DemoWindow::NONE) return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    if (p.SCENE) {
        KVN_RENDERSCENEANIM(*p.SCENE, p.FRAME);
        KVN_GETFRAMEBUFFER(0);
        DEMO_POSTFX(p.VARIANT, DEMO_ASSETS.SHADER_SATURATE, DEMO_ASSETS.SHADER_BLUR, p.BLUR);
    }
    for (int32_t i = 0; i < p.OVERLAYS; i++)
        IFE_RENDER(*p.OVERLAY[i].OVERLAY, p.OVERLAY[i].TIME);
}
