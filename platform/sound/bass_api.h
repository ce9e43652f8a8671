// Sound library: the BASS_* operations the music and sample player calls, over SDL2 audio.
//
// Output is stereo at the frequency given to BASS_Init, mixed in 32-bit floats. Streams play
// Ogg Vorbis or WAV from a file or a memory block; samples are WAV (or Ogg Vorbis) decoded whole.
// Sources of another rate are resampled linearly; sources of one channel play on both sides; more
// than two channels are refused.
//
// Threads. One mixing function renders N frames of everything that plays (streams, sample
// playbacks, reverb). With a device, SDL's audio thread calls it; with BASS_DEVICE_NOSOUND nothing
// runs in the background and BASS_Render calls it, so a test or a capture gets the exact mix
// without a device. Channel state is shared with the audio thread under one lock inside the
// library, held for a mixing block at most; callers see none of it. The audio thread never runs
// caller code: when a stream ends it only marks the stream and queues its end syncs. BASS_Update
// delivers those syncs on the calling (main) thread, outside the lock, so a sync procedure may call
// any BASS_* operation and the player above needs no locks of its own.
//
// Units. Positions are bytes of decoded output as 16-bit samples at the source's own rate and
// channel count (frames x channels x 2). Levels are the peak of the channel's last mixed block,
// 0..32768, left in the low word and right in the high word.
#pragma once

#include <cstdint>

extern "C" {

// The version this library reports: 1 in the low and 5 in the high 16 bits.
#define BASS_VERSION_NUMBER 327681u

// Devices for BASS_Init. 0 and -1 (also as 16 bits) open SDL's default output device; n >= 1 the
// n-th output device SDL lists. BASS_DEVICE_NOSOUND (-2, or 0xFFFE as 16 bits) opens none: the
// library works as usual but mixes only when BASS_Render asks (tests, offline capture).
#define BASS_DEVICE_NOSOUND (-2)

// Sync types for BASS_ChannelSetSync: the end of a stream is the only one.
#define BASS_SYNC_END 2u

// BASS_ChannelIsActive results.
#define BASS_ACTIVE_STOPPED 0u
#define BASS_ACTIVE_PLAYING 1u

// Called by BASS_Update on the main thread: sync handle, channel, data (0), user value.
typedef void (*SYNCPROC)(uint32_t handle, uint32_t channel, uint32_t data, uint32_t user);

uint32_t BASS_GetVersion();

// Opens the output at freq Hz stereo; flags are accepted and ignored; win is not used. FALSE
// (0) when the audio subsystem or the device does not open, or the library is already running.
int32_t BASS_Init(int32_t device, uint32_t freq, uint32_t flags, uint32_t win);
// Starts (or resumes) the output: playing channels advance again.
int32_t BASS_Start();
// Stops the output and every channel on it (streams and sample playbacks stop where they are).
int32_t BASS_Stop();
// Holds the output: nothing advances until BASS_Start, which goes on where it stood.
int32_t BASS_Pause();
// Closes the device and frees every stream, sample and sync. Handles are never reused.
int32_t BASS_Free();
// Delivers the end syncs queued since the last call, on the calling thread.
int32_t BASS_Update();

// Renders frames stereo frames (interleaved float, -1..1) of the mix into out. Only when the
// library runs with BASS_DEVICE_NOSOUND (with a device, the device owns the mix): FALSE otherwise.
int32_t BASS_Render(float* out, uint32_t frames);

// mem != 0: file points to length bytes in memory (kept by the caller while the stream lives);
// otherwise file is a path and length 0 means up to the end of the file. Returns 0 on failure.
uint32_t BASS_StreamCreateFile(int32_t mem, const void* file, uint32_t offset, uint32_t length,
                               uint32_t flags);
// Plays the stream; flush != 0 starts it from the beginning, else from where it stands.
int32_t BASS_StreamPlay(uint32_t handle, int32_t flush, uint32_t flags);
int32_t BASS_StreamFree(uint32_t handle);

// max: the most simultaneous playbacks of the sample (at least 1). Returns 0 on failure.
uint32_t BASS_SampleLoad(int32_t mem, const void* file, uint32_t offset, uint32_t length,
                         uint32_t max, uint32_t flags);
// Starts a new playback of the sample; returns its channel handle, 0 when max are playing.
uint32_t BASS_SamplePlay(uint32_t handle);
// Stops every playback of the sample.
int32_t BASS_SampleStop(uint32_t handle);
int32_t BASS_SampleFree(uint32_t handle);

// Stream, sample (any playback of it) or sample playback channel.
uint32_t BASS_ChannelIsActive(uint32_t handle);
// Stream position in bytes; 0xFFFFFFFF for an unknown handle.
uint32_t BASS_ChannelGetPosition(uint32_t handle);
// FALSE beyond the stream's end or for an unknown handle. Does not start or stop the stream.
int32_t BASS_ChannelSetPosition(uint32_t handle, uint32_t pos);
// The stream position (bytes) of a time in seconds; 0xFFFFFFFF for an unknown handle.
uint32_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds);
// Peak of the last mixed block (0 while not playing); 0xFFFFFFFF for an unknown handle.
uint32_t BASS_ChannelGetLevel(uint32_t handle);
// Only BASS_SYNC_END on streams; returns the sync handle, 0 on failure.
uint32_t BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint32_t param, SYNCPROC proc,
                             uint32_t user);

// Reverb on the whole mix. env 0..25 picks the room (its size and diffusion), vol is the wet
// level 0..1 (0 turns the reverb off), decay the time in seconds for the tail to fall by 60 dB
// (0.1..20), damp the high-frequency damping 0..2 (0 the highs die quickest, 1 and above evenly).
// Any value of -1 leaves that setting as it is. FALSE for an environment outside -1..25.
int32_t BASS_SetEAXParameters(int32_t env, float vol, float decay, float damp);
int32_t BASS_GetEAXParameters(int32_t* env, float* vol, float* decay, float* damp);
}
