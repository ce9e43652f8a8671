// kvncapture end to end: the video ffprobe sees, the frames either side of the first cut, frames
// that do not depend on what was drawn before, the music handed to ffmpeg against our own offline
// mix, Ctrl-C, and the bad situations.
#include "support/test_support.h"

#include "Bass/bass.h"
#include "Modules/tl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's environment is copied from this one, so it inherits every variable; only PATH is
// swapped out, and only when a replacement path is given.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// status is the exit code, or 128 plus the signal number when a signal ended the child; it stays
// -1 when the pipe or the spawn fails.
struct ProgramRun {
    int status = -1;
    std::string out; // standard output and error
};

// Runs ARGV with PATH set to path (when given); SIGINT is sent once a line holding interruptAt
// has been printed (when given). Runs longer than five minutes are killed.
ProgramRun run(const std::vector<std::string>& argv, const std::string& path = "",
               const std::string& interruptAt = "") {
    // strncmp is nonzero for every entry not starting with "PATH=", so the old PATH is dropped
    // only when a new one is appended below.
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (path.empty() || strncmp(*e, "PATH=", 5)) env.push_back(*e);
    if (!path.empty()) env.push_back("PATH=" + path);
    // The char pointers point into argv and env, which outlive posix_spawn. The const_cast is
    // needed because posix_spawn takes char* const[] even though it does not write through it.
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    // posix_spawn reads both arrays up to a null pointer, so each one needs a trailing nullptr.
    cargv.push_back(nullptr);
    cenv.push_back(nullptr);
    // Standard output and standard error share this one pipe, so out holds both interleaved in the
    // order the child wrote them.
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child the write end becomes descriptors 1 and 2, and the read end is closed so the
    // child holds no reader of its own output.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so cargv[0] must be a full path; probe and frameChecksums
    // go through /usr/bin/env for that reason.
    const int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write end, or read below would never see end of file after the
    // child exits.
    close(fds[1]);
    ProgramRun r;
    // posix_spawn returns the error number itself instead of setting errno, so it is handed to
    // strerror directly; status stays -1.
    if (rc != 0) {
        close(fds[0]);
        r.out = strerror(rc);
        return r;
    }
    const time_t deadline = time(nullptr) + 300;
    bool interrupted = false;
    char buf[4096];
    for (;;) {
        // Output is read until end of file, which comes once every holder of the write end has
        // closed it. An EINTR is retried, and any other error ends the loop like end of file.
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, size_t(n));
        // The marker is searched for in all output gathered so far, so it is found even when it
        // arrives split across two reads. The interrupted flag sends SIGINT only once.
        if (!interruptAt.empty() && !interrupted && r.out.find(interruptAt) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        // The five-minute limit is checked each time a chunk of output arrives.
        if (time(nullptr) > deadline) kill(pid, SIGKILL);
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // For example, a child ended by SIGINT (2) reports 130 and one ended by SIGKILL (9) reports
    // 137, as a shell would.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// args is taken by value, so the path of the binary under test can be put in front as argv[0]
// without changing the caller's vector.
ProgramRun capture(std::vector<std::string> args, const std::string& path = "",
                   const std::string& interruptAt = "") {
    args.insert(args.begin(), KVNCAPTURE);
    return run(args, path, interruptAt);
}

// One value of ffprobe's report on one stream ("v:0", "a:0") of FILE.
std::string probe(const std::string& file, const std::string& stream, const std::string& entry) {
    // default=nw=1:nk=1 prints the bare value with no section wrapper and no key. Because stderr
    // is merged, a failing ffprobe returns its error text, which then fails the caller's
    // comparison visibly.
    ProgramRun r = run({"/usr/bin/env", "ffprobe", "-v", "error", "-select_streams", stream,
                        "-show_entries", "stream=" + entry, "-of", "default=nw=1:nk=1", file});
    // Trailing newlines and spaces are stripped so the value compares equal to strings such as
    // "20".
    while (!r.out.empty() && isspace(static_cast<unsigned char>(r.out.back())))
        r.out.pop_back();
    return r.out;
}

// A picture's share of pixels that are nearly black, and its mean brightness.
struct Look {
    // black is a fraction from 0 to 1 and mean is a level from 0 to 255; both are -1 when the
    // picture cannot be loaded.
    double black = 0, mean = 0;
};
// Only the first three bytes of each pixel are read, as red, green and blue. Pixels are indexed as
// i * step, so rows are taken as packed one after another.
Look look(const std::string& png) {
    Look l;
    txBitmap* image = TXLOAD(png);
    if (!image) return {-1, -1};
    const int step = image->BPP / 8;
    const size_t n = size_t(image->WIDTH) * size_t(image->HEIGHT);
    for (size_t i = 0; i < n; i++) {
        const uint8_t* p = &image->IMAGE[0][i * step];
        const int sum = p[0] + p[1] + p[2];
        // A pixel counts as nearly black when its channel sum is under 24, i.e. its mean is below
        // 8. So (7,7,7) with sum 21 counts, and (8,8,8) with sum 24 does not.
        l.black += sum < 3 * 8;
        l.mean += sum / 3.0;
    }
    // txFree takes the pointer's address.
    txFree(&image);
    l.black /= double(n);
    l.mean /= double(n);
    return l;
}

// Names are sorted so that comparisons against expected lists do not depend on the order the
// directory is read in.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A stand-in ffmpeg: a shell script with BODY, the only program on the returned PATH besides the
// system's own folders.
std::string fakeFfmpeg(const std::string& body) {
    // Each call gets a fresh folder. The script's folder comes first on the returned PATH, so this
    // ffmpeg is found before any system one.
    const std::string dir = TEMPDIR();
    WRITEFILE(dir + "/ffmpeg", "#!/bin/sh\n" + body);
    // Mode 0755 makes the script executable; without it exec would refuse it.
    chmod((dir + "/ffmpeg").c_str(), 0755);
    return dir + ":/usr/bin:/bin";
}

} // namespace

// From 6 s to 8 s at 10 fps gives 20 frames. Each --png time in seconds becomes a file named after
// its milliseconds, so 6.5 becomes frame-006500.png.
TEST(Kvncapture, FirstCutRecordsFramesAndMusic) {
    // The frames are read back with TXLOAD in look, which needs GL started.
    KVN_GL_START(); // the texture loader reads the pictures back
    const std::string dir = TEMPDIR(), video = dir + "/first cut.mp4";
    const ProgramRun r =
        capture({"--from", "6", "--to", "8", "--fps", "10", "--size", "320x240", "--out", video,
                 "--png", "6.5,6.999,7,7.05,7.5", "--png-dir", dir});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("frame 20/20")) << r.out;
    EXPECT_EQ("20", probe(video, "v:0", "nb_frames"));
    EXPECT_EQ("320", probe(video, "v:0", "width"));
    EXPECT_EQ("240", probe(video, "v:0", "height"));
    // Putting "0" in front means empty output parses as 0 instead of throwing: "0" + "2.000000"
    // reads as 2.0, and "0" + "" reads as 0.
    EXPECT_NEAR(2.0, std::stod("0" + probe(video, "v:0", "duration")), 1e-3);
    EXPECT_EQ("aac", probe(video, "a:0", "codec_name"));
    // Within one frame of the video.
    EXPECT_NEAR(2.0, std::stod("0" + probe(video, "a:0", "duration")), 0.1);

    // Every cut of the show passes through black: the intro fades out to black by 6999 ms and
    // the first scene fades in from black at 7000 ms, so the first 50 ms of the hall tell the
    // frames apart from their neighbours.
    const Look title = look(dir + "/frame-006500.png"), last = look(dir + "/frame-006999.png"),
               cut = look(dir + "/frame-007000.png"), fading = look(dir + "/frame-007050.png"),
               hall = look(dir + "/frame-007500.png");
    // Between 80% and 99% nearly black means the frame is mostly black but not entirely: the
    // title's pixels make up the rest.
    EXPECT_GT(title.black, 0.8) << "6500 ms: the intro's title over black";
    EXPECT_LT(title.black, 0.99) << "6500 ms: the intro's title over black";
    // A mean of exactly 0 requires every channel of every pixel to be 0.
    EXPECT_EQ(0, last.mean) << "6999 ms: the intro, faded out";
    EXPECT_EQ(0, cut.mean) << "7000 ms: the first scene, not yet faded in";
    EXPECT_GT(fading.mean, 1) << "7050 ms: the first scene fading in";
    EXPECT_LT(hall.black, 0.3) << "7500 ms: the great hall";
    EXPECT_GT(hall.mean, 20) << "7500 ms: the great hall";
    // The space in "first cut.mp4" checks that the output name is passed through intact. The
    // listing must hold exactly the video and the five PNGs.
    EXPECT_EQ(
        (std::vector<std::string>{"first cut.mp4", "frame-006500.png", "frame-006999.png",
                                  "frame-007000.png", "frame-007050.png", "frame-007500.png"}),
        listing(dir))
        << "no temporary file left";
}

// The first run gives no --from, --to or --out and only grabs PNGs. The second records 29 s to
// 30.5 s at 7 fps into an mkv and asks for the same times in reverse order. The files are compared
// byte for byte, so each frame must depend only on its time.
TEST(Kvncapture, FramesDoNotDependOnWhatWasDrawnBefore) {
    // One run records a video first, at another rate, and grabs in another order.
    const std::string a = TEMPDIR(), b = TEMPDIR();
    const ProgramRun first = capture({"--png", "7.5,30,60.25,150", "--png-dir", a});
    ASSERT_EQ(0, first.status) << first.out;
    const ProgramRun second = capture({"--from", "29", "--to", "30.5", "--fps", "7", "--out",
                                       b + "/x.mkv", "--png", "150,60.25,30,7.5", "--png-dir", b});
    ASSERT_EQ(0, second.status) << second.out;
    for (const char* name :
         {"frame-007500.png", "frame-030000.png", "frame-060250.png", "frame-150000.png"}) {
        const std::string pa = READFILE(a + "/" + name);
        // The emptiness check keeps two empty reads from passing as equal.
        EXPECT_FALSE(pa.empty()) << name;
        EXPECT_TRUE(pa == READFILE(b + "/" + name)) << name << " differs";
    }
}

TEST(Kvncapture, MusicHandedToFfmpegIsTheOfflineMixOfTheSpan) {
    // Our own mix: the music from its start in one block, then the span cut out of it.
    KVN_TEST_START();
    // The assertions expect BASSINIT to return 0 and the added music to get index 0.
    // BASS_DEVICE_NOSOUND lets the mix be rendered with no sound device.
    ASSERT_EQ(0, BASSINIT(BASS_DEVICE_NOSOUND, 0));
    ASSERT_EQ(0u, BASSADDMUSIC("../demo/data/music.ogg"));
    ASSERT_TRUE(BASSPLAYMUSIC(0));
    // 6 s to 8 s at 7 fps: 14 frames, whose times are no whole milliseconds.
    const size_t first = 6 * 44100, end = 6 * 44100 + 14 * 44100 / 7;
    // Two floats are kept per sample, one for each channel, and BASS_Render fills end samples
    // starting from the music's beginning.
    std::vector<float> all(end * 2);
    ASSERT_TRUE(BASS_Render(all.data(), uint32_t(end)));
    BASSDONE();
    // want holds the bytes of samples first to end: 88200 × 2 × 4 = 705600 bytes, to be compared
    // with the file ffmpeg was given.
    const std::string want(reinterpret_cast<const char*>(&all[first * 2]),
                           (end - first) * 2 * sizeof(float));
    // The peak check ensures the comparison cannot pass by matching silence against silence.
    float peak = 0;
    for (size_t i = first * 2; i < end * 2; i++)
        peak = std::max(peak, std::abs(all[i]));
    ASSERT_GT(peak, 0.05f) << "the span is not silent";

    // The stand-in keeps the audio input and the frames, and writes the output file.
    const std::string dir = TEMPDIR(), kept = TEMPDIR();
    // The script writes one argument per line to args and copies the file named after any -i other
    // than pipe:0 to audio. It saves its standard input, the frames, to video, and writes "done"
    // to its last argument, the output path. prev holds the argument before the current one.
    const std::string path = fakeFfmpeg("kept='" + kept + "'\n" +
                                        R"(printf '%s\n' "$@" > "$kept/args"
prev=; for a; do [ "$prev" = -i ] && [ "$a" != pipe:0 ] && cp "$a" "$kept/audio"; prev=$a; last=$a; done
cat > "$kept/video"
echo done > "$last"
)");
    const ProgramRun r = capture(
        {"--from", "6", "--to", "8", "--fps", "7", "--size", "64x48", "--out", dir + "/a b.webm"},
        path);
    ASSERT_EQ(0, r.status) << r.out;
    const std::string got = READFILE(kept + "/audio");
    ASSERT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got) << "the mix differs";
    // 14 frames of 64 × 48 pixels at four bytes a pixel: 172032 bytes.
    EXPECT_EQ(size_t(14 * 64 * 48 * 4), READFILE(kept + "/video").size());
    EXPECT_EQ("done\n", READFILE(dir + "/a b.webm"));
    const std::string args = READFILE(kept + "/args");
    // The arguments are one per line, so matching "\nlibvpx-vp9\n" finds a whole argument and not
    // part of one; the .webm name picks both this codec and this format.
    EXPECT_NE(std::string::npos, args.find("\nlibvpx-vp9\n")) << args;
    EXPECT_NE(std::string::npos, args.find("\nwebm\n")) << args;
}

// SIGINT is sent once the first progress line containing "in the show, frame" appears. 130 is 128
// + SIGINT, whether the program returns it itself or is ended by the signal.
TEST(Kvncapture, CtrlCKeepsAPlayableFileOfWhatWasRecorded) {
    const std::string dir = TEMPDIR(), video = dir + "/stopped.mp4";
    const ProgramRun r =
        capture({"--fps", "10", "--size", "160x120", "--out", video}, "", "in the show, frame");
    EXPECT_EQ(130, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("(stopped)")) << r.out;
    const int frames = std::atoi(probe(video, "v:0", "nb_frames").c_str());
    EXPECT_GE(frames, 1);
    // With fewer than 2000 frames, the run stopped before the show ran to its end.
    EXPECT_LT(frames, 2000);
    const double seconds = std::stod("0" + probe(video, "v:0", "duration"));
    // The file's length must equal its frame count at 10 fps, to within 1 ms, so the file was
    // closed cleanly after the last frame.
    EXPECT_NEAR(frames / 10.0, seconds, 1e-3);
    EXPECT_NEAR(seconds, std::stod("0" + probe(video, "a:0", "duration")), 0.1);
    EXPECT_EQ(std::vector<std::string>{"stopped.mp4"}, listing(dir));
}

// dir holds a plain file, so any path through it cannot become a folder. noFfmpeg is an empty
// folder used as the whole PATH, so no ffmpeg can be found. old holds three files the program must
// refuse to replace.
TEST(Kvncapture, BadSituationsGiveOneLineAndAStatus) {
    const std::string dir = TEMPDIR(), file = dir + "/plain-file";
    WRITEFILE(file, "x");
    const std::string noFfmpeg = TEMPDIR(), old = TEMPDIR();
    for (const char* name : {"old.mp4", "sheet.png", "frame-001000.png"})
        WRITEFILE(old + "/" + name, "keep me");
    // An empty path leaves the inherited PATH as it is; the status is 1 when the work fails and 2
    // when the command line is wrong.
    const struct {
        std::vector<std::string> args;
        std::string path, message;
        int status; // 1 the work failed, 2 the command line is wrong
    } cases[] = {
        {{"--out", dir + "/a.mp4"}, noFfmpeg, "ffmpeg not found on PATH", 1},
        {{"--out", file + "/a.mp4"}, "", "cannot write in", 1},
        {{"--out", dir + "/missing/a.mp4"}, "", "cannot write in", 1},
        {{"--sheet", file + "/s.png"}, "", "cannot write in", 1},
        {{"--png", "1", "--png-dir", file}, "", "cannot write in", 1},
        {{"--out", dir + "/a.avi"}, "", "--out must end in .mp4, .mkv or .webm", 2},
        {{"--out", dir + "/a.mp4", "--size", "321x240"}, "", "video wants an even --size", 2},
        {{"--fps", "0", "--bench"}, "", "--fps does not take", 2},
        {{"--from", "8", "--to", "6", "--bench"}, "", "--from must come before --to", 2},
        {{"--to", "201", "--bench"}, "", "--to does not take", 2},
        {{"--size", "800", "--bench"}, "", "--size does not take", 2},
        {{"--png", "1,,2"}, "", "--png does not take", 2},
        {{"--png", "200"}, "", "--png does not take", 2},
        {{"--bench", "--out", dir + "/a.mp4"}, "", "--bench writes nothing; give it alone", 2},
        {{"--every", "5", "--bench"}, "", "--every goes with --sheet", 2},
        {{"--passes"}, "", "--passes goes with --bench", 2},
        {{"--bench", "--objects"}, "", "--objects goes with --passes", 2},
        {{"--fps"}, "", "--fps needs a value", 2},
        {{"--png", "1", "--ssaa", "5"}, "", "--ssaa does not take", 2},
        {{"--png", "1", "--subframes", "0"}, "", "--subframes does not take", 2},
        {{"--png", "1", "--subframes", "2", "--shutter", "0"}, "", "--shutter does not take", 2},
        {{"--png", "1", "--shutter", "0.5"}, "", "--shutter goes with --subframes", 2},
        {{"--lossless", "--out", dir + "/a.mp4"}, "", "--lossless writes .mkv", 2},
        {{"--lossless", "--png", "1"}, "", "--lossless goes with --out", 2},
        {{"--segment", "4/3", "--out", dir + "/a.mkv"}, "", "--segment does not take", 2},
        {{"--segment", "1/2", "--png", "1"}, "", "--segment records video alone", 2},
        {{"--segment", "1/30", "--from", "1", "--to", "2", "--fps", "10", "--out", dir + "/a.mkv"},
         "",
         "--segment: the span holds 10 frames, fewer than the parts",
         2},
        {{"--join", dir + "/j.mkv"}, "", "--join needs the segments", 2},
        {{"--join", dir + "/j.mkv", file, "--fps", "3"}, "", "--join takes only", 2},
        {{"--png", "1", "--png-dir", dir, "--size", "8192x6144", "--ssaa", "4"},
         "",
         "the picture is drawn at 32768x24576, larger than the GL's largest frame buffer",
         1},
        {{"--loud"}, "", "unknown option --loud", 2},
        {{}, "", "nothing to do", 2},
        {{"--bench", "--data", dir}, "", "no demo data in", 1},
        {{"--out", old + "/old.mp4"}, "", old + "/old.mp4 exists; give --force to replace it", 1},
        {{"--sheet", old + "/sheet.png"}, "", old + "/sheet.png exists; give --force", 1},
        {{"--png", "2,1", "--png-dir", old}, "", old + "/frame-001000.png exists; give --force", 1},
        {{"--png", "1", "--png-dir", file + "/sub"}, "", "cannot make the folder " + file, 1},
        {{"--bench", "--show", dir + "/none.toml"}, "", dir + "/none.toml: cannot be read", 1},
    };
    // Every case runs in the same dir and old, so the checks after the loop cover all of them
    // together.
    for (const auto& c : cases) {
        const ProgramRun r = capture(c.args, c.path);
        // The program's own line (one that fails after the start-up follows the start-up's log).
        const size_t at = r.out.rfind("kvncapture: ");
        const std::string line =
            at == std::string::npos ? r.out : r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_EQ(c.status, r.status) << line;
        EXPECT_NE(std::string::npos, line.find("kvncapture: " + c.message)) << r.out;
    }
    // After every case, dir must still hold only plain-file, and the three files in old must keep
    // their contents.
    EXPECT_EQ(std::vector<std::string>{"plain-file"}, listing(dir)) << "no temporary file left";
    for (const char* name : {"old.mp4", "sheet.png", "frame-001000.png"})
        EXPECT_EQ("keep me", READFILE(old + "/" + name)) << name;
}

// A missing --png-dir is made; a second run is refused until --force; the progress line's last
// report names the position in the show, the rate, the time spent and left and the video's size.
TEST(Kvncapture, GoodCommandLinesMakeTheFolderReplaceOnlyWithForceAndReportProgress) {
    // Neither new nor new/frames exists, so the program must make both levels. From 6 s to 7 s at
    // 5 fps gives 5 frames.
    const std::string dir = TEMPDIR(), frames = dir + "/new/frames";
    const std::vector<std::string> args = {"--from", "6",      "--to",      "7",     "--fps",
                                           "5",      "--size", "160x120",   "--out", dir + "/a.mkv",
                                           "--png",  "6.5",    "--png-dir", frames};
    const ProgramRun r = capture(args);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_FALSE(READFILE(frames + "/frame-006500.png").empty()) << r.out;
    // The last progress line must show position 0:06, frame 5/5 at 100%, and 0:00 left; the rates,
    // time spent and size may take any value.
    const std::regex last("kvncapture: recording: 0:06 in the show, frame 5/5 \\(100%\\), "
                          "[0-9.]+ fps, [0-9.]+x real time, 0:[0-9]{2} spent, 0:00 left, "
                          "[0-9.]+ MB\n");
    EXPECT_TRUE(std::regex_search(r.out, last)) << r.out;

    // Marking the PNG lets the refused run be checked for writing nothing at all.
    WRITEFILE(frames + "/frame-006500.png", "old");
    const ProgramRun again = capture(args);
    EXPECT_EQ(1, again.status) << again.out;
    // The whole output must be exactly this one line, so the refusal comes before any start-up
    // log.
    EXPECT_EQ("kvncapture: " + dir + "/a.mkv exists; give --force to replace it\n", again.out);
    EXPECT_EQ("old", READFILE(frames + "/frame-006500.png"));

    // The same command with --force succeeds and replaces the marked PNG.
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    const ProgramRun replaced = capture(forced);
    ASSERT_EQ(0, replaced.status) << replaced.out;
    EXPECT_NE("old", READFILE(frames + "/frame-006500.png"));
}

// The figures of one step in the --passes table: GL timer, wall and CPU ms, fragments, share.
std::vector<double> stepRow(const std::string& out, const std::string& window,
                            const std::string& step) {
    // Finds the header line "window, " and then the first line after it that starts with the
    // step's name and a space. If either is missing, all five figures stay -1.
    const size_t at = out.find("\n" + window + ", ");
    const size_t row = at == std::string::npos ? at : out.find("\n" + step + " ", at);
    std::vector<double> v(5, -1);
    if (row == std::string::npos) return v;
    // The pointer skips the newline and the step's name. A row "top band 0.1 0.3 0.2 0.195 4"
    // gives {0.1, 0.3, 0.2, 0.195, 4}, with index 3 being the share of the picture covered.
    // Figures sscanf cannot read keep -1.
    sscanf(out.c_str() + row + 1 + step.size(), "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3],
           &v[4]);
    return v;
}

// Each step lands in its own row: the fragments each quad of the composition covers (a share of
// the picture) show that the split falls where it should.
TEST(Kvncapture, PassesSplitEachFrameIntoItsSteps) {
    // From 6.5 s to 7.5 s at 2 fps gives two frames, at 6.5 s and 7.0 s, so each side of the cut
    // gets one frame.
    const ProgramRun r =
        capture({"--bench", "--passes", "--from", "6.5", "--to", "7.5", "--fps", "2"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nintro, 1 frames\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nfirst scene, 1 frames\n")) << r.out;
    EXPECT_GT(stepRow(r.out, "intro", "overlay intro")[3], 0.99) << "the full-screen black layer";
    // A fragments value of -1 skips the share check and only requires the row to exist. A missing
    // row leaves v[2] at -1, which fails the CPU check. The two bands and the strip add up to 0.99
    // of the picture.
    const struct {
        const char* step;
        double fragments;
    } steps[] = {{"clear", 0},          {"scene pass 0", -1},   {"frame copy", 0},
                 {"top band", 0.195},   {"bottom band", 0.195}, {"middle strip", 0.6},
                 {"overlay title", -1}, {"overlay xfade", 1}};
    for (const auto& s : steps) {
        const std::vector<double> v = stepRow(r.out, "first scene", s.step);
        EXPECT_GE(v[2], 0) << s.step << "\n" << r.out;
        if (s.fragments >= 0) {
            EXPECT_NEAR(s.fragments, v[3], 0.006) << s.step;
        }
    }
    EXPECT_GT(stepRow(r.out, "first scene", "scene pass 0")[3], 0.9) << "the hall fills the frame";

    // --objects adds a table of scene objects, checked here by a "floor" row covering more than a
    // tenth of the picture at 20 s to 21 s.
    const ProgramRun o =
        capture({"--bench", "--passes", "--objects", "--from", "20", "--to", "21", "--fps", "4"});
    ASSERT_EQ(0, o.status) << o.out;
    EXPECT_NE(std::string::npos, o.out.find("costliest scene objects")) << o.out;
    EXPECT_GT(stepRow(o.out, "first scene", "floor")[3], 0.1) << o.out;
}

TEST(Kvncapture, FailingFfmpegShowsItsLastWordsAndLeavesNothing) {
    const std::string dir = TEMPDIR();
    // The script prints two lines to standard error and exits with status 3; the program's message
    // must repeat both lines joined by " | ".
    const std::string path = fakeFfmpeg("echo 'opening the encoder' >&2\n"
                                        "echo 'Error: the encoder exploded' >&2\nexit 3\n");
    const ProgramRun r =
        capture({"--from", "6", "--to", "8", "--fps", "10", "--out", dir + "/x.mp4"}, path);
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("kvncapture: ffmpeg failed (status 3): opening the encoder | Error: the "
                         "encoder exploded\n"))
        << r.out;
    // The script lives in its own folder, so any file found in dir would have come from the
    // program.
    EXPECT_TRUE(listing(dir).empty()) << "nothing under the requested name, nor a temporary file";
}

TEST(Kvncapture, ContactSheetIsAGridOfLabelledFrames) {
    KVN_GL_START();
    const std::string dir = TEMPDIR();
    // From 5 s to 65 s every 10 s takes frames at 0:05, 0:15, … 0:55: six frames, with 65 s itself
    // not taken.
    const ProgramRun r =
        capture({"--from", "5", "--to", "65", "--sheet", dir + "/sheet.png", "--every", "10"});
    ASSERT_EQ(0, r.status) << r.out;
    txBitmap* image = TXLOAD(dir + "/sheet.png");
    ASSERT_NE(nullptr, image) << r.out;
    // Six frames: three columns of 160 and two rows of 120 with their labels, 6-pixel gaps.
    EXPECT_EQ(3 * 166 + 6, image->WIDTH);
    EXPECT_EQ(2 * 148 + 6, image->HEIGHT);
    // Each label ("0:05", "0:15", ...) is light text in the strip under its frame.
    const int step = image->BPP / 8;
    for (int cell = 0; cell < 6; cell++) {
        int light = 0;
        // x0 is the cell's left edge and y0 is the top of its label strip, 120 pixels below the
        // cell's top.
        const int x0 = 6 + (cell % 3) * 166, y0 = 6 + (cell / 3) * 148 + 120;
        for (int y = y0; y < y0 + 22; y++)
            for (int x = x0; x < x0 + 160; x++)
                light +=
                    image->IMAGE[0][(size_t(y) * size_t(image->WIDTH) + size_t(x)) * step] > 200;
        EXPECT_GT(light, 100) << "label of frame " << cell;
        // Between 100 light pixels and a third of the 160 × 22 strip (1173 pixels): text is
        // present, but the strip is not filled.
        EXPECT_LT(light, 160 * 22 / 3) << "label of frame " << cell;
    }
    txFree(&image);
}

namespace {

// A PNG's pixels as RGB rows from the top.
struct Picture {
    // rgb holds w × h × 3 bytes, row after row from the top; w and h are 0 and rgb is empty when
    // loading failed.
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    int at(int x, int y, int c) const { return rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + c]; }
    // Luminance, 0..255.
    int luma(int x, int y) const {
        // The weights add up to 256, so the shift divides by 256: white (255,255,255) gives 255
        // and black gives 0.
        return (77 * at(x, y, 0) + 150 * at(x, y, 1) + 29 * at(x, y, 2)) >> 8;
    }
};

Picture picture(const std::string& png) {
    Picture p;
    txBitmap* image = TXLOAD(png);
    if (!image) return p;
    const int step = image->BPP / 8;
    p.w = image->WIDTH;
    p.h = image->HEIGHT;
    // Any bytes past the third in each pixel are dropped, so rgb is always packed three bytes a
    // pixel.
    for (size_t i = 0; i < size_t(p.w) * size_t(p.h); i++)
        for (int c = 0; c < 3; c++)
            p.rgb.push_back(image->IMAGE[0][i * step + c]);
    txFree(&image);
    return p;
}

// The mean of each N x N block, rounded.
Picture shrink(const Picture& p, int n) {
    Picture s;
    // The sizes are rounded down, so columns and rows that do not fill a whole block are ignored.
    s.w = p.w / n;
    s.h = p.h / n;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < n; dy++)
                    for (int dx = 0; dx < n; dx++)
                        sum += p.at(x * n + dx, y * n + dy, c);
                // Adding half of n × n rounds to the nearest value. With n = 2, a sum of 5 (mean
                // 1.25) gives 1, and a sum of 6 (mean 1.5) gives 2.
                s.rgb.push_back(uint8_t((sum + n * n / 2) / (n * n)));
            }
    return s;
}

// Both pictures are taken to have the same size.
double psnr(const Picture& a, const Picture& b) {
    double squares = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        squares += (a.rgb[i] - b.rgb[i]) * double(a.rgb[i] - b.rgb[i]);
    const double mse = squares / double(a.rgb.size());
    // Identical pictures have no error, and 99 stands in for an infinite ratio. A mean squared
    // error of 65.025 gives 10 × log10(65025 / 65.025) = 30 dB, the threshold used below.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

int largestDifference(const Picture& a, const Picture& b) {
    int most = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        most = std::max(most, std::abs(a.rgb[i] - b.rgb[i]));
    return most;
}

} // namespace

// The picture drawn at its own size: shrunk to 800 x 600 it is the show's picture but for the
// finer edges; another aspect gets black bars.
TEST(Kvncapture, NativeSizeShrunkMatchesTheShowsPicture) {
    KVN_GL_START();
    const std::string show = TEMPDIR(), big = TEMPDIR(), wide = TEMPDIR();
    // The same three times are drawn at 800 × 600 and at twice that size.
    for (const auto& [dir, size] : {std::pair{show, "800x600"}, {big, "1600x1200"}}) {
        const ProgramRun r = capture({"--png", "30,80,150", "--png-dir", dir, "--size", size});
        ASSERT_EQ(0, r.status) << r.out;
    }
    for (const char* name : {"frame-030000.png", "frame-080000.png", "frame-150000.png"}) {
        const Picture a = picture(show + "/" + name), b = picture(big + "/" + name);
        ASSERT_EQ(800, a.w);
        ASSERT_EQ(1600, b.w);
        // Shrinking 1600 × 1200 by two averages each 2 × 2 block, which should match the 800 × 600
        // picture except at fine edges.
        const double db = psnr(a, shrink(b, 2));
        std::printf("%s: 1600x1200 shrunk by two against 800x600: PSNR %.1f dB\n", name, db);
        EXPECT_GE(db, 30) << name;
    }

    const ProgramRun r = capture({"--png", "80", "--png-dir", wide, "--size", "320x180"});
    ASSERT_EQ(0, r.status) << r.out;
    const Picture p = picture(wide + "/frame-080000.png");
    ASSERT_EQ(320, p.w);
    ASSERT_EQ(180, p.h);
    int barLight = 0, pictureLight = 0;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++)
            (x < 40 || x >= 280 ? barLight : pictureLight) += p.luma(x, y) > 8;
    EXPECT_EQ(0, barLight) << "the bars, 40 columns either side of the 240 x 180 picture";
    EXPECT_GT(pictureLight, 240 * 180 / 2);
}

// --ssaa 4 is the mean of each 4 x 4 block of the picture drawn at four times the size, and a
// long diagonal edge (the left edge of the machine at 1:20) takes intermediate values instead of
// stair steps.
TEST(Kvncapture, SupersamplingSmoothsALongDiagonalEdge) {
    KVN_GL_START();
    const std::string sharp = TEMPDIR(), smooth = TEMPDIR(), small = TEMPDIR();
    const struct {
        std::string dir, size, ssaa;
    } runs[] = {{sharp, "400x300", "1"}, {smooth, "400x300", "4"}, {small, "100x75", "4"}};
    for (const auto& run : runs) {
        const ProgramRun r =
            capture({"--png", "80", "--png-dir", run.dir, "--size", run.size, "--ssaa", run.ssaa});
        ASSERT_EQ(0, r.status) << r.out;
    }
    const Picture a = picture(sharp + "/frame-080000.png"),
                  b = picture(smooth + "/frame-080000.png");
    ASSERT_EQ(400, a.w);
    ASSERT_EQ(400, b.w);
    // 100 x 75 at --ssaa 4 is drawn at 400 x 300 as the first picture.
    const Picture c = picture(small + "/frame-080000.png");
    ASSERT_EQ(100, c.w);
    // Each channel may differ by at most 1 from the mean of its 4 × 4 block in the sharp picture.
    EXPECT_LE(largestDifference(shrink(a, 4), c), 1) << "the mean of each 4 x 4 block";

    // Each row crosses the edge once, from the lit floor on the left to the machine's dark side.
    auto intermediateRows = [](const Picture& p) {
        int rows = 0, intermediate = 0;
        for (int y = 105; y <= 165; y++) {
            // The expected edge runs down a line with a slope of 62/100: column 76 at row 110, and
            // 76 + 31 = 107 at row 160. Integer division truncates, so row 105 gives 76 − 3 = 73.
            const int centre = 76 + (y - 110) * 62 / 100;
            int edge = centre, jump = -999;
            for (int x = centre - 6; x <= centre + 6; x++)
                if (p.luma(x - 2, y) - p.luma(x + 2, y) > jump) {
                    jump = p.luma(x - 2, y) - p.luma(x + 2, y);
                    edge = x;
                }
            const double light = (p.luma(edge - 3, y) + p.luma(edge - 4, y)) / 2.0;
            const double dark = (p.luma(edge + 3, y) + p.luma(edge + 4, y)) / 2.0;
            // Rows where the light and dark sides differ by less than 30 are skipped, so they
            // count in neither total.
            if (light - dark < 30) continue;
            rows++;
            for (int x = edge - 2; x <= edge + 2; x++) {
                const double t = (p.luma(x, y) - dark) / (light - dark);
                // For example, with light 180 and dark 40, a pixel of 110 gives t = 0.5 and
                // counts; one pixel of 5 in the 20% to 80% range marks the row.
                if (t >= 0.2 && t <= 0.8) {
                    intermediate++;
                    break;
                }
            }
        }
        return std::pair{rows, intermediate};
    };
    const auto [sharpRows, sharpSteps] = intermediateRows(a);
    const auto [smoothRows, smoothSteps] = intermediateRows(b);
    ASSERT_GT(sharpRows, 40);
    ASSERT_GT(smoothRows, 40);
    // The sharp picture must have intermediate values in fewer than a fifth of its rows, the
    // smooth one in more than half.
    EXPECT_LT(sharpSteps * 5, sharpRows) << "without --ssaa: stair steps";
    EXPECT_GT(smoothSteps * 2, smoothRows) << "with --ssaa 4: intermediate values";
}

// --subframes 8 --shutter 0.5 at 10 fps: the frame at 0:30, where the camera moves, is the mean
// of the eight frames at 0:30 and the following multiples of 50 / 8 ms, each grabbed on its own.
TEST(Kvncapture, MotionBlurIsTheMeanOfItsSubFrames) {
    KVN_GL_START();
    const std::string blurred = TEMPDIR(), singles = TEMPDIR();
    const std::vector<std::string> common = {"--fps", "10", "--size", "200x150", "--png"};
    std::vector<std::string> args = common;
    // At 10 fps a frame lasts 100 ms; a shutter of 0.5 spreads the 8 subframes over 50 ms, 6.25 ms
    // apart.
    args.insert(args.end(), {"30", "--png-dir", blurred, "--subframes", "8", "--shutter", "0.5"});
    ProgramRun r = capture(args);
    ASSERT_EQ(0, r.status) << r.out;
    std::string times;
    std::vector<int> ms;
    for (int j = 0; j < 8; j++) {
        // The times are rounded to whole milliseconds: 30006.25 gives 30006, 30012.5 gives 30013
        // (lround rounds halves away from zero), and 30018.75 gives 30019.
        ms.push_back(int(std::lround(30000 + 0.5 * 100 * j / 8)));
        char t[32];
        // The list gets a comma before every time except the first, with three decimals, e.g.
        // "30.000,30.006,30.013,…".
        snprintf(t, sizeof t, "%s%.3f", j ? "," : "", ms.back() / 1000.0);
        times += t;
    }
    args = common;
    args.insert(args.end(), {times, "--png-dir", singles});
    r = capture(args);
    ASSERT_EQ(0, r.status) << r.out;

    const Picture frame = picture(blurred + "/frame-030000.png");
    ASSERT_EQ(200, frame.w);
    // Sums are kept as int, since eight bytes can reach 2040.
    std::vector<int> sums(frame.rgb.size());
    Picture first;
    for (int t : ms) {
        char name[32];
        // The file names follow the rounded milliseconds, e.g. 30006 gives frame-030006.png.
        snprintf(name, sizeof name, "/frame-%06d.png", t);
        const Picture p = picture(singles + name);
        ASSERT_EQ(frame.rgb.size(), p.rgb.size()) << name;
        for (size_t i = 0; i < sums.size(); i++)
            sums[i] += p.rgb[i];
        if (first.rgb.empty()) first = p;
    }
    Picture mean = frame;
    for (size_t i = 0; i < sums.size(); i++)
        mean.rgb[i] = uint8_t((sums[i] + 4) / 8);
    EXPECT_LE(largestDifference(frame, mean), 1);
    // A difference above 40 from the first subframe shows the frame really mixes several times and
    // is not a single sharp frame.
    EXPECT_GT(largestDifference(frame, first), 40) << "the camera moves: the frame is blurred";
}

namespace {

// ffmpeg's checksum of each decoded frame of one stream ("v", "a"), without the header.
std::string frameChecksums(const std::string& file, const std::string& stream) {
    // framemd5 writes to "-", i.e. standard output; at loglevel error, the merged standard error
    // stays silent unless something fails.
    const ProgramRun r = run({"/usr/bin/env", "ffmpeg", "-loglevel", "error", "-i", file, "-map",
                              "0:" + stream, "-f", "framemd5", "-"});
    std::string sums;
    size_t lines = 0;
    for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        // Header lines start with '#' and are left out; each other line is kept with its newline,
        // so lines counts frames.
        if (r.out[at] != '#') sums += r.out.substr(at, end - at + 1), lines++;
    }
    // When no frames are found, the checksums are replaced by ffmpeg's output, so the failed
    // comparison shows why.
    return lines ? sums : "no frames: " + r.out;
}

} // namespace

// Three lossless segments recorded side by side (GNU parallel when installed) and joined: the
// same frames and sound as one uninterrupted run, to the sample; H.264 segments join to the exact
// frame count and length.
TEST(Kvncapture, SegmentsJoinIntoTheUninterruptedCapture) {
    const std::string dir = TEMPDIR();
    // From 29 s to 31 s at 10 fps gives 20 frames, split below into three segments.
    const std::vector<std::string> span = {"--from", "29", "--to",   "31",
                                           "--fps",  "10", "--size", "64x48"};
    // record puts the shared span in front of each run's own arguments and checks that the run
    // succeeded.
    auto record = [&](std::vector<std::string> args) {
        args.insert(args.begin(), span.begin(), span.end());
        const ProgramRun r = capture(args);
        EXPECT_EQ(0, r.status) << r.out;
    };
    record({"--lossless", "--out", dir + "/whole.mkv"});
    const std::string parallel = "/usr/bin/parallel";
    if (access(parallel.c_str(), X_OK) == 0) {
        // posix_spawn needs parallel's full path. parallel substitutes 1, 2 and 3 from ":::" for
        // {}, running two at a time.
        std::vector<std::string> args = {parallel, "-j2", KVNCAPTURE};
        args.insert(args.end(), span.begin(), span.end());
        args.insert(args.end(), {"--lossless", "--segment", "{}/3", "--out", dir + "/part{}.mkv",
                                 ":::", "1", "2", "3"});
        const ProgramRun r = run(args);
        ASSERT_EQ(0, r.status) << r.out;
    } else {
        std::printf("no GNU parallel: the segments recorded one after the other\n");
        for (const char* k : {"1", "2", "3"})
            record({"--lossless", "--segment", std::string(k) + "/3", "--out",
                    dir + "/part" + k + ".mkv"});
    }
    // The parts are given out of order, so the join must put them in order by their segment
    // numbers.
    ProgramRun r = capture({"--join", dir + "/joined.mkv", dir + "/part3.mkv", dir + "/part1.mkv",
                            dir + "/part2.mkv"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("3 segments, 20 frames, 2.00 s")) << r.out;
    const std::string video = frameChecksums(dir + "/whole.mkv", "v");
    // The uninterrupted capture has one checksum line per frame: 20.
    EXPECT_EQ(20, std::count(video.begin(), video.end(), '\n')) << video;
    EXPECT_EQ(video, frameChecksums(dir + "/joined.mkv", "v"));
    EXPECT_EQ(frameChecksums(dir + "/whole.mkv", "a"), frameChecksums(dir + "/joined.mkv", "a"));
    // --lossless gives FFV1 video and FLAC sound, which is what lets the join match the whole run
    // sample for sample.
    EXPECT_EQ("ffv1", probe(dir + "/joined.mkv", "v:0", "codec_name"));
    EXPECT_EQ("flac", probe(dir + "/joined.mkv", "a:0", "codec_name"));

    for (const char* k : {"1", "2", "3"})
        record({"--segment", std::string(k) + "/3", "--out", dir + "/h" + k + ".mp4"});
    r = capture({"--join", dir + "/joined.mp4", dir + "/h1.mp4", dir + "/h2.mp4", dir + "/h3.mp4"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ("20", probe(dir + "/joined.mp4", "v:0", "nb_frames"));
    EXPECT_NEAR(2.0, std::stod("0" + probe(dir + "/joined.mp4", "v:0", "duration")), 1e-3);
    EXPECT_NEAR(2.0, std::stod("0" + probe(dir + "/joined.mp4", "a:0", "duration")), 0.03);

    // Joins that cannot be; the last segment drawn otherwise than the others.
    record({"--segment", "3/3", "--ssaa", "2", "--out", dir + "/h3ssaa.mp4"});
    const struct {
        std::vector<std::string> parts;
        std::string message;
    } bad[] = {
        {{"h1.mp4", "h3.mp4"}, "segment 2/3 is missing"},
        {{"h1.mp4", "h2.mp4"}, "segment 3/3 is missing"},
        {{"h1.mp4", "h1.mp4", "h2.mp4", "h3.mp4"}, "segment 1/3 is given twice"},
        {{"h1.mp4", "h2.mp4", "part3.mkv"}, "part3.mkv: a segment of another capture than"},
        {{"h1.mp4", "h2.mp4", "h3ssaa.mp4"}, "h3ssaa.mp4: a segment of another capture than"},
        {{"whole.mkv"}, "whole.mkv: not a segment written by --segment"},
    };
    for (const auto& b : bad) {
        std::vector<std::string> args = {"--join", dir + "/bad.mp4"};
        for (const std::string& p : b.parts)
            args.push_back(dir + "/" + p);
        r = capture(args);
        EXPECT_EQ(1, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(b.message)) << r.out;
    }
    // None of the refused joins may leave the output file behind.
    EXPECT_FALSE(fs::exists(dir + "/bad.mp4"));
}
