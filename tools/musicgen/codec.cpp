// Ogg Vorbis encoding of the rendered soundtrack and decoding from memory, over libvorbis.
#include "musicgen.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

// Holds the libvorbis and libogg state for one encode, from MUSIC_ENCODEBEGIN to MUSIC_ENCODEEND.
// out collects every page's bytes in stream order.
struct MUSIC_ENCODER {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    std::string out;
};

namespace {

void appendPage(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// Moves every finished block through the encoder into pages.
void drain(MUSIC_ENCODER& e) {
    // Each ready block is analysed and passed through bitrate management, and each packet it
    // yields enters the stream. pageout emits only complete pages, so partial data waits for later
    // packets or the final flush.
    while (vorbis_analysis_blockout(&e.vd, &e.vb) == 1) {
        vorbis_analysis(&e.vb, nullptr);
        vorbis_bitrate_addblock(&e.vb);
        ogg_packet op;
        while (vorbis_bitrate_flushpacket(&e.vd, &op)) {
            ogg_stream_packetin(&e.os, &op);
            ogg_page og;
            while (ogg_stream_pageout(&e.os, &og))
                appendPage(e.out, og);
        }
    }
}

struct MEMORYFILE {
    const std::string* bytes;
    size_t pos;
};

// Reads whole elements only. With size 4, n 10 and 6 bytes left, min(40, 6) = 6 rounds down to 4
// bytes, one element. It returns 0 at the end of the data.
size_t memRead(void* ptr, size_t size, size_t n, void* source) {
    MEMORYFILE& m = *static_cast<MEMORYFILE*>(source);
    if (size == 0) return 0;
    size_t bytes = std::min(size * n, m.bytes->size() - m.pos) / size * size;
    memcpy(ptr, m.bytes->data() + m.pos, bytes);
    m.pos += bytes;
    return bytes / size;
}

int memSeek(void* source, ogg_int64_t offset, int whence) {
    MEMORYFILE& m = *static_cast<MEMORYFILE*>(source);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m.pos)
                                            : static_cast<ogg_int64_t>(m.bytes->size());
    ogg_int64_t to = base + offset;
    // Targets before 0 or beyond the end are refused with -1, and pos is left unchanged.
    if (to < 0 || to > static_cast<ogg_int64_t>(m.bytes->size())) return -1;
    m.pos = static_cast<size_t>(to);
    return 0;
}

long memTell(void* source) {
    return static_cast<long>(static_cast<MEMORYFILE*>(source)->pos);
}

} // namespace

MUSIC_ENCODER* MUSIC_ENCODEBEGIN(float quality) {
    MUSIC_ENCODER* e = new MUSIC_ENCODER();
    vorbis_info_init(&e->vi);
    vorbis_encode_init_vbr(&e->vi, MUSIC_CHANNELS, MUSIC_RATE, quality);
    vorbis_comment_init(&e->vc);
    vorbis_comment_add_tag(&e->vc, "TITLE", "Korvane demo soundtrack");
    vorbis_analysis_init(&e->vd, &e->vi);
    vorbis_block_init(&e->vd, &e->vb);
    ogg_stream_init(&e->os, 0x4b564e); // fixed serial: the same music gives the same file
    ogg_packet head, comment, code;
    // The three header packets must enter the stream first and in this order.
    vorbis_analysis_headerout(&e->vd, &e->vc, &head, &comment, &code);
    ogg_stream_packetin(&e->os, &head);
    ogg_stream_packetin(&e->os, &comment);
    ogg_stream_packetin(&e->os, &code);
    ogg_page og;
    // The headers end on their own page, as the format asks.
    while (ogg_stream_flush(&e->os, &og))
        appendPage(e->out, og);
    return e;
}

void MUSIC_ENCODEFEED(MUSIC_ENCODER* e, const float* frames, int64_t count) {
    // Input goes in pieces of at most 4096 frames; count 10000 gives pieces of 4096, 4096 and
    // 1808. Frames arrive as interleaved pairs and are split into two channel buffers.
    constexpr int64_t PIECE = 4096;
    for (int64_t done = 0; done < count; done += PIECE) {
        const int n = static_cast<int>(std::min(PIECE, count - done));
        float** buf = vorbis_analysis_buffer(&e->vd, n);
        const float* src = frames + 2 * done;
        for (int i = 0; i < n; i++) {
            buf[0][i] = src[2 * i];
            buf[1][i] = src[2 * i + 1];
        }
        vorbis_analysis_wrote(&e->vd, n);
        // Draining after each piece keeps the pending analysis data small.
        drain(*e);
    }
}

std::string MUSIC_ENCODEEND(MUSIC_ENCODER* e) {
    // Writing zero samples marks the end of the stream, so the final blocks come out of the
    // analyser.
    vorbis_analysis_wrote(&e->vd, 0);
    drain(*e);
    ogg_page og;
    // Flushing forces out the last partial page.
    while (ogg_stream_flush(&e->os, &og))
        appendPage(e->out, og);
    // The bytes are moved out before the encoder is deleted; the pointer is invalid after this
    // call.
    std::string out = std::move(e->out);
    ogg_stream_clear(&e->os);
    vorbis_block_clear(&e->vb);
    vorbis_dsp_clear(&e->vd);
    vorbis_comment_clear(&e->vc);
    vorbis_info_clear(&e->vi);
    delete e;
    return out;
}

bool MUSIC_DECODE(const std::string& bytes, MUSIC_DECODED& out, std::string& error) {
    MEMORYFILE mem{&bytes, 0};
    OggVorbis_File vf;
    // There is no close callback: the caller owns bytes and mem, and both must outlive vf until
    // ov_clear.
    ov_callbacks cb{memRead, memSeek, nullptr, memTell};
    int rc = ov_open_callbacks(&mem, &vf, nullptr, 0, cb);
    if (rc != 0) {
        error = "not an Ogg Vorbis stream (error " + std::to_string(rc) + ")";
        return false;
    }
    vorbis_info* vi = ov_info(&vf, -1);
    out.rate = static_cast<int>(vi->rate);
    out.channels = vi->channels;
    out.samples.clear();
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    // Reserves frames times channels. The reserve is skipped when the total is unknown or
    // negative.
    if (total > 0) out.samples.reserve(static_cast<size_t>(total) * out.channels);
    for (;;) {
        float** pcm;
        int section;
        // Each call yields up to 4096 frames as separate channel arrays; the loop below
        // interleaves them into samples. 0 means the end and a negative value means an error.
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n == 0) break;
        if (n < 0) {
            error = "damaged stream (error " + std::to_string(n) + ")";
            ov_clear(&vf);
            return false;
        }
        for (long i = 0; i < n; i++)
            for (int c = 0; c < out.channels; c++)
                out.samples.push_back(pcm[c][i]);
    }
    ov_clear(&vf);
    return true;
}
