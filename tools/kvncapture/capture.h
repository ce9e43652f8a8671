// kvncapture: the demo drawn on its own clock into a video file, PNG frames, a contact sheet, or a
// frame-rate report; what its parts share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CaptureOptions {
    std::string out;              // video file (absolute); empty: no video
    std::string data;             // the demo folder (absolute); empty: "demo" beside our folder
    std::string show;             // the show file (absolute); empty: the built-in show
    int32_t fps = 60;             // frames per second of the video and the report
    int32_t fromMs = 0, toMs = 0; // the captured span on the show's clock
    int32_t width = 800, height = 600;
    int32_t ssaa = 1;                  // samples per pixel along each axis
    int32_t subframes = 1;             // sub-frames averaged into each frame
    double shutter = 0.5;              // the part of the frame interval they spread over
    bool force = false;                // replace outputs that exist
    bool lossless = false;             // FFV1 and FLAC in .mkv
    int32_t segment = 0, segments = 0; // --segment K/N; 0/0: the whole span
    std::string join;                  // --join OUT (absolute); empty: no join
    std::vector<std::string> parts;    // the segments to join (absolute)
    std::vector<int32_t> pngMs;        // single frames to write as PNG
    std::string pngDir;                // their folder (absolute)
    std::string sheet;                 // contact sheet file (absolute); empty: none
    int32_t everyMs = 10000;           // contact sheet spacing
    bool bench = false;
    bool passes = false;  // with bench: time each step of a frame instead
    bool objects = false; // with passes: each scene object its own step
};

// Frames in the span, the exact start of frame i in milliseconds, and its clock reading.
int32_t CAPTURE_FRAMES(const CaptureOptions& o);
double CAPTURE_FRAMESTART(const CaptureOptions& o, int32_t i);
int32_t CAPTURE_FRAMETIME(const CaptureOptions& o, int32_t i);

// Set by SIGINT or SIGTERM: work stops after the current frame and what is done is kept.
bool CAPTURE_STOPPED();

// Files removed at exit unless kept (temporary outputs, the audio handed to ffmpeg).
void CAPTURE_TEMPFILE(const std::string& path);
void CAPTURE_KEEP(const std::string& path);

// A folder's temporary file for an output, made now so an unwritable folder shows up before the
// long work: "" and a reason in why on failure.
std::string CAPTURE_TEMPNAME(const std::string& finalPath, std::string& why);

// Progress on standard error: the position in the show, frame, percentage, frames per second,
// speed against real time, time spent, time left and the output's size so far.
struct CaptureProgress {
    const char* what = "";
    int32_t total = 0;
    double spanSeconds = 0;        // real time the whole job stands for
    double fromMs = 0, stepMs = 0; // show time of the first item and between items
    std::string file;              // the output growing on disk; "" for none
    double started = 0, lastShown = -1;
    int32_t lastDone = 0;
    double rate = 0;     // items per second, smoothed over the last several seconds
    bool ending = false; // PROGRESS_END: the last report
    bool tty = false;
};
void PROGRESS_START(CaptureProgress& p, const char* what, int32_t total, double spanSeconds,
                    double fromMs, double stepMs, const std::string& file = "");
void PROGRESS_SHOW(CaptureProgress& p, int32_t done);
void PROGRESS_END(CaptureProgress& p, int32_t done);
double CAPTURE_NOW(); // seconds on a monotonic clock

// --- frames.cpp: drawing and reading the picture back ---

// Prepares drawing and reading back pictures of o.width x o.height: the 800 x 600 picture as the
// demo draws it, or else a picture drawn at its own size (the largest 4:3 rectangle that fits,
// black bars around it) times o.ssaa in a frame buffer of our own, each frame the mean of
// o.subframes sub-frames. "" or why it cannot.
std::string FRAMES_INIT(const CaptureOptions& o);
// Draws the frame that starts at startMs on the show's clock (sub-frame j of K at startMs + j / K
// of the open shutter, each rounded to the clock's milliseconds).
void FRAMES_DRAW(double startMs);
// Starts reading the frame just drawn; returns at once.
void FRAMES_READASYNC();
// The frame read by the FRAMES_READASYNC before the last one (rows from the bottom, RGBA, the
// output's size), valid until FRAMES_DONE; the latest one when last is true.
const uint8_t* FRAMES_MAP(bool last);
void FRAMES_DONE();
// The frame just drawn, rows from the top, RGB: the output with its bars, or the picture alone
// (pictureOnly); sets its size.
std::vector<uint8_t> FRAMES_READ(bool pictureOnly, int32_t& width, int32_t& height);
// Writes an RGB picture as PNG under a temporary name, then renames it; "" or why it failed.
std::string FRAMES_SAVEPNG(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width,
                           int32_t height);

// --- passes.cpp: the time of each step of a frame ---

// Draws the span as the bench does, each frame split into its steps (clear, scene by render pass,
// frame copy, composition quads, overlays), and prints per part of the show the median time of
// each step; returns the exit status.
int PASSES_BENCH(const CaptureOptions& o, double startup);

// --- sheet.cpp: the contact sheet ---
struct SheetThumb {
    int32_t ms;
    std::vector<uint8_t> rgb; // SHEET_THUMBW x SHEET_THUMBH
};
constexpr int32_t SHEET_THUMBW = 160, SHEET_THUMBH = 120;
// A 4:3 RGB picture reduced to a thumbnail by averaging blocks (5 x 5 of an 800 x 600 one).
std::vector<uint8_t> SHEET_THUMB(const std::vector<uint8_t>& picture, int32_t width,
                                 int32_t height);
// The grid of thumbnails, each labelled with its time; sets width and height.
std::vector<uint8_t> SHEET_COMPOSE(const std::vector<SheetThumb>& thumbs, int32_t& width,
                                   int32_t& height);

// --- encoder.cpp: ffmpeg ---

// PROGRAM ("ffmpeg", "ffprobe") found on PATH, or "".
std::string ENCODER_FIND(const char* program);
// Whether we write the output's extension (lossless: only .mkv).
bool ENCODER_FORMAT(const std::string& out, bool lossless);
// Starts ffmpeg writing tempOut from raw RGBA frames on a pipe and the raw float stereo mix in
// audioFile (""; no sound, a segment), with TAG as the file's comment (""; none); "" or why it
// failed.
std::string ENCODER_START(const std::string& ffmpeg, const CaptureOptions& o,
                          const std::string& audioFile, const std::string& tempOut,
                          const std::string& tag);
// Hands one frame to ffmpeg; false when ffmpeg has gone.
bool ENCODER_WRITE(const uint8_t* rgba, size_t bytes);
// Ends the stream and waits for ffmpeg; "" or why it failed (with the end of its messages).
std::string ENCODER_FINISH();
// The comment a file carries (a segment's tag); "" or why ffprobe failed.
std::string ENCODER_COMMENT(const std::string& ffprobe, const std::string& file,
                            std::string& comment);
// Writes tempOut for out: the videos the concat list names, copied, under the mix in audioFile
// encoded for out's format; "" or why it failed.
std::string ENCODER_JOIN(const std::string& ffmpeg, const std::string& listFile,
                         const std::string& audioFile, bool lossless, const std::string& out,
                         const std::string& tempOut);

// --- join.cpp: segments ---

// What a segment written by --segment says of itself in its comment.
struct CaptureSegment {
    int32_t k = 0, n = 0;        // the K-th of N
    int32_t first = 0, end = 0;  // its frames of the whole span
    int32_t total = 0;           // frames of the whole span
    int32_t fromMs = 0, fps = 0; // the span's start and frame rate
    int32_t width = 0, height = 0;
    bool lossless = false;
    int32_t ssaa = 1, subframes = 1; // drawn alike
    double shutter = 0;              // 0 without sub-frames
};
// The K-th of N equal frame ranges of the span.
void SEGMENT_RANGE(const CaptureOptions& o, int32_t& first, int32_t& end);
// The comment of segment o.segment of o.segments, frames first..end.
std::string SEGMENT_TAG(const CaptureOptions& o, int32_t first, int32_t end);
bool SEGMENT_PARSE(const std::string& comment, CaptureSegment& s);
// The segments' tags, read and checked to make one whole span in order (o.parts sorted by K);
// "" or the problem, naming the file.
std::string JOIN_CHECK(CaptureOptions& o, const std::string& ffprobe, CaptureSegment& whole);
// Mixes the music of the whole span once (the show must be open and its music playing from its
// start with no device) and writes o.join; "" or why it failed.
std::string JOIN_RUN(const CaptureOptions& o, const CaptureSegment& whole,
                     const std::string& ffmpeg, const std::string& tempOut);

// --- audio.cpp: the music ---

// The mix of the span [fromMs, fromMs + frames / fps) as interleaved float stereo at 44.1 kHz,
// rendered offline by the sound library from the moment the music started (it must be playing
// from its start with no device).
std::vector<float> AUDIO_MIX(const CaptureOptions& o, int32_t frames);
// The mix written to a temporary file for ffmpeg (removed at exit); "" or why it cannot.
std::string AUDIO_WRITE(const std::vector<float>& mix, std::string& file);
constexpr int32_t AUDIO_RATE = 44100;
