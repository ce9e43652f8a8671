// Sound library reverb: damped combs into allpasses, sized by the room and tuned by decay time.
#include "sound_local.h"

#include <algorithm>
#include <cmath>

namespace {

// Delay lengths in frames at 44100 Hz for a room of size 1; the right side is 23 frames longer so
// the two sides do not correlate.
const int COMB_LENGTHS[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int ALLPASS_LENGTHS[4] = {556, 441, 341, 225};
const int STEREO_SPREAD = 23;

struct Room {
    float size;      // scales the comb delays
    float diffusion; // allpass feedback
};

// The 26 environments: room size and diffusion.
const Room ROOMS[26] = {
    {1.0f, 0.5f}, {0.25f, 0.3f}, {0.45f, 0.5f}, {0.4f, 0.6f}, {0.45f, 0.4f}, {0.6f, 0.6f},
    {1.3f, 0.6f}, {1.4f, 0.6f},  {1.2f, 0.7f},  {1.6f, 0.6f}, {1.8f, 0.6f},  {0.5f, 0.3f},
    {0.7f, 0.5f}, {0.8f, 0.6f},  {0.9f, 0.4f},  {1.4f, 0.3f}, {1.2f, 0.3f},  {2.0f, 0.2f},
    {1.5f, 0.5f}, {2.0f, 0.2f},  {1.0f, 0.5f},  {0.6f, 0.7f}, {0.7f, 0.7f},  {0.9f, 0.7f},
    {1.1f, 0.6f}, {1.3f, 0.7f},
};

size_t scaled(int length, float factor, uint32_t rate) {
    double n = std::round(length * static_cast<double>(factor) * rate / 44100.0);
    return n < 1 ? 1 : static_cast<size_t>(n);
}

// Keeps decayed tails from turning into denormals, which are slow to compute with.
inline float flush(float v) {
    return std::fabs(v) < 1e-25f ? 0.0f : v;
}

} // namespace

void SOUND_ReverbSetup(SoundReverb& r, uint32_t rate) {
    r.rate = rate;
    const Room& room = ROOMS[std::clamp(r.env, 0, 25)];
    for (int i = 0; i < 16; i++) {
        int length = COMB_LENGTHS[i % 8] + (i >= 8 ? STEREO_SPREAD : 0);
        r.comb[i].assign(scaled(length, room.size, rate), 0.0f);
        r.combPos[i] = 0;
        r.combStore[i] = 0;
    }
    for (int i = 0; i < 8; i++) {
        int length = ALLPASS_LENGTHS[i % 4] + (i >= 4 ? STEREO_SPREAD : 0);
        r.allpass[i].assign(scaled(length, 1.0f, rate), 0.0f);
        r.allpassPos[i] = 0;
    }
    r.allpassFeedback = room.diffusion;
    SOUND_ReverbTune(r);
}

void SOUND_ReverbTune(SoundReverb& r) {
    r.dampCoef = 0.4f * std::clamp(1.0f - r.damp, 0.0f, 1.0f);
    double frames = std::max(0.1, static_cast<double>(r.decay)) * r.rate;
    for (int i = 0; i < 16; i++) {
        // -60 dB after decay seconds: g^(frames / length) = 10^-3.
        double g = std::pow(10.0, -3.0 * static_cast<double>(r.comb[i].size()) / frames);
        r.combFeedback[i] = static_cast<float>(g);
        r.combGain[i] = static_cast<float>(std::sqrt((1.0 - g * g) / 8.0));
    }
}

void SOUND_ReverbProcess(SoundReverb& r, float* stereo, size_t frames) {
    if (r.vol <= 0) return;
    const float d = r.dampCoef;
    for (size_t f = 0; f < frames; f++) {
        float in = (stereo[2 * f] + stereo[2 * f + 1]) * 0.5f;
        float wet[2] = {0, 0};
        for (int i = 0; i < 16; i++) {
            std::vector<float>& line = r.comb[i];
            size_t& pos = r.combPos[i];
            float out = line[pos];
            r.combStore[i] = flush(out * (1.0f - d) + r.combStore[i] * d);
            line[pos] = flush(in * r.combGain[i] + r.combStore[i] * r.combFeedback[i]);
            if (++pos == line.size()) pos = 0;
            wet[i / 8] += out;
        }
        for (int i = 0; i < 8; i++) {
            std::vector<float>& line = r.allpass[i];
            size_t& pos = r.allpassPos[i];
            float& w = wet[i / 4];
            float delayed = line[pos];
            line[pos] = flush(w + delayed * r.allpassFeedback);
            w = delayed - w;
            if (++pos == line.size()) pos = 0;
        }
        stereo[2 * f] += r.vol * wet[0];
        stereo[2 * f + 1] += r.vol * wet[1];
    }
}
