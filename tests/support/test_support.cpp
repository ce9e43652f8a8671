// Test support implementation.
#include "test_support.h"

#include "Modules/gl.h"
#include "Korvane/kvn_start.h"
#include "demo/driver.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// These guards make each start function run its body once per process.
bool started = false;
bool glStarted = false;
std::vector<std::string> tempDirs;

pid_t tempOwner = 0; // forked children (death tests) must not remove the parent's folders

// Registered with atexit, so it also runs when a forked child exits normally. The pid check limits
// removal to the process that made the first folder, and the error_code keeps a failed removal
// from throwing during exit.
void removeTempDirs() {
    if (getpid() != tempOwner) return;
    std::error_code ec;
    for (const std::string& d : tempDirs)
        std::filesystem::remove_all(d, ec);
}

} // namespace

void KVN_TEST_START() {
    if (started) return;
    started = true;
    KVN_STARTUNITS();
}

// The units start before the init procedures. Extension entry points are bound only after
// wmShowWindow has made a context current. Without a context the whole process exits with status
// 1.
void KVN_GL_START() {
    KVN_TEST_START();
    if (glStarted) return;
    glStarted = true;
    SYS_SYSINIT();
    DEMO.WINDOW = wmCreateWindow(0, 0, 800, 600);
    wmOptions(DEMO.WINDOW, WM_OPTION_HIDDEN, 1);
    if (!wmShowWindow(DEMO.WINDOW)) {
        fprintf(stderr, "KVN_GL_START: no GL context (is a display set? run under xvfb-run)\n");
        exit(1);
    }
    GLINITEXT();
    glViewport(0, 0, 800, 600);
}

LogCapture::LogCapture() {
    KVN_TEST_START();
    // Installs this object as the debug sink; the destructor sets the sink back to none rather
    // than to any earlier one.
    SYS_DbgSetSink(&LogCapture::sink, this);
}

LogCapture::~LogCapture() {
    SYS_DbgSetSink(nullptr, nullptr);
}

void LogCapture::sink(const char* text, void* user) {
    static_cast<LogCapture*>(user)->text_ += text;
}

// mkdtemp replaces the X's in place. On failure the result is "." and nothing is registered for
// removal. The first success records the owning pid and registers the cleanup once.
std::string TEMPDIR() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvntest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return ".";
    if (tempDirs.empty()) {
        tempOwner = getpid();
        atexit(removeTempDirs);
    }
    tempDirs.push_back(pattern);
    return pattern;
}

bool WRITEFILE(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reflects both open and write failures, since either leaves the stream in a failed state.
    return static_cast<bool>(f);
}

std::string READFILE(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
