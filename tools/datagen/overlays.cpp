// datagen: the seven overlay files and the text images they show.
//
// Overlay times: the intro runs 0..1000 over 7 s, the title over 20 s, the greetings over 43 s,
// the credits over 101 s, and the cross-fade 0..1000 across each scene window. The virtual
// screen is 1024 x 768 (origin bottom left), drawn at 800 x 600: 1 unit = 0.78 pixels. Text
// images are drawn one texel per unit, so a 64-pixel font gives capitals of about 36 pixels on
// screen and a 48-pixel font about 27.
#include "datagen.h"

#include <cstdio>
#include <string>

namespace dg {

namespace {

struct Key {
    float t, x, y;
    int curve;
    float angle, w, h, r, g, b, a;
};

struct Layer {
    std::string texture, name;
    int blend;
    std::vector<Key> keys;
};

std::string num(float v) {
    char b[32];
    snprintf(b, sizeof b, "%g", double(v));
    return b;
}

// A layer is blended over its whole rectangle even where it is fully transparent. Where an
// alpha-blended layer rests or stays at alpha 0 it gets keys of zero size, so it draws no pixel
// there: the same picture for less work.
Layer hiddenWhenClear(Layer l) {
    if (l.blend != 2 || l.keys.empty()) return l;
    auto clear = [](const Key& k) { return k.a == 0; };
    auto hidden = [](Key k, float t) {
        k.t = t, k.w = k.h = 0, k.curve = 0;
        return k;
    };
    const std::vector<Key> in = l.keys;
    l.keys.clear();
    if (clear(in.front())) l.keys.push_back(hidden(in.front(), in.front().t - 1));
    for (size_t i = 0; i < in.size(); i++) {
        l.keys.push_back(in[i]);
        if (i + 1 < in.size() && clear(in[i]) && clear(in[i + 1]) && in[i + 1].t - in[i].t > 2) {
            l.keys.push_back(hidden(in[i], in[i].t + 1));
            l.keys.push_back(hidden(in[i + 1], in[i + 1].t - 1));
        }
    }
    if (clear(in.back())) l.keys.push_back(hidden(in.back(), in.back().t + 1));
    return l;
}

bool writeOverlay(const std::string& path, const std::string& title,
                  const std::vector<Layer>& layers) {
    std::string s = "# " + title + "\n# layers, then a whole number\n" +
                    std::to_string(layers.size()) + "\n0\n";
    for (const Layer& shown : layers) {
        const Layer l = hiddenWhenClear(shown);
        s += "# layer: " + l.name + "\n" + l.texture + "\nTextures\n" + l.name + "\n" +
             std::to_string(l.keys.size()) + "\n" + std::to_string(l.blend) + "\n";
        for (const Key& k : l.keys)
            s += num(k.t) + " " + num(k.x) + " " + num(k.y) + " " + std::to_string(k.curve) + " " +
                 num(k.angle) + " " + num(k.w) + " " + num(k.h) + " " + num(k.r) + " " + num(k.g) +
                 " " + num(k.b) + " " + num(k.a) + "\n";
    }
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(s.data(), 1, s.size(), f) == s.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
    return ok;
}

// A full-screen black layer whose opacity follows (time, alpha 0..255) pairs.
Layer blackFade(const std::string& name, const std::vector<std::pair<float, float>>& alpha) {
    Layer l{"feher.tga", name, 2, {}};
    for (auto [t, a] : alpha)
        l.keys.push_back({t, 512, 384, 0, 0, 1024, 768, 0, 0, 0, a});
    return l;
}

// A text image layer at (x, y) of size w x h that fades in over [t0, t1], holds, and fades out
// over [t2, t3]; it drifts by (dx, dy) over its whole life and grows by `grow`.
Layer textCard(const std::string& texture, const std::string& name, float x, float y, float w,
               float h, float t0, float t1, float t2, float t3, float dx = 0, float dy = 0,
               float grow = 0, float r = 255, float g = 255, float b = 255) {
    Layer l{texture, name, 2, {}};
    auto at = [&](float t, int curve, float a) {
        float f = (t - t0) / (t3 - t0);
        l.keys.push_back({t, x + dx * f, y + dy * f, curve, 0, w * (1 + grow * f),
                          h * (1 + grow * f), r, g, b, a});
    };
    at(t0, 1, 0);
    at(t1, 0, 255);
    at(t2, 2, 255);
    at(t3, 0, 0);
    return l;
}

} // namespace

bool makeTextImages(const std::string& dir, const std::string& fontDir) {
    const std::string sans = fontDir + "/DejaVuSans-Bold.ttf";
    const std::string serif = fontDir + "/DejaVuSerif-Bold.ttf";
    struct Text {
        const char* file;
        int w, h;
        const std::string* font;
        float px;
        std::vector<std::string> lines;
        Format format = Format::PNG;
    };
    // Body text at 56 pixels gives capitals of about 40 texels, 31 pixels on screen.
    const float body = 56;
    const std::vector<Text> texts = {
        {"ui/loading.png", 512, 128, &sans, body, {"LOADING"}, Format::PNG},
        {"ui/presents.tga", 1024, 128, &sans, body, {"KORVANE PRESENTS"}, Format::TGA},
        {"ui/title.png", 1024, 256, &serif, 96, {"DUSK CROSSING"}, Format::PNG},
        {"ui/subtitle.tga", 1024, 128, &sans, 52, {"A JOURNEY IN THREE ROOMS"}, Format::TGA_RLE},
        {"ui/greets_head.png", 1024, 128, &serif, 64, {"GREETINGS"}, Format::PNG},
        {"ui/greets1.png", 1024, 256, &sans, body, {"THE LAMPLIGHTERS", "NORTHWIND COLLECTIVE"}},
        {"ui/greets2.png", 1024, 256, &sans, body, {"PIXEL FORGE", "THE QUIET ENGINEERS"}},
        {"ui/greets3.png", 1024, 256, &sans, body, {"SOFTWARE RENDERERS", "EVERYWHERE"}},
        {"ui/credits1.png", 1024, 256, &sans, body, {"CODE", "THE KORVANE TEAM"}},
        {"ui/credits2.png", 1024, 256, &sans, body, {"MUSIC", "SYNTHESIZED BY MUSICGEN"}},
        {"ui/credits3.png", 1024, 256, &sans, body, {"SCENES AND TEXTURES", "GROWN BY DATAGEN"}},
        {"ui/theend.png", 1024, 256, &serif, 80, {"THANK YOU", "FOR WATCHING"}},
    };
    for (const Text& t : texts) {
        Image img(t.w, t.h);
        if (!renderText(img, *t.font, t.lines, t.px)) return false;
        if (!writeImage(img, t.format, dir + "/" + t.file, true)) return false;
    }
    return true;
}

bool makeOverlays(const std::string& dir) {
    const float W = 1024, H = 768;
    // In the scene windows the picture is a middle strip (y 154..614 here) between two bands,
    // with a black line at either edge; the names sit in the bands, clear of the lines.
    const float BAND_TOP = 692, BAND_BOTTOM = 74;
    // Loading screen: drawn once at time 0.
    std::vector<Layer> loading = {
        blackFade("background", {{0, 255}}),
        {"UI\\Loading.png", "loading text", 2, {{0, 512, 384, 0, 0, 512, 128, 230, 220, 200, 255}}},
        {"ui/bar.tga", "bar", 1, {{0, 512, 320, 0, 0, 400, 8, 200, 120, 60, 255}}},
    };
    // Intro title card over black, 0..1000 over 7 s.
    std::vector<Layer> intro = {
        blackFade("background", {{0, 255}}),
        textCard("ui/presents.tga", "presents", W / 2, H / 2, 1024, 128, 40, 160, 300, 400, 0, 10),
        textCard("ui/title.png", "title", W / 2, H / 2 + 20, 1024, 256, 420, 560, 820, 960, 0, 0,
                 0.08f, 255, 225, 190),
        textCard("ui/subtitle.tga", "subtitle", W / 2, H / 2 - 90, 1024, 128, 520, 640, 820, 960),
        {"ui/bar.tga",
         "line",
         1,
         {{420, 512, 330, 1, 0, 0, 6, 255, 150, 80, 255},
          {620, 512, 330, 0, 0, 700, 6, 255, 150, 80, 255},
          {820, 512, 330, 2, 0, 700, 6, 255, 150, 80, 255},
          {960, 512, 330, 0, 0, 900, 6, 0, 0, 0, 0}}},
        // A glint sweeps along the title while it fades in, turning as it goes.
        {"fx/sun.dds",
         "glint",
         1,
         {{430, 160, 404, 0, 0, 220, 220, 0, 0, 0, 255},
          {460, 250, 404, 0, 40, 220, 220, 255, 220, 170, 255},
          {560, 860, 404, 0, 180, 220, 220, 255, 220, 170, 255},
          {600, 900, 404, 0, 220, 220, 220, 0, 0, 0, 255}}},
    };
    std::vector<Layer> fadein = {blackFade("fade", {{0, 255}, {100, 0}})};
    // Every scene window starts from black and ends in black.
    std::vector<Layer> xfade = {blackFade("fade", {{0, 255}, {25, 0}, {972, 0}, {1000, 255}})};
    // The title over the hall, 36..56 s (negative times before: it rests on its first key).
    std::vector<Layer> title = {
        textCard("ui/title.png", "title", W / 2, 520, 1024, 256, 0, 90, 700, 850, 0, 0, 0.05f, 255,
                 230, 200),
        textCard("UI/SUBTITLE.TGA", "subtitle", W / 2, 440, 1024, 128, 60, 150, 700, 850),
    };
    // Greetings over the laboratory, 0..1000 over 43 s.
    std::vector<Layer> greets = {
        textCard("ui/greets_head.png", "header", W / 2, BAND_TOP, 1024, 128, 60, 120, 880, 940, 0,
                 0, 0, 140, 255, 200),
        textCard("ui/greets1.png", "group 1", W / 2, BAND_BOTTOM, 1024, 256, 120, 170, 340, 390,
                 -40, 0),
        textCard("ui/greets2.png", "group 2", W / 2, BAND_BOTTOM, 1024, 256, 400, 450, 620, 670, 40,
                 0),
        textCard("ui/greets3.png", "group 3", W / 2, BAND_BOTTOM, 1024, 256, 680, 730, 880, 930,
                 -40, 0),
    };
    // Credits over the train, 0..1000 over 101 s.
    std::vector<Layer> credits = {
        textCard("ui/credits1.png", "code", W / 2, BAND_BOTTOM, 1024, 256, 60, 90, 220, 250, 0, 12),
        textCard("ui/credits2.png", "music", W / 2, BAND_BOTTOM, 1024, 256, 290, 320, 450, 480, 0,
                 12),
        textCard("ui\\credits3.png", "data", W / 2, BAND_BOTTOM, 1024, 256, 520, 550, 680, 710, 0,
                 12),
        textCard("ui/theend.png", "the end", W / 2, 384, 1024, 256, 820, 860, 950, 975, 0, 0, 0.1f,
                 255, 220, 180),
    };
    return writeOverlay(dir + "/loading.ife", "loading screen", loading) &&
           writeOverlay(dir + "/intro.ife", "intro title card", intro) &&
           writeOverlay(dir + "/fadein.ife", "fade in from black", fadein) &&
           writeOverlay(dir + "/xfade.ife", "fade in and out of every scene", xfade) &&
           writeOverlay(dir + "/title.ife", "title over the great hall", title) &&
           writeOverlay(dir + "/greets.ife", "greetings over the laboratory", greets) &&
           writeOverlay(dir + "/credits.ife", "credits over the train", credits);
}

} // namespace dg
