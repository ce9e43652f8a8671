// The maker's preview: a pausable, seekable show clock with the music kept on it, and the status
// line and key help drawn through the shared screen text unit.
#include "edit.h"

#include "driver.h"
#include "reload.h"
#include "show.h"
#include "timeline.h"

#include "Bass/bass.h"
#include "screen_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

DemoEdit DEMO_EDITSTATE;

namespace {

const std::vector<std::string> KEYS = {
    "Space         pause / play",
    "Left Right    one second back / on",
    ", .           a tenth of a second back / on",
    "PgUp PgDn     previous / next cut",
    "Home End      start / end of the show",
    "[ ]           loop in / out point here",
    "L             loop on / off",
    "H             this help",
    "Esc           quit",
};

// The latest time the preview seeks to or holds: END 200000 gives 199999.
int32_t lastMoment() {
    return DEMO_SHOW.END - 1;
}

// The music follows the show clock: at T, held while paused.
void placeMusic(int32_t t) {
    BASSSETMUSICPOSITION(BASS_ChannelSeconds2Bytes(BASSPLAYEDMUSIC, t / 1000.0));
}

// The clock is re-anchored at the current show time before PAUSED flips. While paused,
// DEMO_EDITTIME returns ANCHOR; after resuming it counts from the new ANCHORTIMER, so play goes on
// where it stopped instead of jumping ahead by the time spent paused.
void setPaused(bool paused) {
    DemoEdit& e = DEMO_EDITSTATE;
    e.ANCHOR = DEMO_EDITTIME();
    e.ANCHORTIMER = SYS_TimerGet();
    e.PAUSED = paused;
    if (paused)
        BASS_Pause();
    else
        BASS_Start();
}

std::string statusLine(int32_t t) {
    const DemoEdit& e = DEMO_EDITSTATE;
    const DemoPlan p = DEMO_PLAN(DEMO_SHOW, t);
    std::string line = DEMO_CLOCKTEXT(t);
    const std::string beat = DEMO_BARBEAT(DEMO_SHOW, t);
    if (!beat.empty()) line += "   bar " + beat;
    // A WINDOW of -1 means no window plays at t, and a SCENE of -1 leaves the frame out.
    line += "   " + (p.WINDOW >= 0 ? DEMO_SHOW.WINDOWS[p.WINDOW].NAME : std::string("(nothing)"));
    char text[96];
    if (p.SCENE >= 0) {
        snprintf(text, sizeof text, "   frame %.1f", p.FRAME);
        line += text;
    }
    snprintf(text, sizeof text, "   %.0f fps", e.FPS);
    line += text;
    if (e.PAUSED) line += "   paused";
    // Shown once either point is set, with "-" standing for the one still unset.
    if (e.LOOPIN >= 0 || e.LOOPOUT >= 0)
        line += std::string(e.LOOP ? "   loop " : "   loop off ") +
                (e.LOOPIN >= 0 ? DEMO_CLOCKTEXT(e.LOOPIN) : "-") + " to " +
                (e.LOOPOUT >= 0 ? DEMO_CLOCKTEXT(e.LOOPOUT) : "-");
    return line + "   H keys";
}

// Files that keep their last good version, over the status line until a good save.
constexpr TEXT_RGBA ERROR_INK = {1, 0.45f, 0.35f, 1};

} // namespace

void DEMO_EDITTEXT(int32_t T) {
    TEXT_BEGIN(800, 600);
    if (DEMO_EDITSTATE.HELP) TEXT_PANEL(20, 20, KEYS);
    // TEXT_STATUS returns the status line's top edge, and the error panel sits directly above it,
    // its height being the number of lines times TEXT_LINEHEIGHT plus a pad on each side.
    const float top = TEXT_STATUS({statusLine(T)});
    std::vector<std::string> errors;
    for (const DemoReloadError& e : DEMO_RELOADERRORS())
        errors.push_back(e.MESSAGE.size() <= 128 ? e.MESSAGE : e.MESSAGE.substr(0, 125) + "...");
    if (!errors.empty())
        TEXT_PANEL(0, top - float(errors.size() * TEXT_LINEHEIGHT + 2 * TEXT_PAD), errors,
                   ERROR_INK);
    TEXT_END();
}

int32_t DEMO_EDITTIME() {
    const DemoEdit& e = DEMO_EDITSTATE;
    if (e.PAUSED) return e.ANCHOR;
    // For example, ANCHOR 5000 set at timer 2000 gives 6500 at timer 3500.
    return e.ANCHOR + (SYS_TimerGet() - e.ANCHORTIMER);
}

void DEMO_EDITSEEK(int32_t T) {
    DemoEdit& e = DEMO_EDITSTATE;
    // The target is clamped to 0..lastMoment; the paused state is left as it is and the music is
    // moved either way.
    e.ANCHOR = std::clamp(T, 0, lastMoment());
    e.ANCHORTIMER = SYS_TimerGet();
    placeMusic(e.ANCHOR);
}

// A cut counts only if it is at least 250 ms before T, so PgUp pressed just after a cut reaches
// the one before it. With cuts at 10000 and 20000 and T = 20100, 20000 is later than 19850, so the
// result is 10000; with none it is 0.
int32_t DEMO_PREVCUT(int32_t T) {
    int32_t cut = 0;
    for (const DemoShowWindow& w : DEMO_SHOW.WINDOWS)
        for (int32_t c : {w.START, w.END})
            if (c <= T - 250) cut = std::max(cut, c);
    return cut;
}

// Only cuts strictly after T count, and the result never goes past lastMoment, since the search
// starts there and keeps the minimum.
int32_t DEMO_NEXTCUT(int32_t T) {
    int32_t cut = lastMoment();
    for (const DemoShowWindow& w : DEMO_SHOW.WINDOWS)
        for (int32_t c : {w.START, w.END})
            if (c > T) cut = std::min(cut, c);
    return cut;
}

std::string DEMO_CLOCKTEXT(int32_t T) {
    char text[32];
    // For example, 77500 gives "1:17.500".
    snprintf(text, sizeof text, "%d:%02d.%03d", T / 60000, T / 1000 % 60, T % 1000);
    return text;
}

void DEMO_EDITKEY(const wm_key_t& KEY) {
    DemoEdit& e = DEMO_EDITSTATE;
    const std::string k = KEY.text;
    const int32_t t = DEMO_EDITTIME();
    const struct {
        const char* name;
        int32_t to;
    } seeks[] = {{"Left", t - 1000}, {"Right", t + 1000},         {",", t - 100},
                 {".", t + 100},     {"PageUp", DEMO_PREVCUT(t)}, {"PageDown", DEMO_NEXTCUT(t)},
                 {"Home", 0},        {"End", lastMoment()}};
    bool known = false;
    for (const auto& s : seeks)
        if (k == s.name) {
            DEMO_EDITSEEK(s.to);
            known = true;
        }
    if (k == "Space") {
        setPaused(!e.PAUSED);
        known = true;
    } else if (k == "[") {
        e.LOOPIN = t;
        known = true;
    } else if (k == "]") {
        e.LOOPOUT = t;
        known = true;
    } else if (k == "L") {
        e.LOOP = !e.LOOP;
        known = true;
    } else if (k == "H") {
        e.HELP = !e.HELP;
        known = true;
    }
    // Only recognised keys are logged.
    if (known)
        SYS_DbgPrintf("[edit] %s: %s at %d ms%s\n", k.c_str(), e.PAUSED ? "paused" : "playing",
                      DEMO_EDITTIME(), e.LOOP ? ", looping" : "");
}

void DEMO_EDITRUN() {
    DemoEdit& e = DEMO_EDITSTATE;
    // The timer was reset as the music started at DEMO.FROM.
    e.ANCHOR = DEMO.FROM;
    e.ANCHORTIMER = 0;
    e.FPSSINCE = SYS_TimerGet();
    while (!DEMO.QUIT) {
        // Saved files come in between two frames, at the same show time.
        DEMO_RELOADCHANGES();
        int32_t t = DEMO_EDITTIME();
        // Looping needs both points with the out point after the in point; reaching the out point
        // seeks back to the in point within the same frame.
        if (e.LOOP && e.LOOPIN >= 0 && e.LOOPOUT > e.LOOPIN && t >= e.LOOPOUT) {
            SYS_DbgPrintf("[edit] loop: back to %d ms\n", e.LOOPIN);
            DEMO_EDITSEEK(e.LOOPIN);
            t = e.LOOPIN;
        }
        // The preview holds the show's last moment instead of ending.
        if (t >= lastMoment() && !e.PAUSED) {
            DEMO_EDITSEEK(lastMoment());
            setPaused(true);
            t = lastMoment();
        }
        // DEMO.TIME is kept current so the key log in DEMO_EVENT shows the preview's time.
        DEMO.TIME = t;
        DEMO_DRAW(t);
        DEMO_EDITTEXT(t);
        wmUpdate(DEMO.WINDOW);
        BASS_Update();
        e.FRAMES++;
        const int32_t now = SYS_TimerGet();
        // The rate is recomputed every 500 ms or more: 31 frames over 510 ms give about 60.8 fps.
        if (now - e.FPSSINCE >= 500) {
            e.FPS = e.FRAMES * 1000.0f / float(now - e.FPSSINCE);
            e.FRAMES = 0;
            e.FPSSINCE = now;
        }
    }
}
