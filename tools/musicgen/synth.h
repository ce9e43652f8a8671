// Soundtrack synthesizer internals: note events, DSP building blocks and the instrument table.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr float SYNTH_RATE = 44100.0f;
constexpr double SYNTH_PI = 3.14159265358979323846;

// The song runs at 120 BPM: a bar is 2 s, a sixteenth 0.125 s.
constexpr double SONG_BAR = 2.0;
constexpr double SONG_STEP = SONG_BAR / 16.0;

enum INSTRUMENT : uint8_t {
    INSTR_PAD,
    INSTR_ARP,
    INSTR_BASS,
    INSTR_LEAD,
    INSTR_BELL,
    INSTR_KICK,
    INSTR_SNARE,
    INSTR_CLAP,
    INSTR_HAT,
    INSTR_OPENHAT,
    INSTR_CRASH,
    INSTR_RISER,
    INSTR_BOOM,
    INSTR_COUNT
};

// One event of the song. `len` is the gate time; each instrument adds its own release tail.
struct NOTE {
    double time;   // onset, seconds from the start of the music
    float len;     // gate, seconds
    float pitch;   // MIDI note number (unused by drums)
    float vel;     // 0..1
    float pan;     // -1 left .. +1 right
    float param;   // instrument-specific: pad attack, kick ducking depth, ...
    uint32_t seed; // noise and oscillator phases
    INSTRUMENT instr;
};

// The whole song, sorted by onset; built once.
const std::vector<NOTE>& SONG_EVENTS();

// Renders `count` frames of one note from its onset into `l` and `r` (overwritten).
typedef void (*INSTR_FUNC)(const NOTE& n, int64_t count, float* l, float* r);

struct INSTR_INFO {
    INSTR_FUNC render;
    float tail;  // seconds of sound after the gate ends
    float gain;  // into the main mix
    float send;  // into the delay
    bool ducked; // pumped by the kick
};

extern const INSTR_INFO INSTR_TABLE[INSTR_COUNT];

// A note's whole length in frames, gate and tail; its onset frame.
inline int64_t NOTE_FRAMES(const NOTE& n) {
    return std::llround((n.len + INSTR_TABLE[n.instr].tail) * SYNTH_RATE);
}
inline int64_t NOTE_ONSET(const NOTE& n) {
    return std::llround(n.time * SYNTH_RATE);
}

// Song-time automation: filter cutoffs in Hz, interpolated exponentially between (time, Hz) points.
float SONG_CURVE(const double (*points)[2], size_t count, double t);
float SONG_ARPCUTOFF(double t);
float SONG_PADCUTOFF(double t);

// ---- DSP building blocks ----

inline float MIDIFREQ(float note) {
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// xorshift32; a fixed seed per note keeps every render identical.
struct RNG {
    uint32_t s;
};
inline RNG RNG_MAKE(uint32_t seed) {
    uint32_t h = seed * 2654435761u + 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return RNG{h | 1u};
}
inline float RNG_NOISE(RNG& r) {
    r.s ^= r.s << 13;
    r.s ^= r.s >> 17;
    r.s ^= r.s << 5;
    return static_cast<float>(static_cast<int32_t>(r.s)) * (1.0f / 2147483648.0f);
}
inline float RNG_UNIT(RNG& r) {
    return 0.5f * (RNG_NOISE(r) + 1.0f);
}

// Band-limited oscillator (polyBLEP) with phase in 0..1.
struct OSC {
    double phase;
    double inc;
};
inline OSC OSC_MAKE(float freq, float phase) {
    return OSC{phase, freq / SYNTH_RATE};
}
inline float OSC_BLEP(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return static_cast<float>(t + t - t * t - 1.0);
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return static_cast<float>(t * t + t + t + 1.0);
    }
    return 0.0f;
}
inline void OSC_STEP(OSC& o) {
    o.phase += o.inc;
    if (o.phase >= 1.0) o.phase -= 1.0;
}
inline float OSC_SAW(OSC& o) {
    float v = static_cast<float>(2.0 * o.phase - 1.0) - OSC_BLEP(o.phase, o.inc);
    OSC_STEP(o);
    return v;
}
inline float OSC_SQUARE(OSC& o) {
    double p2 = o.phase + 0.5;
    if (p2 >= 1.0) p2 -= 1.0;
    float v = (o.phase < 0.5 ? 1.0f : -1.0f) + OSC_BLEP(o.phase, o.inc) - OSC_BLEP(p2, o.inc);
    OSC_STEP(o);
    return v;
}
inline float OSC_SINE(OSC& o) {
    float v = static_cast<float>(std::sin(2.0 * SYNTH_PI * o.phase));
    OSC_STEP(o);
    return v;
}

// Two-pole state-variable filter (trapezoidal), coefficients set at control rate.
struct SVF {
    float ic1, ic2, a1, a2, a3, k;
};
inline void SVF_SET(SVF& f, float cutoff, float q) {
    cutoff = std::fmin(std::fmax(cutoff, 20.0f), 0.45f * SYNTH_RATE);
    float g = static_cast<float>(std::tan(SYNTH_PI * cutoff / SYNTH_RATE));
    f.k = 1.0f / q;
    f.a1 = 1.0f / (1.0f + g * (g + f.k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
}
inline SVF SVF_MAKE(float cutoff, float q) {
    SVF f{};
    SVF_SET(f, cutoff, q);
    return f;
}
// One sample in; band-pass and high-pass come from the same state.
inline float SVF_RUN(SVF& f, float v0, float* band = nullptr, float* high = nullptr) {
    float v3 = v0 - f.ic2;
    float v1 = f.a1 * f.ic1 + f.a2 * v3;
    float v2 = f.ic2 + f.a2 * f.ic1 + f.a3 * v3;
    f.ic1 = 2.0f * v1 - f.ic1;
    f.ic2 = 2.0f * v2 - f.ic2;
    if (band) *band = v1;
    if (high) *high = v0 - f.k * v1 - v2;
    return v2;
}

// Attack-decay-sustain-release envelope, stepped one sample at a time.
struct ADSR {
    float level, attack, decay, sustain, release, gate, relStep;
    int64_t pos;
};
inline ADSR ADSR_MAKE(float a, float d, float s, float r, float gate) {
    ADSR e{};
    e.attack = 1.0f / std::fmax(a * SYNTH_RATE, 1.0f);
    e.decay = std::exp(-1.0f / std::fmax(d * SYNTH_RATE, 1.0f));
    e.sustain = s;
    e.release = 1.0f / std::fmax(r * SYNTH_RATE, 1.0f);
    e.gate = gate * SYNTH_RATE;
    return e;
}
inline float ADSR_STEP(ADSR& e) {
    if (static_cast<float>(e.pos++) < e.gate) {
        if (e.attack > 0.0f) {
            e.level += e.attack;
            if (e.level >= 1.0f) {
                e.level = 1.0f;
                e.attack = 0.0f;
            }
        } else {
            e.level = e.sustain + (e.level - e.sustain) * e.decay;
        }
    } else {
        // Linear release from wherever the gate left the level, so the note ends at exactly 0.
        if (e.relStep == 0.0f) e.relStep = std::fmax(e.level, 1e-6f) * e.release;
        e.level -= e.relStep;
        if (e.level < 0.0f) e.level = 0.0f;
    }
    return e.level;
}

// Equal-power pan gains.
inline void PANGAINS(float pan, float& gl, float& gr) {
    float a = static_cast<float>((pan + 1.0f) * 0.25f * SYNTH_PI);
    gl = std::cos(a);
    gr = std::sin(a);
}
