// Base module: the debug log. One file for the process (or standard error), every line written
// through at once, so a crash loses nothing; a sink sees every line too (tests capture the log).
#include "base_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct LogState {
    std::mutex lock;              // a line is written whole, whichever thread writes it
    FILE* file = nullptr;         // logStart opens it; standard error until then
    SYS_DbgSink_t sink = nullptr; // SYS_DbgSetSink
    void* sinkUser = nullptr;     // SYS_DbgSetSink
};

LogState debugLog;

void writeLog(const char* text) {
    std::lock_guard<std::mutex> g(debugLog.lock);
    FILE* f = debugLog.file ? debugLog.file : stderr;
    fputs(text, f);
    fflush(f);
    if (debugLog.sink) debugLog.sink(text, debugLog.sinkUser);
}

} // namespace

void logStart(const std::string& baseDir) {
    const char* env = getenv("KVN_LOG");
    const std::string path = env && *env ? env : baseDir + "/debug.log";
    if (path == "-") return;
    FILE* f = fopen(path.c_str(), "w");
    std::lock_guard<std::mutex> g(debugLog.lock);
    debugLog.file = f; // null: stay on standard error
}

void logFlush() {
    std::lock_guard<std::mutex> g(debugLog.lock);
    if (debugLog.file) fflush(debugLog.file);
}

BASE_EXPORT void SYS_DbgLog(const char* text) {
    if (text) writeLog(text);
}

BASE_EXPORT __attribute__((format(printf, 1, 2))) void SYS_DbgPrintf(const char* format, ...) {
    if (!format) return;
    va_list ap;
    va_start(ap, format);
    char small[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(ap);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        writeLog(small);
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), format, ap);
        writeLog(big.data());
    }
    va_end(ap);
}

BASE_EXPORT void SYS_DbgSetSink(SYS_DbgSink_t sink, void* user) {
    std::lock_guard<std::mutex> g(debugLog.lock);
    debugLog.sink = sink;
    debugLog.sinkUser = user;
}
