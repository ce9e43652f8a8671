// Scene config file: dump of the tunable settings and the line reader that applies them.
#include "kvn_config.h"

#include "kvn_io.h"

#include <array>
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using std::string_view;

// ---------------------------------------------------------------------------------------------
// Values as the dump writes them

void line(std::string& out, string_view text) {
    out.append(text);
    out.append("\r\n");
}

std::string real(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", double(v));
    return buf;
}

std::string triple(float a, float b, float c) {
    return real(a) + "," + real(b) + "," + real(c);
}
std::string flag(uint8_t v) {
    return v ? "1" : "0";
}
std::string integer(int32_t v) {
    return std::to_string(v);
}

// The proposal a material's texture depth and transparency make: 0 opaque, 1 transparent,
// 2 alpha channel, -1 none.
int proposal(const KVN_MATERIAL& m) {
    if (m.TEXTURETYPE == 32) return 2;
    if (m.TEXTURETYPE != 24) return -1;
    if (m.TRANSPARENCY == 0.0f) return 0;
    if (m.TRANSPARENCY > 0.0f) return 1;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The keys: one table per section drives both the dump and the reader

// How a key's value is written and read. Lenient kinds use 0 for a bad value; a strict integer
// that is not one ends the load and keeps the field.
enum Kind : uint8_t {
    TEXT,        // ShortString, the rest of the line
    REAL,        // float
    INT,         // int32_t
    BYTE,        // uint8_t from an integer
    FLAG,        // uint8_t, "0" or "1"
    TRIPLE,      // three floats: VAL1,VAL2,VAL3
    STRICT,      // int32_t, strict
    STRICTBYTE,  // uint8_t from a strict integer
    MATERIALREF, // int32_t, strict, an index into the material table
};
constexpr uint32_t KINDSIZE[] = {256, 4, 4, 1, 1, 12, 4, 1, 4};

// One key of a section: the field it sets. The dump writes the keys in table order; a PROPOSED key
// is dumped from the proposal of the item's material instead of its field.
struct Key {
    const char* name;
    uint32_t offset;
    uint32_t size;
    Kind kind;
    bool proposed;
};

#define KEY(REC, NAME, F, KIND)                                                                    \
    { NAME, offsetof(REC, F), uint32_t(sizeof(REC::F)), KIND, false }
#define PROPOSEDKEY(REC, NAME, F, KIND)                                                            \
    { NAME, offsetof(REC, F), uint32_t(sizeof(REC::F)), KIND, true }
#define PKEY(NAME, F, KIND)                                                                        \
    { NAME, offsetof(KVN_OBJECT, PARTICLE.F), uint32_t(sizeof(KVN_PARTICLEDATA::F)), KIND, false }

constexpr Key MATERIALKEYS[] = {
    KEY(KVN_MATERIAL, "texturename", TEXTNAME, TEXT),
    KEY(KVN_MATERIAL, "transparency", TRANSPARENCY, REAL),
    KEY(KVN_MATERIAL, "utile", UTILE, REAL),
    KEY(KVN_MATERIAL, "vtile", VTILE, REAL),
    KEY(KVN_MATERIAL, "textured", TEXTURED, FLAG),
    KEY(KVN_MATERIAL, "ambient", AMBIENT, TRIPLE),
    KEY(KVN_MATERIAL, "diffuse", DIFFUSE, TRIPLE),
    KEY(KVN_MATERIAL, "specular", SPECULAR, TRIPLE),
    KEY(KVN_MATERIAL, "shine", SHINE, INT),
    KEY(KVN_MATERIAL, "envmap", ENVMAP, FLAG),
    KEY(KVN_MATERIAL, "envmaptexture", ENVTEXTNAME, TEXT),
    KEY(KVN_MATERIAL, "magtype", MAGTYPE, INT),
    KEY(KVN_MATERIAL, "receivelight", RECEIVELIGHT, FLAG),
    KEY(KVN_MATERIAL, "depthtest", DEPTHTEST, BYTE),
    KEY(KVN_MATERIAL, "alphatest", ALPHATEST, REAL),
    KEY(KVN_MATERIAL, "texturewrap", TEXTUREWRAP, BYTE),
    KEY(KVN_MATERIAL, "constantalpha", CONSTANTALPHA, REAL),
    KEY(KVN_MATERIAL, "flaresize", FLARESIZE, REAL),
    PROPOSEDKEY(KVN_MATERIAL, "blend", BLEND, BYTE),
};

constexpr Key OBJECTKEYS[] = {
    KEY(KVN_OBJECT, "material", MATERIAL, MATERIALREF),
    KEY(KVN_OBJECT, "rendermode", RENDERMODE, STRICTBYTE),
    KEY(KVN_OBJECT, "visible", VISIBLE, FLAG),
    PKEY("particleenabled", ENABLED, FLAG),
    PKEY("deltavector", DELTAVECTOR, TRIPLE),
    PKEY("deltavectorspread", DELTAVECTORSPREAD, TRIPLE),
    PKEY("color", COLOR, TRIPLE),
    PKEY("colorspread", COLORSPREAD, TRIPLE),
    PKEY("colorattrib", COLORATTRIB, STRICTBYTE),
    PKEY("power", POWER, REAL),
    PKEY("deltapower", DELTAPOWER, REAL),
    PKEY("newparticle", NEWPARTICLE, STRICT),
    PKEY("particletexture", TEXTURENAME, TEXT),
    PKEY("size", SIZE, REAL),
    PROPOSEDKEY(KVN_OBJECT, "passno", PASSNO, STRICT),
    KEY(KVN_OBJECT, "backfacecull", BACKFACECULL, FLAG),
};

constexpr Key LIGHTKEYS[] = {
    KEY(KVN_LIGHT, "enabled", ENABLED, FLAG),     KEY(KVN_LIGHT, "pos", POS, TRIPLE),
    KEY(KVN_LIGHT, "ambient", AMBIENT, TRIPLE),   KEY(KVN_LIGHT, "diffuse", DIFFUSE, TRIPLE),
    KEY(KVN_LIGHT, "specular", SPECULAR, TRIPLE),
};

#undef KEY
#undef PROPOSEDKEY
#undef PKEY

template <size_t N> constexpr bool keysAgree(const Key (&keys)[N]) {
    for (const Key& k : keys)
        if (k.size != KINDSIZE[k.kind]) return false;
    return true;
}
static_assert(keysAgree(MATERIALKEYS) && keysAgree(OBJECTKEYS) && keysAgree(LIGHTKEYS));

template <class T> T& field(void* rec, uint32_t offset) {
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(rec) + offset);
}
template <class T> const T& field(const void* rec, uint32_t offset) {
    return *reinterpret_cast<const T*>(static_cast<const uint8_t*>(rec) + offset);
}

// ---------------------------------------------------------------------------------------------
// Dump

std::string dumpValue(const void* rec, const Key& k) {
    switch (k.kind) {
    case TEXT:
        return field<ShortString>(rec, k.offset).str();
    case REAL:
        return real(field<float>(rec, k.offset));
    case FLAG:
        return flag(field<uint8_t>(rec, k.offset));
    case TRIPLE: {
        const float* v = &field<float>(rec, k.offset);
        return triple(v[0], v[1], v[2]);
    }
    case BYTE:
    case STRICTBYTE:
        return integer(field<uint8_t>(rec, k.offset));
    default:
        return integer(field<int32_t>(rec, k.offset));
    }
}

// The keys of one item; proposed gives the proposal for a PROPOSED key (-1: not dumped) and the
// comment line that follows it.
template <size_t N>
void dumpItem(std::string& out, const char* section, const ShortString& name, const void* rec,
              const Key (&keys)[N], int proposed, const std::string& comment) {
    const std::string p = std::string(section) + "(" + name.str() + ").";
    for (const Key& k : keys) {
        if (!k.proposed) {
            line(out, p + k.name + "=" + dumpValue(rec, k));
        } else if (proposed >= 0) {
            line(out, p + k.name + "=" + integer(proposed));
            if (!comment.empty()) line(out, comment);
        }
    }
    line(out, "#");
}

void dumpObject(std::string& out, const KVN_SCENE& scene, int32_t index) {
    const KVN_OBJECT& o = scene.OBJ[index];
    // The pass is judged by the object's material, so only an object that may be indexed through.
    int pass = -1;
    std::string comment;
    if (KVN_OBJECTUSABLE(scene, index)) {
        const KVN_MATERIAL& m = scene.MATERIAL[o.MATERIAL];
        static const char* const kinds[] = {
            "#standard texture :", "#transparent material :", "#alpha channel texture :"};
        pass = proposal(m);
        if (pass >= 0) comment = kinds[pass] + m.TEXTNAME.str();
    }
    dumpItem(out, "object", o.NAME, &o, OBJECTKEYS, pass, comment);
}

// ---------------------------------------------------------------------------------------------
// Reader

// One input line being applied: where it came from, for the log.
struct Line {
    const std::string& file;
    int64_t number;
    string_view value;
    bool stop; // a strict integer failed: the rest of the file is not read

    void note(const std::string& what) const {
        SYS_DbgPrintf("Config file (%s) line %lld: %s\n", file.c_str(), (long long)number,
                      what.c_str());
    }
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t digits(string_view s, size_t i) {
    while (i < s.size() && isDigit(s[i]))
        i++;
    return i;
}

// Leading blanks, an optional sign and at least one digit: the end of the digits (0 when there are
// none); sign gets the position of the sign or of the first digit.
size_t leadingInteger(string_view s, size_t& sign) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        i++;
    sign = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t j = digits(s, i);
    return j == i ? 0 : j;
}

// Leading blanks, optional sign, digits, optional "." digits, optional exponent; nothing else.
bool parseReal(string_view s, float& out) {
    out = 0.0f;
    size_t numStart;
    size_t i = leadingInteger(s, numStart);
    if (i == 0) return false;
    if (i < s.size() && s[i] == '.') {
        size_t j = digits(s, i + 1);
        if (j == i + 1) return false;
        i = j;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
        size_t j = digits(s, i);
        if (j == i) return false;
        i = j;
    }
    if (i != s.size()) return false;
    // strtod in the C locale the program keeps: every standard library has it for doubles
    // (some have no floating-point from_chars).
    const std::string text(s.substr(numStart));
    errno = 0;
    const double d = strtod(text.c_str(), nullptr);
    if (errno == ERANGE || d > FLT_MAX || d < -FLT_MAX) return false;
    out = static_cast<float>(d);
    return true;
}

// Leading blanks, optional sign, digits, within 32 bits; 0 when it is not such a number.
bool parseInt(string_view s, int32_t& out) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        i++;
    out = 0;
    return PARSEINT32(s.substr(i), out);
}

float realValue(Line& l) {
    float v;
    if (!parseReal(l.value, v)) l.note("\"" + std::string(l.value) + "\" is not a number, 0 used");
    return v;
}

int32_t intValue(Line& l) {
    int32_t v;
    if (!parseInt(l.value, v)) l.note("\"" + std::string(l.value) + "\" is not an integer, 0 used");
    return v;
}

// A failed strict integer ends the load; the field keeps its value.
bool strictInt(Line& l, int32_t& v) {
    if (parseInt(l.value, v)) return true;
    l.note("\"" + std::string(l.value) + "\" is not an integer; the rest of the file is not read");
    l.stop = true;
    return false;
}

uint8_t flagValue(Line& l) {
    if (l.value != "1" && l.value != "0")
        l.note("\"" + std::string(l.value) + "\" is not 0 or 1, 0 used");
    return l.value == "1" ? 1 : 0;
}

// VAL1, VAL2, VAL3: cut at the first two commas; a missing part reads as 0.
std::array<float, 3> tripleValue(Line& l) {
    string_view v = l.value;
    std::array<string_view, 3> part{};
    size_t c1 = v.find(','), c2 = c1 == string_view::npos ? c1 : v.find(',', c1 + 1);
    part[0] = v.substr(0, c1);
    if (c1 != string_view::npos)
        part[1] = v.substr(c1 + 1, c2 == string_view::npos ? c2 : c2 - c1 - 1);
    if (c2 != string_view::npos) part[2] = v.substr(c2 + 1);
    std::array<float, 3> r{};
    bool ok = true;
    for (int i = 0; i < 3; i++)
        ok = parseReal(part[size_t(i)], r[size_t(i)]) && ok;
    if (!ok) l.note("\"" + std::string(v) + "\" is not three numbers, 0 used for each bad part");
    return r;
}

void applyKey(const KVN_SCENE& scene, void* rec, const Key& k, Line& l) {
    switch (k.kind) {
    case TEXT:
        field<ShortString>(rec, k.offset) = l.value;
        break;
    case REAL:
        field<float>(rec, k.offset) = realValue(l);
        break;
    case INT:
        field<int32_t>(rec, k.offset) = intValue(l);
        break;
    case BYTE:
        field<uint8_t>(rec, k.offset) = uint8_t(intValue(l));
        break;
    case FLAG:
        field<uint8_t>(rec, k.offset) = flagValue(l);
        break;
    case TRIPLE: {
        const std::array<float, 3> t = tripleValue(l);
        memcpy(&field<float>(rec, k.offset), t.data(), sizeof(float) * 3);
        break;
    }
    case STRICT:
    case STRICTBYTE:
    case MATERIALREF: {
        int32_t v;
        if (!strictInt(l, v)) return;
        if (k.kind == STRICTBYTE) {
            field<uint8_t>(rec, k.offset) = uint8_t(v);
        } else if (k.kind == STRICT) {
            field<int32_t>(rec, k.offset) = v;
        } else if (v < 0 || v >= scene.MATERIALS || !scene.MATERIAL) {
            // Renderers index the material table through this: an index outside it is refused.
            l.note("material " + std::to_string(v) + " does not exist, line ignored");
        } else {
            field<int32_t>(rec, k.offset) = v;
        }
        break;
    }
    }
}

// MATBYINDEX, OBJBYINDEX, LIGHTBYINDEX, then the key: the last entry of that name, else entry 0.
template <class T, size_t N>
void applyItem(const KVN_SCENE& scene, T* table, int32_t count, const Key (&keys)[N],
               const char* section, string_view name, string_view key, Line& l) {
    const Key* k = nullptr;
    for (const Key& candidate : keys)
        if (key == candidate.name) k = &candidate;
    if (!k) {
        l.note(std::string("unknown ") + section + " key \"" + std::string(key) +
               "\", line ignored");
        return;
    }
    if (!table || count <= 0) {
        l.note(std::string("the scene has no ") + section + ", line ignored");
        return;
    }
    int32_t found = -1;
    for (int32_t i = 0; i < count; i++)
        if (table[i].NAME.view() == name) found = i;
    if (found < 0) {
        l.note(std::string("no ") + section + " named \"" + std::string(name) + "\", set on " +
               section + " 0");
        found = 0;
    }
    applyKey(scene, &table[found], *k, l);
}

// The text between the first `open` and the first `close` (empty when they are not in order).
string_view between(string_view s, char open, char close) {
    size_t a = s.find(open), b = s.find(close);
    if (a == string_view::npos || b == string_view::npos || b < a) return {};
    return s.substr(a + 1, b - a - 1);
}

// Applies one line; false when the load must end.
bool applyLine(KVN_SCENE& scene, string_view text, Line& l) {
    if (!text.empty() && text[0] == '#') return true;
    const string_view section = text.substr(0, text.find_first_of("=(.")); // PARAM1
    const string_view name = between(text, '(', ')');                      // ONAME
    const string_view key = between(text, '.', '=');                       // PARAM2
    size_t eq = text.find('=');
    l.value = eq == string_view::npos ? string_view() : text.substr(eq + 1); // VALUE
    if (l.value.find('\0') != string_view::npos) {
        // Names and texts end at a NUL in every C interface: what it would store is not what
        // the line says.
        l.note("the value holds a NUL byte, line ignored");
        return true;
    }
    if (section == "camerafov")
        scene.CAMFOV = realValue(l);
    else if (section == "cameranear")
        scene.CAMNEAR = realValue(l);
    else if (section == "camerafar")
        scene.CAMFAR = realValue(l);
    else if (section == "material")
        applyItem(scene, scene.MATERIAL, scene.MATERIALS, MATERIALKEYS, "material", name, key, l);
    else if (section == "object")
        applyItem(scene, scene.OBJ, scene.OBJECTS, OBJECTKEYS, "object", name, key, l);
    else if (section == "light")
        applyItem(scene, scene.LIGHT, 8, LIGHTKEYS, "light", name, key, l);
    else if (text.find_first_not_of(" \t") != string_view::npos &&
             text[text.find_first_not_of(" \t")] != '#')
        l.note("unrecognised line ignored");
    return !l.stop;
}

// Bytes of a file or of a memory image, one at a time.
struct Source {
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;

    int get() {
        if (file) return std::fgetc(file);
        return pos < size ? data[pos++] : EOF;
    }
    void unget(int c) {
        if (file)
            std::ungetc(c, file);
        else
            pos--;
    }
};

// One line without its ending (LF, CR LF or CR), cut to 255 characters; false at the end. The
// first line drops a leading UTF-8 byte-order mark: editors write one, and it is no text.
bool readLine(Source& src, std::string& text, bool& cut, bool first) {
    text.clear();
    cut = false;
    int c = src.get();
    if (c == EOF) return false;
    for (; c != EOF; c = src.get()) {
        if (c == '\n') break;
        if (c == '\r') {
            int next = src.get();
            if (next != '\n' && next != EOF) src.unget(next);
            break;
        }
        if (text.size() < 255)
            text.push_back(char(c));
        else
            cut = true;
        if (first && text.size() == 3) {
            if (text == "\xef\xbb\xbf") text.clear();
            first = false;
        }
    }
    return true;
}

bool load(KVN_SCENE& scene, Source& src, const std::string& name) {
    std::string text;
    bool cut = false, complete = true;
    for (int64_t number = 1; readLine(src, text, cut, number == 1); number++) {
        Line l{name, number, {}, false};
        if (cut) l.note("longer than 255 characters, the rest is skipped");
        if (!applyLine(scene, text, l)) {
            complete = false;
            break;
        }
    }
    if (src.file && std::ferror(src.file)) {
        SYS_DbgPrintf("Config file (%s) could not be read to the end.\n", name.c_str());
        complete = false;
    }
    scene.MAXPASS = 0;
    for (int32_t i = 0; scene.OBJ && i < scene.OBJECTS; i++)
        if (scene.OBJ[i].PASSNO > scene.MAXPASS) scene.MAXPASS = scene.OBJ[i].PASSNO;
    return complete;
}

} // namespace

bool KVN_DUMPCFG(const KVN_SCENE& SCENE, const ShortString& OUTPUTNAME) {
    std::string out;
    line(out, "# Korvane config file");
    line(out, "#");
    line(out, "camerafov=" + real(SCENE.CAMFOV));
    line(out, "cameranear=" + real(SCENE.CAMNEAR));
    line(out, "camerafar=" + real(SCENE.CAMFAR));
    line(out, "#");
    static const char* const legend[] = {
        "# Material Info",
        "# ",
        "#                  Texture min/mag filters:",
        "# 0 - NEAREST, 1 - LINEAR, 2 - MIPMAP_NEAREST, 3 - MIPMAP_LINEAR (default)",
        "# ",
        "# Depthtest : 0 -R/W ; 1 -R ; 2 -W ; 3 -N/A",
        "# Alphatest : 0 -N/A ; 0..1 -alpha testing value",
        "# Blend     : 0 -NO  ; 1 -ONE/ONE ; 2 -ALPHA ; 3 -1-ALPHA",
        "# ",
    };
    for (const char* l : legend)
        line(out, l);
    for (int32_t i = 0; SCENE.MATERIAL && i < SCENE.MATERIALS; i++)
        dumpItem(out, "material", SCENE.MATERIAL[i].NAME, &SCENE.MATERIAL[i], MATERIALKEYS,
                 proposal(SCENE.MATERIAL[i]), "");
    line(out, "# Object Info");
    for (int32_t i = 0; SCENE.OBJ && i < SCENE.OBJECTS; i++)
        dumpObject(out, SCENE, i);
    line(out, "# Light Info");
    for (const KVN_LIGHT& l : SCENE.LIGHT)
        dumpItem(out, "light", l.NAME, &l, LIGHTKEYS, -1, "");

    const std::string name = OUTPUTNAME.str();
    FILE* f = OPENFILE(name, "wb");
    if (!f) {
        SYS_DbgPrintf("Config file (%s) cannot be created: %s\n", name.c_str(),
                      std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) SYS_DbgPrintf("Config file (%s) could not be written.\n", name.c_str());
    return ok;
}

bool KVN_LOADCFG(KVN_SCENE& SCENE, const ShortString& NAME) {
    const std::string name = NAME.str();
    FILE* f = OPENFILE(name, "rb");
    if (!f) {
        SYS_DbgPrintf("Config file (%s) not found.\n", name.c_str());
        return false;
    }
    Source src;
    src.file = f;
    bool complete = load(SCENE, src, name);
    std::fclose(f);
    return complete;
}

bool KVN_LOADCFGBUFFER(KVN_SCENE& SCENE, const uint8_t* DATA, size_t SIZE,
                       const ShortString& NAME) {
    Source src;
    src.data = DATA;
    src.size = DATA ? SIZE : 0;
    return load(SCENE, src, NAME.str());
}
