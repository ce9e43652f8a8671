// Whole-file reading, safe file replacement and the executable's folder, shared by the run-time
// modules and the bindings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the file at path whole into bytes (replacing what they held). Returns SYS_FILE_OK,
// SYS_FILE_CANNOT_OPEN, or SYS_FILE_READ_ERROR with bytes holding what was read before the error.
// Only a regular file's size is trusted for one block read; anything else is read to its end.
int32_t fileReadWhole(const char* path, std::vector<uint8_t>& bytes);

// The names in the folder at path, in the order the file system lists them ("." and ".." too);
// false when the folder cannot be read.
bool fileListFolder(const char* path, std::vector<std::string>& names);

// Writes size bytes to a temporary file beside path, flushes it and renames it over path, keeping
// the old file's permissions (a new file gets the usual ones). Returns "" or why it failed; on a
// failure the old file is left as it was and no temporary file remains.
std::string fileReplace(const char* path, const void* data, size_t size);

// The folder that holds the running executable; "" when it cannot be told.
std::string exeFolder();
