// kvncapture: starts the demo as it starts itself, in a hidden window, and draws the show on its
// own clock: into a video file with the music, single PNG frames, a contact sheet, or a report of
// the frame rate per part of the show.
#include "capture.h"
#include "cli.h"

#include "Bass/bass.h"
#include "Modules/gl.h"
#include "Korvane/kvn_start.h"
#include "demo/driver.h"
#include "demo/show.h"
#include "demo/timeline.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const HELP =
    "Draws the demo on its own clock, frame i at round(i * 1000 / fps) ms after --from, in a\n"
    "hidden window, however slow the GL: every frame is exact and none is dropped.\n"
    "\n"
    "  --out FILE        record video and music to FILE: .mp4 or .mkv (H.264 and AAC) or\n"
    "                    .webm (VP9 and Opus); needs ffmpeg on PATH\n"
    "  --png T1,T2,...   write the frames at these times (seconds) as frame-MMMMMM.png, the time\n"
    "                    in milliseconds, into --png-dir (default: the current folder)\n"
    "  --png-dir DIR     folder of the --png frames, made when missing\n"
    "  --sheet FILE      write a contact sheet (PNG): a small frame every --every seconds of\n"
    "                    the span, each labelled with its time\n"
    "  --every S         contact sheet spacing in seconds (default 10)\n"
    "  --bench           write nothing; report per part of the show the median and\n"
    "                    5th-percentile frame rate of drawing alone, the start-up time and the\n"
    "                    capture speed against real time\n"
    "  --passes          with --bench: instead, the time of each step of a frame (clear, scene\n"
    "                    by render pass, frame copy, each composition quad, each overlay) by\n"
    "                    GL timer queries, wall clock and CPU clock, and the fragments drawn;\n"
    "                    medians per part of the show\n"
    "  --objects         with --passes: each scene object timed on its own too, and the\n"
    "                    costliest listed (the extra splits cost time themselves)\n"
    "  --fps N           frames per second, 1..240 (default 60)\n"
    "  --from S --to S   the span in seconds (default the whole show, 0 to its end)\n"
    "  --size WxH        output size (default 800x600); the picture is drawn at its own size,\n"
    "                    the largest 4:3 rectangle that fits, black bars around it; even\n"
    "                    numbers for video\n"
    "  --ssaa N          anti-aliasing: each picture drawn at N times its size (1..4) and\n"
    "                    reduced by the mean of each N x N block\n"
    "  --subframes K     motion blur: each frame the mean of K sub-frames (1..64) spread over\n"
    "                    --shutter F of the frame interval (above 0, at most 1; default 0.5,\n"
    "                    the film's 180-degree shutter); sub-frames fall on whole milliseconds\n"
    "  --lossless        with --out: FFV1 video and FLAC sound in .mkv, the master to keep\n"
    "  --segment K/N     with --out: record only the K-th of N equal frame ranges of the span,\n"
    "                    without sound, for --join (each part can run on its own machine)\n"
    "  --join OUT SEG... put the segments of one capture end to end into OUT without\n"
    "                    re-encoding and lay the music of the whole span under them\n"
    "  --force           replace outputs that exist (without it an existing output is refused)\n"
    "  --data DIR        the demo folder (default: \"demo\" beside this program's folder)\n"
    "  --show FILE       the show file to draw (default: the demo's built-in show); the files\n"
    "                    it names are found in the demo folder\n"
    "\n"
    "Outputs are written under a temporary name and renamed when complete. A progress line goes\n"
    "to standard error: the position in the show, the frame, frames per second, speed against\n"
    "real time, time spent and left, and the size of the video so far. Ctrl-C stops after the\n"
    "current frame and keeps a playable video of what was recorded (a segment keeps nothing;\n"
    "exit status 130). No display, no ffmpeg, an output that exists (without --force) or\n"
    "cannot be written, or a failing ffmpeg: one line on standard error, exit status 1; bad\n"
    "arguments: status 2.";

const CLI_TOOL TOOL = {"kvncapture",
                       "[--out FILE] [--png T1,T2,...] [--sheet FILE] [--bench] [options] | "
                       "--join OUT SEG...",
                       HELP};

// Process-wide state shared by the signal handler, the frame loops and the exit handler.
struct ToolState {
    // A sig_atomic_t written only by the handler and read by CAPTURE_STOPPED between frames, so a
    // signal never interrupts a frame halfway.
    volatile sig_atomic_t stop = 0;     // onSignal
    std::vector<std::string> tempFiles; // CAPTURE_TEMPFILE, CAPTURE_KEEP; emptied at exit
};

ToolState tool;

// Runs at exit and unlinks every temporary still listed, that is each one that was never renamed
// into place or taken off by CAPTURE_KEEP.
void removeTempFiles() {
    for (const std::string& f : tool.tempFiles)
        unlink(f.c_str());
    tool.tempFiles.clear();
}

void onSignal(int) {
    tool.stop = 1;
}

// 130 is the shell's status for a process ended by SIGINT (128 + 2), as the help text promises.
int stopped() {
    fprintf(stderr, "kvncapture: stopped\n");
    return 130;
}

int fail(const std::string& why) {
    return CLI_FAIL(TOOL, why);
}

// Paths are made absolute at parse time because openDemo later changes the working directory
// twice. On error the path is returned unchanged. A trailing separator leaves an empty filename
// after normalizing, so it is dropped unless the path is the root; for example "out/" becomes
// "<cwd>/out".
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return path;
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p.string();
}

// Seconds with an optional fraction, 0..max, as whole milliseconds.
bool parseSeconds(const char* text, int32_t maxMs, int32_t& ms) {
    char* end = nullptr;
    errno = 0;
    const double s = strtod(text, &end);
    // Rejects empty text, trailing characters, out-of-range values, NaN, infinity and negatives.
    // The half-millisecond slack lets a value that rounds to maxMs pass: with maxMs 90000,
    // "90.0004" is accepted as 90000, while "90.001" is refused.
    if (!*text || *end || errno || !std::isfinite(s) || s < 0 || s * 1000 > maxMs + 0.5)
        return false;
    ms = int32_t(std::lround(s * 1000));
    return true;
}

bool parseInt(const char* text, int32_t lo, int32_t hi, int32_t& v) {
    // Both bounds are inclusive.
    return PARSEINT32(text, v) && v >= lo && v <= hi;
}

bool parseSize(const std::string& text, int32_t& w, int32_t& h) {
    // Splits at the first 'x', so "800x600" gives width 800 and height 600, each of which must be
    // 16..8192.
    const size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x).c_str(), 16, 8192, w) &&
           parseInt(text.substr(x + 1).c_str(), 16, 8192, h);
}

// The end of the show --show names (the built-in one without it); "" or the reason it cannot be
// read. The files it names are checked once the demo folder is known.
std::string showEnd(char** argv, CaptureOptions& o, int32_t& endMs) {
    // Scans the raw arguments before parseArgs runs, because parseArgs needs the show's end to
    // bound --from, --to and --png. A later --show overwrites an earlier one, and a[1] guarantees
    // a value follows.
    for (char** a = argv; *a && a[1]; a++)
        if (!strcmp(*a, "--show")) o.show = absolute(a[1]);
    std::string text = DEMO_DEFAULTSHOW, name = DEMO_DEFAULTSHOWNAME;
    if (!o.show.empty()) {
        std::ifstream in(o.show, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        if (!in) return o.show + ": cannot be read";
        text = all.str();
        name = o.show;
    }
    DemoShow show;
    const std::string why = DEMO_PARSESHOW(text, name, show);
    // endMs is set even when parsing failed; the caller ignores it whenever a reason is returned.
    endMs = show.END;
    return why;
}

// Empty on success, else the usage problem.
std::string parseArgs(char** argv, int32_t endMs, CaptureOptions& o) {
    bool toGiven = false, everyGiven = false, shutterGiven = false;
    std::string pngDir = ".";
    char endText[32];
    // %g prints the end in seconds without trailing zeros, e.g. 183500 ms as "183.5".
    snprintf(endText, sizeof endText, "%g", endMs / 1000.0);
    const std::string seconds0ToEnd = std::string("seconds 0..") + endText;
    // Without --to, the span runs to the show's end.
    o.toMs = endMs;
    CLI_ARGS args;
    std::string why = CLI_SPLIT(argv, {"--bench", "--passes", "--objects", "--force", "--lossless"},
                                {"--out", "--png", "--png-dir", "--sheet", "--every", "--fps",
                                 "--from", "--to", "--size", "--data", "--show", "--ssaa",
                                 "--subframes", "--shutter", "--segment", "--join"},
                                args);
    if (!why.empty()) return why;
    // --join is looked for first, because it changes which other options and positional arguments
    // are allowed.
    for (const auto& [a, value] : args.OPTIONS)
        if (a == "--join") o.join = absolute(value);
    if (!o.join.empty()) {
        for (const auto& [a, value] : args.OPTIONS)
            if (a != "--join" && a != "--data" && a != "--show" && a != "--force")
                return "--join takes only --data, --show and --force besides the segments";
        if (args.POSITIONAL.empty()) return "--join needs the segments to join after OUT";
        for (const std::string& part : args.POSITIONAL)
            o.parts.push_back(absolute(part));
    } else if (!args.POSITIONAL.empty()) {
        return "unexpected argument " + args.POSITIONAL[0];
    }
    // Options are handled in the order given, so a repeated option keeps its last value (--png
    // appends its times instead).
    for (const auto& [a, value] : args.OPTIONS) {
        if (a == "--force" || a == "--lossless") {
            (a == "--force" ? o.force : o.lossless) = true;
            continue;
        }
        if (a == "--bench" || a == "--passes" || a == "--objects") {
            (a == "--bench" ? o.bench : a == "--passes" ? o.passes : o.objects) = true;
            continue;
        }
        const char* v = value.c_str();
        const std::string bad = a + " does not take \"" + v + "\": ";
        if (a == "--out") {
            o.out = absolute(v);
        } else if (a == "--png-dir") {
            pngDir = v;
        } else if (a == "--sheet") {
            o.sheet = absolute(v);
        } else if (a == "--data") {
            o.data = absolute(v);
        } else if (a == "--fps") {
            if (!parseInt(v, 1, 240, o.fps)) return bad + "a whole number 1..240";
        } else if (a == "--from") {
            if (!parseSeconds(v, endMs, o.fromMs)) return bad + seconds0ToEnd;
        } else if (a == "--to") {
            if (!parseSeconds(v, endMs, o.toMs)) return bad + seconds0ToEnd;
            toGiven = true;
        } else if (a == "--every") {
            if (!parseSeconds(v, endMs, o.everyMs) || o.everyMs < 100)
                return bad + "seconds 0.1.." + endText;
            everyGiven = true;
        } else if (a == "--segment") {
            char slash = 0, extra = 0;
            // The trailing %c catches extra text: "2/4" converts 3 items and passes, while "2/4x"
            // converts 4 and is refused.
            if (sscanf(v, "%d%c%d%c", &o.segment, &slash, &o.segments, &extra) != 3 ||
                slash != '/' || o.segments < 1 || o.segments > 1000 || o.segment < 1 ||
                o.segment > o.segments)
                return bad + "K/N, the K-th of N parts, 1 <= K <= N <= 1000";
        } else if (a == "--ssaa") {
            if (!parseInt(v, 1, 4, o.ssaa)) return bad + "a whole number 1..4";
        } else if (a == "--subframes") {
            if (!parseInt(v, 1, 64, o.subframes)) return bad + "a whole number 1..64";
        } else if (a == "--shutter") {
            char* end = nullptr;
            o.shutter = strtod(v, &end);
            // Written as a negated range check so that NaN, which fails every comparison, is
            // refused too.
            if (!*v || *end || !(o.shutter > 0 && o.shutter <= 1))
                return bad + "a fraction of the frame interval, above 0 and at most 1";
            shutterGiven = true;
        } else if (a == "--size") {
            if (!parseSize(v, o.width, o.height)) return bad + "WxH, 16..8192 each";
        } else if (a == "--png") {
            std::string list = v;
            // The loop runs while start is at most the length, so a trailing comma yields an empty
            // last item, which parseSeconds refuses, and "1,2.5" yields the items "1" and "2.5".
            for (size_t start = 0; start <= list.size();) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                int32_t ms = 0;
                const std::string item = list.substr(start, comma - start);
                // A frame time must lie before the show's end, hence the bound endMs - 1.
                if (!parseSeconds(item.c_str(), endMs - 1, ms))
                    return bad + "times in seconds, 0 to before " + endText +
                           ", separated by commas";
                o.pngMs.push_back(ms);
                start = comma + 1;
            }
        }
    }
    // A join needs none of the capture checks below.
    if (!o.join.empty()) return "";
    if (o.passes && !o.bench) return "--passes goes with --bench";
    if (o.objects && !o.passes) return "--objects goes with --passes";
    if (o.out.empty() && o.pngMs.empty() && o.sheet.empty() && !o.bench)
        return "nothing to do: give --out, --png, --sheet or --bench";
    if (o.bench && (!o.out.empty() || !o.pngMs.empty() || !o.sheet.empty()))
        return "--bench writes nothing; give it alone";
    // The message adds the default end when --to was not given, since that end is then the bound
    // the user did not see.
    if (o.fromMs >= o.toMs)
        return "--from must come before --to" +
               (toGiven ? std::string() : " (" + std::string(endText) + ")");
    if (everyGiven && o.sheet.empty()) return "--every goes with --sheet";
    if (o.lossless && o.out.empty()) return "--lossless goes with --out";
    if (o.segments > 0 && (o.out.empty() || !o.pngMs.empty() || !o.sheet.empty()))
        return "--segment records video alone: give --out without --png or --sheet";
    // Each segment needs at least one frame: with 10 frames in 20 parts, SEGMENT_RANGE would give
    // segment 1 the empty range 0..0.
    if (o.segments > CAPTURE_FRAMES(o))
        return "--segment: the span holds " + std::to_string(CAPTURE_FRAMES(o)) +
               " frames, fewer than the parts";
    if (shutterGiven && o.subframes == 1) return "--shutter goes with --subframes";
    // CAPTURE_FRAMES rounds down, so a 10 ms span at 60 fps holds 600 / 1000 = 0 frames.
    if (CAPTURE_FRAMES(o) < 1) return "the span holds no frame at this frame rate";
    if (!o.out.empty()) {
        // Tested before the general format check, so a lossless run names its own requirement.
        if (o.lossless && !ENCODER_FORMAT(o.out, true))
            return "--lossless writes .mkv (FFV1 and FLAC): " + o.out;
        if (!ENCODER_FORMAT(o.out, o.lossless))
            return "--out must end in .mp4, .mkv or .webm: " + o.out;
        if (o.width % 2 || o.height % 2) return "video wants an even --size";
    }
    o.pngDir = absolute(pngDir);
    return "";
}

// Milliseconds padded to six digits, so 1500 gives frame-001500.png; longer values are printed in
// full.
std::string pngName(int32_t ms) {
    char name[32];
    snprintf(name, sizeof name, "frame-%06d.png", ms);
    return name;
}

// Whether a folder can take an output: a temporary file made there and removed.
std::string checkWritable(const std::string& path) {
    std::string why;
    // CAPTURE_TEMPNAME registers the probe file for removal at exit. It is removed at once here,
    // so CAPTURE_KEEP takes it off that list.
    const std::string temp = CAPTURE_TEMPNAME(path, why);
    if (temp.empty()) return why;
    unlink(temp.c_str());
    CAPTURE_KEEP(temp);
    return "";
}

// An output that is there already, unless --force: "" or the line that refuses it.
std::string refuseExisting(const CaptureOptions& o) {
    // Unset outputs are empty strings and are skipped.
    std::vector<std::string> outputs = {o.out, o.sheet, o.join};
    for (int32_t ms : o.pngMs)
        outputs.push_back(o.pngDir + "/" + pngName(ms));
    std::error_code ec;
    for (const std::string& f : outputs)
        if (!o.force && !f.empty() &&
            std::filesystem::symlink_status(f, ec).type() != std::filesystem::file_type::not_found)
            return f + " exists; give --force to replace it";
    return "";
}

// The folder of the --png frames, made with its parents when missing.
std::string makePngDir(const CaptureOptions& o) {
    std::error_code ec;
    // Only needed when --png frames are asked for.
    if (o.pngMs.empty() || std::filesystem::exists(o.pngDir, ec)) return "";
    std::filesystem::create_directories(o.pngDir, ec);
    return ec ? "cannot make the folder " + o.pngDir + ": " + ec.message() : "";
}

// The demo folder holds the data set the start-up loads.
bool demoData(const std::string& dir) {
    // Both paths are relative to dir: 3ddata must be a folder and data/music.ogg a regular file.
    struct stat st;
    return stat((dir + "/3ddata").c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           stat((dir + "/data/music.ogg").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string seconds(double s) {
    char text[32];
    // Minutes and seconds, never hours: 125.7 s shows as "2:05" and 3725 s as "62:05".
    snprintf(text, sizeof text, "%d:%02d", int(s) / 60, int(s) % 60);
    return text;
}

// Starts the units and moves into the demo folder with the show open; "" or why it cannot.
std::string openDemo(CaptureOptions& o) {
    // The default data folder is resolved only after this call, so "../demo" sits beside the
    // program's own folder. The chdir that follows makes the show's files resolve inside the demo
    // folder.
    KVN_STARTUNITS(); // moves into this program's folder
    if (o.data.empty()) o.data = absolute("../demo");
    if (!demoData(o.data) || chdir(o.data.c_str()) != 0)
        return "no demo data in " + o.data + " (build the demo, or give --data DIR)";
    return DEMO_OPENSHOW(o.show);
}

// ---- the jobs ----

int join(CaptureOptions& o) {
    // The order matters: the tools are found and the segments checked before a temporary file is
    // reserved, and the output is renamed into place only after ffmpeg succeeds. On any failure
    // the temporary stays listed and is removed at exit.
    const std::string ffmpeg = ENCODER_FIND("ffmpeg"), ffprobe = ENCODER_FIND("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty())
        return fail("ffmpeg not found on PATH; install it (Debian package ffmpeg)");
    CaptureSegment whole;
    std::string why = JOIN_CHECK(o, ffprobe, whole);
    if (!why.empty()) return fail(why);
    const std::string tempOut = CAPTURE_TEMPNAME(o.join, why);
    if (tempOut.empty()) return fail(why);
    if (!(why = openDemo(o)).empty()) return fail(why);
    // The music as the demo starts it, with no device, mixed offline.
    BASSINIT(BASS_DEVICE_NOSOUND, 0);
    if (!DEMO_SHOW.MUSIC.NAME.empty()) BASSADDMUSIC(DEMO_SHOW.MUSIC.NAME);
    BASSPLAYMUSIC(0);
    why = JOIN_RUN(o, whole, ffmpeg, tempOut);
    BASSDONE();
    std::error_code ec;
    if (why.empty()) std::filesystem::rename(tempOut, o.join, ec);
    if (ec) why = "cannot write " + o.join + ": " + ec.message();
    if (why.empty()) {
        // After the rename, the temporary name is the output, so it comes off the exit list.
        CAPTURE_KEEP(tempOut);
        fprintf(stderr, "kvncapture: wrote %s: %d segments, %d frames, %.2f s\n", o.join.c_str(),
                whole.n, whole.total, whole.total / double(whole.fps));
    }
    SYS_SYSEXIT(why.empty() ? 0 : fail(why));
}

// Returns the exit status.
int record(const CaptureOptions& o, const std::string& ffmpeg, const std::string& tempOut) {
    // A segment: its frames of the span, no sound (the join lays the whole span's music once).
    int32_t first = 0, end = CAPTURE_FRAMES(o);
    std::string audioFile, tag, why;
    // A segment takes its share of frames and a tag for --join. A full capture mixes the music for
    // all frames of the span first.
    if (o.segments > 0) {
        SEGMENT_RANGE(o, first, end);
        tag = SEGMENT_TAG(o, first, end);
    } else if (!(why = AUDIO_WRITE(AUDIO_MIX(o, end), audioFile)).empty()) {
        return fail(why);
    }
    const int32_t frames = end - first;
    if (CAPTURE_STOPPED()) return stopped(); // before ffmpeg starts on an empty stream
    why = ENCODER_START(ffmpeg, o, audioFile, tempOut, tag);
    if (!why.empty()) return fail(why);

    // Four bytes per pixel at the output size: the amount sent to ffmpeg per frame.
    const size_t bytes = size_t(o.width) * size_t(o.height) * 4;
    CaptureProgress progress;
    PROGRESS_START(progress, "recording", frames, frames / double(o.fps),
                   CAPTURE_FRAMESTART(o, first), 1000.0 / o.fps, tempOut);
    int32_t drawn = 0, sent = 0;
    bool encoderGone = false;
    // Hands the frame read before the last one (or the last one) to ffmpeg.
    auto send = [&](bool last) {
        const uint8_t* picture = FRAMES_MAP(last);
        encoderGone = !picture || !ENCODER_WRITE(picture, bytes);
        FRAMES_DONE();
        sent += !encoderGone;
    };
    while (drawn < frames && !CAPTURE_STOPPED() && !encoderGone) {
        FRAMES_DRAW(CAPTURE_FRAMESTART(o, first + drawn));
        FRAMES_READASYNC();
        // The first frame has no earlier read to hand over yet.
        if (++drawn > 1) {
            send(false);
            PROGRESS_SHOW(progress, sent);
        }
    }
    // One read is still in flight after the loop. For 3 frames: draw 0; draw 1 and send 0; draw 2
    // and send 1; then this sends frame 2 with sent at 2 and drawn at 3.
    if (drawn > sent && !encoderGone) send(true);
    PROGRESS_END(progress, sent);
    why = ENCODER_FINISH();
    // Stopped before any frame went out: this is reported as a stop, not as an encoder failure.
    if (sent == 0 && CAPTURE_STOPPED()) return stopped();
    if (!why.empty()) return fail(why);
    if (encoderGone) return fail("ffmpeg stopped taking frames after " + std::to_string(sent));
    // Part of a segment is no segment: the join would come out short.
    if (o.segments > 0 && CAPTURE_STOPPED()) return stopped();
    std::error_code ec;
    std::filesystem::rename(tempOut, o.out, ec);
    if (ec) return fail("cannot write " + o.out + ": " + ec.message());
    CAPTURE_KEEP(tempOut);
    // Speed is the length of show recorded divided by the wall time spent; 10 s of show in 20 s
    // gives 0.50x.
    const double span = sent / double(o.fps), took = CAPTURE_NOW() - progress.started;
    fprintf(stderr, "kvncapture: wrote %s: %d frames, %.2f s, at %.2fx real time%s\n",
            o.out.c_str(), sent, span, took > 0 ? span / took : 0.0,
            CAPTURE_STOPPED() ? " (stopped)" : "");
    return CAPTURE_STOPPED() ? 130 : 0;
}

int grabFrames(const CaptureOptions& o) {
    // Each time is drawn on its own and read back at once. Times are taken in the order given, and
    // a repeated time writes the same file again.
    for (int32_t ms : o.pngMs) {
        if (CAPTURE_STOPPED()) return stopped();
        FRAMES_DRAW(ms);
        const std::string path = o.pngDir + "/" + pngName(ms);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> rgb = FRAMES_READ(false, w, h);
        const std::string why = FRAMES_SAVEPNG(path, rgb, w, h);
        if (!why.empty()) return fail(why);
        fprintf(stderr, "kvncapture: wrote %s\n", path.c_str());
    }
    return 0;
}

int contactSheet(const CaptureOptions& o) {
    std::vector<SheetThumb> thumbs;
    // The number of frames is rounded up: 0 to 25000 ms every 10000 ms gives (25000 + 9999) /
    // 10000 = 3 thumbnails, at 0, 10 and 20 s, as the loop draws them.
    const int32_t count = (o.toMs - o.fromMs + o.everyMs - 1) / o.everyMs;
    CaptureProgress progress;
    PROGRESS_START(progress, "contact sheet", count, 0, o.fromMs, o.everyMs);
    for (int32_t ms = o.fromMs; ms < o.toMs; ms += o.everyMs) {
        if (CAPTURE_STOPPED()) return stopped();
        FRAMES_DRAW(ms);
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> picture = FRAMES_READ(true, w, h);
        thumbs.push_back({ms, SHEET_THUMB(picture, w, h)});
        PROGRESS_SHOW(progress, int32_t(thumbs.size()));
    }
    PROGRESS_END(progress, int32_t(thumbs.size()));
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> sheet = SHEET_COMPOSE(thumbs, w, h);
    const std::string why = FRAMES_SAVEPNG(o.sheet, sheet, w, h);
    if (!why.empty()) return fail(why);
    fprintf(stderr, "kvncapture: wrote %s: %d frames, %dx%d\n", o.sheet.c_str(),
            int32_t(thumbs.size()), w, h);
    return 0;
}

// The frame time at which share p of the times are at most it (nearest rank).
double percentile(std::vector<double> times, double p) {
    std::sort(times.begin(), times.end());
    size_t rank = size_t(std::ceil(p * double(times.size())));
    return times[std::clamp<size_t>(rank, 1, times.size()) - 1];
}

int bench(const CaptureOptions& o, double startup) {
    // Frame times per window of the show; the last slot for readings outside every window.
    const std::vector<DemoShowWindow>& windows = DEMO_SHOW.WINDOWS;
    std::vector<std::vector<double>> drawMs(windows.size() + 1);
    const int32_t frames = CAPTURE_FRAMES(o);
    CaptureProgress progress;
    PROGRESS_START(progress, "measuring", frames, frames / double(o.fps), o.fromMs, 1000.0 / o.fps);
    int32_t drawn = 0;
    while (drawn < frames && !CAPTURE_STOPPED()) {
        const int32_t t = CAPTURE_FRAMETIME(o, drawn);
        const double a = CAPTURE_NOW();
        FRAMES_DRAW(CAPTURE_FRAMESTART(o, drawn));
        // glFinish makes the timing include the GL work itself, not just the queueing of commands.
        glFinish();
        const int32_t window = DEMO_PLAN(DEMO_SHOW, t).WINDOW;
        // The extra last slot gathers frames outside every window; the table below does not print
        // it.
        drawMs[window < 0 ? windows.size() : size_t(window)].push_back((CAPTURE_NOW() - a) * 1000);
        FRAMES_READASYNC();
        // The reads are pipelined as in record, so the capture speed reported compares with
        // recording minus encoding.
        if (drawn++ > 0) {
            FRAMES_MAP(false);
            FRAMES_DONE();
            PROGRESS_SHOW(progress, drawn - 1);
        }
    }
    if (drawn > 0) {
        FRAMES_MAP(true);
        FRAMES_DONE();
    }
    PROGRESS_END(progress, drawn);
    const double took = CAPTURE_NOW() - progress.started, span = drawn / double(o.fps);
    printf("kvncapture --bench: %d frames at %d fps, %dx%d, %.3f s to %.3f s%s\n", drawn, o.fps,
           o.width, o.height, o.fromMs / 1000.0, (o.fromMs + span * 1000) / 1000.0,
           CAPTURE_STOPPED() ? " (stopped)" : "");
    printf("start-up: %.2f s from the program's start to the show's first frame\n", startup);
    printf("%-14s %7s %11s %11s %15s %15s\n", "drawing alone", "frames", "median ms", "median fps",
           "95th pct ms", "5th pct fps");
    for (size_t w = 0; w < windows.size(); w++) {
        if (drawMs[w].empty()) continue;
        // The 95th-percentile frame time is the slow end; its inverse is the 5th-percentile frame
        // rate in the table.
        const double median = percentile(drawMs[w], 0.5), slow = percentile(drawMs[w], 0.95);
        printf("%-14s %7zu %11.2f %11.1f %15.2f %15.1f\n", windows[w].NAME.c_str(),
               drawMs[w].size(), median, 1000 / median, slow, 1000 / slow);
    }
    printf("capture speed: %.2fx real time (drawing and reading back %.1f s of the show took "
           "%.1f s; no encoding)\n",
           took > 0 ? span / took : 0.0, span, took);
    return CAPTURE_STOPPED() ? 130 : 0;
}

} // namespace

int32_t CAPTURE_FRAMES(const CaptureOptions& o) {
    // Multiplied in 64 bits and rounded down: 10000 ms at 60 fps gives 600 frames, and 10010 ms
    // also gives 600.
    return int32_t(int64_t(o.toMs - o.fromMs) * o.fps / 1000);
}

double CAPTURE_FRAMESTART(const CaptureOptions& o, int32_t i) {
    // The exact start of frame i in fractional milliseconds: at 60 fps, frame 1 falls 16.67 ms
    // after --from. CAPTURE_FRAMETIME rounds the same value to 17 whole ms.
    return o.fromMs + i * 1000.0 / o.fps;
}

int32_t CAPTURE_FRAMETIME(const CaptureOptions& o, int32_t i) {
    return o.fromMs + int32_t(std::lround(i * 1000.0 / o.fps));
}

bool CAPTURE_STOPPED() {
    return tool.stop != 0;
}

void CAPTURE_TEMPFILE(const std::string& path) {
    // atexit is called each time the list goes from empty to non-empty. A later registration runs
    // harmlessly, because the first run empties the list.
    if (tool.tempFiles.empty()) atexit(removeTempFiles);
    tool.tempFiles.push_back(path);
}

void CAPTURE_KEEP(const std::string& path) {
    tool.tempFiles.erase(std::remove(tool.tempFiles.begin(), tool.tempFiles.end(), path),
                         tool.tempFiles.end());
}

std::string CAPTURE_TEMPNAME(const std::string& finalPath, std::string& why) {
    const std::filesystem::path p(finalPath);
    // A hidden name beside the final file, with mkstemp replacing the six X characters, so the
    // later rename stays within one filesystem.
    std::string name = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = "cannot write in " + p.parent_path().string() + ": " + strerror(errno);
        return "";
    }
    // The permissions a file made the usual way gets, not mkstemp's owner-only ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    CAPTURE_TEMPFILE(name);
    return name;
}

double CAPTURE_NOW() {
    timespec ts;
    // A monotonic clock, so the durations are not disturbed by changes to the wall-clock time.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void PROGRESS_START(CaptureProgress& p, const char* what, int32_t total, double spanSeconds,
                    double fromMs, double stepMs, const std::string& file) {
    p.what = what;
    p.total = total;
    p.spanSeconds = spanSeconds;
    p.fromMs = fromMs;
    p.stepMs = stepMs;
    p.file = file;
    p.started = CAPTURE_NOW();
    // -1 marks that nothing has been shown yet. tty decides between rewriting one line and writing
    // log lines.
    p.lastShown = -1;
    p.lastDone = 0;
    p.rate = 0;
    p.ending = false;
    p.tty = isatty(2);
}

void PROGRESS_SHOW(CaptureProgress& p, int32_t done) {
    const double now = CAPTURE_NOW(), took = now - p.started;
    // The first frame at once (it shows the work has begun), then a few times a second on a
    // terminal, every five seconds into a log.
    if (done == p.lastDone || (!p.ending && p.lastShown >= 0 &&
                               now - p.lastShown < (p.tty ? 0.25 : 5.0) && done < p.total))
        return;
    // The rate of the last several seconds: the parts of the show differ in cost and the first
    // frames pay for warming up, so the average since the start would settle slowly. The last
    // report gives the average.
    if (p.lastShown < 0 || p.ending || done >= p.total) {
        p.rate = took > 0 ? done / took : 0;
    } else if (now > p.lastShown) {
        const double dt = now - p.lastShown, recent = (done - p.lastDone) / dt;
        // Exponential smoothing with a time constant of 5 s: a quarter-second gap moves the rate
        // about 5% of the way toward the recent rate, and a 5 s gap about 63%.
        p.rate += (1 - std::exp(-dt / 5.0)) * (recent - p.rate);
    }
    p.lastShown = now;
    p.lastDone = done;
    char speed[48] = "", size[32] = "";
    if (p.spanSeconds > 0)
        snprintf(speed, sizeof speed, ", %.2fx real time", p.rate * p.spanSeconds / p.total);
    struct stat st;
    if (!p.file.empty() && stat(p.file.c_str(), &st) == 0)
        snprintf(size, sizeof size, ", %.1f MB", double(st.st_size) / 1e6);
    const double left = p.rate > 0 ? (p.total - done) / p.rate : 0;
    // The position of the last finished frame, which lies done - 1 steps after the start.
    const double position = (p.fromMs + p.stepMs * std::max(done - 1, 0)) / 1000;
    // On a terminal, \r and the erase-to-end-of-line escape rewrite one line in place; in a log,
    // each report is its own line.
    fprintf(stderr,
            "%skvncapture: %s: %s in the show, frame %d/%d (%d%%), %.1f fps%s, %s spent, "
            "%s left%s%s",
            p.tty ? "\r" : "", p.what, seconds(position).c_str(), done, p.total,
            int(100.0 * done / p.total), p.rate, speed, seconds(took).c_str(),
            seconds(left).c_str(), size, p.tty ? "\033[K" : "\n");
}

void PROGRESS_END(CaptureProgress& p, int32_t done) {
    // Forces a final report with the average rate, then ends the in-place line on a terminal.
    if (done > 0) {
        p.ending = true;
        PROGRESS_SHOW(p, done);
    }
    if (p.tty && done > 0) fputc('\n', stderr);
}

int main(int, char** argv) {
    const double started = CAPTURE_NOW();
    if (CLI_HELPORVERSION(TOOL, argv + 1)) return CLI_DONE;
    CaptureOptions o;
    int32_t endMs = 0;
    // The show's end is needed before argument parsing, to bound the times given.
    if (std::string why = showEnd(argv + 1, o, endMs); !why.empty()) return fail(why);
    if (std::string why = parseArgs(argv + 1, endMs, o); !why.empty())
        return CLI_BADUSAGE(TOOL, why);
    std::string ffmpeg, tempOut, why;
    if (!(why = refuseExisting(o)).empty() || !(why = makePngDir(o)).empty()) return fail(why);
    // A join draws nothing, so it needs no display and returns before that check.
    if (!o.join.empty()) return join(o);
    if (!o.out.empty()) {
        ffmpeg = ENCODER_FIND("ffmpeg");
        if (ffmpeg.empty())
            return fail("ffmpeg not found on PATH; install it (Debian package ffmpeg)");
        // The output's temporary name is reserved before the demo starts, so a folder that cannot
        // be written fails early.
        tempOut = CAPTURE_TEMPNAME(o.out, why);
        if (tempOut.empty()) return fail(why);
    }
    if (!o.sheet.empty() && !(why = checkWritable(o.sheet)).empty()) return fail(why);
    if (!o.pngMs.empty() && !(why = checkWritable(o.pngDir + "/frame.png")).empty())
        return fail(why);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return fail("no display (run it under xvfb-run on a machine without one)");

    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    // SA_RESTART lets system calls interrupted by Ctrl-C resume, and the loops then see the flag.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN); // a vanished ffmpeg shows as a failed write, then by its status

    if (!(why = openDemo(o)).empty()) return fail(why);
    DEMO_START({.HIDDEN = true, .SOUND_DEVICE = BASS_DEVICE_NOSOUND});
    // Start-up is measured from the program's start up to a started demo, and is reported by the
    // benchmark.
    const double startup = CAPTURE_NOW() - started;
    int status = 0;
    if (std::string why = FRAMES_INIT(o); !why.empty()) status = fail(why);
    // The jobs run in this order, each only when every earlier one succeeded.
    if (status == 0 && !o.out.empty()) status = record(o, ffmpeg, tempOut);
    if (status == 0 && !o.pngMs.empty()) status = grabFrames(o);
    if (status == 0 && !o.sheet.empty()) status = contactSheet(o);
    if (status == 0 && o.bench) status = o.passes ? PASSES_BENCH(o, startup) : bench(o, startup);
    wmDestroyWindow(DEMO.WINDOW);
    BASSDONE();
    SYS_SYSEXIT(status);
}
