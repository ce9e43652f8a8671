// kvncapture: the music of the captured span, mixed offline by the sound library.
#include "capture.h"

#include "Bass/bass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// Sample frames from the music's start to the clock reading ms (a fraction of a millisecond
// allowed: frame times at most frame rates are not whole milliseconds).
int64_t samplesAt(double ms) {
    return std::llround(ms * AUDIO_RATE / 1000.0);
}

// Renders n stereo frames into out (null: rendered and dropped), in blocks of a demo frame's
// length with BASS_Update between them, as the demo's loop delivers the player's end syncs.
void render(int64_t n, float* out) {
    constexpr int64_t BLOCK = AUDIO_RATE / 60;
    std::vector<float> scratch(out ? 0 : size_t(BLOCK) * 2);
    for (int64_t done = 0; done < n;) {
        const int64_t k = std::min(BLOCK, n - done);
        BASS_Render(out ? out + done * 2 : scratch.data(), uint32_t(k));
        BASS_Update();
        done += k;
    }
}

} // namespace

std::vector<float> AUDIO_MIX(const CaptureOptions& o, int32_t frames) {
    const int64_t first = samplesAt(o.fromMs);
    const int64_t end = samplesAt(o.fromMs + frames * 1000.0 / o.fps);
    std::vector<float> mix(size_t(end - first) * 2);
    render(first, nullptr);
    render(end - first, mix.data());
    return mix;
}

std::string AUDIO_WRITE(const std::vector<float>& mix, std::string& file) {
    std::string why;
    file = CAPTURE_TEMPNAME(
        (std::filesystem::temp_directory_path() / "kvncapture-audio.f32").string(), why);
    if (file.empty()) return why;
    FILE* f = fopen(file.c_str(), "wb");
    const bool written = f && fwrite(mix.data(), sizeof(float), mix.size(), f) == mix.size();
    if (!f || fclose(f) != 0 || !written) return "cannot write the music to " + file;
    return "";
}
