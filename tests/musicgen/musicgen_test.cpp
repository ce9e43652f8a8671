// Soundtrack generator tests: music where the timeline has it, silence at the end, headroom,
// stereo, identical spans, and an encode-decode round trip through libvorbisfile.
#include "musicgen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct LEVELS {
    double rms;  // dBFS over both channels
    double peak; // dBFS
    double side; // side energy relative to mid energy, dB
};

double toDb(double power) {
    return 10.0 * std::log10(power + 1e-30);
}

LEVELS levelsOf(const std::vector<float>& s) {
    double sum = 0, mid = 0, side = 0;
    float peak = 0;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        sum += s[i] * s[i] + s[i + 1] * s[i + 1];
        double m = 0.5 * (s[i] + s[i + 1]), d = 0.5 * (s[i] - s[i + 1]);
        mid += m * m;
        side += d * d;
        peak = std::max({peak, std::fabs(s[i]), std::fabs(s[i + 1])});
    }
    return {toDb(sum / static_cast<double>(s.size())), 20.0 * std::log10(peak + 1e-30),
            toDb(side) - toDb(mid)};
}

} // namespace

TEST(MusicgenRender, PlaysThroughEveryPartOfTheTimeline) {
    const struct {
        double at;
        const char* part;
    } spans[] = {{4.0, "intro riser"},          {25.0, "first scene"}, {70.0, "second scene"},
                 {120.0, "third scene groove"}, {155.0, "breakdown"},  {180.0, "final groove"}};
    for (const auto& s : spans) {
        LEVELS lv = levelsOf(MUSIC_RENDER(s.at, 1.0));
        EXPECT_GT(lv.rms, -35.0) << s.part << " at " << s.at << " s";
    }
    // The energy rises from the calm first scene to the groove and drops for the breakdown.
    double calm = levelsOf(MUSIC_RENDER(25.0, 2.0)).rms;
    double groove = levelsOf(MUSIC_RENDER(120.0, 2.0)).rms;
    double breakdown = levelsOf(MUSIC_RENDER(155.0, 2.0)).rms;
    EXPECT_GT(groove, calm + 3.0);
    EXPECT_GT(groove, breakdown + 3.0);
}

TEST(MusicgenRender, SilentAfterTheFadeAndOutsideTheMusic) {
    for (double at : {199.6, 200.0, MUSIC_SECONDS, 250.0, -1.5}) {
        std::vector<float> s = MUSIC_RENDER(at, 1.0);
        ASSERT_EQ(s.size(), 2u * MUSIC_RATE);
        for (size_t i = 0; i < s.size(); i++)
            ASSERT_EQ(s[i], 0.0f) << "sample " << i << " of the second at " << at << " s";
    }
    // Just before the end of the fade the music is still there, only quiet.
    LEVELS fading = levelsOf(MUSIC_RENDER(197.0, 1.0));
    EXPECT_GT(fading.rms, -80.0);
    EXPECT_LT(fading.rms, levelsOf(MUSIC_RENDER(185.0, 1.0)).rms - 10.0);
}

TEST(MusicgenRender, LoudestPassagesKeepHeadroom) {
    // The end of the second scene's snare roll under its riser, and the drop after the last build.
    for (double at : {97.0, 172.0}) {
        std::vector<float> s = MUSIC_RENDER(at, 2.0);
        for (float v : s)
            ASSERT_TRUE(std::isfinite(v)) << at;
        LEVELS lv = levelsOf(s);
        EXPECT_LT(lv.peak, -1.0) << at;
        EXPECT_GT(lv.peak, -12.0) << at;
    }
}

TEST(MusicgenRender, LeftAndRightDiffer) {
    for (double at : {25.0, 120.0}) {
        LEVELS lv = levelsOf(MUSIC_RENDER(at, 1.0));
        EXPECT_GT(lv.side, -20.0) << at; // a real stereo image, not a copied channel
        EXPECT_LT(lv.side, 0.0) << at;   // but still centred
    }
}

TEST(MusicgenRender, SpansAreIdenticalWhereverTheyStart) {
    const int64_t first = 120 * MUSIC_RATE + 12345, count = MUSIC_RATE / 2;
    std::vector<float> a(2 * count), b(2 * count);
    MUSIC_RENDERFRAMES(first, count, a.data());
    MUSIC_RENDERFRAMES(first, count, b.data());
    EXPECT_EQ(a, b);

    // The same frames as part of a longer span that starts earlier (notes, delay and ducking
    // carried across the join).
    const int64_t lead = MUSIC_RATE * 3 / 4;
    std::vector<float> longer(2 * (lead + count));
    MUSIC_RENDERFRAMES(first - lead, lead + count, longer.data());
    std::vector<float> slice(longer.begin() + 2 * lead, longer.end());
    EXPECT_EQ(slice, a);
}

TEST(MusicgenCodec, EncodedPieceDecodesToTheSameLengthRateAndChannels) {
    const std::vector<float> in = MUSIC_RENDER(120.0, 1.0);
    MUSIC_ENCODER* enc = MUSIC_ENCODEBEGIN(0.4f);
    // Fed in two uneven pieces, as the generator feeds its chunks.
    const int64_t frames = static_cast<int64_t>(in.size() / 2), part = 10007;
    MUSIC_ENCODEFEED(enc, in.data(), part);
    MUSIC_ENCODEFEED(enc, in.data() + 2 * part, frames - part);
    const std::string bytes = MUSIC_ENCODEEND(enc);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "OggS");

    MUSIC_DECODED dec;
    std::string error;
    ASSERT_TRUE(MUSIC_DECODE(bytes, dec, error)) << error;
    EXPECT_EQ(dec.rate, 44100);
    EXPECT_EQ(dec.channels, 2);
    ASSERT_EQ(dec.samples.size(), in.size());
    // Lossy, but the decoded signal is the music, sample-aligned.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < in.size(); i++) {
        signal += in[i] * in[i];
        noise += (in[i] - dec.samples[i]) * (in[i] - dec.samples[i]);
    }
    EXPECT_GT(toDb(signal) - toDb(noise), 10.0);

    std::string cut = bytes.substr(0, 20);
    EXPECT_FALSE(MUSIC_DECODE(cut, dec, error));
    EXPECT_FALSE(error.empty());
}
