// The soundtrack's score: chords, step patterns and melodies, laid out along the demo's timeline.
//
// 120 BPM, A minor. The scene cuts (7, 56, 99 s) fall on beats but not all on bar lines, so each
// section counts bars from its own start; a section that ends half a bar early ends on a fill.
//   0-7 s    intro: a swelling pad and a noise riser.
//   7-56 s   first scene: pads, arpeggio, bell theme at half speed, soft kick from 19 s.
//   56-99 s  second scene: drums, offbeat bass, lead theme; a snare roll into the drop.
//   99-200 s third scene: full groove, lead, a breakdown at 149 s, a build, the final groove and
//            a closing chord; the master fades to silence by 199.5 s.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct CHORD {
    int triad[3]; // pad register
    int bass;     // bass register root
};
const CHORD AM{{57, 60, 64}, 45};
const CHORD FM{{57, 60, 65}, 41};
const CHORD CM{{55, 60, 64}, 48};
const CHORD GM{{55, 59, 62}, 43};
const CHORD EM{{56, 59, 64}, 40};

const CHORD* const PROG_MAIN[4] = {&AM, &FM, &CM, &GM};
const CHORD* const PROG_BREAK[8] = {&FM, &GM, &AM, &AM, &FM, &GM, &EM, &EM};
const CHORD* const PROG_BUILD[4] = {&AM, &FM, &GM, &EM};

// A melody note: bar within the phrase, start step, length in steps, MIDI note.
struct PHRASENOTE {
    int bar, step, len, note;
};

// The theme over four bars of the main progression, played twice with a different answer.
const PHRASENOTE THEME[] = {
    {0, 0, 4, 69},  {0, 4, 2, 72},  {0, 6, 4, 76},  {0, 10, 2, 74}, {0, 12, 4, 72}, {1, 0, 6, 69},
    {1, 6, 2, 72},  {1, 8, 4, 77},  {1, 12, 4, 76}, {2, 0, 4, 76},  {2, 4, 4, 79},  {2, 8, 2, 76},
    {2, 10, 2, 74}, {2, 12, 4, 72}, {3, 0, 6, 74},  {3, 6, 2, 71},  {3, 8, 4, 67},  {3, 12, 2, 71},
    {3, 14, 2, 74}, {4, 0, 4, 76},  {4, 4, 4, 81},  {4, 8, 2, 79},  {4, 10, 2, 76}, {4, 12, 4, 72},
    {5, 0, 4, 77},  {5, 4, 2, 76},  {5, 6, 2, 72},  {5, 8, 8, 69},  {6, 0, 2, 67},  {6, 2, 2, 72},
    {6, 4, 4, 76},  {6, 8, 4, 79},  {6, 12, 4, 76}, {7, 0, 8, 74},  {7, 8, 4, 71},  {7, 12, 2, 74},
    {7, 14, 2, 76},
};

// The breakdown's slower answer over PROG_BREAK.
const PHRASENOTE BREAK_THEME[] = {
    {0, 0, 8, 72},  {0, 8, 4, 69},  {0, 12, 4, 72}, {1, 0, 8, 74}, {1, 8, 4, 71}, {1, 12, 4, 67},
    {2, 0, 12, 76}, {2, 12, 4, 72}, {3, 0, 16, 69}, {4, 0, 8, 77}, {4, 8, 4, 76}, {4, 12, 4, 72},
    {5, 0, 8, 79},  {5, 8, 4, 74},  {5, 12, 4, 71}, {6, 0, 8, 80}, {6, 8, 8, 76}, {7, 0, 16, 71},
};

// Step patterns, one character per sixteenth: 'x' full, 'o' soft, '.' rest.
const char* const KICK_FOUR = "x...x...x...x...";
const char* const KICK_HALF = "x...x...........";
const char* const CLAP_BACK = "....x.......x...";
const char* const HAT_OFF = "..x...x...x...x.";
const char* const HAT_SHAKE = "o.o.o.o.o.o.o.o.";
const char* const BASS_OFF = "..x...x...x...x.";
const char* const BASS_ROLL = ".xox.xox.xox.xox";
const char* const BASS_EIGHTS = "x.x.x.x.x.x.x.x.";
// Arpeggio: index into the chord's four arpeggio tones, per sixteenth.
const int ARP_STEPS[16] = {0, 1, 2, 1, 3, 2, 1, 2, 0, 1, 2, 1, 3, 2, 3, 1};

struct SONG {
    std::vector<NOTE> events;
    uint32_t seed;
};

void add(SONG& s, INSTRUMENT in, double t, float len, float pitch, float vel, float pan = 0.0f,
         float param = 0.0f) {
    s.events.push_back(NOTE{t, len, pitch, vel, pan, param, s.seed++, in});
}

float stepVel(char c, float vel) {
    return c == 'x' ? vel : c == 'o' ? vel * 0.55f : 0.0f;
}

// One bar of a drum pattern; `steps` < 16 plays a shortened bar.
void drumBar(SONG& s, INSTRUMENT in, const char* pat, double bar, float vel, float param = 0.0f,
             int steps = 16) {
    for (int i = 0; i < steps; i++) {
        float v = stepVel(pat[i], vel);
        if (v <= 0.0f) continue;
        float pan = in == INSTR_HAT       ? (i % 4 == 2 ? 0.25f : -0.35f)
                    : in == INSTR_OPENHAT ? 0.2f
                                          : 0.0f;
        add(s, in, bar + i * SONG_STEP, 0.0f, 0.0f, v, pan, param);
    }
}

void bassBar(SONG& s, const char* pat, double bar, const CHORD& c, float vel, float len) {
    for (int i = 0; i < 16; i++) {
        float v = stepVel(pat[i], vel);
        if (v > 0.0f) add(s, INSTR_BASS, bar + i * SONG_STEP, len, static_cast<float>(c.bass), v);
    }
}

// Sixteenths (or eighths with `every` = 2) over the chord's tones, an octave above the pad.
void arpBar(SONG& s, double bar, const CHORD& c, float vel, int every = 1, int steps = 16) {
    const int tones[4] = {c.triad[0] + 12, c.triad[1] + 12, c.triad[2] + 12, c.triad[0] + 24};
    for (int i = 0; i < steps; i += every) {
        float accent = i % 4 == 0 ? 1.0f : 0.75f;
        float pan = (i / every) % 2 ? 0.55f : -0.55f;
        add(s, INSTR_ARP, bar + i * SONG_STEP, 0.09f, static_cast<float>(tones[ARP_STEPS[i]]),
            vel * accent, pan);
    }
}

// A chord held for `len` seconds: the triad plus the root an octave up, spread across the stereo.
void padChord(SONG& s, double t, double len, const CHORD& c, float vel, float attack = 0.6f) {
    const int notes[4] = {c.triad[0], c.triad[1], c.triad[2], c.triad[0] + 12};
    const float pans[4] = {-0.3f, 0.3f, -0.15f, 0.15f};
    for (int k = 0; k < 4; k++)
        add(s, INSTR_PAD, t, static_cast<float>(len), static_cast<float>(notes[k]), vel, pans[k],
            attack);
}

// A melody; `stretch` 2 plays it at half speed. `octave` adds a quieter double an octave up.
template <size_t N>
void phrase(SONG& s, INSTRUMENT in, const PHRASENOTE (&notes)[N], double t, float vel,
            int stretch = 1, bool octave = false) {
    double step = SONG_STEP * stretch;
    for (const PHRASENOTE& p : notes) {
        double at = t + (p.bar * 16 + p.step) * step;
        float len = static_cast<float>(p.len * step * 0.92);
        float pan = in == INSTR_BELL ? (p.note % 2 ? 0.3f : -0.3f) : 0.0f;
        add(s, in, at, len, static_cast<float>(p.note), vel, pan);
        if (octave) add(s, in, at, len, static_cast<float>(p.note + 12), vel * 0.45f, pan);
    }
}

// A roll over `len` seconds whose notes get denser (eighths, sixteenths, thirty-seconds) and
// louder.
void snareRoll(SONG& s, double t, double len, float from, float to) {
    double at = t;
    while (at < t + len - 1e-9) {
        double x = (at - t) / len;
        add(s, INSTR_SNARE, at, 0.0f, 0.0f, static_cast<float>(from + (to - from) * x));
        at += x < 0.4 ? SONG_STEP * 2 : x < 0.8 ? SONG_STEP : SONG_STEP / 2;
    }
}

void sectionHit(SONG& s, double t, float vel) {
    add(s, INSTR_CRASH, t, 0.0f, 0.0f, vel, 0.0f);
    add(s, INSTR_BOOM, t, 0.0f, 0.0f, vel);
}

void intro(SONG& s) {
    // The pad swells over the intro and carries on into the first scene's opening chord.
    padChord(s, 0.0, 11.0, AM, 0.9f, 5.5f);
    add(s, INSTR_RISER, 1.5, 5.5f, 0.0f, 0.5f);
}

void firstScene(SONG& s) {
    constexpr double T = 7.0;
    sectionHit(s, T, 0.35f);
    for (int b = 0; b < 25; b++) {
        double bar = T + b * SONG_BAR;
        const CHORD& c = b < 24 ? *PROG_MAIN[(b / 2) % 4] : EM;
        int steps = b < 24 ? 16 : 8; // the scene ends half a bar in
        if (b >= 2 && b % 2 == 0) padChord(s, bar, b < 24 ? 2 * SONG_BAR : 1.0, c, 0.85f);
        float fadeIn = std::min(1.0f, 0.35f + b * 0.16f);
        arpBar(s, bar, c, 0.8f * fadeIn, b < 8 ? 2 : 1, steps);
        if (b >= 6 && b < 24) drumBar(s, INSTR_KICK, KICK_FOUR, bar, 0.42f, 0.12f);
        if (b >= 12 && b < 24) drumBar(s, INSTR_HAT, HAT_OFF, bar, 0.35f);
    }
    phrase(s, INSTR_BELL, THEME, T + 8 * SONG_BAR, 0.5f, 2);
    add(s, INSTR_RISER, 53.0, 3.0f, 0.0f, 0.4f);
}

void secondScene(SONG& s) {
    constexpr double T = 56.0;
    constexpr float DUCK = 0.4f;
    sectionHit(s, T, 0.8f);
    for (int b = 0; b < 22; b++) {
        double bar = T + b * SONG_BAR;
        const CHORD& c = b < 20 ? *PROG_MAIN[b % 4] : EM;
        if (b < 20) padChord(s, bar, SONG_BAR, c, 0.8f, 0.15f);
        if (b == 20) padChord(s, bar, 1.5 * SONG_BAR, c, 0.8f, 0.15f);
        arpBar(s, bar, c, 0.8f, 1, b < 21 ? 16 : 8);
        if (b < 20) {
            drumBar(s, INSTR_KICK, KICK_FOUR, bar, 1.0f, DUCK);
            drumBar(s, INSTR_CLAP, CLAP_BACK, bar, 0.9f);
            drumBar(s, INSTR_HAT, HAT_OFF, bar, 0.8f);
            if (b >= 8) drumBar(s, INSTR_HAT, HAT_SHAKE, bar, 0.4f);
            bassBar(s, BASS_OFF, bar, c, 0.9f, 0.2f);
        } else if (b == 20) {
            drumBar(s, INSTR_KICK, KICK_FOUR, bar, 0.9f, DUCK);
            bassBar(s, BASS_EIGHTS, bar, c, 0.8f, 0.18f);
        }
    }
    phrase(s, INSTR_LEAD, THEME, T + 4 * SONG_BAR, 0.8f);
    phrase(s, INSTR_LEAD, THEME, T + 12 * SONG_BAR, 0.85f);
    snareRoll(s, T + 20 * SONG_BAR, 1.5 * SONG_BAR, 0.25f, 0.9f);
    add(s, INSTR_RISER, 95.0, 4.0f, 0.0f, 0.7f);
}

void thirdScene(SONG& s) {
    constexpr double T = 99.0;
    constexpr float DUCK = 0.5f;
    auto bar = [&](int b) { return T + b * SONG_BAR; };
    auto groove = [&](int b, const CHORD& c, bool open) {
        drumBar(s, INSTR_KICK, KICK_FOUR, bar(b), 1.0f, DUCK);
        drumBar(s, INSTR_CLAP, CLAP_BACK, bar(b), 0.9f);
        drumBar(s, open ? INSTR_OPENHAT : INSTR_HAT, HAT_OFF, bar(b), open ? 0.7f : 0.8f);
        drumBar(s, INSTR_HAT, HAT_SHAKE, bar(b), 0.45f);
        bassBar(s, BASS_ROLL, bar(b), c, 0.9f, 0.1f);
    };

    // The drop, then the theme over the full groove.
    sectionHit(s, bar(0), 1.0f);
    for (int b = 0; b < 24; b++) {
        const CHORD& c = *PROG_MAIN[b % 4];
        padChord(s, bar(b), SONG_BAR, c, 0.8f, 0.1f);
        arpBar(s, bar(b), c, 0.85f);
        groove(b, c, b >= 8);
    }
    phrase(s, INSTR_LEAD, THEME, bar(8), 0.85f);
    phrase(s, INSTR_LEAD, THEME, bar(16), 0.9f);

    // A turnaround bar on the dominant: the kick stops halfway and a short roll leads out.
    padChord(s, bar(24), SONG_BAR, EM, 0.8f, 0.1f);
    arpBar(s, bar(24), EM, 0.8f);
    drumBar(s, INSTR_KICK, KICK_HALF, bar(24), 1.0f, DUCK);
    bassBar(s, BASS_EIGHTS, bar(24), EM, 0.8f, 0.18f);
    snareRoll(s, bar(24) + SONG_BAR / 2, SONG_BAR / 2, 0.3f, 0.8f);

    // Breakdown: pads, a quiet eighth-note arpeggio and the bell's answer.
    sectionHit(s, bar(25), 0.6f);
    for (int b = 25; b < 33; b++) {
        const CHORD& c = *PROG_BREAK[b - 25];
        padChord(s, bar(b), SONG_BAR, c, 0.9f, 0.5f);
        arpBar(s, bar(b), c, 0.6f, 2);
    }
    phrase(s, INSTR_BELL, BREAK_THEME, bar(25), 0.6f);

    // Build: the kick returns, the bass pushes eighths, the roll tightens under a riser.
    for (int b = 33; b < 37; b++) {
        const CHORD& c = *PROG_BUILD[b - 33];
        padChord(s, bar(b), SONG_BAR, c, 0.8f, 0.2f);
        arpBar(s, bar(b), c, 0.7f + 0.05f * (b - 33));
        drumBar(s, INSTR_KICK, KICK_FOUR, bar(b), 0.6f + 0.1f * (b - 33), DUCK);
        bassBar(s, BASS_OFF, bar(b), c, 0.8f, 0.2f);
    }
    snareRoll(s, bar(33), 4 * SONG_BAR, 0.15f, 1.0f);
    add(s, INSTR_RISER, bar(33), static_cast<float>(4 * SONG_BAR), 0.0f, 0.8f);

    // The final groove with the theme doubled an octave up, then the closing chord.
    sectionHit(s, bar(37), 1.0f);
    for (int b = 37; b < 47; b++) {
        const CHORD& c = *PROG_MAIN[(b - 37) % 4];
        padChord(s, bar(b), SONG_BAR, c, 0.8f, 0.1f);
        arpBar(s, bar(b), c, 0.85f);
        groove(b, c, true);
    }
    phrase(s, INSTR_LEAD, THEME, bar(37), 0.9f, 1, true);
    sectionHit(s, bar(47), 0.9f);
    add(s, INSTR_KICK, bar(47), 0.0f, 0.0f, 1.0f, 0.0f, DUCK);
    add(s, INSTR_BASS, bar(47), 1.5f, static_cast<float>(AM.bass), 0.9f);
    padChord(s, bar(47), 5.0, AM, 0.9f, 0.05f);
    for (int b = 47; b < 49; b++)
        arpBar(s, bar(b), AM, 0.7f - 0.25f * (b - 47), 2);
}

std::vector<NOTE> compose() {
    SONG s{{}, 1};
    intro(s);
    firstScene(s);
    secondScene(s);
    thirdScene(s);
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const NOTE& a, const NOTE& b) { return a.time < b.time; });
    return s.events;
}

} // namespace

const std::vector<NOTE>& SONG_EVENTS() {
    static const std::vector<NOTE> events = compose();
    return events;
}

float SONG_CURVE(const double (*points)[2], size_t count, double t) {
    size_t k = 1;
    while (k < count - 1 && t > points[k][0])
        k++;
    double x = std::clamp((t - points[k - 1][0]) / (points[k][0] - points[k - 1][0]), 0.0, 1.0);
    return static_cast<float>(points[k - 1][1] * std::pow(points[k][1] / points[k - 1][1], x));
}

float SONG_ARPCUTOFF(double t) {
    // Opens through the first scene, dips for the breakdown and sweeps up through the build.
    static const double POINTS[][2] = {{0, 500},    {7, 500},    {56, 2200}, {97, 3000},
                                       {99, 3200},  {147, 3200}, {149, 900}, {165, 1400},
                                       {173, 4200}, {175, 3600}, {201, 3600}};
    return SONG_CURVE(POINTS, std::size(POINTS), t);
}

float SONG_PADCUTOFF(double t) {
    static const double POINTS[][2] = {{0, 250},    {7, 1300},   {56, 1700},  {99, 2300},
                                       {149, 1100}, {165, 1300}, {173, 2500}, {201, 2000}};
    return SONG_CURVE(POINTS, std::size(POINTS), t);
}
