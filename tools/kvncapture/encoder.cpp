// kvncapture: the ffmpeg process, started without a shell, fed raw frames on a pipe.
#include "capture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct EncoderState {
    pid_t pid = 0;       // ENCODER_START
    int pipe = -1;       // ENCODER_START; closed by ENCODER_FINISH
    std::string errFile; // ffmpeg's standard error, for the message when it fails
};

EncoderState encoder;

struct Format {
    const char* ext;
    const char* container;
    std::vector<std::string> codecs;
};

const Format FORMATS[] = {
    {".mp4",
     "mp4",
     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
      "-b:a", "192k", "-movflags", "+faststart"}},
    {".mkv",
     "matroska",
     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
      "-b:a", "192k"}},
    {".webm",
     "webm",
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-crf", "30",
      "-b:v", "0", "-pix_fmt", "yuv420p", "-c:a", "libopus", "-b:a", "160k"}},
};

const Format* formatOf(const std::string& out) {
    const std::string ext = std::filesystem::path(out).extension().string();
    for (const Format& f : FORMATS)
        if (strcasecmp(ext.c_str(), f.ext) == 0) return &f;
    return nullptr;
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
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); i++)
        tail += (tail.empty() ? "" : " | ") + lines[i];
    return tail.empty() ? "no message" : tail;
}

} // namespace

std::string ENCODER_FIND() {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > pos ? dirs.substr(pos, end - pos) : ".";
        const std::string candidate = dir + "/ffmpeg";
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        pos = end + 1;
    }
    return "";
}

bool ENCODER_FORMAT(const std::string& out, std::string& container) {
    const Format* f = formatOf(out);
    if (f) container = f->container;
    return f != nullptr;
}

std::string ENCODER_START(const std::string& ffmpeg, const CaptureOptions& o,
                          const std::string& audioFile, const std::string& tempOut) {
    const Format* f = formatOf(o.out);
    std::string why;
    encoder.errFile = CAPTURE_TEMPNAME(
        (std::filesystem::temp_directory_path() / "kvncapture-ffmpeg.txt").string(), why);
    if (encoder.errFile.empty()) return why;
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // Frames: raw RGBA on our pipe, rows from the bottom as GL reads them.
        "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-framerate", std::to_string(o.fps), "-i",
        "pipe:0",
        // The mix of exactly the same span.
        "-f", "f32le", "-ar", std::to_string(AUDIO_RATE), "-ac", "2", "-i", audioFile, "-map",
        "0:v", "-map", "1:a", "-vf", "vflip",
        // A run stopped early ends its sound with its last frame.
        "-shortest"};
    args.insert(args.end(), f->codecs.begin(), f->codecs.end());
    args.insert(args.end(), {"-f", f->container, tempOut});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::string("no pipe: ") + strerror(errno);
    // Room for a few frames, so our drawing and ffmpeg's encoding overlap.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, encoder.errFile.c_str(), O_WRONLY | O_TRUNC, 0);
    // Its own process group: a Ctrl-C at the terminal reaches only us, and we end the file.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&encoder.pid, ffmpeg.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        encoder.pid = 0;
        return "cannot start " + ffmpeg + ": " + strerror(rc);
    }
    encoder.pipe = fds[1];
    return "";
}

bool ENCODER_WRITE(const uint8_t* rgba, size_t bytes) {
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
    if (encoder.pipe >= 0) close(encoder.pipe);
    encoder.pipe = -1;
    int status = 0;
    while (waitpid(encoder.pid, &status, 0) < 0 && errno == EINTR) {
    }
    encoder.pid = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    const std::string how = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    return "ffmpeg failed (" + how + "): " + errorTail();
}
