// Base module: notice of data files being written, replaced or removed, for the edit preview's
// reload. One inotify descriptor, read without waiting when the caller asks; nothing runs between
// calls.
//
// A file is watched through its folder, so that every way of saving it shows: written in place
// (closed after writing), written beside it and renamed over it, removed. Each folder is watched
// once; a file's own name filters what its folder reports, a watched folder reports every name in
// it and in the folders within it (as they were when it was added).
#include "base_local.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace {

struct Watch {
    int fd = -1;                        // SYS_WatchAdd opens it, SYS_WatchClear closes it
    std::map<int, std::string> folders; // watch descriptor -> folder as the caller named it
    std::set<std::string> files;        // watched files ("folder/name", or "name" in ".")
    std::set<std::string> wholeFolders; // folders watched for every name in them
    std::deque<std::string> pending;    // changes read but not yet handed out
} watch;

constexpr uint32_t CHANGES = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

std::string joinName(const std::string& folder, const char* name) {
    if (folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool addFolder(const std::string& folder) {
    if (watch.fd < 0) watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0) return false;
    const int wd = inotify_add_watch(watch.fd, folder.c_str(), CHANGES);
    if (wd < 0) return false;
    watch.folders[wd] = folder;
    return true;
}

// The folder and the folders within it, a few levels down (texture folders have subfolders).
bool addTree(const std::string& folder, int depth) {
    if (!addFolder(folder)) return false;
    watch.wholeFolders.insert(folder);
    DIR* d = depth > 0 ? opendir(folder.c_str()) : nullptr;
    if (!d) return true;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = joinName(folder, name.c_str());
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) addTree(path, depth - 1);
    }
    closedir(d);
    return true;
}

// Reads what the descriptor holds now, if anything, into pending.
void readEvents() {
    if (watch.fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    const ssize_t n = read(watch.fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        const auto folder = watch.folders.find(e->wd);
        if (folder == watch.folders.end() || e->len == 0 || (e->mask & IN_ISDIR)) continue;
        const std::string path = joinName(folder->second, e->name);
        if (!watch.files.count(path) && !watch.wholeFolders.count(folder->second)) continue;
        // One notice per file until it is handed out.
        bool queued = false;
        for (const std::string& p : watch.pending)
            queued = queued || p == path;
        if (!queued) watch.pending.push_back(path);
    }
}

} // namespace

BASE_EXPORT int32_t SYS_WatchAdd(const char* path, int32_t folder) {
    if (!path || !*path) return 0;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (folder) return addTree(p, 4) ? 1 : 0;
    const size_t slash = p.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : p.substr(0, slash);
    if (!addFolder(dir)) return 0;
    watch.files.insert(p);
    return 1;
}

BASE_EXPORT void SYS_WatchClear() {
    if (watch.fd >= 0) close(watch.fd);
    watch = Watch{};
}

BASE_EXPORT int32_t SYS_WatchNext(char* out, int32_t outsize) {
    if (!out || outsize <= 0) return 0;
    if (watch.pending.empty()) readEvents();
    while (!watch.pending.empty()) {
        const std::string path = watch.pending.front();
        watch.pending.pop_front();
        if (int32_t(path.size()) >= outsize) continue;
        memcpy(out, path.c_str(), path.size() + 1);
        return 1;
    }
    return 0;
}
