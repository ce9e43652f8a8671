// Base module: the file-name resolver every data file goes through. The data files name their
// files as written on another system: backslashes, and any letter case.
#include "base_local.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

} // namespace

BASE_EXPORT int32_t SYS_PathResolve(const char* path, char* out, int32_t outsize) {
    if (!path || !out || outsize <= 0) return -1;
    std::string in = path;
    for (char& c : in)
        if (c == '\\') c = '/';
    std::string result;
    size_t pos = 0;
    if (!in.empty() && in[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool matching = true; // once a component matches nothing, the rest is kept as written
    while (pos <= in.size()) {
        size_t next = in.find('/', pos);
        if (next == std::string::npos) next = in.size();
        std::string comp = in.substr(pos, next - pos);
        pos = next + 1;
        if (comp.empty()) continue;
        std::string dir = result.empty() ? "." : result;
        std::string candidate =
            (result.empty() || result == "/") ? result + comp : result + "/" + comp;
        if (matching && comp != "." && comp != ".." && !exists(candidate)) {
            std::string found;
            if (DIR* d = opendir(dir.c_str())) {
                while (dirent* e = readdir(d)) {
                    if (!strcasecmp(e->d_name, comp.c_str())) {
                        found = e->d_name;
                        break;
                    }
                }
                closedir(d);
            }
            if (found.empty()) {
                matching = false;
            } else {
                candidate =
                    (result.empty() || result == "/") ? result + found : result + "/" + found;
            }
        }
        result = candidate;
    }
    if (static_cast<int32_t>(result.size()) >= outsize) return -1;
    memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<int32_t>(result.size());
}
