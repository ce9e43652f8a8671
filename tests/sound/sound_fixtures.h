// Sound test fixtures: tones encoded as Ogg Vorbis, hand-written WAV files, the reference decode
// and helpers around the offline mix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Interleaved float frames of a sine of freq Hz and amplitude amp (channels 1 or 2; the right
// side runs at 1.5 x freq so the two sides differ).
std::vector<float> TONE(int channels, uint32_t rate, uint32_t frames, float freq, float amp);

// The frames encoded as Ogg Vorbis (quality 0.4).
std::string VORBISFILE(int channels, uint32_t rate, const std::vector<float>& frames);

// Stereo float frames as libvorbisfile decodes the bytes (mono is doubled).
std::vector<float> VORBISDECODE(const std::string& ogg);

// A WAV file of the frames: format 1 (integer PCM, bits 8/16/24/32) or 3 (float, bits 32).
std::string WAVFILE(int channels, uint32_t rate, int bits, int format,
                    const std::vector<float>& frames);

// Renders frames stereo frames of the offline mix.
std::vector<float> RENDER(uint32_t frames);

// Largest absolute difference between the stereo frames of a and b from their starts, over
// count frames; a frame missing in either counts as 1.
float MAXDIFF(const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom,
              size_t count);
