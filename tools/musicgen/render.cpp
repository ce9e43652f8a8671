// Soundtrack mixer: renders the score's notes into a span, with kick ducking, a ping-pong delay,
// the closing fade and a soft limiter. Every stage depends only on song time, so spans join
// seamlessly.
#include "musicgen.h"
#include "synth.h"

#include <algorithm>

namespace {

// The delay is a fixed set of taps over the send bus, so a span only needs the send signal of
// the TAPS * DELAY frames before it.
constexpr int TAPS = 5;
constexpr int64_t DELAY = 16538; // a dotted eighth at 120 BPM
constexpr float FEEDBACK = 0.42f;
constexpr int64_t PREROLL = TAPS * DELAY;

constexpr float MASTER = 0.75f;
constexpr double FADE_START = 190.0, FADE_END = 199.5;
// Ducking pulls the gain down over DUCK_ATTACK (a jump would click) and lets it swell back
// over DUCK_RELEASE.
constexpr float DUCK_ATTACK = 0.008f, DUCK_RELEASE = 0.3f;
// Soft limiter: linear up to the knee, then bends toward the ceiling (-1.9 dBFS).
constexpr float LIMIT_KNEE = 0.55f, LIMIT_CEIL = 0.8f;

struct KICKMARK {
    int64_t at;
    float depth;
};

const std::vector<KICKMARK>& kickMarks() {
    static const std::vector<KICKMARK> marks = [] {
        std::vector<KICKMARK> m;
        for (const NOTE& n : SONG_EVENTS())
            if (n.instr == INSTR_KICK && n.param > 0.0f) m.push_back({NOTE_ONSET(n), n.param});
        return m;
    }();
    return marks;
}

// Gain of the ducked bus for `count` frames from `first`: each kick pulls it down by its depth.
void duckGains(int64_t first, int64_t count, float* out) {
    const std::vector<KICKMARK>& marks = kickMarks();
    auto it = std::upper_bound(marks.begin(), marks.end(), first,
                               [](int64_t f, const KICKMARK& k) { return f < k.at; });
    const float attack = DUCK_ATTACK * SYNTH_RATE, release = DUCK_RELEASE * SYNTH_RATE;
    const float pi = static_cast<float>(SYNTH_PI);
    for (int64_t i = 0; i < count; i++) {
        int64_t frame = first + i;
        while (it != marks.end() && it->at <= frame)
            ++it;
        float g = 1.0f;
        if (it != marks.begin()) {
            const KICKMARK& k = *(it - 1);
            float d = static_cast<float>(frame - k.at);
            if (d < attack)
                g -= k.depth * 0.5f * (1.0f - std::cos(pi * d / attack));
            else if (d < attack + release)
                g -= k.depth * 0.5f * (1.0f + std::cos(pi * (d - attack) / release));
        }
        out[i] = g;
    }
}

float masterGain(int64_t frame) {
    double t = static_cast<double>(frame) / SYNTH_RATE;
    if (t < FADE_START) return MASTER;
    if (t >= FADE_END) return 0.0f;
    double x = (t - FADE_START) / (FADE_END - FADE_START);
    return MASTER * static_cast<float>(0.5 * (1.0 + std::cos(SYNTH_PI * x)));
}

float limit(float x) {
    float a = std::fabs(x);
    if (a <= LIMIT_KNEE) return x;
    float room = LIMIT_CEIL - LIMIT_KNEE;
    return std::copysign(LIMIT_KNEE + room * std::tanh((a - LIMIT_KNEE) / room), x);
}

} // namespace

void MUSIC_RENDERFRAMES(int64_t first, int64_t count, float* out) {
    if (count <= 0) return;
    const int64_t start = first - PREROLL, end = first + count, span = end - start;
    std::vector<float> mainL(span), mainR(span), sendL(span), sendR(span), duck(span);
    std::vector<float> noteL, noteR;
    duckGains(start, span, duck.data());

    for (const NOTE& n : SONG_EVENTS()) {
        const int64_t onset = NOTE_ONSET(n), total = NOTE_FRAMES(n);
        if (onset >= end) break; // events are sorted by onset
        if (onset + total <= start) continue;
        // Notes render from their onset, so a note cut by the span start sounds as in a full
        // render.
        const int64_t frames = std::min(onset + total, end) - onset;
        noteL.resize(frames);
        noteR.resize(frames);
        const INSTR_INFO& info = INSTR_TABLE[n.instr];
        info.render(n, frames, noteL.data(), noteR.data());
        for (int64_t f = std::max(onset, start); f < onset + frames; f++) {
            const int64_t j = f - start, k = f - onset;
            const float g = info.ducked ? info.gain * duck[j] : info.gain;
            const float l = noteL[k] * g, r = noteR[k] * g;
            mainL[j] += l;
            mainR[j] += r;
            sendL[j] += l * info.send;
            sendR[j] += r * info.send;
        }
    }

    for (int64_t i = 0; i < count; i++) {
        const int64_t j = i + PREROLL;
        float l = mainL[j], r = mainR[j];
        float fb = 1.0f;
        for (int k = 1; k <= TAPS; k++) {
            fb *= FEEDBACK;
            const int64_t src = j - k * DELAY;
            const float echo = 0.5f * (sendL[src] + sendR[src]) * fb;
            // Echoes alternate between the sides.
            l += echo * (k % 2 ? 0.85f : 0.25f);
            r += echo * (k % 2 ? 0.25f : 0.85f);
        }
        const float m = masterGain(first + i);
        out[2 * i] = limit(l * m);
        out[2 * i + 1] = limit(r * m);
    }
}

std::vector<float> MUSIC_RENDER(double start, double length) {
    const int64_t first = std::llround(start * MUSIC_RATE);
    const int64_t count = std::max<int64_t>(0, std::llround(length * MUSIC_RATE));
    std::vector<float> out(2 * count);
    MUSIC_RENDERFRAMES(first, count, out.data());
    return out;
}
