// Music and sample player: a list of musics played as streams, one at a time, a list of short
// sound samples (waves), the end-of-music play mode and the reverb presets, over the sound library.
//
// Threads. The sound library mixes on its own audio thread but never calls back from there: when
// a stream ends, the audio thread only marks it, and the end-of-music callback BASSLOOPSYNC runs
// inside BASS_Update, which the main loop calls once per pass. So every routine here, BASSLOOPSYNC
// included, runs on the main thread and the player's state needs no locks.
//
// Switched off. When BASSINIT fails (no sound device, as on machines without audio) BASSNOSOUND
// is set for the rest of the run and the program goes on silently. Results while switched off:
//   BASSINIT             1 or 2, the result of the call that switched the player off
//   BASSADDMUSIC, BASSADDMUSICFROMMEM, BASSADDWAVE   BASSNOENTRY; nothing is added
//   BASSPLAYMUSIC, BASSPLAYWAVEID, BASSPLAYWAVENAME  false
//   BASSGETMUSICNAME     null
//   BASSMUSICPOSITION, BASSGETLEVEL   0xFFFFFFFF (the library's answer for no stream)
//   BASSSETMUSICPOSITION false
//   BASSDONE, BASSSETPLAYMODE, BASSFREEMUSICLIST, BASSADDWAVESFROMDIR, BASS_EAXPRESET   nothing
//
// Tests and offline capture: BASSINIT(BASS_DEVICE_NOSOUND, 0) starts the library without a device;
// the mix is then rendered on demand with BASS_Render and the player works as with a device.
#pragma once

#include "Modules/base.h"
#include "platform/sound/bass_api.h"

#include <cstdint>

// One entry of the music list or the wave list.
struct bassEntry {
    bool FROM;       // true: FNAME points to music data in memory; false: FNAME is a file name
    char* FNAME;     // our copy of the file name, or the caller's memory block (not copied)
    uint32_t SAMPLE; // the library's sample handle (waves)
    uint32_t SIZE;   // bytes of a memory music; 0 for a file (the whole file)
};

const uint32_t BASSMAXMUSICS = 32;
const uint32_t BASSMAXWAVES = 128;
// No entry: the counters' value for an empty list, and what a refused add returns.
const uint32_t BASSNOENTRY = 0xFFFFFFFFu;

extern bassEntry BASSMUSICS[BASSMAXMUSICS]; // the adding routines and BASSFREEMUSICLIST write
extern bassEntry BASSWAVES[BASSMAXWAVES];   // BASSADDWAVE writes
extern uint32_t BASSNUMBEROFMUSICS;         // index of the last music; BASSNOENTRY for none
extern uint32_t BASSNUMBEROFWAVES;          // index of the last wave; BASSNOENTRY for none
extern uint32_t BASSCURRENTMUSIC;           // the music last started (BASSPLAYMUSIC)
extern uint32_t BASSPLAYEDMUSIC;            // its stream handle (BASSPLAYMUSIC)
extern uint32_t BASSPLAYMODE; // at the end of a music: 0 nothing, 1 repeat, 2 random other
extern bool BASSRANDOMPLAY;   // stored; read by nothing
extern bool BASSNOSOUND;      // switched off (BASSINIT)

// 0 success, 1 wrong library version, 2 the device did not open. DEVICE is passed to the library
// as a 16-bit number: 0 the default device, BASS_DEVICE_NOSOUND no device (offline mixing).
int32_t BASSINIT(int32_t DEVICE, uint32_t WIN);
void BASSDONE();

// Appends a music played from the file NAME; returns its index (BASSNOENTRY when the list is full).
uint32_t BASSADDMUSIC(const ShortString& NAME);
// Appends a music played from SIZE bytes at DATA, which the caller keeps while it may play.
uint32_t BASSADDMUSICFROMMEM(const void* DATA, uint32_t SIZE);
// The entry's FNAME; null for an index past the list.
const char* BASSGETMUSICNAME(uint32_t NR);
// Replaces the playing music by music MUSIC from its start; true when it started.
bool BASSPLAYMUSIC(uint32_t MUSIC);
uint32_t BASSMUSICPOSITION();
bool BASSSETMUSICPOSITION(uint32_t POSITION);
uint32_t BASSGETLEVEL();

// Appends a wave loaded from the file NAME; returns its index (BASSNOENTRY when the list is full).
uint32_t BASSADDWAVE(const char* NAME);
// Adds every "*.wav" file of the directory NAME, as NAME + "\\" + file name.
void BASSADDWAVESFROMDIR(const char* NAME);
bool BASSPLAYWAVEID(uint32_t ID);
// Plays the first wave whose file name without its directory equals NAME (letter case counts).
bool BASSPLAYWAVENAME(const char* NAME);

void BASSSETPLAYMODE(int32_t MODE);
// Forgets every music (the playing one plays on); the next add gets index 0.
void BASSFREEMUSICLIST();
// Reverb preset ENV 0..25; any other value turns the reverb off and leaves the rest.
void BASS_EAXPRESET(int16_t ENV);

// The end-of-music callback (BASS_Update calls it): applies BASSPLAYMODE.
void BASSLOOPSYNC(uint32_t HANDLE, uint32_t CHANNEL, uint32_t DATA, uint32_t USER);
