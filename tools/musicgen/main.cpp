// musicgen: synthesizes the demo's soundtrack and writes it as an Ogg Vorbis file, checking that
// the decoded file has the right length and stays below -1 dBFS.
#include "cli.h"
#include "musicgen.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const CLI_TOOL TOOL = {
    "musicgen", "OUTPUT.ogg",
    "Synthesizes the demo's soundtrack and writes it to OUTPUT.ogg (Ogg Vorbis), then decodes the\n"
    "file and checks its length and that it stays below -1 dBFS. The build runs it into\n"
    "demo/data/music.ogg."};

constexpr float QUALITY = 0.4f;
constexpr double CHUNK_SECONDS = 20.0;
constexpr double PEAK_LIMIT_DB = -1.0;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double toDb(float peak) {
    return peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY;
}

float peakOf(const float* s, size_t n) {
    float p = 0.0f;
    for (size_t i = 0; i < n; i++)
        p = std::fmax(p, std::fabs(s[i]));
    return p;
}

// Writes to path plus ".tmp" and renames it into place only after a full write and close, so a
// failed write leaves no partial file at `path`; on any failure the temporary file is removed.
bool writeFile(const char* path, const std::string& bytes) {
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first so the handle is closed even when fwrite came up short.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

} // namespace

int main(int, char** argv) {
    std::vector<std::string> args;
    if (int status; !CLI_POSITIONALS(TOOL, argv + 1, args, status)) return status;
    const char* path = args[0].c_str();
    using clock = std::chrono::steady_clock;
    const auto begin = clock::now();
    clock::duration renderTime{};

    // 201 s at 44100 Hz gives 8864100 frames.
    const int64_t total = std::llround(MUSIC_SECONDS * MUSIC_RATE);
    // 20 s is 882000 frames; `buf` holds two interleaved floats per frame. Since any span renders
    // the same as that span of a longer render, chunking does not change the output.
    const int64_t chunk = std::llround(CHUNK_SECONDS * MUSIC_RATE);
    std::vector<float> buf(2 * chunk);
    float renderPeak = 0.0f;
    MUSIC_ENCODER* enc = MUSIC_ENCODEBEGIN(QUALITY);
    // The last chunk is shorter: 8864100 frames make ten full chunks and one of 44100 frames.
    for (int64_t first = 0; first < total; first += chunk) {
        const int64_t n = std::min(chunk, total - first);
        const auto t = clock::now();
        MUSIC_RENDERFRAMES(first, n, buf.data());
        renderTime += clock::now() - t;
        // Only the first 2 * n values are scanned, because a short final chunk leaves stale
        // samples from the previous chunk after them.
        renderPeak = std::fmax(renderPeak, peakOf(buf.data(), 2 * n));
        MUSIC_ENCODEFEED(enc, buf.data(), n);
    }
    // END frees the encoder, so `enc` must not be used after this line.
    const std::string bytes = MUSIC_ENCODEEND(enc);
    const auto encoded = clock::now();

    if (!writeFile(path, bytes)) {
        return CLI_FAIL(TOOL, std::string("cannot write ") + path);
    }

    MUSIC_DECODED dec;
    std::string error;
    // The check decodes the bytes still held in memory rather than reading the written file back.
    if (!MUSIC_DECODE(bytes, dec, error)) {
        std::fprintf(stderr, "musicgen: %s: %s\n", path, error.c_str());
        return 1;
    }
    const float decodedPeak = peakOf(dec.samples.data(), dec.samples.size());
    const int64_t decodedFrames = static_cast<int64_t>(dec.samples.size()) / MUSIC_CHANNELS;
    const auto end = clock::now();

    std::printf("musicgen: %s: %.1f s, %d Hz, %d channels, %zu bytes\n", path,
                static_cast<double>(decodedFrames) / dec.rate, dec.rate, dec.channels,
                bytes.size());
    std::printf("musicgen: peak %.2f dBFS rendered, %.2f dBFS decoded\n", toDb(renderPeak),
                toDb(decodedPeak));
    std::printf("musicgen: synthesis %.2f s, synthesis and encoding %.2f s, check %.2f s\n",
                seconds(renderTime), seconds(encoded - begin), seconds(end - encoded));

    // The decoded length must equal `total` exactly, and the rate and channel count must match the
    // render's.
    if (decodedFrames != total || dec.rate != MUSIC_RATE || dec.channels != MUSIC_CHANNELS) {
        std::fprintf(stderr, "musicgen: %s: decodes to %lld frames at %d Hz, %d channels\n", path,
                     static_cast<long long>(decodedFrames), dec.rate, dec.channels);
        return 1;
    }
    // toDb gives negative infinity for an all-zero signal, so silence passes; a peak of 0.8 is
    // about -1.94 dBFS and passes.
    if (toDb(decodedPeak) > PEAK_LIMIT_DB) {
        std::fprintf(stderr, "musicgen: %s: decoded peak %.2f dBFS is above %.1f dBFS\n", path,
                     toDb(decodedPeak), PEAK_LIMIT_DB);
        return 1;
    }
    return 0;
}
