// Sound test fixtures: Vorbis encoding through libvorbisenc, WAV writing, reference decoding.
#include "sound_fixtures.h"

#include "platform/sound/bass_api.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// Fills frames × channels interleaved samples, sample (i, c) at index i * channels + c, as amp ·
// sin(2π · f · i / rate), where channel 0 uses freq and every other channel uses 1.5 × freq.
// Example: rate 48000, freq 1000, i = 12 gives phase 2π · 1000 · 12 / 48000 = π/2, so the left
// sample equals amp.
std::vector<float> TONE(int channels, uint32_t rate, uint32_t frames, float freq, float amp) {
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            double f = freq * (c == 0 ? 1.0 : 1.5);
            out[i * channels + c] = static_cast<float>(amp * std::sin(2 * M_PI * f * i / rate));
        }
    }
    return out;
}

namespace {

// An Ogg page is its header bytes followed by its body bytes, so appending both in that order
// gives the page as it lies in a file.
void appendPage(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// Encodes every block the analysis state has ready and feeds the resulting packets into the Ogg
// stream. Only pages that pageout reports as complete are appended; a partly filled page stays in
// os until a later drain or until VORBISFILE flushes it at the end.
void drain(vorbis_dsp_state& vd, vorbis_block& vb, ogg_stream_state& os, std::string& out) {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet op;
        while (vorbis_bitrate_flushpacket(&vd, &op)) {
            ogg_stream_packetin(&os, &op);
            ogg_page og;
            while (ogg_stream_pageout(&os, &og))
                appendPage(out, og);
        }
    }
}

// Read cursor over a string the caller owns; the string must outlive the decoder that reads
// through it.
struct MemoryFile {
    const std::string* bytes;
    size_t pos;
};

// Follows fread's contract for libvorbisfile: copies at most size · n bytes from the cursor,
// advances it and returns whole items. Example: size 1, n 4096 with 1000 bytes left copies 1000
// and returns 1000; at the end it returns 0, which the decoder takes as end of file.
size_t memRead(void* ptr, size_t size, size_t n, void* source) {
    MemoryFile& m = *static_cast<MemoryFile*>(source);
    size_t bytes = std::min(size * n, m.bytes->size() - m.pos);
    memcpy(ptr, m.bytes->data() + m.pos, bytes);
    m.pos += bytes;
    return bytes / size;
}

// Writes the low `bytes` bytes of v, least significant first. Example: v = 0x12345678 with bytes 2
// gives 0x78, 0x34.
void putLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

std::string VORBISFILE(int channels, uint32_t rate, const std::vector<float>& frames) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    std::string out;
    ogg_packet head, comment, code;
    // The three header packets go in and are flushed before any audio is submitted, so they end
    // their pages ahead of the first audio page, as Ogg Vorbis streams require.
    vorbis_analysis_headerout(&vd, &vc, &head, &comment, &code);
    ogg_stream_packetin(&os, &head);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    while (ogg_stream_flush(&os, &og))
        appendPage(out, og);
    // A trailing partial frame, if frames.size() is not a multiple of channels, is dropped.
    size_t total = frames.size() / channels;
    for (size_t done = 0; done < total;) {
        // Submits at most 1024 frames per round; for example, total 2500 goes in as 1024, 1024 and
        // 452.
        size_t n = std::min<size_t>(1024, total - done);
        // The encoder's buffer is planar, one array per channel, so the interleaved input is split
        // into buf[c][i].
        float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (size_t i = 0; i < n; i++)
            for (int c = 0; c < channels; c++)
                buf[c][i] = frames[(done + i) * channels + c];
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain(vd, vb, os, out);
        done += n;
    }
    // Writing 0 frames marks the end of the stream, so the encoder emits its final blocks. The
    // drain and flush that follow write them and any partial last page.
    vorbis_analysis_wrote(&vd, 0);
    drain(vd, vb, os, out);
    while (ogg_stream_flush(&os, &og))
        appendPage(out, og);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// With no seek, close or tell callbacks the stream is opened as unseekable and read straight
// through memRead. If opening fails, the result is an empty vector. Otherwise each decoded frame
// gives exactly two floats: mono is copied to both sides, and channels past the second are
// dropped.
std::vector<float> VORBISDECODE(const std::string& ogg) {
    MemoryFile m{&ogg, 0};
    OggVorbis_File vf;
    ov_callbacks io = {memRead, nullptr, nullptr, nullptr};
    std::vector<float> out;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, io) != 0) return out;
    int channels = ov_info(&vf, -1)->channels;
    for (;;) {
        float** pcm;
        int link;
        // Returns the frame count per channel, up to 4096, with pcm pointing into the decoder's
        // planar buffers until the next call. Zero (end) and negative (error) both stop the loop,
        // so a damaged stream yields the frames decoded before the error.
        long n = ov_read_float(&vf, &pcm, 4096, &link);
        if (n <= 0) break;
        for (long i = 0; i < n; i++) {
            out.push_back(pcm[0][i]);
            out.push_back(channels > 1 ? pcm[1][i] : pcm[0][i]);
        }
    }
    ov_clear(&vf);
    return out;
}

// Format 3 stores each float's bit pattern unchanged, and bits then only reaches the header. For
// other formats, a sample is clamped to [-1, 1], scaled by 2^(bits-1), rounded and clamped to the
// signed range. Example at 16 bits: 1.0 → 32768 → 32767, -1.0 → -32768, 0.5 → 16384.
std::string WAVFILE(int channels, uint32_t rate, int bits, int format,
                    const std::vector<float>& frames) {
    std::string data;
    for (float v : frames) {
        if (format == 3) {
            uint32_t u;
            memcpy(&u, &v, 4);
            putLE(data, u, 4);
            continue;
        }
        double scaled = std::clamp(static_cast<double>(v), -1.0, 1.0) * std::ldexp(1.0, bits - 1);
        int64_t q = std::clamp<int64_t>(std::llround(scaled), -(int64_t(1) << (bits - 1)),
                                        (int64_t(1) << (bits - 1)) - 1);
        // 8-bit WAV samples are unsigned, so they are offset by 128: 0.0 becomes 128 and -1.0
        // becomes 0.
        if (bits == 8) q += 128;
        putLE(data, static_cast<uint32_t>(q), bits / 8);
    }
    std::string out = "RIFF";
    // The RIFF size covers everything after this field: "WAVE" (4), the fmt chunk header (8), its
    // 16-byte body, the data chunk header (8) and the samples.
    putLE(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()), 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, static_cast<uint32_t>(format), 2);
    putLE(out, static_cast<uint32_t>(channels), 2);
    putLE(out, rate, 4);
    putLE(out, rate * channels * bits / 8, 4);
    putLE(out, static_cast<uint32_t>(channels * bits / 8), 2);
    putLE(out, static_cast<uint32_t>(bits), 2);
    out += "data";
    putLE(out, static_cast<uint32_t>(data.size()), 4);
    return out + data;
}

// Holds two floats per frame, pre-filled with 99. If BASS_Render fails, the vector is cleared, so
// a caller gets size 0.
std::vector<float> RENDER(uint32_t frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames), 99.0f);
    if (!BASS_Render(out.data(), frames)) out.clear();
    return out;
}

// Both inputs are read as interleaved stereo, so frame k starts at index 2k. The first index past
// either end returns 1.0 at once, whatever was found before it; count 0 gives 0.
float MAXDIFF(const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom,
              size_t count) {
    float worst = 0;
    for (size_t i = 0; i < 2 * count; i++) {
        size_t ai = 2 * aFrom + i, bi = 2 * bFrom + i;
        if (ai >= a.size() || bi >= b.size()) return 1.0f;
        worst = std::max(worst, std::fabs(a[ai] - b[bi]));
    }
    return worst;
}
