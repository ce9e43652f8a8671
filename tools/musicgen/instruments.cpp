// The soundtrack's instruments: one function per instrument, each rendering one note from its
// onset.
#include "synth.h"

#include <algorithm>

namespace {

// Coefficients change every CONTROL samples; cheap and smooth enough for filter sweeps.
constexpr int64_t CONTROL = 32;

float cents(float c) {
    return std::exp2(c / 1200.0f);
}

// Short fade over the last 5 ms of a note's whole length, so the end of its tail never clicks.
float tailFade(int64_t i, int64_t total) {
    constexpr float FADE = 0.005f * SYNTH_RATE;
    return std::min(1.0f, static_cast<float>(total - i) / FADE);
}

double songTime(const NOTE& n, int64_t i) {
    return n.time + static_cast<double>(i) / SYNTH_RATE;
}

// The saw voice of the pad, arpeggio and lead: two saws detuned apart and split left and right,
// an oscillator under them at `under` times the pitch, and a filter per side.
struct SAWVOICE {
    OSC left, right, under;
    SVF fl, fr;
};

SAWVOICE sawVoice(const NOTE& n, float detune, float under, float cutoff, float q) {
    RNG rng = RNG_MAKE(n.seed);
    float f = MIDIFREQ(n.pitch);
    SAWVOICE v;
    v.left = OSC_MAKE(f * cents(-detune), RNG_UNIT(rng));
    v.right = OSC_MAKE(f * cents(+detune), RNG_UNIT(rng));
    v.under = OSC_MAKE(f * under, RNG_UNIT(rng));
    v.fl = v.fr = SVF_MAKE(cutoff, q);
    return v;
}

// One frame: both saws over `shared` (mostly the under oscillator), filtered, times `gain`.
void sawVoiceRun(SAWVOICE& v, float shared, float gain, float* l, float* r) {
    *l = SVF_RUN(v.fl, OSC_SAW(v.left) + shared) * gain;
    *r = SVF_RUN(v.fr, OSC_SAW(v.right) + shared) * gain;
}

// The pad's brightness follows the song; a slow drift keeps long chords alive.
float padCutoff(double t) {
    return SONG_PADCUTOFF(t) * static_cast<float>(1.0 + 0.15 * std::sin(2.0 * SYNTH_PI * 0.13 * t));
}

// Warm detuned saws over a centred one. `param` is the attack time.
void pad(const NOTE& n, int64_t count, float* l, float* r) {
    SAWVOICE v = sawVoice(n, 11.0f, 1.0f, padCutoff(n.time), 0.8f);
    // Short chords release sooner so neighbours do not smear into each other.
    float release = std::clamp(0.35f * n.len, 0.4f, 1.2f);
    ADSR env = ADSR_MAKE(n.param > 0.0f ? n.param : 0.6f, 1.0f, 1.0f, release, n.len);
    for (int64_t i = 0; i < count; i++) {
        if (i % CONTROL == 0) {
            float cut = padCutoff(songTime(n, i));
            SVF_SET(v.fl, cut, 0.8f);
            SVF_SET(v.fr, cut * 1.07f, 0.8f);
        }
        float mid = OSC_SAW(v.under) * 0.6f;
        sawVoiceRun(v, mid, ADSR_STEP(env) * n.vel, l + i, r + i);
    }
}

// Plucked saws and a square an octave down through a resonant low-pass whose opening follows
// the song.
void arp(const NOTE& n, int64_t count, float* l, float* r) {
    const float base = SONG_ARPCUTOFF(n.time);
    SAWVOICE v = sawVoice(n, 6.0f, 0.5f, base, 1.6f);
    ADSR env = ADSR_MAKE(0.002f, 0.22f, 0.0f, 0.25f, n.len);
    float gl, gr;
    PANGAINS(n.pan, gl, gr);
    for (int64_t i = 0; i < count; i++) {
        if (i % CONTROL == 0) {
            float t = static_cast<float>(i) / SYNTH_RATE;
            float cut = base * (1.0f + 3.0f * std::exp(-t / 0.06f));
            SVF_SET(v.fl, cut, 1.6f);
            SVF_SET(v.fr, cut, 1.6f);
        }
        sawVoiceRun(v, OSC_SQUARE(v.under) * 0.35f, ADSR_STEP(env) * n.vel, l + i, r + i);
        l[i] *= gl;
        r[i] *= gr;
    }
}

// Saw with a sine sub an octave down and a short filter pluck; mono in the middle.
void bass(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    RNG rng = RNG_MAKE(n.seed);
    float f = MIDIFREQ(n.pitch);
    OSC saw = OSC_MAKE(f, RNG_UNIT(rng));
    OSC sub = OSC_MAKE(f * 0.5f, 0.0f);
    SVF flt = SVF_MAKE(200.0f, 1.1f);
    ADSR env = ADSR_MAKE(0.003f, 0.25f, 0.65f, 0.05f, n.len);
    for (int64_t i = 0; i < count; i++) {
        if (i % CONTROL == 0) {
            float t = static_cast<float>(i) / SYNTH_RATE;
            SVF_SET(flt, 160.0f + 1500.0f * n.vel * std::exp(-t / 0.07f), 1.1f);
        }
        float e = ADSR_STEP(env) * n.vel;
        float v = (SVF_RUN(flt, OSC_SAW(saw)) + 0.8f * OSC_SINE(sub)) * e * tailFade(i, total);
        l[i] = v;
        r[i] = v;
    }
}

// Detuned saws and a square an octave down, with a delayed vibrato.
void lead(const NOTE& n, int64_t count, float* l, float* r) {
    SAWVOICE v = sawVoice(n, 7.0f, 0.5f, 3000.0f, 0.9f);
    const double incl = v.left.inc, incr = v.right.inc, incu = v.under.inc;
    ADSR env = ADSR_MAKE(0.008f, 0.35f, 0.7f, 0.2f, n.len);
    for (int64_t i = 0; i < count; i++) {
        if (i % CONTROL == 0) {
            float t = static_cast<float>(i) / SYNTH_RATE;
            float depth = std::clamp((t - 0.25f) / 0.3f, 0.0f, 1.0f) * 0.18f;
            double vib =
                std::exp2(depth * std::sin(2.0f * static_cast<float>(SYNTH_PI) * 5.5f * t) / 12.0f);
            v.left.inc = incl * vib;
            v.right.inc = incr * vib;
            v.under.inc = incu * vib;
            float cut = 1800.0f + 3200.0f * std::exp(-t / 0.2f);
            SVF_SET(v.fl, cut, 0.9f);
            SVF_SET(v.fr, cut, 0.9f);
        }
        sawVoiceRun(v, OSC_SQUARE(v.under) * 0.4f, ADSR_STEP(env) * n.vel, l + i, r + i);
    }
}

// Two-operator FM bell: the modulation index decays faster than the tone.
void bell(const NOTE& n, int64_t count, float* l, float* r) {
    float f = MIDIFREQ(n.pitch);
    double cl = f * cents(-3.0f) / SYNTH_RATE, cr = f * cents(+3.0f) / SYNTH_RATE;
    double m = 3.5 * f / SYNTH_RATE;
    double pl = 0.0, pr = 0.25, pm = 0.0;
    ADSR env = ADSR_MAKE(0.002f, 1.1f, 0.0f, 0.4f, n.len);
    float gl, gr;
    PANGAINS(n.pan, gl, gr);
    for (int64_t i = 0; i < count; i++) {
        float t = static_cast<float>(i) / SYNTH_RATE;
        float index = 0.3f + 2.2f * std::exp(-t / 0.25f);
        double mod = index * std::sin(2.0 * SYNTH_PI * pm);
        float e = ADSR_STEP(env) * n.vel;
        l[i] = static_cast<float>(std::sin(2.0 * SYNTH_PI * pl + mod)) * e * gl;
        r[i] = static_cast<float>(std::sin(2.0 * SYNTH_PI * pr + mod)) * e * gr;
        pl += cl;
        pr += cr;
        pm += m;
        if (pl >= 1.0) pl -= 1.0;
        if (pr >= 1.0) pr -= 1.0;
        if (pm >= 1.0) pm -= 1.0;
    }
}

// Sine with a falling pitch, lightly saturated; a soft velocity gives a softer thump.
void kick(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    constexpr double TAU = 0.04, BASE = 47.0;
    double sweep = 60.0 + 110.0 * n.vel;
    const float drive = 1.2f + n.vel, norm = 1.0f / std::tanh(drive);
    for (int64_t i = 0; i < count; i++) {
        double t = static_cast<double>(i) / SYNTH_RATE;
        double phase = BASE * t + sweep * TAU * (1.0 - std::exp(-t / TAU));
        float attack = std::min(1.0f, static_cast<float>(t / 0.0015));
        float amp = attack * static_cast<float>(std::exp(-t / 0.15));
        float v = std::tanh(drive * static_cast<float>(std::sin(2.0 * SYNTH_PI * phase)) * amp);
        v *= norm * n.vel * tailFade(i, total);
        l[i] = v;
        r[i] = v;
    }
}

// Tuned body plus a high-passed noise burst.
void snare(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    RNG rng = RNG_MAKE(n.seed);
    SVF hp = SVF_MAKE(1800.0f, 0.7f);
    OSC body = OSC_MAKE(185.0f, 0.0f);
    for (int64_t i = 0; i < count; i++) {
        float t = static_cast<float>(i) / SYNTH_RATE;
        float band, high;
        SVF_RUN(hp, RNG_NOISE(rng), &band, &high);
        float noise = (high + 0.5f * band) * std::exp(-t / 0.13f);
        float tone = OSC_SINE(body) * std::exp(-t / 0.05f) * 0.8f;
        float v = (noise + tone) * n.vel * std::min(1.0f, t / 0.001f) * tailFade(i, total);
        l[i] = v;
        r[i] = v;
    }
}

// Three quick noise bursts and a short room, band-passed, two noise streams for width.
void clap(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    RNG rl = RNG_MAKE(n.seed), rr = RNG_MAKE(n.seed ^ 0x5bd1e995u);
    SVF bl = SVF_MAKE(1150.0f, 1.3f), br = SVF_MAKE(1250.0f, 1.3f);
    for (int64_t i = 0; i < count; i++) {
        float t = static_cast<float>(i) / SYNTH_RATE;
        float env = 0.0f;
        for (float at : {0.0f, 0.011f, 0.022f})
            if (t >= at) env = std::max(env, std::exp(-(t - at) / 0.005f));
        if (t >= 0.022f) env = std::max(env, 0.6f * std::exp(-(t - 0.022f) / 0.12f));
        env *= n.vel * tailFade(i, total);
        float band;
        SVF_RUN(bl, RNG_NOISE(rl), &band);
        l[i] = band * env * 2.0f;
        SVF_RUN(br, RNG_NOISE(rr), &band);
        r[i] = band * env * 2.0f;
    }
}

// Metallic square cluster over high-passed noise; the decay sets closed or open.
void hatWithDecay(const NOTE& n, int64_t count, float* l, float* r, float decay) {
    const int64_t total = NOTE_FRAMES(n);
    static const float PARTIALS[6] = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
    RNG rng = RNG_MAKE(n.seed);
    OSC osc[6];
    for (int k = 0; k < 6; k++)
        osc[k] = OSC_MAKE(PARTIALS[k] * 1.9f, RNG_UNIT(rng));
    SVF hp = SVF_MAKE(7500.0f, 0.8f);
    float gl, gr;
    PANGAINS(n.pan, gl, gr);
    for (int64_t i = 0; i < count; i++) {
        float t = static_cast<float>(i) / SYNTH_RATE;
        float metal = 0.0f;
        for (OSC& o : osc)
            metal += OSC_SQUARE(o);
        float high;
        SVF_RUN(hp, 0.12f * metal + RNG_NOISE(rng), nullptr, &high);
        float v =
            high * std::exp(-t / decay) * n.vel * std::min(1.0f, t / 0.0005f) * tailFade(i, total);
        l[i] = v * gl;
        r[i] = v * gr;
    }
}
void hat(const NOTE& n, int64_t count, float* l, float* r) {
    hatWithDecay(n, count, l, r, 0.03f);
}
void openhat(const NOTE& n, int64_t count, float* l, float* r) {
    hatWithDecay(n, count, l, r, 0.16f);
}

// Long wide wash of high-passed noise.
void crash(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    RNG rl = RNG_MAKE(n.seed), rr = RNG_MAKE(n.seed ^ 0x68e31da4u);
    SVF hl = SVF_MAKE(4500.0f, 0.7f), hr = hl;
    for (int64_t i = 0; i < count; i++) {
        float t = static_cast<float>(i) / SYNTH_RATE;
        float env = std::exp(-t / 0.8f) * n.vel * std::min(1.0f, t / 0.002f) * tailFade(i, total);
        float high;
        SVF_RUN(hl, RNG_NOISE(rl), nullptr, &high);
        l[i] = high * env;
        SVF_RUN(hr, RNG_NOISE(rr), nullptr, &high);
        r[i] = high * env;
    }
}

// Noise swept upward through a band-pass over the gate, growing louder, faded out over the tail.
void riser(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    RNG rl = RNG_MAKE(n.seed), rr = RNG_MAKE(n.seed ^ 0x27d4eb2fu);
    SVF bl = SVF_MAKE(300.0f, 2.0f), br = bl;
    float gate = n.len * SYNTH_RATE;
    for (int64_t i = 0; i < count; i++) {
        float x = std::min(1.0f, static_cast<float>(i) / gate);
        if (i % CONTROL == 0) {
            float cut = 300.0f * std::pow(30.0f, x);
            SVF_SET(bl, cut, 2.0f);
            SVF_SET(br, cut * 1.1f, 2.0f);
        }
        float fade = static_cast<float>(total - i) / (static_cast<float>(total) - gate);
        float env = x * x * n.vel * std::min(1.0f, fade);
        float band;
        SVF_RUN(bl, RNG_NOISE(rl), &band);
        l[i] = band * env;
        SVF_RUN(br, RNG_NOISE(rr), &band);
        r[i] = band * env;
    }
}

// Deep sine hit that marks a section change.
void boom(const NOTE& n, int64_t count, float* l, float* r) {
    const int64_t total = NOTE_FRAMES(n);
    for (int64_t i = 0; i < count; i++) {
        double t = static_cast<double>(i) / SYNTH_RATE;
        double phase = 36.0 * t + 30.0 * 0.3 * (1.0 - std::exp(-t / 0.3));
        float amp =
            std::min(1.0f, static_cast<float>(t / 0.004)) * static_cast<float>(std::exp(-t / 0.7));
        float v =
            static_cast<float>(std::sin(2.0 * SYNTH_PI * phase)) * amp * n.vel * tailFade(i, total);
        l[i] = v;
        r[i] = v;
    }
}

} // namespace

// Gains are set so the full groove peaks well below the limiter's knee.
const INSTR_INFO INSTR_TABLE[INSTR_COUNT] = {
    /* PAD     */ {pad, 1.25f, 0.060f, 0.00f, true},
    /* ARP     */ {arp, 0.30f, 0.130f, 0.35f, true},
    /* BASS    */ {bass, 0.06f, 0.170f, 0.00f, true},
    /* LEAD    */ {lead, 0.25f, 0.130f, 0.30f, false},
    /* BELL    */ {bell, 0.45f, 0.140f, 0.40f, false},
    /* KICK    */ {kick, 0.60f, 0.400f, 0.00f, false},
    /* SNARE   */ {snare, 0.40f, 0.150f, 0.10f, false},
    /* CLAP    */ {clap, 0.45f, 0.300f, 0.10f, false},
    /* HAT     */ {hat, 0.15f, 0.450f, 0.00f, false},
    /* OPENHAT */ {openhat, 0.60f, 0.280f, 0.00f, false},
    /* CRASH   */ {crash, 3.00f, 0.120f, 0.00f, false},
    /* RISER   */ {riser, 0.05f, 0.200f, 0.20f, false},
    /* BOOM    */ {boom, 2.50f, 0.400f, 0.00f, false},
};
