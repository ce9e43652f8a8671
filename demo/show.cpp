// The show file reader: TOML text into a DemoShow, every problem one line with its position.
//
// The TOML parser reports syntax errors by exception; they are caught here and become the same
// kind of message as every other problem, so nothing outside this file sees an exception. Every
// table is checked for keys it does not know, because a misspelt key silently ignored would leave
// a maker wondering why a change has no effect.
#include "show.h"

#include "Modules/base.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace {

// The first problem found; later ones are not looked for.
struct Reader {
    // Held by reference, so a Reader must not outlive the NAME and SHOW given to it;
    // DEMO_PARSESHOW keeps all three in one scope.
    const std::string& name;
    DemoShow& show;
    // Empty while no problem has been found. The first fail sets it, and every later fail leaves
    // it as it is.
    std::string error;

    // Always returns false, so a check can end with "return r.fail(...)". A position of 0, which
    // the parser gives when it has none, becomes 1, so the message always reads "name:line:column:
    // what", for example "show.toml:3:7: unknown key \"tmepo\"".
    bool fail(const toml::source_region& at, const std::string& what) {
        if (error.empty()) {
            const uint32_t line = at.begin.line ? at.begin.line : 1;
            const uint32_t column = at.begin.column ? at.begin.column : 1;
            error = name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
        }
        return false;
    }
};

// Not "quoted": for a std::string argument, lookup would pick std::quoted where <iomanip> is in.
std::string quote(std::string_view s) {
    // Adds the quotes only and escapes nothing, so a name that holds a quote shows it as is.
    return "\"" + std::string(s) + "\"";
}

// Every key of T is one of KNOWN.
bool knownKeys(Reader& r, const toml::table& t, std::initializer_list<std::string_view> known,
               const std::string& where) {
    // Stops at the first unknown key in the table's own order. WHERE is appended as given, for
    // example " in window \"intro\"". The root passes "".
    for (auto&& [key, node] : t) {
        bool found = false;
        for (std::string_view k : known)
            found = found || key.str() == k;
        if (!found) return r.fail(key.source(), "unknown key " + quote(key.str()) + where);
    }
    return true;
}

bool readString(Reader& r, const toml::node& n, const std::string& what, std::string& out) {
    // Only the type is checked here; an empty string passes, and readFile refuses it where a file
    // is meant.
    const auto* s = n.as_string();
    if (!s) return r.fail(n.source(), what + " must be a string");
    out = s->get();
    return true;
}

// Whole milliseconds, or "bar:beat" when the show has a tempo.
bool readTime(Reader& r, const toml::node& n, const std::string& what, int32_t& out) {
    // TOML integers are 64-bit, so the range is checked before narrowing. A negative time passes
    // here; the callers check their own ranges (end after 0, a window's start not before 0).
    if (const auto* i = n.as_integer()) {
        if (i->get() < INT32_MIN || i->get() > INT32_MAX)
            return r.fail(n.source(), what + " is out of range");
        out = int32_t(i->get());
        return true;
    }
    const auto* s = n.as_string();
    if (!s) return r.fail(n.source(), what + " must be whole milliseconds or \"bar:beat\"");
    const std::string& text = s->get();
    // A TEMPO of 0 or less counts as no tempo. readShow reads the tempo before any other time, so
    // a time written above the tempo key still sees it.
    if (r.show.TEMPO <= 0)
        return r.fail(n.source(), what + " " + quote(text) + " in bars and beats needs a tempo");
    int bar = 0, used = 0;
    double beat = 0;
    // %n records how many characters were read, so trailing text such as "4:1x" is refused. !(beat
    // >= 0) also refuses a NaN that %lf may read. Bars count from 0, and the beat must stay below
    // BEATSPERBAR.
    if (sscanf(text.c_str(), "%d:%lf%n", &bar, &beat, &used) != 2 || used != int(text.size()) ||
        bar < 0 || !(beat >= 0) || beat >= r.show.BEATSPERBAR)
        return r.fail(n.source(), what + " " + quote(text) + " is not \"bar:beat\" (beat below " +
                                      std::to_string(r.show.BEATSPERBAR) + ")");
    // Example: tempo 120 with 4 beats per bar, "2:1.5" is (2 * 4 + 1.5) = 9.5 beats, and 9.5 *
    // 60000 / 120 gives 4750 ms.
    const double ms = std::round((bar * double(r.show.BEATSPERBAR) + beat) * 60000 / r.show.TEMPO);
    // Checked as a double, before the cast; bar and beat are never negative here, so there is no
    // lower bound to check.
    if (ms > INT32_MAX) return r.fail(n.source(), what + " " + quote(text) + " is out of range");
    out = int32_t(ms);
    return true;
}

// A positive, finite number (integer or not).
bool readPositive(Reader& r, const toml::node& n, const std::string& what, double& out) {
    // value<double> also converts an integer, so 2 and 2.0 both pass; is_number keeps only
    // integers and floats.
    const std::optional<double> v = n.value<double>();
    if (!v || !n.is_number()) return r.fail(n.source(), what + " must be a number");
    // !(*v > 0) refuses 0, negatives and NaN; isfinite refuses the inf that TOML allows.
    if (!(*v > 0) || !std::isfinite(*v))
        return r.fail(n.source(), what + " must be greater than 0");
    out = *v;
    return true;
}

// The index of NAME in LIST, appended when new.
int32_t assetIndex(std::vector<DemoShowFile>& list, const std::string& name, const toml::node& n) {
    // Names are compared exactly as written, so "a.kvn" and "./a.kvn" get two slots. The position
    // stored is that of the first mention, which DEMO_READSHOW quotes when the file is missing.
    for (size_t i = 0; i < list.size(); i++)
        if (list[i].NAME == name) return int32_t(i);
    list.push_back({name, int32_t(n.source().begin.line), int32_t(n.source().begin.column)});
    return int32_t(list.size() - 1);
}

bool readFile(Reader& r, const toml::node& n, const std::string& what, DemoShowFile& out) {
    if (!readString(r, n, what, out.NAME)) return false;
    // An empty name is refused here, so an empty MUSIC or LOADING name always means the key was
    // absent.
    if (out.NAME.empty()) return r.fail(n.source(), what + " is empty");
    // The engine's loaders take names of at most 255 bytes.
    if (out.NAME.size() > 255) return r.fail(n.source(), what + " is longer than 255 bytes");
    out.LINE = int32_t(n.source().begin.line);
    out.COLUMN = int32_t(n.source().begin.column);
    return true;
}

bool readAssetList(Reader& r, const toml::table& root, const char* key,
                   std::vector<DemoShowFile>& list) {
    // A missing list is no problem. Entries that repeat share one slot, and because readShow reads
    // these lists before the windows, the listed files get the lowest indices.
    const toml::node* n = root.get(key);
    if (!n) return true;
    const toml::array* a = n->as_array();
    if (!a) return r.fail(n->source(), std::string(key) + " must be a list of file names");
    for (const toml::node& item : *a) {
        DemoShowFile f;
        if (!readFile(r, item, std::string("an entry of ") + key, f)) return false;
        assetIndex(list, f.NAME, item);
    }
    return true;
}

// Maps the three words onto A, B and C; NONE is never the result.
bool readVariant(Reader& r, const toml::node& n, const std::string& where, DemoVariant& out) {
    std::string v;
    if (!readString(r, n, "post" + where, v)) return false;
    if (v == "blur")
        out = DemoVariant::A;
    else if (v == "tinted")
        out = DemoVariant::B;
    else if (v == "plain")
        out = DemoVariant::C;
    else
        return r.fail(n.source(), "post" + where + " must be \"blur\", \"tinted\" or \"plain\"");
    return true;
}

bool readOverlay(Reader& r, const toml::node& n, const DemoShowWindow& w, const std::string& where,
                 DemoShowOverlay& out) {
    // Both file and divisor are required, and the message names whichever of them is missing (the
    // file when both are).
    const toml::table* t = n.as_table();
    if (!t)
        return r.fail(n.source(), "an overlay" + where + " must be a table { file = ..., ... }");
    if (!knownKeys(r, *t, {"file", "offset", "divisor"}, " in an overlay" + where)) return false;
    const toml::node* file = t->get("file");
    const toml::node* divisor = t->get("divisor");
    if (!file || !divisor)
        return r.fail(n.source(), std::string("an overlay") + where + " needs " +
                                      (file ? "a divisor" : "a file"));
    DemoShowFile f;
    if (!readFile(r, *file, "file" + where, f)) return false;
    out.ASSET = assetIndex(r.show.OVERLAYS, f.NAME, *file);
    // The offset defaults to the window's START, which readWindow has already read by the time
    // overlays are read.
    out.OFFSET = w.START;
    if (const toml::node* o = t->get("offset"))
        if (!readTime(r, *o, "offset" + where, out.OFFSET)) return false;
    return readPositive(r, *divisor, "divisor" + where, out.DIVISOR);
}

// One window, without its end when none is given (END stays -1).
bool readWindow(Reader& r, const toml::node& n, size_t index, DemoShowWindow& w) {
    const toml::table* t = n.as_table();
    if (!t) return r.fail(n.source(), "window must be a table");
    // The default name numbers windows from 1. The name is read before the key check, so an
    // unknown-key message can already name the window.
    w.NAME = "window " + std::to_string(index + 1);
    if (const toml::node* name = t->get("name"))
        if (!readString(r, *name, "name", w.NAME)) return false;
    const std::string where = " of window " + quote(w.NAME);
    if (!knownKeys(
            r, *t,
            {"name", "start", "end", "scene", "offset", "divisor", "post", "blur", "overlays"},
            " in window " + quote(w.NAME)))
        return false;
    const toml::node* start = t->get("start");
    if (!start) return r.fail(n.source(), "window " + quote(w.NAME) + " needs a start");
    if (!readTime(r, *start, "start" + where, w.START)) return false;
    // -1 stands for "no end given"; readShow fills it in once every window is known.
    w.END = -1;
    if (const toml::node* end = t->get("end"))
        if (!readTime(r, *end, "end" + where, w.END)) return false;

    const toml::node* scene = t->get("scene");
    const toml::node* divisor = t->get("divisor");
    // A scene needs both a divisor and a post; its offset defaults to START, as an overlay's does.
    if (scene) {
        DemoShowFile f;
        if (!readFile(r, *scene, "scene" + where, f)) return false;
        w.SCENE = assetIndex(r.show.SCENES, f.NAME, *scene);
        if (!divisor)
            return r.fail(n.source(), "window " + quote(w.NAME) + " has a scene but no divisor");
        if (!readPositive(r, *divisor, "divisor" + where, w.DIVISOR)) return false;
        w.OFFSET = w.START;
        if (const toml::node* o = t->get("offset"))
            if (!readTime(r, *o, "offset" + where, w.OFFSET)) return false;
        const toml::node* post = t->get("post");
        if (!post)
            return r.fail(n.source(), "window " + quote(w.NAME) + " has a scene but no post");
        if (!readVariant(r, *post, where, w.VARIANT)) return false;
    } else {
        // Without a scene, the first of these keys found, in this order, is refused.
        for (const char* key : {"offset", "divisor", "post", "blur"})
            if (const toml::node* k = t->get(key))
                return r.fail(k->source(), std::string(key) + where + " needs a scene");
    }
    if (const toml::node* blur = t->get("blur")) {
        // Reached with blur only when there is a scene, since the branch above refuses blur
        // without one. 0 is allowed.
        if (w.VARIANT != DemoVariant::A)
            return r.fail(blur->source(), "blur" + where + " goes with post = \"blur\"");
        const std::optional<double> v = blur->value<double>();
        if (!v || !blur->is_number())
            return r.fail(blur->source(), "blur" + where + " must be a number");
        if (!(*v >= 0) || !std::isfinite(*v))
            return r.fail(blur->source(), "blur" + where + " must be 0 or more");
        w.BLUR = *v;
    }
    if (const toml::node* overlays = t->get("overlays")) {
        const toml::array* a = overlays->as_array();
        if (!a) return r.fail(overlays->source(), "overlays" + where + " must be a list of tables");
        // Each overlay gets this window so that its offset can default to the window's start.
        for (const toml::node& o : *a) {
            DemoShowOverlay ov;
            if (!readOverlay(r, o, w, where, ov)) return false;
            w.OVERLAYS.push_back(ov);
        }
    }
    return true;
}

bool readShow(Reader& r, const toml::table& root) {
    DemoShow& s = r.show;
    if (!knownKeys(r, root,
                   {"music", "end", "tempo", "beats_per_bar", "scene_textures", "overlay_textures",
                    "loading", "scenes", "overlays", "window"},
                   ""))
        return false;
    // The tempo first: every time after it may be in bars and beats.
    if (const toml::node* bpb = root.get("beats_per_bar")) {
        // Must be read before any time, because readTime multiplies by BEATSPERBAR.
        const auto* i = bpb->as_integer();
        if (!i || i->get() < 1 || i->get() > 64)
            return r.fail(bpb->source(), "beats_per_bar must be a whole number 1..64");
        s.BEATSPERBAR = int32_t(i->get());
    }
    if (const toml::node* tempo = root.get("tempo"))
        if (!readPositive(r, *tempo, "tempo", s.TEMPO)) return false;
    const toml::node* end = root.get("end");
    if (!end) return r.fail(root.source(), "the show needs an end (end = milliseconds)");
    if (!readTime(r, *end, "end", s.END)) return false;
    // INT32_MAX milliseconds is about 24.8 days, so the bound keeps the end within 24 days.
    if (s.END <= 0 || s.END > INT32_MAX - 1000)
        return r.fail(end->source(), "end must be after 0 and within 24 days");
    if (const toml::node* music = root.get("music"))
        if (!readFile(r, *music, "music", s.MUSIC)) return false;
    if (const toml::node* loading = root.get("loading"))
        if (!readFile(r, *loading, "loading", s.LOADING)) return false;
    // An absent key leaves the field as DemoShow{} set it; DEMO_READSHOW still checks that folder.
    for (auto [key, out] : {std::pair{"scene_textures", &s.SCENETEXTURES},
                            std::pair{"overlay_textures", &s.OVERLAYTEXTURES}})
        if (const toml::node* n = root.get(key))
            if (!readFile(r, *n, key, *out)) return false;
    if (!readAssetList(r, root, "scenes", s.SCENES) ||
        !readAssetList(r, root, "overlays", s.OVERLAYS))
        return false;

    const toml::node* windows = root.get("window");
    const toml::array* a = windows ? windows->as_array() : nullptr;
    // A single [window] table parses as a table, not an array, and gets the second message.
    if (!windows) return r.fail(root.source(), "the show has no [[window]]");
    if (!a) return r.fail(windows->source(), "window must be written [[window]]");
    // Kept parallel to WINDOWS, so that the second pass can point at each window's own start or
    // end key.
    std::vector<const toml::node*> nodes;
    for (const toml::node& n : *a) {
        DemoShowWindow w;
        if (!readWindow(r, n, s.WINDOWS.size(), w)) return false;
        s.WINDOWS.push_back(w);
        nodes.push_back(&n);
    }
    // A second pass, because an end that was not given takes the next window's start, which the
    // first pass may not have read yet.
    for (size_t i = 0; i < s.WINDOWS.size(); i++) {
        DemoShowWindow& w = s.WINDOWS[i];
        // as_table cannot be null here, because readWindow refused every window that is not a
        // table; "start" is always present for the same reason.
        const toml::table& t = *nodes[i]->as_table();
        const toml::node& at = t.get("end") ? *t.get("end") : *t.get("start");
        const std::string name = "window " + quote(w.NAME);
        if (w.START < 0) return r.fail(t.get("start")->source(), name + " starts before 0");
        if (w.START >= s.END)
            return r.fail(t.get("start")->source(), name + " starts at " + std::to_string(w.START) +
                                                        ", past the end of the show (" +
                                                        std::to_string(s.END) + ")");
        // The previous END is already resolved by the previous pass of this loop. Example: A from
        // 0 to 5000, then B starting at 4000, reads as an overlap; B starting at 0 reads as out of
        // time order.
        if (i > 0 && w.START < s.WINDOWS[i - 1].END)
            return r.fail(t.get("start")->source(),
                          name + " starts at " + std::to_string(w.START) + ", before window " +
                              quote(s.WINDOWS[i - 1].NAME) +
                              (s.WINDOWS[i - 1].START >= w.START ? " (windows go in time order)"
                                                                 : " ends (windows overlap)"));
        const int32_t next = i + 1 < s.WINDOWS.size() ? s.WINDOWS[i + 1].START : s.END;
        // Example: windows at 0 and 3000 with end 10000 end at 3000 and 10000. Two windows at 0:
        // the first gets 0 + 1, and the second then fails the check above for time order.
        if (w.END < 0) w.END = std::max(next, w.START + 1);
        // Only an end that was written can fail here; the default is always after START.
        if (w.END <= w.START) return r.fail(at.source(), name + " ends before it starts");
        if (w.END > s.END)
            return r.fail(at.source(), name + " ends at " + std::to_string(w.END) +
                                           ", past the end of the show (" + std::to_string(s.END) +
                                           ")");
    }
    return true;
}

// The parser reads past the end of a table of its own on some characters outside ASCII where it
// looks for white space (U+00A1 to U+0499 among them), so only strings and comments, where TOML
// allows them, get such characters to it. A value that starts bare (a number, a date, true) is
// looked through up to its next space, comma, bracket or comment, quotes and all, so a quote
// inside one opens no string here. Also refused: such a character right after a backslash in a
// multi-line string, or first on the line after a line-ending backslash there. The position of
// the first character refused, else none.
std::optional<toml::source_position> unsafeCharacter(std::string_view text) {
    // Tracks just enough TOML to know whether each character lies in a string, a comment or a bare
    // value. line and column count from 1, and column is 0 before a line's first character.
    enum { PLAIN, COMMENT, BASIC, LITERAL, MULTIBASIC, MULTILITERAL } state = PLAIN;
    uint32_t line = 1, column = 0;
    // escaped: the previous character was a backslash in a basic string. trimming: whitespace
    // after a line-ending backslash is being skipped. bare: inside a bare value.
    bool escaped = false, trimming = false, bare = false;
    std::string nesting; // 'a' for each array open, 't' for each inline table or table header
    char last = '\n';    // the last character in PLAIN other than a space or tab
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto endsBare = [&](char c) {
        return blank(c) || c == ',' || c == ']' || c == '}' || c == '#';
    };
    // A value comes next after '=' or, inside an array, after '[', ',' or a line break; a word at
    // the start of a top-level line is a key, not a value.
    auto valueNext = [&] {
        const bool array = !nesting.empty() && nesting.back() == 'a';
        return last == '=' || (array && (last == '[' || last == ',' || last == '\n'));
    };
    // A byte-order mark is the parser's to skip.
    for (size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes (10xxxxxx) do not count, so column counts characters rather
        // than bytes.
        if ((c & 0xC0) != 0x80) column++;
        const bool ascii = c < 0x80;
        auto opens = [&](char q) { return text.compare(i, 3, std::string(3, q)) == 0; };
        // Up to two quotes of the string's own may come right before its closing three.
        auto closeQuotes = [&](char q) {
            // Consumes the three closing quotes plus up to two more, then leaves i on the last
            // quote so that the loop's i++ steps past it. Example: five quotes in a row end the
            // string with two quotes of its own.
            size_t end = i + 3;
            while (end < text.size() && text[end] == q && end < i + 5)
                end++;
            column += uint32_t(end - 1 - i);
            i = end - 1;
        };
        // Counted before the switch, so a line break moves the line on in every state.
        if (c == '\n') {
            line++;
            column = 0;
        }
        switch (state) {
        case PLAIN:
            // Every non-ASCII character outside a string or a comment is refused, bare values and
            // keys included.
            if (!ascii) return toml::source_position{line, column};
            // Inside a bare value, quotes open nothing; only a space, a comma, a closing bracket
            // or '#' ends it.
            if (bare && !endsBare(char(c))) break;
            bare = false;
            if (c == '#') {
                state = COMMENT;
            } else if (c == '"' || c == '\'') {
                const bool multi = opens(char(c));
                state = c == '"' ? (multi ? MULTIBASIC : BASIC) : (multi ? MULTILITERAL : LITERAL);
                // Skips the other two opening quotes, keeping the column in step.
                if (multi) i += 2, column += 2;
            } else if (c == '[') {
                // '[' after '=' or inside an array opens an array. Otherwise it is a table header,
                // and each '[' of "[[x]]" pushes its own 't', which its own ']' pops.
                nesting += last == '=' || (!nesting.empty() && nesting.back() == 'a') ? 'a' : 't';
            } else if (c == '{') {
                nesting += 't';
            } else if (c == ']' || c == '}') {
                // Guarded, so a stray closing bracket leaves the stack as it is.
                if (!nesting.empty()) nesting.pop_back();
            } else if (!blank(char(c)) && c != '=' && c != ',' && c != '.') {
                // Any other character starts a bare value, but only where a value is expected.
                bare = valueNext();
            }
            // Spaces, tabs and CR are skipped, but '\n' is kept, so array elements on new lines
            // still count as values.
            if (c != ' ' && c != '\t' && c != '\r') last = char(c);
            break;
        case COMMENT:
            // A comment ends at its line break, which then counts as the last character.
            if (c == '\n') {
                state = PLAIN;
                last = '\n';
            }
            break;
        case BASIC:
        case LITERAL:
            // Literal strings have no escapes. A line break ends a single-line string here,
            // leaving that error to the parser.
            if (escaped)
                escaped = false;
            else if (c == '\\' && state == BASIC)
                escaped = true;
            else if (c == '\n' || c == (state == BASIC ? '"' : '\''))
                state = PLAIN;
            break;
        case MULTIBASIC:
            // After a line-ending backslash, blanks and line breaks are skipped, and the first
            // other character must be ASCII.
            if (trimming) {
                if (blank(char(c))) break;
                trimming = false;
                if (!ascii) return toml::source_position{line, column};
            }
            // The character after a backslash must be ASCII; a blank there marks a line-ending
            // backslash, so trimming starts.
            if (escaped) {
                escaped = false;
                if (!ascii) return toml::source_position{line, column};
                trimming = blank(char(c));
            } else if (c == '\\') {
                escaped = true;
            } else if (opens('"')) {
                state = PLAIN;
                closeQuotes('"');
            }
            break;
        case MULTILITERAL:
            // Literal strings have no escapes, so three quotes always close them.
            if (opens('\'')) {
                state = PLAIN;
                closeQuotes('\'');
            }
            break;
        }
    }
    return std::nullopt;
}

} // namespace

// Starts from an empty DemoShow and returns "" when the show is good. On failure, SHOW may be left
// partly filled.
std::string DEMO_PARSESHOW(std::string_view TEXT, const std::string& NAME, DemoShow& SHOW) {
    SHOW = {};
    SHOW.PATH = NAME;
    Reader r{NAME, SHOW, ""};
    try {
        if (const std::optional<toml::source_position> at = unsafeCharacter(TEXT))
            r.fail({*at, *at, nullptr},
                   "a character outside ASCII, which only a string or a comment may hold here");
        // Returns before toml::parse, so the parser never sees such text.
        if (!r.error.empty()) return r.error;
        const toml::table root = toml::parse(TEXT, NAME);
        // The result is not needed: r.error carries the first problem.
        readShow(r, root);
    } catch (const toml::parse_error& e) {
        // The parser's own position and description become the same "name:line:column: what" line
        // as every other problem.
        r.fail(e.source(), std::string(e.description()));
    }
    // One line, whatever the parser's wording.
    for (char& c : r.error)
        if (c == '\n' || c == '\r') c = ' ';
    return r.error;
}

// Beyond parsing, checks that every file named can be opened and that both texture folders can be
// listed, and returns the first that fails.
std::string DEMO_READSHOW(const std::string& PATH, DemoShow& SHOW) {
    std::vector<uint8_t> bytes;
    if (FILEREAD(PATH, bytes) != SYS_FILE_OK) return PATH + ": cannot be read";
    const std::string text(bytes.begin(), bytes.end());
    std::string error = DEMO_PARSESHOW(text, PATH, SHOW);
    if (!error.empty()) return error;
    // The default texture folders have no place in the file.
    auto where = [&](const DemoShowFile& f) {
        // Files that came from the text carry their position. A LINE of 0 gives only "PATH: ", as
        // for a default texture folder.
        return f.LINE ? PATH + ":" + std::to_string(f.LINE) + ":" + std::to_string(f.COLUMN) + ": "
                      : PATH + ": ";
    };
    std::vector<const DemoShowFile*> files = {&SHOW.MUSIC, &SHOW.LOADING};
    for (const DemoShowFile& f : SHOW.SCENES)
        files.push_back(&f);
    for (const DemoShowFile& f : SHOW.OVERLAYS)
        files.push_back(&f);
    for (const DemoShowFile* f : files) {
        // Absent music or loading screens have empty names and are passed over.
        if (f->NAME.empty()) continue;
        FILE* file = OPENFILE(f->NAME, "rb");
        if (!file) return where(*f) + quote(f->NAME) + " not found";
        fclose(file);
    }
    // A scratch list: only whether the folder can be listed matters here.
    std::vector<std::string> names;
    for (const DemoShowFile* f : {&SHOW.SCENETEXTURES, &SHOW.OVERLAYTEXTURES})
        if (!LISTFOLDER(f->NAME, names))
            return where(*f) + "texture folder " + quote(f->NAME) + " not found";
    return "";
}

std::string DEMO_BARBEAT(const DemoShow& SHOW, int32_t T) {
    if (SHOW.TEMPO <= 0) return "";
    // The inverse of readTime's conversion, without the beat's fraction. Example: tempo 120 with 4
    // beats per bar, T 4750 gives floor(9.5) = 9 beats, and so "2:1". TEMPO is a double, so T *
    // TEMPO does not overflow an int.
    const int64_t beats = int64_t(std::floor(T * SHOW.TEMPO / 60000));
    return std::to_string(beats / SHOW.BEATSPERBAR) + ":" +
           std::to_string(beats % SHOW.BEATSPERBAR);
}
