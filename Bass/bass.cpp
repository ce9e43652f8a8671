// Music and sample player over the sound library.
#include "bass.h"

#include "Modules/random.h"

#include <cstring>
#include <string>
#include <vector>

bassEntry BASSMUSICS[BASSMAXMUSICS];
bassEntry BASSWAVES[BASSMAXWAVES];
// The counters start at BASSNOENTRY, the value entries() turns into a count of 0.
uint32_t BASSNUMBEROFMUSICS = BASSNOENTRY;
uint32_t BASSNUMBEROFWAVES = BASSNOENTRY;
uint32_t BASSCURRENTMUSIC = BASSNOENTRY;
uint32_t BASSPLAYEDMUSIC = 0;
uint32_t BASSPLAYMODE = 1;
bool BASSRANDOMPLAY = true;
bool BASSNOSOUND = false;

namespace {

struct PlayerState {
    int32_t offReason = 0; // BASSINIT's result when it switched the player off
};

PlayerState player;

// Entries in a list whose last index is last; an empty list's last index wraps to a count of 0.
uint32_t entries(uint32_t last) {
    return last + 1;
}

// Allocates len + 1 bytes and copies the len characters. An empty name gives null, which
// BASSPLAYWAVENAME skips and BASSPLAYMUSIC passes on as the source.
char* copyName(const char* name, size_t len) {
    if (len == 0) return nullptr;
    char* copy = static_cast<char*>(SYS_MemGet(static_cast<uint32_t>(len + 1), "bass entry name"));
    memcpy(copy, name, len);
    return copy;
}

void clearEntry(bassEntry& e) {
    // Only a copied file name is freed: a memory music's FNAME is the caller's block. The reset
    // then leaves FROM false, FNAME null and SAMPLE and SIZE 0.
    if (!e.FROM && e.FNAME) SYS_MemFree(reinterpret_cast<void**>(&e.FNAME));
    e = bassEntry{};
}

// The file name without its directory: everything after the last slash, colon or backslash.
const char* baseName(const char* path) {
    // Example: "music/a.wav" gives "a.wav" and "C:x" gives "x". A path without any separator is
    // returned whole.
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == ':' || *p == '\\') base = p + 1;
    return base;
}

bool isWavName(const char* name) {
    size_t len = strlen(name);
    // The extension is compared without letter case, so "A.WAV" counts. Names shorter than four
    // characters never do.
    return len >= 4 && strcasecmp(name + len - 4, ".wav") == 0;
}

// Play mode 2: another music of the list at random; gives up once every other one failed.
void playRandomOther() {
    uint32_t count = entries(BASSNUMBEROFMUSICS);
    // Example: with 5 musics and music 2 current, 4 others can be tried. When BASSCURRENTMUSIC is
    // outside the list, as before any start, all 5 can.
    uint32_t others = count - (BASSCURRENTMUSIC < count ? 1 : 0);
    // With 0 or 1 music there is nothing to draw, so the loop makes a single try of the current
    // index. With 0 musics that try fails in BASSPLAYMUSIC.
    if (count <= 1) others = 1;
    bool tried[BASSMAXMUSICS] = {};
    for (uint32_t failed = 0; failed < others;) {
        uint32_t t = BASSCURRENTMUSIC;
        if (count > 1) {
            // Draws until it gets an untried index other than the current one. The outer loop
            // stops after others failures, so an untried index is always left here.
            do
                t = SYS_RANDOM(count);
            while (t == BASSCURRENTMUSIC || tried[t]);
            tried[t] = true;
        }
        // A success sets BASSCURRENTMUSIC, so the next end of music draws relative to this one.
        if (BASSPLAYMUSIC(t)) return;
        failed++;
    }
    SYS_DbgPrintf("[bass] BASSLOOPSYNC: no music of the list could be started; the music stops\n");
}

} // namespace

int32_t BASSINIT(int32_t DEVICE, uint32_t WIN) {
    // Once switched off, each call returns the same reason and touches neither the lists nor the
    // library.
    if (BASSNOSOUND) return player.offReason;
    // All 32 and 128 entries are cleared, which frees every copied name. The counters are left as
    // they are.
    for (bassEntry& e : BASSMUSICS)
        clearEntry(e);
    for (bassEntry& e : BASSWAVES)
        clearEntry(e);
    // Any library other than the one required switches the player off for the run.
    if (BASS_GetVersion() != 327681) {
        SYS_DbgPrintf("[bass] BASSINIT: sound library version %u is not 327681; sound is off\n",
                      BASS_GetVersion());
        BASSNOSOUND = true;
        player.offReason = 1;
        return 1;
    }
    // The device opens at 44100 Hz. WIN is passed to the library unchanged.
    if (!BASS_Init(static_cast<uint16_t>(DEVICE), 44100, 2, WIN)) {
        SYS_DbgPrintf("[bass] BASSINIT: sound device %d did not open; sound is off\n", DEVICE);
        BASSNOSOUND = true;
        player.offReason = 2;
        return 2;
    }
    BASS_Start();
    return 0;
}

void BASSDONE() {
    // When switched off, the library was never started, so there is nothing to stop or free.
    if (BASSNOSOUND) return;
    BASS_Stop();
    BASS_Free();
}

uint32_t BASSADDMUSIC(const ShortString& NAME) {
    if (BASSNOSOUND) return BASSNOENTRY;
    // Example: when the last index is 31, the list holds 32 entries and the add is refused. An
    // accepted add takes index last + 1.
    if (entries(BASSNUMBEROFMUSICS) >= BASSMAXMUSICS) {
        SYS_DbgPrintf("[bass] BASSADDMUSIC: the music list is full (%u); %s not added\n",
                      BASSMAXMUSICS, PASSTR(NAME));
        return BASSNOENTRY;
    }
    BASSNUMBEROFMUSICS += 1;
    bassEntry& e = BASSMUSICS[BASSNUMBEROFMUSICS];
    // A slot reused after BASSFREEMUSICLIST may still hold an old name, and clearing it frees that
    // name.
    clearEntry(e);
    e.FNAME = copyName(NAME.CHARS, NAME.LEN);
    return BASSNUMBEROFMUSICS;
}

uint32_t BASSADDMUSICFROMMEM(const void* DATA, uint32_t SIZE) {
    if (BASSNOSOUND) return BASSNOENTRY;
    if (entries(BASSNUMBEROFMUSICS) >= BASSMAXMUSICS) {
        SYS_DbgPrintf("[bass] BASSADDMUSICFROMMEM: the music list is full (%u)\n", BASSMAXMUSICS);
        return BASSNOENTRY;
    }
    BASSNUMBEROFMUSICS += 1;
    bassEntry& e = BASSMUSICS[BASSNUMBEROFMUSICS];
    clearEntry(e);
    // With FROM set, clearEntry leaves the block alone and BASSPLAYMUSIC opens it as memory of
    // SIZE bytes.
    e.FROM = true;
    e.FNAME = static_cast<char*>(const_cast<void*>(DATA));
    e.SIZE = SIZE;
    return BASSNUMBEROFMUSICS;
}

const char* BASSGETMUSICNAME(uint32_t NR) {
    if (BASSNOSOUND || NR >= entries(BASSNUMBEROFMUSICS)) return nullptr;
    // For a memory music this is the caller's data pointer, not a name.
    return BASSMUSICS[NR].FNAME;
}

bool BASSPLAYMUSIC(uint32_t MUSIC) {
    if (BASSNOSOUND || MUSIC >= entries(BASSNUMBEROFMUSICS)) return false;
    // An active stream is stopped by stopping the output. BASS_Start below then resumes the output
    // for the new stream.
    if (BASS_ChannelIsActive(BASSPLAYEDMUSIC) > 0) BASS_Stop();
    // An ended stream is freed too, or every repeat would keep one more decoder open.
    if (BASSPLAYEDMUSIC) BASS_StreamFree(BASSPLAYEDMUSIC);
    BASS_Start();
    const bassEntry& e = BASSMUSICS[MUSIC];
    std::string path;
    const void* source = e.FNAME;
    // Only a file name goes through RESOLVEPATH. A memory block or a null name is passed as it is.
    if (!e.FROM && e.FNAME) {
        path = RESOLVEPATH(e.FNAME);
        source = path.c_str();
    }
    // The offset is 0, and a length of 0, a file's SIZE, plays the whole file. On failure the
    // handle stays 0, so the next call frees nothing.
    BASSPLAYEDMUSIC = BASS_StreamCreateFile(e.FROM, source, 0, e.SIZE, 0);
    if (BASSPLAYEDMUSIC == 0) {
        SYS_DbgPrintf("[bass] BASSPLAYMUSIC: music %u (%s) cannot be played\n", MUSIC,
                      e.FROM    ? "memory"
                      : e.FNAME ? e.FNAME
                                : "no name");
        return false;
    }
    // Registers BASSLOOPSYNC on the new stream. That is how BASSPLAYMODE gets applied at the end
    // of the music.
    BASS_ChannelSetSync(BASSPLAYEDMUSIC, 2, 0, BASSLOOPSYNC, 0);
    BASS_StreamPlay(BASSPLAYEDMUSIC, 1, 0);
    BASSCURRENTMUSIC = MUSIC;
    return true;
}

uint32_t BASSMUSICPOSITION() {
    // This passes BASSPLAYEDMUSIC even when no stream is open, and the result is then whatever the
    // library answers.
    return BASS_ChannelGetPosition(BASSPLAYEDMUSIC);
}

bool BASSSETMUSICPOSITION(uint32_t POSITION) {
    return BASS_ChannelSetPosition(BASSPLAYEDMUSIC, POSITION) != 0;
}

uint32_t BASSGETLEVEL() {
    return BASS_ChannelGetLevel(BASSPLAYEDMUSIC);
}

uint32_t BASSADDWAVE(const char* NAME) {
    if (BASSNOSOUND) return BASSNOENTRY;
    // A null name is treated as an empty one, so strlen and the log never see null.
    if (!NAME) NAME = "";
    if (entries(BASSNUMBEROFWAVES) >= BASSMAXWAVES) {
        SYS_DbgPrintf("[bass] BASSADDWAVE: the wave list is full (%u); %s not added\n",
                      BASSMAXWAVES, NAME);
        return BASSNOENTRY;
    }
    BASSNUMBEROFWAVES += 1;
    bassEntry& e = BASSWAVES[BASSNUMBEROFWAVES];
    clearEntry(e);
    // The entry is kept even when loading fails, with SAMPLE 0. Its index is still returned, so
    // indexes follow the order of the adds.
    e.FNAME = copyName(NAME, strlen(NAME));
    e.SAMPLE = BASS_SampleLoad(0, RESOLVEPATH(NAME).c_str(), 0, 0, 65535, 0);
    if (e.SAMPLE == 0) SYS_DbgPrintf("[bass] BASSADDWAVE: %s cannot be loaded\n", NAME);
    return BASSNUMBEROFWAVES;
}

void BASSADDWAVESFROMDIR(const char* NAME) {
    if (BASSNOSOUND) return;
    if (!NAME) NAME = "";
    std::vector<std::string> names; // in the order the file system lists them
    // LISTFOLDER fills names. A directory it cannot read adds nothing.
    if (!LISTFOLDER(NAME, names)) {
        SYS_DbgPrintf("[bass] BASSADDWAVESFROMDIR: directory %s cannot be read\n", NAME);
        return;
    }
    for (const std::string& file : names)
        if (isWavName(file.c_str())) BASSADDWAVE((std::string(NAME) + "\\\\" + file).c_str());
}

bool BASSPLAYWAVEID(uint32_t ID) {
    if (BASSNOSOUND || ID >= entries(BASSNUMBEROFWAVES)) return false;
    uint32_t sample = BASSWAVES[ID].SAMPLE;
    // A sample that is already sounding is stopped first, so it restarts from the beginning.
    if (BASS_ChannelIsActive(sample) > 0) BASS_SampleStop(sample);
    return BASS_SamplePlay(sample) != 0;
}

bool BASSPLAYWAVENAME(const char* NAME) {
    if (BASSNOSOUND || !NAME) return false;
    // A linear scan in index order, so when two waves share a base name the lower index plays.
    for (uint32_t i = 0; i < entries(BASSNUMBEROFWAVES); i++) {
        const char* name = BASSWAVES[i].FNAME;
        if (name && strcmp(baseName(name), NAME) == 0) return BASSPLAYWAVEID(i);
    }
    return false;
}

void BASSSETPLAYMODE(int32_t MODE) {
    if (BASSNOSOUND) return;
    // Any value is stored. BASSLOOPSYNC acts only on 1 and 2, and a negative MODE becomes a large
    // unsigned value that does nothing.
    BASSPLAYMODE = static_cast<uint32_t>(MODE);
}

void BASSFREEMUSICLIST() {
    if (BASSNOSOUND) return;
    // Only entries 0 through the last index are cleared. The stream of the playing music is not
    // touched.
    for (uint32_t i = 0; i < entries(BASSNUMBEROFMUSICS); i++)
        clearEntry(BASSMUSICS[i]);
    BASSNUMBEROFMUSICS = BASSNOENTRY;
}

void BASS_EAXPRESET(int16_t ENV) {
    // Wet volume, decay seconds, damping of the 26 environments.
    static const float PRESETS[26][3] = {
        {0.5f, 1.493f, 0.5f},      {0.25f, 0.1f, 0.0f},      {0.417f, 0.4f, 0.666f},
        {0.653f, 1.499f, 0.166f},  {0.208f, 0.478f, 0.0f},   {0.5f, 2.309f, 0.888f},
        {0.403f, 4.279f, 0.5f},    {0.5f, 3.961f, 0.5f},     {0.5f, 2.886f, 1.304f},
        {0.361f, 7.284f, 0.332f},  {0.5f, 10.0f, 0.3f},      {0.153f, 0.259f, 2.0f},
        {0.361f, 1.493f, 0.0f},    {0.444f, 2.697f, 0.638f}, {0.25f, 1.752f, 0.776f},
        {0.111f, 3.145f, 0.472f},  {0.111f, 2.767f, 0.224f}, {0.194f, 7.841f, 0.472f},
        {1.0f, 1.499f, 0.5f},      {0.097f, 2.767f, 0.224f}, {0.208f, 1.652f, 1.5f},
        {0.652f, 2.886f, 0.25f},   {1.0f, 1.499f, 0.0f},     {0.875f, 8.392f, 1.388f},
        {0.139f, 17.234f, 0.666f}, {0.486f, 7.563f, 0.806f},
    };
    // ENV selects a row of the table as it stands. Any value outside 0..25 sends the fixed off
    // values instead.
    if (ENV >= 0 && ENV <= 25) {
        const float* p = PRESETS[ENV];
        BASS_SetEAXParameters(ENV, p[0], p[1], p[2]);
    } else {
        BASS_SetEAXParameters(-1, 0.0f, -1.0f, -1.0f);
    }
}

void BASSLOOPSYNC(uint32_t, uint32_t, uint32_t, uint32_t) {
    // The sync's arguments are ignored, and mode 1 restarts the current music from its start.
    if (BASSPLAYMODE == 1) {
        BASSPLAYMUSIC(BASSCURRENTMUSIC);
    } else if (BASSPLAYMODE == 2) {
        playRandomOther();
    }
}
