// Sound library: decoding, mixing, positions, levels, samples, syncs, reverb and the device.
#include "sound_fixtures.h"
#include "support/test_support.h"

#include "platform/sound/bass_api.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

// Each test starts from a freed library, because BASS_Init refuses while already running; the
// no-sound device is then started so that RENDER can drive the mix.
class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        BASS_Free();
        ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, 0));
        ASSERT_TRUE(BASS_Start());
    }
    void TearDown() override { BASS_Free(); }
};

// countSync records the number of calls and the channel and user value of the latest one; tests
// reset syncCalls before the play whose sync they count.
std::atomic<int> syncCalls{0};
uint32_t syncChannel = 0;
uint32_t syncUser = 0;

void countSync(uint32_t, uint32_t channel, uint32_t, uint32_t user) {
    syncCalls++;
    syncChannel = channel;
    syncUser = user;
}

// A first argument of 1 reads from the given bytes in memory; the length is passed because a
// memory stream with length 0 is refused, as BrokenAndOddFiles checks.
uint32_t memStream(const std::string& bytes) {
    return BASS_StreamCreateFile(1, bytes.data(), 0, static_cast<uint32_t>(bytes.size()), 0);
}

// The 60 dB decay time in seconds of the tail that starts at frame tailFrom: twice the time it
// takes to fall from 10 dB to 40 dB below its start (power over 10 ms windows); -1 if it never
// does.
double measuredDecaySeconds(const std::vector<float>& mix, size_t tailFrom) {
    // 441 frames is 10 ms at 44.1 kHz; mix holds interleaved stereo, so it has mix.size() / 2
    // frames.
    const size_t window = 441;
    std::vector<double> db;
    for (size_t at = tailFrom; at + window <= mix.size() / 2; at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; i++)
            sum += mix[2 * i] * mix[2 * i] + mix[2 * i + 1] * mix[2 * i + 1];
        // Each window's power sums both channels over its frames; adding 1e-30 keeps log10 finite
        // for silent windows, which read as about -300 dB.
        db.push_back(10 * std::log10(sum / window + 1e-30));
    }
    // a becomes the first window at least 10 dB below the first one and b the first at least 40 dB
    // below it; the 30 dB fall is doubled for 60 dB, so b - a = 50 windows gives 2 * 50 * 441 /
    // 44100 = 1.0 s.
    size_t a = 0, b = 0;
    while (a < db.size() && db[a] > db[0] - 10)
        a++;
    b = a;
    while (b < db.size() && db[b] > db[0] - 40)
        b++;
    // A tail that never falls 40 dB within the mix returns -1, which fails any EXPECT_NEAR against
    // a positive decay.
    if (b >= db.size()) return -1;
    return 2.0 * static_cast<double>(b - a) * window / 44100.0;
}

} // namespace

TEST_F(Library, VersionAndStates) {
    // 327681 is 5 << 16 | 1: the high word is 5 and the low word 1, as the next two checks split
    // it.
    EXPECT_EQ(BASS_GetVersion(), 327681u);
    EXPECT_EQ(BASS_GetVersion() & 0xFFFF, 1u);
    EXPECT_EQ(BASS_GetVersion() >> 16, 5u);
    EXPECT_FALSE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, 0)) << "already running";
    BASS_Free();
    // 64 floats hold 32 interleaved stereo frames, the count BASS_Render is given.
    std::vector<float> buf(64);
    EXPECT_FALSE(BASS_Render(buf.data(), 32)) << "not running";
    EXPECT_FALSE(BASS_SetEAXParameters(0, 0.5f, 1, 1));
    EXPECT_EQ(BASS_StreamCreateFile(0, "/nonexistent.ogg", 0, 0, 0), 0u);
    EXPECT_FALSE(BASS_Update());
    // The 16-bit form of the no-device number, as the player passes it.
    EXPECT_TRUE(BASS_Init(0xFFFE, 44100, 2, 0));
    EXPECT_TRUE(BASS_Render(buf.data(), 32));
}

TEST_F(Library, VorbisStreamEqualsDecodeFromFileAndMemory) {
    std::string ogg = VORBISFILE(2, 44100, TONE(2, 44100, 30000, 440, 0.5f));
    std::vector<float> ref = VORBISDECODE(ogg);
    // The reference decode holds two floats per frame and exactly the 30000 frames that were
    // encoded.
    ASSERT_EQ(ref.size(), 2u * 30000);
    std::string path = TEMPDIR() + "/tone.ogg";
    ASSERT_TRUE(WRITEFILE(path, ogg));
    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "memory" : "file");
        uint32_t s = fromMemory ? memStream(ogg) : BASS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
        ASSERT_NE(s, 0u);
        // A created stream adds nothing to the mix until it is played.
        std::vector<float> silent = RENDER(100);
        EXPECT_EQ(MAXDIFF(silent, 0, std::vector<float>(200, 0.0f), 0, 100), 0.0f)
            << "not yet played";
        ASSERT_TRUE(BASS_StreamPlay(s, 1, 0));
        EXPECT_EQ(BASS_ChannelIsActive(s), 1u);
        // Rendering in two blocks puts a block boundary inside the stream, so frames lost or
        // repeated at a boundary would break the exact comparison; the 31000 frames cover the
        // stream and 1000 frames after it.
        std::vector<float> mix = RENDER(1000);
        std::vector<float> rest = RENDER(30000);
        mix.insert(mix.end(), rest.begin(), rest.end());
        EXPECT_EQ(MAXDIFF(mix, 0, ref, 0, 30000), 0.0f);
        EXPECT_EQ(MAXDIFF(mix, 30000, std::vector<float>(2000, 0.0f), 0, 1000), 0.0f)
            << "silent after";
        EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
        EXPECT_TRUE(BASS_StreamFree(s));
        // A freed handle is no longer valid, so freeing it again fails.
        EXPECT_FALSE(BASS_StreamFree(s));
    }
}

TEST_F(Library, StreamFromAWindowOfAFile) {
    std::vector<float> tone = TONE(2, 44100, 2000, 300, 0.25f);
    std::string wav = WAVFILE(2, 44100, 16, 1, tone);
    std::string path = TEMPDIR() + "/padded.bin";
    ASSERT_TRUE(WRITEFILE(path, "JUNKJUNK" + wav + "TRAILER"));
    // The stream reads wav.size() bytes starting after the 8-byte prefix, so neither the prefix
    // nor the trailer reaches the mix.
    uint32_t s = BASS_StreamCreateFile(0, path.c_str(), 8, static_cast<uint32_t>(wav.size()), 0);
    ASSERT_NE(s, 0u);
    BASS_StreamPlay(s, 1, 0);
    std::vector<float> mix = RENDER(2100);
    // One 16-bit step, 1/32768, plus a little for float rounding.
    EXPECT_LT(MAXDIFF(mix, 0, tone, 0, 2000), 1.0f / 32768 + 1e-7f);
    EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
}

TEST_F(Library, WavFormats) {
    struct Case {
        int channels, bits, format;
        float tolerance;
    };
    // Format 1 is integer PCM and 3 is IEEE float; each tolerance is about one step of the stored
    // sample size, and float samples must come back exactly.
    const Case cases[] = {
        {1, 8, 1, 1.0f / 128},    {2, 8, 1, 1.0f / 128}, {1, 16, 1, 1.0f / 32768},
        {2, 16, 1, 1.0f / 32768}, {2, 24, 1, 1e-6f},     {2, 32, 1, 1e-7f},
        {1, 32, 3, 0.0f},         {2, 32, 3, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " ch " << c.bits << " bits format " << c.format);
        std::vector<float> tone = TONE(c.channels, 44100, 500, 1000, 0.7f);
        std::string wav = WAVFILE(c.channels, 44100, c.bits, c.format, tone);
        uint32_t s = memStream(wav);
        ASSERT_NE(s, 0u);
        BASS_StreamPlay(s, 1, 0);
        std::vector<float> mix = RENDER(500);
        std::vector<float> want;
        // The mix is stereo: mono plays its one channel on both sides (index i * 1 + 0 twice),
        // stereo keeps left and right (i * 2 and i * 2 + 1).
        for (size_t i = 0; i < 500; i++) {
            want.push_back(tone[i * c.channels]);
            want.push_back(tone[i * c.channels + c.channels - 1]);
        }
        EXPECT_LE(MAXDIFF(mix, 0, want, 0, 500), c.tolerance);
        // Positions count two bytes per channel per frame whatever the stored sample size: 500
        // stereo 24-bit frames read 500 * 2 * 2 = 2000.
        EXPECT_EQ(BASS_ChannelGetPosition(s), 500u * c.channels * 2);
        BASS_StreamFree(s);
    }
}

TEST_F(Library, BrokenAndOddFiles) {
    std::string good = WAVFILE(2, 44100, 16, 1, TONE(2, 44100, 100, 500, 0.5f));
    // In a canonical WAV header, bytes 12 to 35 are the 24-byte fmt chunk, byte 22 the channel
    // count and byte 34 the bits per sample.
    std::string noFmt = good.substr(0, 12) + good.substr(36);
    std::string threeChannels = good;
    threeChannels[22] = 3;
    std::string badBits = good;
    badBits[34] = 12;
    // A fixed-seed linear congruential generator gives the same 2 s of noise on every run: the top
    // 24 bits of the state over 2^24, less 0.5; noise keeps the Vorbis file large, so half of it
    // still ends inside the audio.
    std::vector<float> noise(88200);
    uint32_t seed = 1;
    for (float& v : noise)
        v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    std::string ogg = VORBISFILE(1, 44100, noise);
    std::string cutOgg = ogg.substr(0, 60);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case refused[] = {{"no fmt chunk", noFmt},
                            {"three channels", threeChannels},
                            {"12-bit", badBits},
                            {"header only", good.substr(0, 20)},
                            {"no sound", "hello world, this is text"},
                            {"cut vorbis headers", cutOgg}};
    // Every refused input must fail both as a stream and as a sample.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memStream(c.bytes), 0u);
        EXPECT_EQ(
            BASS_SampleLoad(1, c.bytes.data(), 0, static_cast<uint32_t>(c.bytes.size()), 4, 0), 0u);
    }
    EXPECT_EQ(BASS_StreamCreateFile(1, good.data(), 0, 0, 0), 0u) << "memory needs a length";

    // A data chunk that claims more than the file holds plays what is there; a LIST chunk of odd
    // size before fmt is skipped with its pad byte.
    std::string cut = good.substr(0, good.size() - 40);
    // The LIST chunk is an 8-byte header, a 3-byte body and one pad byte that brings the odd body
    // to even length, 12 bytes in all, put right after the RIFF header.
    std::string withList =
        good.substr(0, 12) + std::string("LIST\x03\0\0\0abc\0", 12) + good.substr(12);
    // cut loses 40 bytes of data, 10 stereo 16-bit frames of 4 bytes, so it ends at 90 * 4;
    // withList plays all 100 frames.
    const std::pair<std::string, uint32_t> played[] = {{cut, 90 * 4}, {withList, 100 * 4}};
    for (const auto& [bytes, position] : played) {
        uint32_t s = memStream(bytes);
        ASSERT_NE(s, 0u);
        BASS_StreamPlay(s, 1, 0);
        RENDER(200);
        EXPECT_EQ(BASS_ChannelGetPosition(s), position);
        EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
        BASS_StreamFree(s);
    }

    // A Vorbis stream cut in its audio plays what libvorbisfile decodes of it, then ends.
    std::string half = ogg.substr(0, ogg.size() / 2);
    std::vector<float> ref = VORBISDECODE(half);
    // More than 10000 frames shows the cut falls well inside the audio, not in the headers.
    ASSERT_GT(ref.size(), 2u * 10000);
    uint32_t s = memStream(half);
    ASSERT_NE(s, 0u);
    BASS_StreamPlay(s, 1, 0);
    std::vector<float> mix = RENDER(88200);
    EXPECT_EQ(MAXDIFF(mix, 0, ref, 0, ref.size() / 2), 0.0f);
    EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
    // The reference holds two floats per frame although the file is mono, and mono positions count
    // 2 bytes a frame, so the end position in bytes equals ref.size().
    EXPECT_EQ(BASS_ChannelGetPosition(s), ref.size());
}

TEST_F(Library, PositionsAndSeeking) {
    std::string ogg = VORBISFILE(2, 44100, TONE(2, 44100, 20000, 440, 0.5f));
    std::vector<float> ref = VORBISDECODE(ogg);
    uint32_t s = memStream(ogg);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(BASS_ChannelGetPosition(s), 0u);
    BASS_StreamPlay(s, 1, 0);
    RENDER(1000);
    // Stereo 16-bit positions count 4 bytes a frame: 1000 frames read 4000, and 40000 is frame
    // 10000, which the audio after the seek is compared with.
    EXPECT_EQ(BASS_ChannelGetPosition(s), 4000u);
    ASSERT_TRUE(BASS_ChannelSetPosition(s, 40000));
    EXPECT_EQ(BASS_ChannelGetPosition(s), 40000u);
    std::vector<float> mix = RENDER(500);
    // After a seek the samples need only match within 1e-6, not exactly.
    EXPECT_LT(MAXDIFF(mix, 0, ref, 10000, 500), 1e-6f);
    EXPECT_FALSE(BASS_ChannelSetPosition(s, 20001 * 4)) << "past the end";
    // The refused seek leaves the position where it was: 40000 plus 500 frames of 4 bytes is
    // 42000.
    EXPECT_EQ(BASS_ChannelGetPosition(s), 42000u);
    // Flushed play starts over from the beginning.
    BASS_StreamPlay(s, 1, 0);
    EXPECT_EQ(BASS_ChannelGetPosition(s), 0u);
    mix = RENDER(300);
    EXPECT_EQ(MAXDIFF(mix, 0, ref, 0, 300), 0.0f);
    // Unflushed play resumes where it stands.
    BASS_Stop();
    // Stop leaves the stream inactive; the unflushed play below resumes at 1200, the 300 frames
    // played since the restart.
    BASS_Start();
    EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
    BASS_StreamPlay(s, 0, 0);
    EXPECT_EQ(BASS_ChannelGetPosition(s), 1200u);
    // Unknown handles give 0xFFFFFFFF for the position and fail a seek.
    EXPECT_EQ(BASS_ChannelGetPosition(12345), 0xFFFFFFFFu);
    EXPECT_FALSE(BASS_ChannelSetPosition(12345, 0));

    // Mono: two bytes per frame.
    std::string mono = WAVFILE(1, 44100, 16, 1, TONE(1, 44100, 1000, 440, 0.5f));
    uint32_t m = memStream(mono);
    BASS_StreamPlay(m, 1, 0);
    RENDER(100);
    EXPECT_EQ(BASS_ChannelGetPosition(m), 200u);
}

TEST_F(Library, LevelsOfAKnownSignal) {
    // Left alternates 0.25 and -0.125; right is -0.5 except on every third frame, where it is 0.
    std::vector<float> frames;
    for (int i = 0; i < 4000; i++) {
        frames.push_back(i % 2 ? 0.25f : -0.125f);
        frames.push_back(i % 3 ? -0.5f : 0.0f);
    }
    std::string wav = WAVFILE(2, 44100, 16, 1, frames);
    uint32_t s = memStream(wav);
    EXPECT_EQ(BASS_ChannelGetLevel(s), 0u) << "not playing";
    BASS_StreamPlay(s, 1, 0);
    RENDER(1024);
    // The level packs each side's peak magnitude scaled by 32768, left in the low word and right
    // in the high word: 0.25 * 32768 = 8192 and 0.5 * 32768 = 16384.
    EXPECT_EQ(BASS_ChannelGetLevel(s), 8192u | 16384u << 16);
    RENDER(5000);
    // A stream that is not playing or has ended reads 0; an unknown handle reads 0xFFFFFFFF.
    EXPECT_EQ(BASS_ChannelGetLevel(s), 0u) << "ended";
    EXPECT_EQ(BASS_ChannelGetLevel(777777), 0xFFFFFFFFu);

    // A full-scale block reads 32768 on both sides.
    std::string loud = WAVFILE(1, 44100, 32, 3, std::vector<float>(1000, -1.0f));
    uint32_t l = memStream(loud);
    BASS_StreamPlay(l, 1, 0);
    RENDER(256);
    // A mono source reports its level on both sides.
    EXPECT_EQ(BASS_ChannelGetLevel(l), 32768u | 32768u << 16);
}

TEST_F(Library, ResamplesOtherRatesLinearly) {
    std::vector<float> ramp;
    for (int i = 0; i < 100; i++)
        ramp.push_back(i / 128.0f);
    // At 22050 Hz every source frame gives two mix frames: the first is the sample itself and the
    // second the midpoint to the next, so for k = 10 they read 10/128 and 10.5/128.
    std::string wav = WAVFILE(1, 22050, 16, 1, ramp);
    uint32_t s = memStream(wav);
    BASS_StreamPlay(s, 1, 0);
    std::vector<float> mix = RENDER(250);
    // Mix frame 2k starts at float 4k and frame 2k + 1 at 4k + 2; k stops at 98 because each
    // midpoint needs ramp[k + 1].
    for (int k = 0; k < 99; k++) {
        EXPECT_NEAR(mix[4 * k], ramp[k], 1e-6f);
        EXPECT_NEAR(mix[4 * k + 2], (ramp[k] + ramp[k + 1]) / 2, 1e-6f);
        EXPECT_EQ(mix[4 * k], mix[4 * k + 1]) << "mono plays on both sides";
    }
    EXPECT_EQ(mix[2 * 210], 0.0f);
    EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
    // 100 mono frames of 2 bytes end the stream at 200, and by frame 210 the mix is silent.
    EXPECT_EQ(BASS_ChannelGetPosition(s), 200u);
}

// After a stream ends its position is its decoded length, whatever the source's rate against the
// mix's 44.1 kHz (a resampling step may jump past the last frame); the end sync fires once; the
// length itself is a valid position and one frame past it is not.
TEST_F(Library, PositionAtTheEndIsTheDecodedLengthAtEveryRate) {
    struct Case {
        uint32_t rate;
        int channels;
        bool vorbis;
    };
    std::vector<Case> cases;
    // Five rates, two channel counts and two formats make 20 cases.
    for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u})
        for (int channels : {1, 2})
            for (bool vorbis : {false, true})
                cases.push_back({rate, channels, vorbis});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                     " channel(s), " + (c.vorbis ? "Ogg Vorbis" : "WAV"));
        const uint32_t frames = c.rate / 7 + 3; // a length that is no multiple of any step
        const std::vector<float> tone = TONE(c.channels, c.rate, frames, 440, 0.5f);
        const std::string file = c.vorbis ? VORBISFILE(c.channels, c.rate, tone)
                                          : WAVFILE(c.channels, c.rate, 16, 1, tone);
        const uint32_t frameBytes = uint32_t(c.channels) * 2;
        // The expected end of a Vorbis file is taken from its decode, two floats a frame, rather
        // than from frames.
        const uint32_t length =
            uint32_t(c.vorbis ? VORBISDECODE(file).size() / 2 : frames) * frameBytes;
        const uint32_t s = memStream(file);
        ASSERT_NE(s, 0u);
        ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END, 0, countSync, 0), 0u);
        syncCalls = 0;
        BASS_StreamPlay(s, 1, 0);
        // At most 200 blocks of 256 frames, 51200 mix frames, which covers the longest case: 96000
        // / 7 + 3 = 13717 source frames play in about 6300.
        for (int block = 0; block < 200 && BASS_ChannelIsActive(s); block++)
            RENDER(256);
        ASSERT_EQ(BASS_ChannelIsActive(s), 0u);
        EXPECT_EQ(BASS_ChannelGetPosition(s), length);
        // The extra block and both updates give a second delivery of the sync the chance to
        // happen.
        RENDER(256);
        BASS_Update();
        BASS_Update();
        EXPECT_EQ(syncCalls, 1);
        EXPECT_EQ(BASS_ChannelGetPosition(s), length) << "held after the end";

        EXPECT_TRUE(BASS_ChannelSetPosition(s, length));
        EXPECT_EQ(BASS_ChannelGetPosition(s), length);
        EXPECT_FALSE(BASS_ChannelSetPosition(s, length + frameBytes)) << "one frame past";
        EXPECT_EQ(BASS_ChannelGetPosition(s), length);
        BASS_StreamFree(s);
    }
}

TEST_F(Library, SamplesPlayManyTimesAtOnce) {
    std::vector<float> click(300, 0.1f);
    std::string wav = WAVFILE(1, 44100, 32, 3, click);
    // The fifth argument caps how many playbacks run at once, 3 here, as the refused fourth play
    // below shows.
    uint32_t smp = BASS_SampleLoad(1, wav.data(), 0, static_cast<uint32_t>(wav.size()), 3, 0);
    ASSERT_NE(smp, 0u);
    uint32_t a = BASS_SamplePlay(smp);
    RENDER(100);
    uint32_t b = BASS_SamplePlay(smp);
    uint32_t c = BASS_SamplePlay(smp);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, a);
    EXPECT_NE(c, 0u);
    EXPECT_EQ(BASS_SamplePlay(smp), 0u) << "at most 3";
    // Querying the sample's own handle reports whether any of its playbacks is still active.
    EXPECT_EQ(BASS_ChannelIsActive(smp), 1u);
    EXPECT_EQ(BASS_ChannelIsActive(b), 1u);
    // This block starts at frame 100, so a, b and c overlap for 0.3; a ends at mix frame 200,
    // leaving 0.2 at frame 250, and b and c end at frame 300.
    std::vector<float> mix = RENDER(400);
    EXPECT_NEAR(mix[0], 0.3f, 1e-6f) << "three playbacks add up";
    EXPECT_NEAR(mix[2 * 250], 0.2f, 1e-6f) << "the first one has ended";
    EXPECT_EQ(mix[2 * 300], 0.0f);
    EXPECT_EQ(BASS_ChannelIsActive(a), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(smp), 0u);

    BASS_SamplePlay(smp);
    BASS_SamplePlay(smp);
    // SampleStop ends every running playback, so the next block is silent.
    EXPECT_TRUE(BASS_SampleStop(smp));
    EXPECT_EQ(BASS_ChannelIsActive(smp), 0u);
    EXPECT_EQ(RENDER(10)[0], 0.0f);

    // From a file, and a sample that does not exist.
    std::string path = TEMPDIR() + "/click.wav";
    ASSERT_TRUE(WRITEFILE(path, wav));
    EXPECT_NE(BASS_SampleLoad(0, path.c_str(), 0, 0, 65535, 0), 0u);
    EXPECT_EQ(BASS_SampleLoad(0, (path + "x").c_str(), 0, 0, 65535, 0), 0u);
    EXPECT_EQ(BASS_SampleLoad(0, path.c_str(), 0, 0, 0, 0), 0u) << "max 0";
    EXPECT_TRUE(BASS_SampleFree(smp));
    EXPECT_EQ(BASS_SamplePlay(smp), 0u);
}

// A Vorbis file whose last page claims 2^40 frames: a sample holds what the file decodes to,
// not what its granule position says.
TEST_F(Library, SampleLengthComesFromTheDecodeNotTheGranulePosition) {
    // Noise, so that the file spans several pages and the length is read from the last one.
    std::vector<float> noise(20000);
    uint32_t seed = 7;
    for (float& v : noise)
        v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
    std::string ogg = VORBISFILE(1, 44100, noise);
    std::vector<float> ref = VORBISDECODE(ogg);
    // The last page of the file is the one whose granule position is replaced.
    size_t last = ogg.rfind("OggS");
    ASSERT_NE(last, std::string::npos);
    auto* bytes = reinterpret_cast<unsigned char*>(ogg.data());
    ogg_page page;
    page.header = bytes + last;
    // An Ogg page header is 27 bytes plus one lacing byte per segment, and byte 26 holds the
    // segment count.
    page.header_len = 27 + bytes[last + 26];
    page.body = page.header + page.header_len;
    page.body_len = static_cast<long>(ogg.size() - last) - page.header_len;
    const uint64_t huge = uint64_t(1) << 40;
    // Bytes 6 to 13 of the page hold the 64-bit granule position, least significant byte first.
    for (int i = 0; i < 8; i++)
        bytes[last + 6 + i] = static_cast<unsigned char>(huge >> (8 * i));
    // The page checksum covers header and body, so it is recomputed after the edit for the page to
    // stay valid.
    ogg_page_checksum_set(&page);
    uint32_t smp = BASS_SampleLoad(1, ogg.data(), 0, static_cast<uint32_t>(ogg.size()), 1, 0);
    ASSERT_NE(smp, 0u);
    BASS_SamplePlay(smp);
    std::vector<float> mix = RENDER(21000);
    EXPECT_EQ(MAXDIFF(mix, 0, ref, 0, ref.size() / 2), 0.0f);
    EXPECT_EQ(BASS_ChannelIsActive(smp), 0u) << "it ends where the audio ends";
}

TEST_F(Library, StopHaltsEverythingAndStartResumesOutput) {
    std::string wav = WAVFILE(1, 44100, 32, 3, std::vector<float>(1000, 0.5f));
    uint32_t s = memStream(wav);
    BASS_StreamPlay(s, 1, 0);
    RENDER(10);
    BASS_Stop();
    EXPECT_EQ(BASS_ChannelIsActive(s), 0u);
    // A play while stopped adds nothing and leaves the position at 20, 10 mono frames of 2 bytes,
    // but it takes effect once output starts again.
    BASS_StreamPlay(s, 0, 0);
    EXPECT_EQ(RENDER(10)[0], 0.0f) << "no output while stopped";
    EXPECT_EQ(BASS_ChannelGetPosition(s), 20u);
    BASS_Start();
    EXPECT_EQ(RENDER(10)[0], 0.5f);
}

TEST_F(Library, EndSyncsComeOnlyFromUpdate) {
    std::string wav = WAVFILE(2, 44100, 16, 1, TONE(2, 44100, 1000, 440, 0.5f));
    uint32_t s = memStream(wav);
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END, 0, countSync, 77), 0u);
    EXPECT_EQ(BASS_ChannelSetSync(s, 3, 0, countSync, 0), 0u) << "only end syncs";
    EXPECT_EQ(BASS_ChannelSetSync(9999, BASS_SYNC_END, 0, countSync, 0), 0u);
    syncCalls = 0;
    BASS_StreamPlay(s, 1, 0);
    // 1500 frames run past the stream's 1000, yet the callback waits for BASS_Update.
    RENDER(1500);
    EXPECT_EQ(syncCalls, 0);
    EXPECT_TRUE(BASS_Update());
    EXPECT_EQ(syncCalls, 1);
    EXPECT_EQ(syncChannel, s);
    EXPECT_EQ(syncUser, 77u);
    BASS_Update();
    EXPECT_EQ(syncCalls, 1) << "delivered once";

    // A stream freed before the update takes its sync with it.
    BASS_StreamPlay(s, 1, 0);
    RENDER(1500);
    BASS_StreamFree(s);
    BASS_Update();
    EXPECT_EQ(syncCalls, 1);
}

TEST_F(Library, EaxParametersKeepWhatIsMinusOne) {
    int32_t env;
    float vol, decay, damp;
    ASSERT_TRUE(BASS_GetEAXParameters(&env, &vol, &decay, &damp));
    EXPECT_EQ(vol, 0.0f) << "reverb starts off";
    ASSERT_TRUE(BASS_SetEAXParameters(7, 0.5f, 3.961f, 0.5f));
    // Minus one keeps env, decay and damp; the volume of 0 is applied and switches the reverb off.
    ASSERT_TRUE(BASS_SetEAXParameters(-1, 0.0f, -1.0f, -1.0f));
    BASS_GetEAXParameters(&env, &vol, &decay, &damp);
    EXPECT_EQ(env, 7);
    EXPECT_EQ(vol, 0.0f);
    EXPECT_EQ(decay, 3.961f);
    EXPECT_EQ(damp, 0.5f);
    // Environments above 25 or below -1 are refused.
    EXPECT_FALSE(BASS_SetEAXParameters(26, 0.5f, 1, 1));
    EXPECT_FALSE(BASS_SetEAXParameters(-2, 0.5f, 1, 1));
}

TEST_F(Library, ReverbTailDecaysInTheGivenTime) {
    // A 100 ms burst at 200 Hz, then silence: the tail falls 60 dB in about the decay time.
    std::string burst = WAVFILE(1, 44100, 32, 3, TONE(1, 44100, 4410, 200, 0.5f));
    uint32_t smp = BASS_SampleLoad(1, burst.data(), 0, static_cast<uint32_t>(burst.size()), 1, 0);
    // Each run renders the burst and 1.2 times the decay after it, for 1.493 (0.1 + 1.2 * 1.493) *
    // 44100, about 83400 frames, and measures from frame 4410, where the burst ends, within 25
    // percent.
    for (float decay : {0.478f, 1.493f, 4.279f}) {
        SCOPED_TRACE(decay);
        ASSERT_TRUE(BASS_SetEAXParameters(0, 0.5f, decay, 0.5f));
        BASS_SamplePlay(smp);
        std::vector<float> mix = RENDER(static_cast<uint32_t>((0.1f + decay * 1.2f) * 44100));
        double measured = measuredDecaySeconds(mix, 4410);
        EXPECT_NEAR(measured, decay, decay * 0.25);
        // Volume 0 with the rest kept turns the reverb off before the next decay.
        BASS_SetEAXParameters(-1, 0, -1, -1);
    }
    // Off: nothing after the burst.
    BASS_SamplePlay(smp);
    std::vector<float> dry = RENDER(10000);
    // Frames 4410 to 9999, 5590 in all, must be silent with the reverb off.
    EXPECT_EQ(MAXDIFF(dry, 4410, std::vector<float>(20000, 0.0f), 0, 5590), 0.0f);
    // On again: the old tail is gone, the wet signal is there.
    BASS_SetEAXParameters(-1, 1.0f, -1, -1);
    std::vector<float> silence = RENDER(5000);
    EXPECT_EQ(MAXDIFF(silence, 0, std::vector<float>(10000, 0.0f), 0, 5000), 0.0f);
    BASS_SamplePlay(smp);
    std::vector<float> wet = RENDER(10000);
    // Frame 6000 is past the 4410-frame burst, so sound there comes from the reverb.
    EXPECT_GT(std::fabs(wet[2 * 6000]) + std::fabs(wet[2 * 6000 + 1]), 0.0f);
}

TEST(LibraryDevice, NoDeviceMeansInitFails) {
    BASS_Free();
    // An SDL driver that does not exist makes opening device 0 fail; the variable is removed
    // afterwards so later tests see the usual driver.
    setenv("SDL_AUDIODRIVER", "kvn-no-such-driver", 1);
    EXPECT_FALSE(BASS_Init(0, 44100, 2, 0));
    unsetenv("SDL_AUDIODRIVER");
    std::vector<float> buf(20);
    // The failed init leaves nothing running, so rendering is refused.
    EXPECT_FALSE(BASS_Render(buf.data(), 10));
}

// A real audio thread (SDL's dummy driver) mixes while the main thread plays, queries and takes
// syncs; run under a thread sanitizer this shows the mixer's sharing is sound.
TEST(LibraryDevice, AudioThreadMixesWhileMainThreadWorks) {
    BASS_Free();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    bool opened = BASS_Init(0, 44100, 2, 0);
    unsetenv("SDL_AUDIODRIVER");
    if (!opened) GTEST_SKIP() << "SDL's dummy audio driver is not available";
    BASS_Start();
    std::vector<float> buf(20);
    EXPECT_FALSE(BASS_Render(buf.data(), 10)) << "the device owns the mix";
    std::string wav = WAVFILE(2, 44100, 16, 1, TONE(2, 44100, 2000, 440, 0.5f));
    std::string burst = WAVFILE(1, 22050, 16, 1, TONE(1, 22050, 500, 300, 0.5f));
    uint32_t smp = BASS_SampleLoad(1, burst.data(), 0, static_cast<uint32_t>(burst.size()), 8, 0);
    BASS_SetEAXParameters(5, 0.5f, 2.0f, 0.5f);
    syncCalls = 0;
    uint32_t s = memStream(wav);
    BASS_ChannelSetSync(s, BASS_SYNC_END, 0, countSync, 0);
    BASS_StreamPlay(s, 1, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // Up to 600 ms or three end syncs: each pass delivers syncs, restarts the stream once it has
    // ended, queries it, starts another sample playback and sleeps 2 ms; the stream's 2000 frames
    // last about 45 ms at 44.1 kHz.
    while (std::chrono::steady_clock::now() < until && syncCalls < 3) {
        BASS_Update();
        if (BASS_ChannelIsActive(s) == 0 && syncCalls > 0) BASS_StreamPlay(s, 1, 0);
        BASS_ChannelGetPosition(s);
        BASS_ChannelGetLevel(s);
        BASS_SamplePlay(smp);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(syncCalls, 1) << "the audio thread played the stream to its end";
    BASS_Stop();
    EXPECT_TRUE(BASS_Free());
}
