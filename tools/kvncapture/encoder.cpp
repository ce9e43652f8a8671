// kvncapture: the ffmpeg process, started without a shell, fed raw frames on a pipe.
#include "capture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Shared by every child this file starts: spawn fills pid and finish clears it, so only one ffmpeg
// or ffprobe runs at a time. The error file is made once and reused, each spawn truncating it, so
// errorTail reads only the latest child's messages.
struct EncoderState {
    pid_t pid = 0;       // ENCODER_START
    int pipe = -1;       // ENCODER_START; closed by ENCODER_FINISH
    std::string errFile; // ffmpeg's standard error, for the message when it fails
};

EncoderState encoder;

// ext is compared without case and together with lossless, so the two ".mkv" rows are told apart
// only by that flag.
struct Format {
    const char* ext;
    const char* container;
    bool lossless;
    std::vector<std::string> video, audio;
};

const std::vector<std::string> H264 = {"-c:v", "libx264", "-preset",  "veryfast",
                                       "-crf", "18",      "-pix_fmt", "yuv420p"};
const std::vector<std::string> AAC = {"-c:a", "aac", "-b:a", "192k"};

// For example, "clip.MKV" with lossless picks the FFV1 and FLAC row, while ".mp4" or ".webm" with
// lossless match no row.
const Format FORMATS[] = {
    {".mp4", "mp4", false, H264, AAC},
    {".mkv", "matroska", false, H264, AAC},
    {".webm",
     "webm",
     false,
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-crf", "30",
      "-b:v", "0", "-pix_fmt", "yuv420p"},
     {"-c:a", "libopus", "-b:a", "160k"}},
    // Every frame a key frame, so any frame range is a segment that joins without re-encoding.
    {".mkv",
     "matroska",
     true,
     {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4", "-slicecrc", "1", "-pix_fmt",
      "bgr0"},
     {"-c:a", "flac"}},
};

// The result points into FORMATS or is null. ENCODER_START and ENCODER_JOIN use it without a
// check, so their output must be one ENCODER_FORMAT accepts.
const Format* formatOf(const std::string& out, bool lossless) {
    const std::string ext = std::filesystem::path(out).extension().string();
    for (const Format& f : FORMATS)
        if (strcasecmp(ext.c_str(), f.ext) == 0 && f.lossless == lossless) return &f;
    return nullptr;
}

// The container's own arguments after the codecs.
std::vector<std::string> ending(const Format& f, const std::string& tempOut) {
    std::vector<std::string> args;
    // The container is named with -f, so the temporary file's name does not choose the format. For
    // mp4, +faststart moves the index to the front of the file.
    if (!strcmp(f.container, "mp4")) args = {"-movflags", "+faststart"};
    args.insert(args.end(), {"-f", f.container, tempOut});
    return args;
}

// The last three lines of ffmpeg's messages, on one line.
std::string errorTail() {
    std::vector<std::string> lines;
    if (FILE* f = fopen(encoder.errFile.c_str(), "rb")) {
        char buf[1024];
        while (fgets(buf, sizeof buf, f)) {
            std::string line = buf;
            while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
                line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        fclose(f);
    }
    std::string tail;
    // Blank lines and trailing white space were dropped above. With five lines, i starts at 2,
    // giving "l2 | l3 | l4". A line longer than 1023 bytes arrives in several fgets pieces and
    // counts as several lines.
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); i++)
        tail += (tail.empty() ? "" : " | ") + lines[i];
    return tail.empty() ? "no message" : tail;
}

// Starts PROGRAM with ARGS: standard input from IN (-1: none), output into OUTFILE ("": none),
// messages into the error file; "" or why it cannot.
std::string spawn(const std::string& program, std::vector<std::string> args, int in,
                  const std::string& outFile) {
    std::string why;
    // CAPTURE_TEMPNAME creates the file now, which matters because the open below uses O_TRUNC
    // without O_CREAT.
    if (encoder.errFile.empty())
        encoder.errFile = CAPTURE_TEMPNAME(
            (std::filesystem::temp_directory_path() / "kvncapture-ffmpeg.txt").string(), why);
    if (encoder.errFile.empty()) return why;
    // argv points into the strings of args, which was taken by value and so outlives posix_spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 onto descriptor 0 clears close-on-exec for it, so of the O_CLOEXEC pipe only the read
    // end survives into the child, as its standard input.
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&fa, in, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // No O_CREAT here: a named outFile must already exist, as the one ENCODER_COMMENT makes does.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&fa, 2, encoder.errFile.c_str(), O_WRONLY | O_TRUNC, 0);
    // Its own process group: a Ctrl-C at the terminal reaches only us, and we end the file.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // posix_spawn takes program as a path and does no PATH search, hence the full path from
    // ENCODER_FIND. rc holds the error number itself, and errno is not set.
    const int rc = posix_spawn(&encoder.pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) return "";
    encoder.pid = 0;
    return "cannot start " + program + ": " + strerror(rc);
}

// Waits for the program spawn started; "" or why it failed (with the end of its messages).
std::string finish(const std::string& name) {
    int status = 0;
    // Waiting is retried when a signal interrupts it, such as the SIGINT or SIGTERM that stops the
    // capture.
    while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
    }
    encoder.pid = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    // A child killed by signal 9, for example, gives "ffmpeg failed (signal 9): " followed by its
    // last messages.
    const std::string how = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    return name + " failed (" + how + "): " + errorTail();
}

} // namespace

std::string ENCODER_FIND(const char* program) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t pos = 0;
    // "<=" lets an empty last entry count. A PATH of "/usr/bin:" tries /usr/bin/ffmpeg and then
    // ./ffmpeg, and an empty or unset PATH tries only the current folder.
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > pos ? dirs.substr(pos, end - pos) : ".";
        const std::string candidate = dir + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        pos = end + 1;
    }
    return "";
}

bool ENCODER_FORMAT(const std::string& out, bool lossless) {
    return formatOf(out, lossless) != nullptr;
}

std::string ENCODER_START(const std::string& ffmpeg, const CaptureOptions& o,
                          const std::string& audioFile, const std::string& tempOut,
                          const std::string& tag) {
    const Format* f = formatOf(o.out, o.lossless);
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // Frames: raw RGBA on our pipe, rows from the bottom as GL reads them.
        "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-framerate", std::to_string(o.fps), "-i",
        "pipe:0"};
    // -shortest ends the file with whichever stream ends first, here the frames of a stopped run.
    if (!audioFile.empty())
        // The mix of exactly the same span; a run stopped early ends its sound with its last
        // frame.
        args.insert(args.end(), {"-f", "f32le", "-ar", std::to_string(AUDIO_RATE), "-ac", "2", "-i",
                                 audioFile, "-map", "0:v", "-map", "1:a", "-shortest"});
    // vflip turns the bottom-up GL rows upright.
    args.insert(args.end(), {"-vf", "vflip"});
    args.insert(args.end(), f->video.begin(), f->video.end());
    if (!audioFile.empty()) args.insert(args.end(), f->audio.begin(), f->audio.end());
    if (!tag.empty()) args.insert(args.end(), {"-metadata", "comment=" + tag});
    const std::vector<std::string> end = ending(*f, tempOut);
    args.insert(args.end(), end.begin(), end.end());

    int fds[2];
    // Both ends are close-on-exec, so the child cannot keep the write end open and still receives
    // end of input when we close ours.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string("no pipe: ") + strerror(errno);
    // Room for a few frames, so our drawing and ffmpeg's encoding overlap.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    const std::string why = spawn(ffmpeg, args, fds[0], "");
    // The parent drops the read end, so once ffmpeg exits the pipe has no reader left.
    close(fds[0]);
    if (!why.empty()) {
        close(fds[1]);
        return why;
    }
    encoder.pipe = fds[1];
    return "";
}

bool ENCODER_WRITE(const uint8_t* rgba, size_t bytes) {
    // A write may take only part of the frame, so the loop goes on from where it stopped. A return
    // of zero counts as failure.
    while (bytes > 0) {
        const ssize_t n = write(encoder.pipe, rgba, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rgba += n;
        bytes -= size_t(n);
    }
    return true;
}

std::string ENCODER_FINISH() {
    // Closing first is required: ffmpeg finishes the file only at end of input, and waiting before
    // closing would leave both sides waiting.
    if (encoder.pipe >= 0) close(encoder.pipe);
    encoder.pipe = -1;
    return finish("ffmpeg");
}

std::string ENCODER_COMMENT(const std::string& ffprobe, const std::string& file,
                            std::string& comment) {
    std::string why;
    // ffprobe's standard output goes to this file. With nw=1:nk=1 it prints the bare value, and
    // only its first line is read.
    const std::string outFile = CAPTURE_TEMPNAME(
        (std::filesystem::temp_directory_path() / "kvncapture-probe.txt").string(), why);
    if (outFile.empty()) return why;
    why = spawn(ffprobe,
                {"ffprobe", "-v", "error", "-show_entries", "format_tags=comment", "-of",
                 "default=nw=1:nk=1", file},
                -1, outFile);
    // comment is read even when ffprobe failed, in which case it is likely empty.
    if (why.empty()) why = finish("ffprobe");
    std::ifstream in(outFile);
    std::getline(in, comment);
    unlink(outFile.c_str());
    // The file is already removed, so it is dropped from the exit-time removal list.
    CAPTURE_KEEP(outFile);
    return why;
}

std::string ENCODER_JOIN(const std::string& ffmpeg, const std::string& listFile,
                         const std::string& audioFile, bool lossless, const std::string& out,
                         const std::string& tempOut) {
    const Format* f = formatOf(out, lossless);
    // -safe 0 lets the concat list name absolute paths. The video streams are copied as they are,
    // and only the mix is encoded, with the codec of out's format.
    std::vector<std::string> args = {"ffmpeg",   "-hide_banner",
                                     "-nostdin", "-loglevel",
                                     "error",    "-y",
                                     "-f",       "concat",
                                     "-safe",    "0",
                                     "-i",       listFile,
                                     "-f",       "f32le",
                                     "-ar",      std::to_string(AUDIO_RATE),
                                     "-ac",      "2",
                                     "-i",       audioFile,
                                     "-map",     "0:v",
                                     "-map",     "1:a",
                                     "-c:v",     "copy"};
    args.insert(args.end(), f->audio.begin(), f->audio.end());
    const std::vector<std::string> end = ending(*f, tempOut);
    args.insert(args.end(), end.begin(), end.end());
    const std::string why = spawn(ffmpeg, args, -1, "");
    // ffmpeg is waited for only when it started.
    return why.empty() ? finish("ffmpeg") : why;
}
