// Base module: safe replacement of a file, for the system's writers: a failed write leaves the old
// file as it was.
#include "base_local.h"
#include "file_io.h"

#include <cstdio>

BASE_EXPORT int32_t SYS_FileReplace(const char* path, const void* data, uint64_t size, char* why,
                                    int32_t whysize) {
    const std::string reason = fileReplace(path, data, size_t(size));
    if (why && whysize > 0) snprintf(why, size_t(whysize), "%s", reason.c_str());
    return reason.empty() ? 1 : 0;
}
