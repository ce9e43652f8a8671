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
    int32_t ssaa = 1;           // samples per pixel along each axis
    int32_t subframes = 1;      // sub-frames averaged into each frame
    double shutter = 0.5;       // the part of the frame interval they spread over
    bool force = false;         // replace outputs that exist
    std::vector<int32_t> pngMs; // single frames to write as PNG
    std::string pngDir;         // their folder (absolute)
    std::string sheet;          // contact sheet file (absolute); empty: none
    int32_t everyMs = 10000;    // contact sheet spacing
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

// The ffmpeg program found on PATH, or "".
std::string ENCODER_FIND();
// The container and codecs for the output's extension; false for an extension we do not write.
bool ENCODER_FORMAT(const std::string& out, std::string& container);
// Starts ffmpeg writing tempOut from raw RGBA frames on a pipe and the raw float stereo mix in
// audioFile; "" or why it failed.
std::string ENCODER_START(const std::string& ffmpeg, const CaptureOptions& o,
                          const std::string& audioFile, const std::string& tempOut);
// Hands one frame to ffmpeg; false when ffmpeg has gone.
bool ENCODER_WRITE(const uint8_t* rgba, size_t bytes);
// Ends the stream and waits for ffmpeg; "" or why it failed (with the end of its messages).
std::string ENCODER_FINISH();

// --- audio.cpp: the music ---

// The mix of the span [fromMs, fromMs + frames / fps) as interleaved float stereo at 44.1 kHz,
// rendered offline by the sound library from the moment the music started (it must be playing
// from its start with no device).
std::vector<float> AUDIO_MIX(const CaptureOptions& o, int32_t frames);
constexpr int32_t AUDIO_RATE = 44100;
