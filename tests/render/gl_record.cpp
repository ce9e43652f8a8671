// GL call recording (gl_record.h).
#include "gl_record.h"

#include "Modules/gl.h"
#include "Modules/glu.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>

namespace {

// Shared recorder state: on is set only between GLRECORD_START and GLRECORD_STOP, text gathers one
// line per call, and names holds the number each bound (target, name) pair is written as.
struct Recorder {
    bool on = false;
    std::string text;
    // (target, GL name) -> the order of its first binding.
    std::map<std::pair<GLenum, GLuint>, int> names;
};

// A function-local static, so every wrapper, record and renumber reach the same recorder.
Recorder& recorder() {
    static Recorder r;
    return r;
}

// Values behind the pointer arguments that pass them: how many, by call.
int arrayLength(const char* call) {
    // Calls not listed get 0, so their pointers are written as "p"; glMultMatrixf with a non-null
    // pointer is written with all 16 values.
    static const std::pair<const char*, int> table[] = {
        {"glMultMatrixf", 16}, {"glLoadMatrixf", 16}, {"glMaterialfv", 4}, {"glLightfv", 4},
        {"glLightModelfv", 4}, {"glFogfv", 4},        {"glClipPlane", 4},  {"glColor4fv", 4},
        {"glColor3fv", 3},     {"glVertex3fv", 3}};
    for (const auto& [name, n] : table)
        if (strcmp(name, call) == 0) return n;
    return 0;
}

void number(std::string& out, double v) {
    char buf[32];
    // Nine significant digits are enough for a float to read back unchanged, so 0.1f is written as
    // 0.100000001.
    snprintf(buf, sizeof buf, "%.9g", v);
    out += buf;
}

template <class T> void argument(std::string& out, const char* call, T v) {
    if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        // Only non-null pointers to float or double are expanded; any other pointer gives n = 0
        // and is written as "p" or "0".
        const int n = std::is_floating_point_v<Pointee> && v ? arrayLength(call) : 0;
        if (n == 0) {
            out += v ? "p" : "0";
        } else {
            out += '[';
            for (int i = 0; i < n; i++) {
                if (i) out += ' ';
                if constexpr (std::is_floating_point_v<Pointee>) number(out, double(v[i]));
            }
            out += ']';
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        number(out, double(v));
    } else if constexpr (std::is_signed_v<T>) {
        out += std::to_string(int64_t(v));
    } else {
        out += std::to_string(uint64_t(v));
    }
}

// Texture and buffer names as the order of their first binding, per target.
template <class... A> void renumber(const char* call, A&... a) {
    if constexpr (sizeof...(A) == 2) {
        if (strcmp(call, "glBindTexture") != 0 && strcmp(call, "glBindBufferARB") != 0) return;
        auto renamed = [](auto target, auto& name) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(name)>, GLuint>) {
                if (name == 0) return;
                auto& names = recorder().names;
                const auto key = std::make_pair(GLenum(target), name);
                // try_emplace keeps the number from the first binding; a new number is the map's
                // size plus one across all targets, so after two textures the first buffer binding
                // is written as 3.
                auto it = names.try_emplace(key, int(names.size()) + 1).first;
                name = GLuint(it->second);
            }
        };
        renamed(a...);
    }
}

template <class... A> void record(const char* call, A... a) {
    Recorder& r = recorder();
    if (!r.on) return;
    r.text += call;
    if (strcmp(call, "glReadPixels") != 0) {
        // record takes its arguments by value, so renumbering changes only the written line; the
        // wrapper still passes the GL's own names to the real entry point.
        renumber(call, a...);
        r.text += '(';
        // The fold below puts a comma before every argument but the first; a call with no
        // arguments is written as "()".
        bool first = true;
        ((r.text += first ? "" : ",", first = false, argument(r.text, call, a)), ...);
        r.text += ')';
    }
    r.text += '\n';
}

// Each entry point's own function while it is wrapped.
#define GLRECORD_REAL(ret, name, params) decltype(name) real_##name = nullptr;
GL_CORE_FUNCS(GLRECORD_REAL)
GL_EXT_FUNCS(GLRECORD_REAL)
GLU_FUNCS(GLRECORD_REAL)

} // namespace

void GLRECORD_START() {
    Recorder& r = recorder();
    r.text.clear();
    r.names.clear();
    // Text and names are cleared even when already recording, but wrapping is skipped: wrapping
    // twice would save a wrapper as the real function and make it call itself.
    if (r.on) return;
    r.on = true;
#define GLRECORD_WRAP(ret, name, params)                                                           \
    real_##name = name;                                                                            \
    if (name)                                                                                      \
        name = [](auto... a) -> ret {                                                              \
            record(#name, a...);                                                                   \
            return real_##name(a...);                                                              \
        };
    // Each lambda captures nothing, so it converts to the entry point's pointer type; null entry
    // points stay null.
    GL_CORE_FUNCS(GLRECORD_WRAP)
    GL_EXT_FUNCS(GLRECORD_WRAP)
    GLU_FUNCS(GLRECORD_WRAP)
}

std::string GLRECORD_STOP() {
    Recorder& r = recorder();
    if (r.on) {
#define GLRECORD_UNWRAP(ret, name, params) name = real_##name;
        GL_CORE_FUNCS(GLRECORD_UNWRAP)
        GL_EXT_FUNCS(GLRECORD_UNWRAP)
        GLU_FUNCS(GLRECORD_UNWRAP)
        r.on = false;
    }
    return std::move(r.text);
}

uint64_t GLRECORD_DIGEST(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    // Each byte is xored in before the multiply, so the digest depends on byte order as well as
    // content.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
