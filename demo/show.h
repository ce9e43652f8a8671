// The show file: the music, the end, the asset list in its loading order and the windows of the
// timeline, read from TOML text.
//
// The reader only parses and checks; it loads nothing and touches no GL, so the demo, the capture
// tool, the tests and the fuzz target share it. Every problem is one message that names the file,
// the line and the column: "show.toml:12:3: window "intro": divisor must be greater than 0".
#pragma once

#include "postfx.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A file the show names, as written (relative to the demo's folder), and where it is named.
struct DemoShowFile {
    std::string NAME;
    int32_t LINE = 0, COLUMN = 0;
};

// One overlay of a window: drawn at (t - OFFSET) / DIVISOR.
struct DemoShowOverlay {
    int32_t ASSET = 0; // index into DemoShow::OVERLAYS
    int32_t OFFSET = 0;
    double DIVISOR = 1;
};

// One window of the timeline: from START to before END its scene is drawn at frame
// (t - OFFSET) / DIVISOR, post-processed by VARIANT, then its overlays in order.
struct DemoShowWindow {
    std::string NAME;
    int32_t START = 0, END = 0;
    int32_t SCENE = -1; // index into DemoShow::SCENES; -1: overlays only
    int32_t OFFSET = 0;
    double DIVISOR = 1;
    DemoVariant VARIANT = DemoVariant::NONE;
    double BLUR = 0; // variant A's strength at START, falling linearly to 0 at END
    std::vector<DemoShowOverlay> OVERLAYS;
};

struct DemoShow {
    std::string PATH;   // the file as named in messages
    DemoShowFile MUSIC; // empty NAME: no music
    int32_t END = 0;    // nothing is drawn from here on; the demo ends 1000 ms later
    double TEMPO = 0;   // beats per minute; 0: none given
    int32_t BEATSPERBAR = 4;
    DemoShowFile SCENETEXTURES = {"textures"}, OVERLAYTEXTURES = {"Textures"}; // folders
    DemoShowFile LOADING;                       // the loading screen's overlay; empty NAME: none
    std::vector<DemoShowFile> SCENES, OVERLAYS; // every asset, in loading order
    std::vector<DemoShowWindow> WINDOWS;        // in time order, not overlapping
};

// Parses TEXT as the show file NAME into SHOW. Returns "" or one line
// "NAME:LINE:COLUMN: what is wrong" (SHOW is then unspecified). Checks the syntax, every key and
// type, the order of the windows, divisors, tempo and that every time lies within the show.
std::string DEMO_PARSESHOW(std::string_view TEXT, const std::string& NAME, DemoShow& SHOW);
// DEMO_PARSESHOW on the file PATH, then that every file it names can be opened and every texture
// folder listed (through the data-file resolver). Needs the base module.
std::string DEMO_READSHOW(const std::string& PATH, DemoShow& SHOW);

// The default show, built into the program (the text of data/show.toml); its name in messages is
// DEMO_DEFAULTSHOWNAME.
extern const char* const DEMO_DEFAULTSHOW;
constexpr const char* DEMO_DEFAULTSHOWNAME = "show.toml (built in)";

// A show time as "bar:beat" for a show with a tempo ("12:3", the beat cut to a whole number), or
// "" without one.
std::string DEMO_BARBEAT(const DemoShow& SHOW, int32_t T);
