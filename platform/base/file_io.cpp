// Whole-file reading, safe file replacement and the executable's folder on POSIX calls.
#include "file_io.h"

#include "base_api.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string sysError() {
    return strerror(errno);
}

} // namespace

// Clears bytes first. For a regular file with a positive size, one fread sized by fstat does most
// of the work. The block loop then picks up whatever is left, so a file that grew since fstat, or
// a pipe, is still read to its end. On a read error, bytes keeps what was read before it.
int32_t fileReadWhole(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FILE* f = fopen(path, "rb");
    if (!f) return SYS_FILE_CANNOT_OPEN;
    // A directory reports the largest file offset as its size, a pipe none at all.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.resize(size_t(st.st_size));
        // Shrinks to the count fread returned, so a short read leaves no zero-filled tail.
        bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    }
    uint8_t block[1 << 16];
    for (size_t n; !ferror(f) && (n = fread(block, 1, sizeof block, f)) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    return failed ? SYS_FILE_READ_ERROR : SYS_FILE_OK;
}

// Returns an empty string on success, else the reason; on any failure the temporary file is
// removed and path is left untouched.
std::string fileReplace(const char* path, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::string tmp = std::string(path) + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return "cannot create a temporary file beside it (" + sysError() + ")";
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat st;
    mode_t mode;
    if (stat(path, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set to 0 and put back at once; a mask of
        // 022 gives 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string why;
    size_t done = 0;
    while (done < size && why.empty()) {
        ssize_t n = write(fd, bytes + done, size - done);
        // An interrupted write is retried; a zero return counts as failure so the loop cannot spin
        // forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            why = "write failed after " + std::to_string(done) + " bytes (" + sysError() + ")";
        else
            done += size_t(n);
    }
    if (why.empty() && fchmod(fd, mode) != 0) why = "cannot set permissions (" + sysError() + ")";
    if (why.empty() && fsync(fd) != 0) why = "cannot flush (" + sysError() + ")";
    // Closes even after an earlier failure so the descriptor is not leaked; its error is reported
    // only when nothing failed before.
    if (close(fd) != 0 && why.empty()) why = "cannot close (" + sysError() + ")";
    if (why.empty() && rename(tmp.c_str(), path) != 0)
        why = "cannot rename the temporary file over it (" + sysError() + ")";
    if (!why.empty()) unlink(tmp.c_str());
    return why;
}

bool fileListFolder(const char* path, std::vector<std::string>& names) {
    names.clear();
    DIR* d = opendir(path);
    if (!d) return false;
    // The list includes "." and "..", in readdir order.
    while (const dirent* f = readdir(d))
        names.push_back(f->d_name);
    closedir(d);
    return true;
}

std::string exeFolder() {
    char buf[4096];
    // readlink writes no terminator, so one byte of buf is kept for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    // Cutting at the last slash leaves the folder: "/opt/demo/run" gives "/opt/demo".
    if (char* slash = strrchr(buf, '/')) *slash = 0;
    return buf;
}
