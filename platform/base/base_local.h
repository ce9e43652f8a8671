// Private to the base module: what its files (one per concern, each with its own state) share.
#pragma once

#include "base_api.h"

#include <cstddef>
#include <string>

#define BASE_EXPORT extern "C" __attribute__((visibility("default")))

// Entry points that one concern calls in another.
BASE_EXPORT void SYS_DbgPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
BASE_EXPORT void* SYS_MemGetFilled(uint32_t size, const char* label);
BASE_EXPORT void SYS_MemFree(void** block);

// Start-up steps, in the order SYS_BaseInit takes them.
void memoryStart();                        // memory.cpp
std::string pathsStart();                  // paths.cpp; returns the base directory
void timerStart();                         // timer.cpp
void logStart(const std::string& baseDir); // log.cpp
// Writes out what the log holds (SYS_BaseDone).
void logFlush();

// A zero-filled block of size bytes on huge pages, a mapping of its own, its length through *len;
// null when the size is below a huge page, the system offers none or refuses the mapping. A block
// its caller fills whole (filled) gets its tail from a huge page too (huge_pages.cpp).
void* hugeBlock(size_t size, size_t* len, bool filled);
// Gives back a block of hugeBlock.
void hugeBlockFree(void* block, size_t len);

// The folder that holds this module (library.cpp).
std::string moduleDir();
