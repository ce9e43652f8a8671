// libFuzzer target for the texture-loader module's decoders (TGA, PNG, JPEG, BMP, DDS).
#include "platform/tl/tl_decode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TLDecodeOptions options;
    options.maxPixels = 1u << 20; // large pictures only cost time here
    std::string error;
    txBitmap* b = TL_DECODE(data, size, options, error);
    if (!b) {
        if (error.empty()) abort(); // a refusal always says why
        return 0;
    }
    if (b->MIPMAP < 1 || b->MIPMAP > TX_MAXLEVELS || b->WIDTH < 1 || b->HEIGHT < 1) abort();
    if (b->TYP != TX_TYP_COMPRESSED && b->IMAGESIZE[0] != b->WIDTH * b->HEIGHT * (b->BPP / 8))
        abort();
    // Every byte the record claims is touched, so a wrong size shows as a sanitizer report.
    unsigned sum = 0;
    for (int i = 0; i < TX_MAXLEVELS; i++) {
        if ((i < b->MIPMAP) != (b->IMAGE[i] != nullptr)) abort();
        for (int32_t j = 0; i < b->MIPMAP && j < b->IMAGESIZE[i]; j++)
            sum += b->IMAGE[i][j];
    }
    TL_FREEBITMAP(b);
    return static_cast<int>(sum & 0);
}
