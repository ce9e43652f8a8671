// Fuzzes the sound decoders: open a memory block, read it to its end, seek back, read again.
#include "platform/sound/sound_local.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    SoundDecoder* d = SOUND_DecoderOpen(true, data, 0, static_cast<uint32_t>(size));
    if (!d) return 0;
    std::vector<float> block(2 * 1024);
    size_t total = 0;
    // Bounded: a valid stream of a few kilobytes decodes to at most a few million frames.
    for (int i = 0; i < 4096; i++) {
        size_t n = SOUND_DecoderRead(*d, block.data(), 1024);
        if (n == 0) break;
        total += n;
    }
    if (SOUND_DecoderSeek(*d, total / 2)) SOUND_DecoderRead(*d, block.data(), 1024);
    SOUND_DecoderFree(d);
    return 0;
}
