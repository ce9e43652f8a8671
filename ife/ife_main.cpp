// Overlay routines: the line-oriented overlay file parser, texture resolution, release and the
// keyframed layer renderer.
#include "ife_main.h"

#include "Korvane/kvn_capture.h"
#include "Korvane/txman.h"
#include "Modules/gl.h"
#include "Modules/glu.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line: at most 255 characters kept, the rest skipped; LF, CR LF or a lone CR ends it.
// False when the file had nothing left.
bool readLine(FILE* f, std::string& line) {
    line.clear();
    int c = getc(f);
    if (c == EOF) return false;
    while (c != EOF && c != '\n' && c != '\r') {
        if (line.size() < 255) line.push_back(static_cast<char>(c));
        c = getc(f);
    }
    if (c == '\r') {
        int next = getc(f);
        if (next != '\n' && next != EOF) ungetc(next, f);
    }
    return true;
}

// Counts lines so that messages can say where a bad value stands.
struct Reader {
    FILE* f;
    int32_t line = 0;   // lines read so far
    bool atEnd = false; // a value was asked for past the end of the file
};

ShortString readValue(Reader& r) {
    std::string line;
    for (;;) {
        if (!readLine(r.f, line)) {
            r.atEnd = true;
            return ShortString();
        }
        r.line++;
        if (line.empty() || line[0] != '#') return ShortString(trim(line));
    }
}

// Length of the real number at the start of s (sign, digits, point, digits, exponent), or 0.
size_t realLength(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            i++;
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        i++;
        mantissa += digits();
    }
    if (mantissa == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
        if (digits() == 0) return 0;
    }
    return i;
}

// Nearest integer, halves to even, held within the 64-bit range (0 for NaN).
int64_t roundHalfEven(float v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(static_cast<double>(v));
    if (r >= 9223372036854775807.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

int32_t clampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The next value as an integer; on failure ERROR says which value of which file and where.
bool readInteger(Reader& r, const ShortString& file, const std::string& what, int32_t& out,
                 std::string& error) {
    ShortString v = readValue(r);
    if (PARSEINT32(v.view(), out)) return true;
    std::string where = r.atEnd ? "past the end of the file" : "line " + std::to_string(r.line);
    error = "\"" + file.str() + "\", " + where + ", " + what + ": \"" + v.str() +
            "\" is an invalid integer";
    return false;
}

// A count from the file, held within 0..max so that no array grows beyond what the records
// describe; a count outside is logged.
int32_t boundedCount(int32_t count, int32_t max, const ShortString& file, const std::string& what) {
    if (count >= 0 && count <= max) return count;
    int32_t kept = count < 0 ? 0 : max;
    SYS_DbgPrintf("[ife] load: \"%s\": %s %d is outside 0..%d; %d used\n", file.str().c_str(),
                  what.c_str(), count, max, kept);
    return kept;
}

void readKey(const ShortString& line, ife_keys& k) {
    k.TIME = clampToInt32(roundHalfEven(VV(line, 1)));
    k.X = VV(line, 2);
    k.Y = VV(line, 3);
    k.INTERPOLATION = static_cast<uint8_t>(roundHalfEven(VV(line, 4)) & 0xff);
    k.ANGLE = VV(line, 5);
    k.WIDTH = VV(line, 6);
    k.HEIGHT = VV(line, 7);
    k.R = VV(line, 8);
    k.G = VV(line, 9);
    k.B = VV(line, 10);
    k.A = VV(line, 11);
}

bool readLayer(Reader& r, const ShortString& file, int32_t index, ife_layer& layer,
               std::string& error) {
    layer.TEXTURENAME = readValue(r);
    layer.TEXTUREPATH = readValue(r);
    layer.LAYERNAME = readValue(r);
    std::string name = "layer " + std::to_string(index) + " \"" + layer.LAYERNAME.str() + "\"";
    int32_t keys = 0, blend = 0;
    if (!readInteger(r, file, "number of keys of " + name, keys, error)) return false;
    if (!readInteger(r, file, "blend mode of " + name, blend, error)) return false;
    layer.BLEND = static_cast<uint8_t>(blend & 0xff);
    int32_t stored = boundedCount(keys, IFE_MAXKEYS, file, "number of keys of " + name);
    if (stored > 0) {
        layer.KEY = static_cast<ife_keys*>(SYS_MemGet(
            static_cast<uint32_t>(stored * sizeof(ife_keys)), "Animation keys for interface"));
        if (!layer.KEY) stored = 0;
    }
    layer.KEYS = stored;
    for (int32_t i = 0; i < stored; i++)
        readKey(readValue(r), layer.KEY[i]);
    // Key lines beyond what is kept are passed over, so the next layer starts where it should.
    for (int32_t i = stored; i < keys && !r.atEnd; i++)
        readValue(r);
    return true;
}

bool isCapture(const ShortString& name) {
    return name.view() == "RT" || name.view() == "GLOW";
}

// The layer's GL texture: a capture texture by its reserved name, else the image file through
// the texture manager, clamped at its edges.
int32_t layerTexture(const ShortString& name, const ShortString& texturePath) {
    if (name.view() == "RT") return static_cast<int32_t>(KVN_FRAME_BUFFER_TEXTURE[0]);
    if (name.view() == "GLOW") return static_cast<int32_t>(KVN_GLOW_TEXTURE);
    uint32_t texture = TXMAN_LOAD(texturePath.str() + "/" + name.str(), 1);
    if (texture != 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    return static_cast<int32_t>(texture);
}

void setBlend(uint8_t blend) {
    GLenum src, dst;
    switch (blend) {
    case 0:
        glDisable(GL_BLEND);
        return;
    case 1:
        src = GL_ONE, dst = GL_ONE;
        break;
    case 2:
        src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
        break;
    case 3:
        src = GL_ONE_MINUS_SRC_ALPHA, dst = GL_SRC_ALPHA;
        break;
    case 4:
        src = GL_SRC_COLOR, dst = GL_ONE_MINUS_SRC_COLOR;
        break;
    default:
        return; // the previous layer's blending stays
    }
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
}

void drawLayer(const ife_layer& layer, float time) {
    // Lower key: the last at or before TIME; higher key: the first at or after it.
    int32_t lo = -1, hi = -1;
    for (int32_t i = 0; i < layer.KEYS; i++) {
        double t = layer.KEY[i].TIME;
        if (t <= time) lo = i;
        if (hi < 0 && t >= time) hi = i;
    }
    if (lo < 0) lo = 0;
    if (hi < 0) hi = layer.KEYS - 1;
    const ife_keys& l = layer.KEY[lo];
    const ife_keys& h = layer.KEY[hi];
    // Equal times (also several keys at one time) show the lower key.
    float v = 0;
    if (l.TIME != h.TIME)
        v = static_cast<float>((time - double(l.TIME)) / (double(h.TIME) - double(l.TIME)));
    uint8_t curve = l.INTERPOLATION;
    auto at = [&](float ife_keys::*field) {
        return INTERPOLATELINEAR(curve, l.*field, h.*field, v);
    };

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, 1024, 0, 768);
    setBlend(layer.BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(layer.TEXTURE));
    glColor4f(at(&ife_keys::R) / 255, at(&ife_keys::G) / 255, at(&ife_keys::B) / 255,
              at(&ife_keys::A) / 255);
    glTranslatef(at(&ife_keys::X), at(&ife_keys::Y), 0);
    glRotatef(at(&ife_keys::ANGLE), 0, 0, 1);
    if (layer.TEXTURENAME.view() == "feher.tga") glDisable(GL_TEXTURE_2D);

    float w = at(&ife_keys::WIDTH) / 2, hh = at(&ife_keys::HEIGHT) / 2;
    // Captures hold the bottom row first, images the top row: both are drawn upright.
    bool capture = isCapture(layer.TEXTURENAME);
    float top = capture ? 1 : 0, bottom = capture ? 0 : 1;
    glBegin(GL_QUADS);
    glTexCoord2f(1, top);
    glVertex2f(w, hh);
    glTexCoord2f(1, bottom);
    glVertex2f(w, -hh);
    glTexCoord2f(0, bottom);
    glVertex2f(-w, -hh);
    glTexCoord2f(0, top);
    glVertex2f(-w, hh);
    glEnd();
}

} // namespace

ShortString READVALUE(FILE* F) {
    Reader r{F};
    return readValue(r);
}

ShortString VS(const ShortString& LINE, int32_t N) {
    if (N < 1) return ShortString();
    std::string_view s = LINE.view();
    size_t start = 0;
    for (int32_t n = 1; n < N; n++) {
        size_t space = s.find(' ', start);
        if (space == std::string_view::npos) return ShortString();
        start = space + 1;
    }
    size_t end = s.find(' ', start);
    if (end == std::string_view::npos) end = s.size();
    return ShortString(trim(s.substr(start, end - start)));
}

float VV(const ShortString& LINE, int32_t N) {
    ShortString field = VS(LINE, N);
    std::string_view s = field.view();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    if (s.empty() || realLength(s) != s.size()) return 0;
    double d = strtod(std::string(s).c_str(), nullptr);
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

bool IFE_PARSE(ife_interface& IFE, FILE* F, const ShortString& FILENAME, std::string& ERROR) {
    IFE = ife_interface{};
    Reader r{F};
    int32_t layers = 0;
    if (!readInteger(r, FILENAME, "number of layers", layers, ERROR)) return false;
    if (!readInteger(r, FILENAME, "second header value", IFE.KEYS, ERROR)) return false;
    layers = boundedCount(layers, IFE_MAXLAYERS, FILENAME, "number of layers");
    if (layers > 0) {
        IFE.LAYERS = static_cast<ife_layer*>(
            SYS_MemGet(static_cast<uint32_t>(layers * sizeof(ife_layer)), "Interface layers"));
        if (!IFE.LAYERS) layers = 0;
    }
    IFE.NUMOFLAYERS = layers;
    for (int32_t i = 0; i < layers; i++)
        if (!readLayer(r, FILENAME, i, IFE.LAYERS[i], ERROR)) return false;
    if (r.atEnd)
        ERROR = "\"" + FILENAME.str() + "\" ends before its last key line (those keys read as 0)";
    return true;
}

namespace {

// Opens and parses FILENAME; false with why when it cannot be opened or its counts are not
// integers. A file cut short is parsed, with the note in error.
bool parseFile(ife_interface& IFE, const ShortString& FILENAME, std::string& error) {
    LOG("[ife] load: " + FILENAME.str());
    FILE* f = OPENFILE(FILENAME.view(), "rb");
    if (!f) {
        error = "cannot open overlay file \"" + FILENAME.str() + "\"";
        return false;
    }
    bool ok = IFE_PARSE(IFE, f, FILENAME, error);
    fclose(f);
    return ok;
}

void loadTextures(ife_interface& IFE, const ShortString& TEXTUREPATH) {
    for (int32_t i = 0; i < IFE.NUMOFLAYERS; i++) {
        ife_layer& layer = IFE.LAYERS[i];
        layer.TEXTURE = layerTexture(layer.TEXTURENAME, TEXTUREPATH);
    }
}

} // namespace

void IFE_LOAD(ife_interface& IFE, const ShortString& FILENAME, const ShortString& TEXTUREPATH) {
    std::string error;
    if (!parseFile(IFE, FILENAME, error)) IOFATAL("IFE_LOAD: " + error);
    loadTextures(IFE, TEXTUREPATH);
}

bool IFE_TRYLOAD(ife_interface& IFE, const ShortString& FILENAME, const ShortString& TEXTUREPATH,
                 std::string& ERROR) {
    ERROR.clear();
    if (!parseFile(IFE, FILENAME, ERROR) || !ERROR.empty()) {
        IFE_FREE(IFE);
        return false;
    }
    loadTextures(IFE, TEXTUREPATH);
    return true;
}

void IFE_FREE(ife_interface& IFE) {
    for (int32_t i = 0; i < IFE.NUMOFLAYERS; i++) {
        ife_layer& layer = IFE.LAYERS[i];
        // Capture textures are only borrowed; the texture manager ignores names it does not hold.
        if (layer.TEXTURE != 0) TXMAN_UNLOAD(static_cast<uint32_t>(layer.TEXTURE));
        SYS_MemFree(reinterpret_cast<void**>(&layer.KEY));
    }
    SYS_MemFree(reinterpret_cast<void**>(&IFE.LAYERS));
    IFE.NUMOFLAYERS = 0;
}

float INTERPOLATELINEAR(uint8_t TYPE, float LOW, float HIGH, float VALUE) {
    const long double halfPi = 3.14159265358979323846264338327950288L / 2.0L;
    long double low = LOW, span = static_cast<long double>(HIGH) - LOW, v = VALUE;
    switch (TYPE) {
    case 1:
        return static_cast<float>(low + span * sinl(v * halfPi));
    case 2:
        return static_cast<float>(low + span * (1 - sinl(halfPi + v * halfPi)));
    default: // 0, and any unknown curve
        return static_cast<float>(low + span * v);
    }
}

void IFE_RENDER(const ife_interface& IFE, float TIME) {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (int32_t i = 0; i < IFE.NUMOFLAYERS; i++) {
        const ife_layer& layer = IFE.LAYERS[i];
        if (layer.KEYS < 1 || !layer.KEY) continue;
        drawLayer(layer, TIME);
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
