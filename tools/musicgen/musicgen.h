// Soundtrack generator: renders the demo's music at any span and encodes it as Ogg Vorbis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int MUSIC_RATE = 44100;
constexpr int MUSIC_CHANNELS = 2;
// The demo's loop ends at 201000 ms; the music is silent from 199.5 s on.
constexpr double MUSIC_SECONDS = 201.0;

// Frames [first, first + count) of the soundtrack as interleaved stereo floats (2 * count values)
// into `out`. Any span can be rendered on its own: it equals the same span of a longer render.
// Frames outside the music are silent.
void MUSIC_RENDERFRAMES(int64_t first, int64_t count, float* out);
// The same in seconds: `length` seconds starting `start` seconds in.
std::vector<float> MUSIC_RENDER(double start, double length);

// Ogg Vorbis encoding (variable bit rate, `quality` -0.1 .. 1) of interleaved stereo at
// MUSIC_RATE, fed in pieces. END flushes, frees the encoder and returns the file's bytes.
struct MUSIC_ENCODER;
MUSIC_ENCODER* MUSIC_ENCODEBEGIN(float quality);
void MUSIC_ENCODEFEED(MUSIC_ENCODER* enc, const float* frames, int64_t count);
std::string MUSIC_ENCODEEND(MUSIC_ENCODER* enc);

// Decodes an Ogg Vorbis file held in memory through libvorbisfile. Returns false (and `error`)
// when the bytes are not a readable stream.
struct MUSIC_DECODED {
    int rate;
    int channels;
    std::vector<float> samples; // interleaved
};
bool MUSIC_DECODE(const std::string& bytes, MUSIC_DECODED& out, std::string& error);
