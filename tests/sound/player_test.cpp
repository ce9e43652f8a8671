// Music and sample player on the offline mix: lists, play modes, waves, positions, presets.
#include "sound_fixtures.h"
#include "support/test_support.h"

#include "Bass/bass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

// Each music lasts 6000 frames; three frequencies make the three decodes differ, so plays can tell
// which music sounds.
const uint32_t MUSIC_FRAMES = 6000;
const float MUSIC_FREQS[3] = {330, 440, 550};

class Player : public ::testing::Test {
  protected:
    // The three Vorbis files and their decodes are made once for the whole suite and shared by
    // every test through the static members.
    static void SetUpTestSuite() {
        KVN_TEST_START();
        dir = TEMPDIR();
        for (int i = 0; i < 3; i++) {
            std::string ogg =
                VORBISFILE(2, 44100, TONE(2, 44100, MUSIC_FRAMES, MUSIC_FREQS[i], 0.4f));
            ref[i] = VORBISDECODE(ogg);
            path[i] = dir + "/music" + std::to_string(i) + ".ogg";
            WRITEFILE(path[i], ogg);
        }
    }

    void SetUp() override {
        // Back to the unit's initial state, then on the offline mixer.
        BASS_Free();
        BASSNOSOUND = false;
        BASSNUMBEROFMUSICS = BASSNOENTRY;
        BASSNUMBEROFWAVES = BASSNOENTRY;
        BASSCURRENTMUSIC = BASSNOENTRY;
        BASSPLAYEDMUSIC = 0;
        BASSPLAYMODE = 1;
        // BASSINIT returns 0 when it starts on the no-sound device; SwitchedOffWithoutADevice
        // shows 2 when sound is off.
        ASSERT_EQ(BASSINIT(BASS_DEVICE_NOSOUND, 0), 0);
    }

    void TearDown() override { BASSDONE(); }

    // Plays the current music past its end, then lets BASS_Update deliver the end sync.
    static void playToEndAndUpdate() {
        RENDER(MUSIC_FRAMES + 100);
        ASSERT_EQ(BASS_ChannelIsActive(BASSPLAYEDMUSIC), 0u);
        // The play mode acts in the end sync, which BASS_Update delivers, so the music must have
        // ended before it is called.
        BASS_Update();
    }

    static bool plays(int music, uint32_t frames = 2000) {
        std::vector<float> mix = RENDER(frames);
        // True only if the next frames match the music's decode from its first frame, so it also
        // checks that the music started from the beginning.
        return MAXDIFF(mix, 0, ref[music], 0, frames) == 0.0f;
    }

    static bool silent(uint32_t frames = 2000) {
        std::vector<float> mix = RENDER(frames);
        return MAXDIFF(mix, 0, std::vector<float>(2 * frames, 0.0f), 0, frames) == 0.0f;
    }

    static std::string dir;
    static std::string path[3];
    static std::vector<float> ref[3];
};

std::string Player::dir;
std::string Player::path[3];
std::vector<float> Player::ref[3];

// Counts the blocks tagged as entry names; the byte total is not used.
int64_t nameBlocks() {
    int64_t bytes = 0;
    return SYS_MemCount("bass entry name", &bytes);
}

} // namespace

TEST_F(Player, ListsCountFromZeroAndHoldCopies) {
    EXPECT_EQ(nameBlocks(), 0);
    std::string name = "data/music.ogg";
    EXPECT_EQ(BASSADDMUSIC(name), 0u);
    EXPECT_EQ(BASSADDMUSIC("other.ogg"), 1u);
    EXPECT_STREQ(BASSGETMUSICNAME(0), "data/music.ogg");
    // The list holds its own copy of each name, not the caller's pointer.
    EXPECT_NE(BASSGETMUSICNAME(0), name.c_str());
    EXPECT_EQ(BASSGETMUSICNAME(2), nullptr);
    EXPECT_EQ(BASSADDMUSIC(""), 2u);
    EXPECT_EQ(BASSGETMUSICNAME(2), nullptr) << "an empty name has no copy";
    static const char block[4] = {1, 2, 3, 4};
    EXPECT_EQ(BASSADDMUSICFROMMEM(block, 4), 3u);
    // A memory entry keeps the caller's block itself as its name, with FROM set and SIZE its
    // length.
    EXPECT_EQ(BASSGETMUSICNAME(3), block);
    EXPECT_TRUE(BASSMUSICS[3].FROM);
    EXPECT_EQ(BASSMUSICS[3].SIZE, 4u);
    // Only the two named files own name blocks: the empty name and the memory block add none.
    EXPECT_EQ(nameBlocks(), 2);

    BASSFREEMUSICLIST();
    EXPECT_EQ(nameBlocks(), 0);
    EXPECT_EQ(BASSGETMUSICNAME(0), nullptr);
    EXPECT_EQ(BASSADDMUSIC("again.ogg"), 0u);

    // Full lists refuse with a log line.
    LogCapture log;
    for (uint32_t i = 1; i < 32; i++)
        EXPECT_EQ(BASSADDMUSIC("x.ogg"), i);
    EXPECT_EQ(BASSADDMUSIC("thirty-third.ogg"), BASSNOENTRY);
    EXPECT_EQ(BASSADDMUSICFROMMEM(block, 4), BASSNOENTRY);
    // BASSNUMBEROFMUSICS holds the last index, 31 for 32 entries, and BASSNOENTRY for an empty
    // list.
    EXPECT_EQ(BASSNUMBEROFMUSICS, 31u);
    EXPECT_TRUE(log.contains("thirty-third.ogg not added"));
    // The wave list takes 128 entries, 0 to 127.
    for (uint32_t i = 0; i < 128; i++)
        EXPECT_EQ(BASSADDWAVE("none.wav"), i);
    EXPECT_EQ(BASSADDWAVE("last.wav"), BASSNOENTRY);
    EXPECT_TRUE(log.contains("[bass] BASSADDWAVE: the wave list is full"));
    BASSFREEMUSICLIST();
}

TEST_F(Player, PlaysTheMusicAsDecoded) {
    // Windows separators and another letter case reach the file through the resolver.
    std::string windowsPath = path[1];
    for (char& c : windowsPath)
        if (c == '/') c = '\\';
    // "music1.ogg" is the last 10 characters; it is swapped for the same name in upper case.
    windowsPath.replace(windowsPath.size() - 10, 10, "MUSIC1.OGG");
    ASSERT_EQ(BASSADDMUSIC(windowsPath), 0u);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    EXPECT_EQ(BASSCURRENTMUSIC, 0u);
    // BASSCURRENTMUSIC is the list index and BASSPLAYEDMUSIC the stream handle.
    EXPECT_NE(BASSPLAYEDMUSIC, 0u);
    EXPECT_TRUE(plays(1, MUSIC_FRAMES));

    // From memory.
    std::string ogg = READFILE(path[2]);
    ASSERT_EQ(BASSADDMUSICFROMMEM(ogg.data(), static_cast<uint32_t>(ogg.size())), 1u);
    ASSERT_TRUE(BASSPLAYMUSIC(1));
    EXPECT_TRUE(plays(2, MUSIC_FRAMES));
}

TEST_F(Player, PlayMusicRefusesIndicesPastTheList) {
    EXPECT_FALSE(BASSPLAYMUSIC(0)) << "empty list";
    EXPECT_FALSE(BASSPLAYMUSIC(100)) << "empty list, index past the array";
    BASSADDMUSIC(path[0]);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    RENDER(1000);
    uint32_t stream = BASSPLAYEDMUSIC;
    // A refused index leaves the playing stream, its handle and its output untouched.
    EXPECT_FALSE(BASSPLAYMUSIC(1));
    EXPECT_EQ(BASSPLAYEDMUSIC, stream);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 1u);
    std::vector<float> mix = RENDER(500);
    EXPECT_EQ(MAXDIFF(mix, 0, ref[0], 1000, 500), 0.0f) << "the music plays on";

    // A music that cannot be played stops the one before and says which it was.
    LogCapture log;
    BASSADDMUSIC("missing.ogg");
    EXPECT_FALSE(BASSPLAYMUSIC(1));
    EXPECT_TRUE(log.contains("[bass] BASSPLAYMUSIC: music 1 (missing.ogg) cannot be played"));
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    EXPECT_TRUE(silent());
    EXPECT_EQ(BASSCURRENTMUSIC, 0u);
}

TEST_F(Player, ModeOneRepeatsModeZeroStops) {
    BASSADDMUSIC(path[0]);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    RENDER(MUSIC_FRAMES + 100);
    EXPECT_TRUE(silent(500)) << "ended, and no sync before BASS_Update";
    BASS_Update();
    EXPECT_EQ(BASSMUSICPOSITION(), 0u);
    EXPECT_TRUE(plays(0)) << "mode 1 starts it again from the beginning";
    // 2000 stereo frames of 4 bytes make 8000.
    EXPECT_EQ(BASSMUSICPOSITION(), 2000u * 4);

    // Repeats keep no ended streams behind them.
    uint32_t previous = BASSPLAYEDMUSIC;
    playToEndAndUpdate();
    uint32_t last = BASSPLAYEDMUSIC;
    // Each repeat plays through a new stream handle.
    EXPECT_NE(last, previous);
    EXPECT_EQ(BASS_ChannelGetPosition(previous), 0xFFFFFFFFu) << "the ended stream is freed";

    BASSSETPLAYMODE(0);
    playToEndAndUpdate();
    EXPECT_TRUE(silent());
    EXPECT_EQ(BASS_ChannelIsActive(BASSPLAYEDMUSIC), 0u);
    // In mode 0 the ended stream keeps its handle and is not restarted.
    EXPECT_EQ(BASSPLAYEDMUSIC, last);

    BASSSETPLAYMODE(7);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    playToEndAndUpdate();
    EXPECT_TRUE(silent()) << "modes above 2 do nothing";
}

TEST_F(Player, ModeTwoPicksAnotherMusic) {
    for (int i = 0; i < 3; i++)
        BASSADDMUSIC(path[i]);
    BASSSETPLAYMODE(2);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    std::set<uint32_t> seen;
    // Twelve ends; each picks a music other than the one that ended, and over the rounds all three
    // must come up.
    for (int round = 0; round < 12; round++) {
        uint32_t before = BASSCURRENTMUSIC;
        playToEndAndUpdate();
        ASSERT_NE(BASSCURRENTMUSIC, before);
        ASSERT_LT(BASSCURRENTMUSIC, 3u);
        EXPECT_TRUE(plays(static_cast<int>(BASSCURRENTMUSIC)));
        seen.insert(BASSCURRENTMUSIC);
    }
    EXPECT_EQ(seen.size(), 3u) << "every music comes up";
}

TEST_F(Player, ModeTwoWithOneMusicRepeatsIt) {
    BASSADDMUSIC(path[2]);
    BASSSETPLAYMODE(2);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    for (int round = 0; round < 2; round++) {
        playToEndAndUpdate();
        EXPECT_EQ(BASSCURRENTMUSIC, 0u);
        EXPECT_TRUE(plays(2));
    }
}

TEST_F(Player, ModeTwoGivesUpWhenNoOtherMusicStarts) {
    BASSADDMUSIC(path[0]);
    BASSADDMUSIC("gone1.ogg");
    BASSADDMUSIC("gone2.ogg");
    BASSSETPLAYMODE(2);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    LogCapture log;
    playToEndAndUpdate();
    // Both other entries are missing: each is tried and logged before the give-up message.
    EXPECT_TRUE(log.contains("gone1.ogg"));
    EXPECT_TRUE(log.contains("gone2.ogg"));
    EXPECT_TRUE(log.contains("[bass] BASSLOOPSYNC: no music of the list could be started"));
    EXPECT_TRUE(silent());

    // One music that can no longer be opened: one try, then the same message.
    BASSFREEMUSICLIST();
    std::string copy = dir + "/vanishing.ogg";
    WRITEFILE(copy, READFILE(path[1]));
    BASSADDMUSIC(copy);
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    // The file is removed while its music plays, so the restart at its end fails.
    std::remove(copy.c_str());
    log.clear();
    RENDER(MUSIC_FRAMES + 100);
    BASS_Update();
    EXPECT_TRUE(log.contains("no music of the list could be started"));
}

TEST_F(Player, WavesByNameAndIndex) {
    std::string sfx = dir + "/sfx";
    std::filesystem::create_directories(sfx);
    std::vector<float> boom(800, 0.25f), click(400, -0.5f);
    WRITEFILE(sfx + "/boom.wav", WAVFILE(1, 44100, 32, 3, boom));
    WRITEFILE(sfx + "/Click.WAV", WAVFILE(1, 44100, 32, 3, click));
    WRITEFILE(sfx + "/notes.txt", "not a wave");
    // The directory as the data names it: another letter case, found through the resolver.
    std::string sfxUpper = dir + "/SFX";
    BASSADDWAVESFROMDIR(sfxUpper.c_str());
    ASSERT_EQ(BASSNUMBEROFWAVES, 1u) << "two waves, the text file left out";
    // Directory order is not fixed, so the names are compared as a set and boomId is found by
    // name.
    std::set<std::string> names = {BASSWAVES[0].FNAME, BASSWAVES[1].FNAME};
    EXPECT_EQ(names,
              (std::set<std::string>{sfxUpper + "\\\\boom.wav", sfxUpper + "\\\\Click.WAV"}));
    uint32_t boomId = strstr(BASSWAVES[0].FNAME, "boom") ? 0 : 1;
    EXPECT_NE(BASSWAVES[0].SAMPLE, 0u);
    EXPECT_NE(BASSWAVES[1].SAMPLE, 0u);

    EXPECT_TRUE(BASSPLAYWAVENAME("boom.wav"));
    std::vector<float> mix = RENDER(1000);
    EXPECT_EQ(mix[0], 0.25f);
    EXPECT_EQ(mix[2 * 799 + 1], 0.25f);
    EXPECT_EQ(mix[2 * 800], 0.0f);
    // A wave plays only by its exact stored file name: another letter case or a leading directory
    // is refused.
    EXPECT_FALSE(BASSPLAYWAVENAME("Boom.wav"));
    EXPECT_FALSE(BASSPLAYWAVENAME("sfx\\\\boom.wav"));
    EXPECT_FALSE(BASSPLAYWAVENAME("click.wav"));
    EXPECT_TRUE(silent(100));

    // By index; playing a wave again restarts it rather than doubling it.
    EXPECT_TRUE(BASSPLAYWAVEID(1 - boomId));
    RENDER(100);
    // Had the second play added a playback, the first frames would read -1.0; instead the click
    // restarts and ends 400 frames later.
    EXPECT_TRUE(BASSPLAYWAVEID(1 - boomId));
    mix = RENDER(500);
    EXPECT_EQ(mix[0], -0.5f);
    EXPECT_EQ(mix[2 * 399], -0.5f);
    EXPECT_EQ(mix[2 * 400], 0.0f);
    EXPECT_FALSE(BASSPLAYWAVEID(2));
    EXPECT_FALSE(BASSPLAYWAVEID(0xFFFFFFFFu));

    // A wave file that does not load keeps its entry and does not play.
    LogCapture log;
    EXPECT_EQ(BASSADDWAVE((dir + "/nothing.wav").c_str()), 2u);
    EXPECT_TRUE(log.contains("nothing.wav cannot be loaded"));
    EXPECT_FALSE(BASSPLAYWAVENAME("nothing.wav"));
    BASSADDWAVESFROMDIR((dir + "/no-such-dir").c_str());
    EXPECT_TRUE(log.contains("no-such-dir cannot be read"));
}

TEST_F(Player, PositionAndLevelOfTheMusic) {
    std::vector<float> frames;
    for (int i = 0; i < 20000; i++) {
        frames.push_back(i % 2 ? 0.5f : -0.25f);
        frames.push_back(0.125f);
    }
    std::string wav = WAVFILE(2, 44100, 16, 1, frames);
    BASSADDMUSICFROMMEM(wav.data(), static_cast<uint32_t>(wav.size()));
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    RENDER(1000);
    EXPECT_EQ(BASSMUSICPOSITION(), 4000u);
    // Peaks of 0.5 left and 0.125 right give 0.5 * 32768 = 16384 in the low word and 0.125 * 32768
    // = 4096 in the high word.
    EXPECT_EQ(BASSGETLEVEL(), 16384u | 4096u << 16);
    // 60000 bytes is frame 15000, which is even, so its left sample is -0.25 and the next frame's
    // is 0.5.
    EXPECT_TRUE(BASSSETMUSICPOSITION(60000));
    EXPECT_EQ(BASSMUSICPOSITION(), 60000u);
    std::vector<float> mix = RENDER(2);
    EXPECT_EQ(mix[0], -0.25f) << "frame 15000";
    EXPECT_EQ(mix[2], 0.5f);
    // 80004 is one frame past the 80000-byte end of the 20000 frames.
    EXPECT_FALSE(BASSSETMUSICPOSITION(80004));
}

TEST_F(Player, ReverbPresets) {
    int32_t env;
    float vol, decay, damp;
    struct Row {
        int16_t env;
        float vol, decay, damp;
    };
    // Each row is a preset's environment, volume, decay and damp as BASS_GetEAXParameters reads
    // them back.
    const Row rows[] = {
        {0, 0.5f, 1.493f, 0.5f}, {11, 0.153f, 0.259f, 2.0f}, {24, 0.139f, 17.234f, 0.666f}};
    for (const Row& r : rows) {
        BASS_EAXPRESET(r.env);
        BASS_GetEAXParameters(&env, &vol, &decay, &damp);
        EXPECT_EQ(env, r.env);
        EXPECT_EQ(vol, r.vol);
        EXPECT_EQ(decay, r.decay);
        EXPECT_EQ(damp, r.damp);
    }
    // Outside 0..25 the reverb goes off and the rest stays (-1, 0, -1, -1).
    for (int16_t outside : {26, -1}) {
        // Preset 6 is set first so the out-of-range call can be seen keeping its environment,
        // decay and damp.
        BASS_EAXPRESET(6);
        BASS_EAXPRESET(outside);
        BASS_GetEAXParameters(&env, &vol, &decay, &damp);
        EXPECT_EQ(env, 6);
        EXPECT_EQ(vol, 0.0f);
        EXPECT_EQ(decay, 4.279f);
        EXPECT_EQ(damp, 0.5f);
    }
    // Off, the music is exactly its decode; on, the mix differs.
    BASSADDMUSIC(path[0]);
    BASSPLAYMUSIC(0);
    EXPECT_TRUE(plays(0));
    BASS_EAXPRESET(18);
    // The music is started again so that only the reverb separates this mix from the one before.
    BASSPLAYMUSIC(0);
    EXPECT_FALSE(plays(0));
}

TEST_F(Player, SwitchedOffWithoutADevice) {
    BASSDONE();
    setenv("SDL_AUDIODRIVER", "kvn-no-such-driver", 1);
    LogCapture log;
    // BASSINIT on device 0 fails with the missing driver, returns 2 and switches sound off for the
    // unit.
    EXPECT_EQ(BASSINIT(0, 0), 2);
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_TRUE(BASSNOSOUND);
    EXPECT_TRUE(log.contains("[bass] BASSINIT: sound device 0 did not open; sound is off"));
    EXPECT_EQ(BASSINIT(BASS_DEVICE_NOSOUND, 0), 2) << "stays off";
    EXPECT_EQ(BASSADDMUSIC(path[0]), BASSNOENTRY);
    EXPECT_EQ(BASSNUMBEROFMUSICS, BASSNOENTRY);
    EXPECT_EQ(BASSADDMUSICFROMMEM("x", 1), BASSNOENTRY);
    EXPECT_EQ(BASSADDWAVE("a.wav"), BASSNOENTRY);
    BASSADDWAVESFROMDIR(dir.c_str());
    EXPECT_EQ(BASSNUMBEROFWAVES, BASSNOENTRY);
    EXPECT_FALSE(BASSPLAYMUSIC(0));
    EXPECT_FALSE(BASSPLAYWAVEID(0));
    EXPECT_FALSE(BASSPLAYWAVENAME("a.wav"));
    EXPECT_EQ(BASSGETMUSICNAME(0), nullptr);
    EXPECT_EQ(BASSMUSICPOSITION(), 0xFFFFFFFFu);
    EXPECT_EQ(BASSGETLEVEL(), 0xFFFFFFFFu);
    EXPECT_FALSE(BASSSETMUSICPOSITION(0));
    // Switched off, BASSSETPLAYMODE leaves the mode at its initial 1.
    BASSSETPLAYMODE(0);
    EXPECT_EQ(BASSPLAYMODE, 1u);
    // The preset, the list free and BASSDONE are called while switched off only to show they
    // return.
    BASS_EAXPRESET(3);
    BASSFREEMUSICLIST();
    BASSDONE();
}
