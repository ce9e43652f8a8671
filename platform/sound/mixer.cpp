// Sound library: device, channels, syncs and the one mixing function behind the BASS_* calls.
#include "bass_api.h"
#include "sound_local.h"

#include <SDL.h>
#ifndef __EMSCRIPTEN__ // the page has no ALSA: the browser plays the sound
#include <alsa/asoundlib.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace {

const size_t DECODE_CHUNK = 4096; // frames decoded at a time for a stream

struct Sync {
    uint32_t handle;
    SYNCPROC proc;
    uint32_t user;
};

// A decoded window of the stream is kept so that linear resampling can look one frame ahead.
struct Stream {
    SoundDecoder* dec = nullptr;
    std::vector<float> buf; // stereo frames bufFirst .. bufFirst + bufFrames - 1
    uint64_t bufFirst = 0;
    size_t bufFrames = 0;
    bool eof = false; // the decoder has nothing after the window
    uint64_t pos = 0; // next source frame to play: the frames played so far
    double frac = 0;  // fraction of the way from pos to pos + 1
    bool playing = false;
    std::vector<Sync> syncs;
    uint32_t level = 0; // peak of the last mixed block
};

struct Sample {
    std::vector<float> frames; // stereo
    uint32_t rate = 0;
    uint32_t max = 1; // simultaneous playbacks
};

struct Playback {
    uint32_t handle;
    uint32_t sample;
    uint64_t pos = 0;
    double frac = 0;
    uint32_t level = 0;
};

struct PendingSync {
    SYNCPROC proc;
    uint32_t sync;
    uint32_t channel;
    uint32_t user;
};

// Everything below is shared with the audio thread and guarded by lock; the BASS_* calls take
// it, and so does the device callback for each block it mixes.
struct Library {
    std::mutex lock;
    bool initialised = false;     // BASS_Init .. BASS_Free
    bool sdlAudio = false;        // BASS_Init started SDL's audio subsystem
    SDL_AudioDeviceID device = 0; // 0 without a device (BASS_DEVICE_NOSOUND)
    uint32_t rate = 44100;        // mixing frequency, from BASS_Init
    bool running = false;         // BASS_Start sets, BASS_Stop clears
    uint32_t nextHandle = 1;      // handles are never reused, not even after BASS_Free
    std::map<uint32_t, Stream> streams;
    std::map<uint32_t, Sample> samples;
    std::vector<Playback> playbacks;
    std::vector<PendingSync> pending; // the mixer queues, BASS_Update delivers
    SoundReverb reverb;
    std::vector<float> scratch; // one channel's block
};

Library lib;

Stream* findStream(uint32_t handle) {
    auto it = lib.streams.find(handle);
    return it == lib.streams.end() ? nullptr : &it->second;
}

Sample* findSample(uint32_t handle) {
    auto it = lib.samples.find(handle);
    return it == lib.samples.end() ? nullptr : &it->second;
}

Playback* findPlayback(uint32_t handle) {
    for (Playback& p : lib.playbacks)
        if (p.handle == handle) return &p;
    return nullptr;
}

void freeStream(Stream& s) {
    SOUND_DecoderFree(s.dec);
}

void dropPending(uint32_t channel) {
    std::erase_if(lib.pending, [&](const PendingSync& p) { return p.channel == channel; });
}

// Moves the stream's window so that it holds frame f; false when the stream ends before it.
bool streamFrame(Stream& s, uint64_t f, float* lr) {
    while (f >= s.bufFirst + s.bufFrames) {
        if (s.eof) return false;
        if (s.bufFrames > 0) {
            // Keep the last frame: it is the left side of the next interpolation.
            size_t last = s.bufFrames - 1;
            s.buf[0] = s.buf[2 * last];
            s.buf[1] = s.buf[2 * last + 1];
            s.bufFirst += last;
            s.bufFrames = 1;
        }
        s.buf.resize((s.bufFrames + DECODE_CHUNK) * 2);
        size_t n = SOUND_DecoderRead(*s.dec, s.buf.data() + 2 * s.bufFrames, DECODE_CHUNK);
        if (n == 0) s.eof = true;
        s.bufFrames += n;
    }
    if (f < s.bufFirst) return false;
    lr[0] = s.buf[2 * (f - s.bufFirst)];
    lr[1] = s.buf[2 * (f - s.bufFirst) + 1];
    return true;
}

bool sampleFrame(const Sample& s, uint64_t f, float* lr) {
    if (f >= s.frames.size() / 2) return false;
    lr[0] = s.frames[2 * f];
    lr[1] = s.frames[2 * f + 1];
    return true;
}

// Renders one channel into out (stereo, zero beyond its end) and advances it by frames at the
// step rate/mix rate. Returns false when the channel ran out. At equal rates the frames are
// copied unchanged.
template <typename Frame>
bool renderChannel(uint64_t& pos, double& frac, uint32_t rate, Frame frameAt, float* out,
                   size_t frames, uint32_t& level) {
    double step = static_cast<double>(rate) / lib.rate;
    float peak[2] = {0, 0};
    bool alive = true;
    size_t i = 0;
    for (; i < frames; i++) {
        float a[2], b[2];
        if (!frameAt(pos, a)) {
            alive = false;
            break;
        }
        if (frac != 0) {
            if (!frameAt(pos + 1, b)) b[0] = a[0], b[1] = a[1];
            float t = static_cast<float>(frac);
            a[0] += (b[0] - a[0]) * t;
            a[1] += (b[1] - a[1]) * t;
        }
        out[2 * i] = a[0];
        out[2 * i + 1] = a[1];
        peak[0] = std::max(peak[0], std::fabs(a[0]));
        peak[1] = std::max(peak[1], std::fabs(a[1]));
        frac += step;
        double whole = std::floor(frac);
        pos += static_cast<uint64_t>(whole);
        frac -= whole;
    }
    std::fill(out + 2 * i, out + 2 * frames, 0.0f);
    uint32_t l = static_cast<uint32_t>(std::min(peak[0], 1.0f) * 32768.0f + 0.5f);
    uint32_t r = static_cast<uint32_t>(std::min(peak[1], 1.0f) * 32768.0f + 0.5f);
    level = l | r << 16;
    return alive;
}

void addInto(float* mix, const float* block, size_t frames) {
    for (size_t i = 0; i < 2 * frames; i++)
        mix[i] += block[i];
}

// The one mixing function: every playing stream and sample, then the reverb. Lock held.
void mixLocked(float* out, size_t frames) {
    std::fill(out, out + 2 * frames, 0.0f);
    if (!lib.initialised || !lib.running) return;
    if (lib.scratch.size() < 2 * frames) lib.scratch.resize(2 * frames);
    float* block = lib.scratch.data();
    for (auto& entry : lib.streams) {
        // Named members rather than a structured binding: the lambda below captures the stream.
        const auto handle = entry.first;
        auto& s = entry.second;
        if (!s.playing) continue;
        auto at = [&s](uint64_t f, float* lr) { return streamFrame(s, f, lr); };
        bool alive = renderChannel(s.pos, s.frac, s.dec->rate, at, block, frames, s.level);
        addInto(out, block, frames);
        if (!alive) {
            // A resampling step longer than one frame can jump past the last frame: the position
            // stops at the decoded length.
            s.pos = std::min(s.pos, s.bufFirst + s.bufFrames);
            s.frac = 0;
            s.playing = false;
            for (const Sync& y : s.syncs)
                lib.pending.push_back({y.proc, y.handle, handle, y.user});
        }
    }
    for (size_t i = 0; i < lib.playbacks.size();) {
        Playback& p = lib.playbacks[i];
        const Sample* smp = findSample(p.sample);
        bool alive = false;
        if (smp) {
            auto at = [smp](uint64_t f, float* lr) { return sampleFrame(*smp, f, lr); };
            alive = renderChannel(p.pos, p.frac, smp->rate, at, block, frames, p.level);
            addInto(out, block, frames);
        }
        if (alive) {
            i++;
        } else {
            lib.playbacks.erase(lib.playbacks.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    SOUND_ReverbProcess(lib.reverb, out, frames);
    for (size_t i = 0; i < 2 * frames; i++)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void SDLCALL deviceCallback(void*, Uint8* stream, int len) {
    std::lock_guard<std::mutex> guard(lib.lock);
    mixLocked(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / (2 * sizeof(float)));
}

// Resets a stream to play from frame on; false when the decoder cannot get there.
bool seekStream(Stream& s, uint64_t frame) {
    if (!SOUND_DecoderSeek(*s.dec, frame)) return false;
    s.bufFirst = frame;
    s.bufFrames = 0;
    s.eof = false;
    s.pos = frame;
    s.frac = 0;
    return true;
}

uint32_t newHandle() {
    return lib.nextHandle++;
}

} // namespace

extern "C" {

uint32_t BASS_GetVersion() {
    return BASS_VERSION_NUMBER;
}

// ALSA writes its own complaints to standard error when it finds no card (SDL tries it on
// machines without sound); the failure is reported once, in the debug log, by the player.
#ifndef __EMSCRIPTEN__
namespace {
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
} // namespace
#endif

int32_t BASS_Init(int32_t device, uint32_t freq, uint32_t, uint32_t) {
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (lib.initialised) return 0;
    }
    if (freq == 0) freq = 44100;
    int32_t dev16 = device & 0xFFFF;
    bool nosound = device == BASS_DEVICE_NOSOUND || dev16 == 0xFFFE;
    SDL_AudioDeviceID id = 0;
    bool sdlAudio = false;
    if (!nosound) {
#ifndef __EMSCRIPTEN__
        snd_lib_error_set_handler(quietAlsa);
#endif
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
        sdlAudio = true;
        const char* name = nullptr;
        if (dev16 != 0 && dev16 != 0xFFFF) {
            name = SDL_GetAudioDeviceName(dev16 - 1, 0);
            if (!name) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return 0;
            }
        }
        SDL_AudioSpec want = {};
        SDL_AudioSpec have = {};
        want.freq = static_cast<int>(freq);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = deviceCallback;
        id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (id == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        lib.initialised = true;
        lib.sdlAudio = sdlAudio;
        lib.device = id;
        lib.rate = freq;
        lib.running = false;
        lib.reverb = SoundReverb{};
        SOUND_ReverbSetup(lib.reverb, freq);
        lib.scratch.assign(2 * 4096, 0.0f);
    }
    if (id) SDL_PauseAudioDevice(id, 0);
    return 1;
}

int32_t BASS_Start() {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised) return 0;
    lib.running = true;
    return 1;
}

int32_t BASS_Pause() {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised) return 0;
    lib.running = false;
    return 1;
}

int32_t BASS_Stop() {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised) return 0;
    lib.running = false;
    for (auto& [handle, s] : lib.streams)
        s.playing = false;
    lib.playbacks.clear();
    return 1;
}

int32_t BASS_Free() {
    SDL_AudioDeviceID id;
    bool sdlAudio;
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (!lib.initialised) return 0;
        lib.initialised = false; // the callback mixes silence from here on
        id = lib.device;
        sdlAudio = lib.sdlAudio;
        lib.device = 0;
        lib.sdlAudio = false;
    }
    // Outside the lock: closing waits for the audio thread, which may be waiting for the lock.
    if (id) SDL_CloseAudioDevice(id);
    if (sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::lock_guard<std::mutex> guard(lib.lock);
    for (auto& [handle, s] : lib.streams)
        freeStream(s);
    lib.streams.clear();
    lib.samples.clear();
    lib.playbacks.clear();
    lib.pending.clear();
    lib.running = false;
    return 1;
}

int32_t BASS_Update() {
    std::vector<PendingSync> due;
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (!lib.initialised) return 0;
        due.swap(lib.pending);
    }
    for (const PendingSync& p : due) {
        {
            // An earlier sync procedure may have freed this channel.
            std::lock_guard<std::mutex> guard(lib.lock);
            if (!findStream(p.channel)) continue;
        }
        p.proc(p.sync, p.channel, 0, p.user);
    }
    return 1;
}

int32_t BASS_Render(float* out, uint32_t frames) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised || lib.device != 0 || !out) return 0;
    mixLocked(out, frames);
    return 1;
}

uint32_t BASS_StreamCreateFile(int32_t mem, const void* file, uint32_t offset, uint32_t length,
                               uint32_t) {
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (!lib.initialised) return 0;
    }
    // Opening reads headers from disk: done before the lock so the audio thread is not held up.
    SoundDecoder* dec = SOUND_DecoderOpen(mem != 0, file, offset, length);
    if (!dec) return 0;
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised) {
        SOUND_DecoderFree(dec);
        return 0;
    }
    uint32_t handle = newHandle();
    lib.streams[handle].dec = dec;
    return handle;
}

int32_t BASS_StreamPlay(uint32_t handle, int32_t flush, uint32_t) {
    std::lock_guard<std::mutex> guard(lib.lock);
    Stream* s = findStream(handle);
    if (!s) return 0;
    if (flush && (s->pos != 0 || s->frac != 0 || s->bufFirst != 0) && !seekStream(*s, 0)) return 0;
    s->playing = true;
    return 1;
}

int32_t BASS_StreamFree(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    auto it = lib.streams.find(handle);
    if (it == lib.streams.end()) return 0;
    freeStream(it->second);
    lib.streams.erase(it);
    dropPending(handle);
    return 1;
}

uint32_t BASS_SampleLoad(int32_t mem, const void* file, uint32_t offset, uint32_t length,
                         uint32_t max, uint32_t) {
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        if (!lib.initialised || max == 0) return 0;
    }
    SoundDecoder* dec = SOUND_DecoderOpen(mem != 0, file, offset, length);
    if (!dec) return 0;
    Sample smp;
    smp.rate = dec->rate;
    smp.max = max;
    // Decoded block by block: the length a file declares (a Vorbis granule position) is not
    // trusted to size the buffer.
    std::vector<float> block(2 * DECODE_CHUNK);
    while (size_t got = SOUND_DecoderRead(*dec, block.data(), DECODE_CHUNK))
        smp.frames.insert(smp.frames.end(), block.begin(), block.begin() + 2 * got);
    SOUND_DecoderFree(dec);
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised) return 0;
    uint32_t handle = newHandle();
    lib.samples[handle] = std::move(smp);
    return handle;
}

uint32_t BASS_SamplePlay(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    Sample* smp = findSample(handle);
    if (!smp) return 0;
    uint32_t playing = 0;
    for (const Playback& p : lib.playbacks)
        if (p.sample == handle) playing++;
    if (playing >= smp->max) return 0;
    Playback p{newHandle(), handle};
    lib.playbacks.push_back(p);
    return p.handle;
}

int32_t BASS_SampleStop(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!findSample(handle)) return 0;
    std::erase_if(lib.playbacks, [&](const Playback& p) { return p.sample == handle; });
    return 1;
}

int32_t BASS_SampleFree(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!findSample(handle)) return 0;
    std::erase_if(lib.playbacks, [&](const Playback& p) { return p.sample == handle; });
    lib.samples.erase(handle);
    return 1;
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (Stream* s = findStream(handle))
        return s->playing ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    for (const Playback& p : lib.playbacks)
        if (p.handle == handle || p.sample == handle) return BASS_ACTIVE_PLAYING;
    return BASS_ACTIVE_STOPPED;
}

uint32_t BASS_ChannelGetPosition(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    Stream* s = findStream(handle);
    if (!s) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(s->pos * s->dec->channels * 2);
}

uint32_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds) {
    std::lock_guard<std::mutex> guard(lib.lock);
    Stream* s = findStream(handle);
    if (!s || !(seconds >= 0)) return 0xFFFFFFFFu;
    const double bytes = std::floor(seconds * s->dec->rate) * s->dec->channels * 2;
    return bytes < 0xFFFFFFFFu ? uint32_t(bytes) : 0xFFFFFFFFu;
}

int32_t BASS_ChannelSetPosition(uint32_t handle, uint32_t pos) {
    std::lock_guard<std::mutex> guard(lib.lock);
    Stream* s = findStream(handle);
    if (!s) return 0;
    uint64_t frame = pos / (s->dec->channels * 2u);
    if (frame > s->dec->frames) return 0;
    return seekStream(*s, frame) ? 1 : 0;
}

uint32_t BASS_ChannelGetLevel(uint32_t handle) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (Stream* s = findStream(handle)) return s->playing ? s->level : 0;
    if (Playback* p = findPlayback(handle)) return p->level;
    return 0xFFFFFFFFu;
}

uint32_t BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint32_t, SYNCPROC proc,
                             uint32_t user) {
    std::lock_guard<std::mutex> guard(lib.lock);
    Stream* s = findStream(handle);
    if (!s || type != BASS_SYNC_END || !proc) return 0;
    uint32_t sync = newHandle();
    s->syncs.push_back({sync, proc, user});
    return sync;
}

int32_t BASS_SetEAXParameters(int32_t env, float vol, float decay, float damp) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised || env < -1 || env > 25) return 0;
    SoundReverb& r = lib.reverb;
    bool wasOff = r.vol <= 0;
    if (vol >= 0) r.vol = std::min(vol, 1.0f);
    if (decay >= 0) r.decay = std::clamp(decay, 0.1f, 20.0f);
    if (damp >= 0) r.damp = std::min(damp, 2.0f);
    if ((env >= 0 && env != r.env) || (wasOff && r.vol > 0)) {
        // A new room or a reverb switched back on starts from silence.
        if (env >= 0) r.env = env;
        SOUND_ReverbSetup(r, lib.rate);
    } else {
        SOUND_ReverbTune(r);
    }
    return 1;
}

int32_t BASS_GetEAXParameters(int32_t* env, float* vol, float* decay, float* damp) {
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.initialised) return 0;
    if (env) *env = lib.reverb.env;
    if (vol) *vol = lib.reverb.vol;
    if (decay) *decay = lib.reverb.decay;
    if (damp) *damp = lib.reverb.damp;
    return 1;
}

} // extern "C"
