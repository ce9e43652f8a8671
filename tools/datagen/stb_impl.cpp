// datagen: the one translation unit holding the stb writers, the DXT encoder and the font
// rasterizer.
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_DXT_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_dxt.h>
#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>
