// Sound library internals: byte sources, the Ogg Vorbis and WAV decoders and the reverb.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// The bytes of a sound: a window of a file or of a caller's memory block.
struct SoundSource {
    const uint8_t* mem = nullptr; // memory block, or null for a file
    FILE* file = nullptr;         // open file, or null for memory
    uint64_t base = 0;            // start of the window in the file or block
    uint64_t size = 0;            // length of the window
    uint64_t pos = 0;             // read position inside the window
};

enum class SoundCodec { VORBIS, WAV };

// A decoder reads stereo float frames (mono is doubled) from the start of its source onwards.
// It must not move once opened: the Vorbis reader keeps the source's address.
struct SoundDecoder {
    SoundSource src;
    SoundCodec codec = SoundCodec::WAV;
    OggVorbis_File vorbis = {};
    int channels = 0;              // 1 or 2
    uint32_t rate = 0;             // frames per second
    uint64_t frames = 0;           // total length in frames
    uint16_t wavFormat = 0;        // 1 integer PCM, 3 IEEE float
    uint16_t wavBits = 0;          // bits per sample
    uint64_t wavData = 0;          // offset of the first frame in the source
    uint64_t wavFrame = 0;         // next frame to read
    std::vector<uint8_t> wavBytes; // read buffer
};

// Opens a decoder on length bytes at offset of a memory block (mem) or a file (length 0: to the
// end). Null when the source cannot be read or is no Ogg Vorbis or WAV sound of 1 or 2 channels.
SoundDecoder* SOUND_DecoderOpen(bool mem, const void* file, uint32_t offset, uint32_t length);
void SOUND_DecoderFree(SoundDecoder* d);
// Reads up to frames stereo frames into out; returns how many, 0 at the end.
size_t SOUND_DecoderRead(SoundDecoder& d, float* out, size_t frames);
// Moves the next frame to read to frame (at most the length).
bool SOUND_DecoderSeek(SoundDecoder& d, uint64_t frame);

// A Schroeder-Moorer network in the style of Freeverb: eight damped combs per side feeding four
// allpasses per side. The comb feedback is set from the decay time, so the tail falls by 60 dB in
// that time whatever the room size; the room size only sets the delay lengths.
struct SoundReverb {
    int32_t env = 0;             // room: index into the room table
    float vol = 0;               // wet level; 0 bypasses the network
    float decay = 1.493f;        // seconds to fall by 60 dB
    float damp = 0.5f;           // 0 strong high-frequency damping, 1 and above none
    uint32_t rate = 44100;       // mixing frequency
    std::vector<float> comb[16]; // delay lines, left 0..7, right 8..15
    size_t combPos[16] = {};
    float combStore[16] = {}; // one-pole lowpass state inside each comb
    float combFeedback[16] = {};
    float combGain[16] = {};       // input gain that keeps the tail's energy at the input's
    std::vector<float> allpass[8]; // left 0..3, right 4..7
    size_t allpassPos[8] = {};
    float allpassFeedback = 0.5f;
    float dampCoef = 0;
};

// Sets rate and rebuilds the network for the current settings, clearing the tail.
void SOUND_ReverbSetup(SoundReverb& r, uint32_t rate);
// Recomputes feedback and damping after a change of decay or damping, keeping the tail.
void SOUND_ReverbTune(SoundReverb& r);
// Adds the wet signal of frames stereo frames to them in place.
void SOUND_ReverbProcess(SoundReverb& r, float* stereo, size_t frames);
