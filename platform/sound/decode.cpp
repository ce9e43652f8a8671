// Sound library decoders: Ogg Vorbis through libvorbisfile and WAV by our own reader, from a file
// or a memory block.
#include "sound_local.h"

#include <algorithm>
#include <cstring>

namespace {

// Memory mode points into the caller's block at offset and needs a nonzero length. File mode
// measures the file by seeking to its end, then leaves the file positioned at offset. On a failure
// after fopen, the open file stays in s.file for sourceClose to release.
bool sourceOpen(SoundSource& s, bool mem, const void* file, uint32_t offset, uint32_t length) {
    if (!file) return false;
    if (mem) {
        if (length == 0) return false;
        s.mem = static_cast<const uint8_t*>(file) + offset;
        s.size = length;
        return true;
    }
    s.file = fopen(static_cast<const char*>(file), "rb");
    if (!s.file) return false;
    if (fseeko(s.file, 0, SEEK_END) != 0) return false;
    off_t end = ftello(s.file);
    // An offset past the end fails. With a 1000-byte file and offset 200, length 0 gives size 800,
    // and length 900 is clamped to 800.
    if (end < 0 || static_cast<uint64_t>(end) < offset) return false;
    uint64_t rest = static_cast<uint64_t>(end) - offset;
    s.base = offset;
    s.size = length == 0 ? rest : std::min<uint64_t>(length, rest);
    return fseeko(s.file, static_cast<off_t>(s.base), SEEK_SET) == 0;
}

void sourceClose(SoundSource& s) {
    if (s.file) fclose(s.file);
    s = SoundSource{};
}

size_t sourceRead(SoundSource& s, void* out, size_t n) {
    // The request is clamped to the bytes left, and pos is relative to base. A short fread
    // advances pos only by the bytes actually read.
    n = static_cast<size_t>(std::min<uint64_t>(n, s.size - s.pos));
    if (n == 0) return 0;
    if (s.mem) {
        memcpy(out, s.mem + s.pos, n);
    } else {
        n = fread(out, 1, n, s.file);
    }
    s.pos += n;
    return n;
}

bool sourceSeek(SoundSource& s, uint64_t pos) {
    if (pos > s.size) return false;
    // The file position is base + pos because pos counts from the offset. Seeking to exactly size
    // is allowed and leaves nothing to read.
    if (s.file && fseeko(s.file, static_cast<off_t>(s.base + pos), SEEK_SET) != 0) return false;
    s.pos = pos;
    return true;
}

// libvorbisfile's I/O over a SoundSource.
size_t vorbisRead(void* ptr, size_t size, size_t nmemb, void* source) {
    // A zero element size would divide by zero. Otherwise the byte count is converted back into
    // whole elements.
    if (size == 0) return 0;
    return sourceRead(*static_cast<SoundSource*>(source), ptr, size * nmemb) / size;
}

int vorbisSeek(void* source, ogg_int64_t offset, int whence) {
    SoundSource& s = *static_cast<SoundSource*>(source);
    // SEEK_SET falls through to base 0. All three origins are relative to the source's window, not
    // to the whole file.
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(s.pos)
                   : whence == SEEK_END ? static_cast<int64_t>(s.size)
                                        : 0;
    int64_t target = base + offset;
    if (target < 0) return -1;
    return sourceSeek(s, static_cast<uint64_t>(target)) ? 0 : -1;
}

long vorbisTell(void* source) {
    return static_cast<long>(static_cast<SoundSource*>(source)->pos);
}

uint32_t le32(const uint8_t* p) {
    // p[3] is widened to uint32_t so that shifting it into bit 31 does not overflow a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool openVorbis(SoundDecoder& d) {
    // The close callback is null, so ov_clear never closes the source; sourceClose in
    // SOUND_DecoderFree does that.
    ov_callbacks io = {vorbisRead, vorbisSeek, nullptr, vorbisTell};
    if (ov_open_callbacks(&d.src, &d.vorbis, nullptr, 0, io) != 0) return false;
    vorbis_info* info = ov_info(&d.vorbis, -1);
    ogg_int64_t total = ov_pcm_total(&d.vorbis, -1);
    // Only mono or stereo with a positive rate and a known length is accepted. ov_clear is needed
    // here because ov_open_callbacks has already succeeded.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || total < 0) {
        ov_clear(&d.vorbis);
        return false;
    }
    d.codec = SoundCodec::VORBIS;
    d.channels = info->channels;
    d.rate = static_cast<uint32_t>(info->rate);
    d.frames = static_cast<uint64_t>(total);
    return true;
}

// RIFF/WAVE: the "fmt " and "data" chunks in any order, each size checked against the source.
bool openWav(SoundDecoder& d) {
    uint8_t head[12];
    if (!sourceSeek(d.src, 0) || sourceRead(d.src, head, 12) != 12) return false;
    if (memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) return false;
    bool haveFmt = false, haveData = false;
    uint64_t dataSize = 0;
    uint64_t at = 12;
    // The walk stops once fewer than 8 bytes remain for a chunk header. A later chunk of the same
    // name overwrites the earlier values.
    while (at + 8 <= d.src.size) {
        uint8_t chunk[8];
        if (!sourceSeek(d.src, at) || sourceRead(d.src, chunk, 8) != 8) return false;
        uint64_t size = le32(chunk + 4);
        uint64_t body = at + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            // A fmt chunk needs at least 16 bytes. Up to 40 are read, enough for the extensible
            // layout; the unread remainder stays zero.
            if (size < 16 || sourceRead(d.src, fmt, std::min<uint64_t>(size, 40)) < 16)
                return false;
            d.wavFormat = le16(fmt);
            d.channels = le16(fmt + 2);
            d.rate = le32(fmt + 4);
            d.wavBits = le16(fmt + 14);
            // For WAVE_FORMAT_EXTENSIBLE, the real format code is the first two bytes of the
            // subformat GUID at offset 24.
            if (d.wavFormat == 0xFFFE && size >= 40) d.wavFormat = le16(fmt + 24);
            haveFmt = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            d.wavData = body;
            // The data size is clamped to what the source actually holds past the chunk header.
            dataSize = std::min<uint64_t>(size, d.src.size - body);
            haveData = true;
        }
        // Chunk bodies are padded to an even size. A 5-byte chunk at 12 has its body at 20, so the
        // next chunk starts at 26.
        at = body + size + (size & 1);
    }
    if (!haveFmt || !haveData || d.channels < 1 || d.channels > 2 || d.rate == 0) return false;
    bool pcm = d.wavFormat == 1 &&
               (d.wavBits == 8 || d.wavBits == 16 || d.wavBits == 24 || d.wavBits == 32);
    bool ieee = d.wavFormat == 3 && (d.wavBits == 32 || d.wavBits == 64);
    if (!pcm && !ieee) return false;
    d.codec = SoundCodec::WAV;
    // For 16-bit stereo a frame is 4 bytes, so 1000 data bytes give 250 frames.
    d.frames = dataSize / (d.channels * d.wavBits / 8u);
    d.wavFrame = 0;
    // This leaves the source at the first data byte, where readWav expects it.
    return sourceSeek(d.src, d.wavData);
}

float wavValue(const SoundDecoder& d, const uint8_t* p) {
    if (d.wavFormat == 3) {
        if (d.wavBits == 32) {
            float f;
            memcpy(&f, p, 4);
            return f;
        }
        double v;
        memcpy(&v, p, 8);
        return static_cast<float>(v);
    }
    switch (d.wavBits) {
    case 8:
        // 8-bit samples are unsigned, centred on 128.
        return (p[0] - 128) / 128.0f;
    case 16:
        return static_cast<int16_t>(le16(p)) / 32768.0f;
    case 24:
        // The four bytes start one before the sample and include the spare byte or the previous
        // sample's last byte. Masking off the low byte leaves the 24 bits at the top of a signed
        // 32-bit word; bytes 00 00 80 give 0x80000000, which is -1.0.
        return static_cast<int32_t>(le32(p - 1) & 0xFFFFFF00u) / 2147483648.0f;
    default:
        return static_cast<int32_t>(le32(p)) / 2147483648.0f;
    }
}

// Output is always interleaved stereo, with mono copied to both sides, so out needs room for 2 *
// frames floats.
size_t readWav(SoundDecoder& d, float* out, size_t frames) {
    size_t bytesPer = d.wavBits / 8u;
    size_t frameBytes = bytesPer * d.channels;
    frames = static_cast<size_t>(std::min<uint64_t>(frames, d.frames - d.wavFrame));
    // One spare byte in front lets a 24-bit value be read as the top of a 32-bit word.
    d.wavBytes.resize(frames * frameBytes + 1);
    // A trailing partial frame is dropped from the count, but its bytes are already consumed.
    size_t got = sourceRead(d.src, d.wavBytes.data() + 1, frames * frameBytes) / frameBytes;
    for (size_t i = 0; i < got; i++) {
        const uint8_t* p = d.wavBytes.data() + 1 + i * frameBytes;
        float l = wavValue(d, p);
        out[2 * i] = l;
        out[2 * i + 1] = d.channels == 2 ? wavValue(d, p + bytesPer) : l;
    }
    d.wavFrame += got;
    return got;
}

size_t readVorbis(SoundDecoder& d, float* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        float** pcm = nullptr;
        int link = 0;
        // Each call asks for at most 4096 frames, and n counts frames per channel.
        long n = ov_read_float(&d.vorbis, &pcm,
                               static_cast<int>(std::min<size_t>(frames - done, 4096)), &link);
        if (n == OV_HOLE) continue; // a gap in damaged data: go on after it
        if (n <= 0) break;
        // The info is fetched per link because chained streams can change their channel count.
        vorbis_info* info = ov_info(&d.vorbis, link);
        bool stereo = info && info->channels >= 2;
        for (long i = 0; i < n; i++) {
            out[2 * (done + i)] = pcm[0][i];
            out[2 * (done + i) + 1] = stereo ? pcm[1][i] : pcm[0][i];
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

// An OggS signature selects Vorbis; anything else is tried as WAV. Each failure path closes the
// source and frees the decoder.
SoundDecoder* SOUND_DecoderOpen(bool mem, const void* file, uint32_t offset, uint32_t length) {
    SoundDecoder* d = new SoundDecoder;
    bool ok = sourceOpen(d->src, mem, file, offset, length);
    if (ok) {
        uint8_t magic[4] = {};
        ok = sourceRead(d->src, magic, 4) == 4;
        if (ok && memcmp(magic, "OggS", 4) == 0) {
            // The source is rewound so that vorbisfile sees the first page from its start.
            ok = sourceSeek(d->src, 0) && openVorbis(*d);
        } else if (ok) {
            ok = openWav(*d);
        }
    }
    if (!ok) {
        sourceClose(d->src);
        delete d;
        return nullptr;
    }
    return d;
}

void SOUND_DecoderFree(SoundDecoder* d) {
    if (!d) return;
    // Only a Vorbis decoder has an open vorbisfile state to clear.
    if (d->codec == SoundCodec::VORBIS) ov_clear(&d->vorbis);
    sourceClose(d->src);
    delete d;
}

size_t SOUND_DecoderRead(SoundDecoder& d, float* out, size_t frames) {
    return d.codec == SoundCodec::VORBIS ? readVorbis(d, out, frames) : readWav(d, out, frames);
}

bool SOUND_DecoderSeek(SoundDecoder& d, uint64_t frame) {
    // Seeking to exactly the length is allowed, leaving the decoder at its end.
    if (frame > d.frames) return false;
    if (d.codec == SoundCodec::VORBIS)
        return ov_pcm_seek(&d.vorbis, static_cast<ogg_int64_t>(frame)) == 0;
    // Frame 100 of 16-bit stereo lands at wavData + 400.
    if (!sourceSeek(d.src, d.wavData + frame * d.channels * (d.wavBits / 8u))) return false;
    d.wavFrame = frame;
    return true;
}
