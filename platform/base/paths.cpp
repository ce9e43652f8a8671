// Base module: the program's paths. The base directory is the executable's folder, so the demo
// finds its data from whatever folder it was started in.
#include "base_local.h"
#include "file_io.h"

#include <cstdlib>

namespace {

struct Paths {
    std::string baseDir; // pathsStart: the executable's folder
    std::string homeDir; // pathsStart: $HOME
};

Paths paths;

} // namespace

std::string pathsStart() {
    paths.baseDir = exeFolder();
    const char* home = getenv("HOME");
    paths.homeDir = home ? home : "";
    return paths.baseDir;
}

BASE_EXPORT const char* SYS_PathGet(int32_t kind, const char*) {
    if (kind == 1) return paths.baseDir.c_str();
    if (kind == 2) return paths.homeDir.c_str();
    return "";
}
