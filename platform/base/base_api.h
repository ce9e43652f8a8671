// Base module interface: the C entry points that Base-w32.so exports, as function-pointer types.
// Shared by the module (which defines them) and the system's binding (which looks them up by name).
#pragma once

#include <cstdint>

extern "C" {
typedef int32_t (*SYS_BaseInit_t)(void* self, int32_t argc, char** argv, void** cpu);
typedef void (*SYS_BaseDone_t)();
typedef void (*SYS_DbgLog_t)(const char* text);
// A format that does not match its arguments is a compile error (-Werror=format).
typedef void (*SYS_DbgPrintf_t)(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every log text is also handed to this sink (tests capture the log through it).
typedef void (*SYS_DbgSink_t)(const char* text, void* user);
typedef void (*SYS_DbgSetSink_t)(SYS_DbgSink_t sink, void* user);

// Zero-filled blocks; the label names what the block is for.
typedef void* (*SYS_MemGet_t)(uint32_t size, const char* label);
// The same block left as it comes, for a caller that writes every byte of it before reading.
typedef void* (*SYS_MemGetFilled_t)(uint32_t size, const char* label);
// Takes the address of the caller's pointer and clears it. Null and unknown blocks are logged and
// ignored, so a double free never reaches the heap.
typedef void (*SYS_MemFree_t)(void** block);
// Live blocks whose label starts with prefix ("" for all): count, and their bytes through *bytes.
typedef int32_t (*SYS_MemCount_t)(const char* prefix, int64_t* bytes);
// Writes every live block (label, size) to the debug log.
typedef void (*SYS_MemDump_t)();

typedef void* (*SYS_DlOpen_t)(const char* name);
typedef void* (*SYS_DlGetProc_t)(void* handle, const char* name);
typedef int32_t (*SYS_DlClose_t)(void* handle);

// kind 1: base directory (the executable's folder), 2: home directory.
typedef const char* (*SYS_PathGet_t)(int32_t kind, const char* unused);
// Turns a data path as written in the data files (backslashes, any letter case) into the path of
// an existing file or folder: separators become '/', and a component that does not exist as
// written is matched without regard to case. Components that match nothing are kept as written, so
// a new file's path resolves too. Writes at most outsize bytes (zero-terminated); returns the
// length, or -1 when the result does not fit.
typedef int32_t (*SYS_PathResolve_t)(const char* path, char* out, int32_t outsize);

typedef void (*SYS_TimerReset_t)();
typedef int32_t (*SYS_TimerGet_t)();

// Packing for scene chunks. ZCompress returns the packed size, or 0 when the result does not fit
// in dstcap; ZUncompress returns the unpacked size, or -1 when the data is damaged or would not
// fit in dstcap (damage found midway leaves dst partly written). ZBound is the largest packed size
// of srclen bytes.
typedef int32_t (*SYS_ZCompress_t)(const void* src, uint32_t srclen, void* dst, uint32_t dstcap);
typedef int32_t (*SYS_ZUncompress_t)(const void* src, uint32_t srclen, void* dst, uint32_t dstcap);
typedef uint32_t (*SYS_ZBound_t)(uint32_t srclen);
// Reads the next n packed bytes into buf; returns how many it read (fewer only at an error).
typedef uint32_t (*SYS_ZReader_t)(void* user, void* buf, uint32_t n);
// ZUncompress with the srclen packed bytes taken from read a piece at a time, so that no block of
// the packed size is needed; -1 also when read falls short.
typedef int32_t (*SYS_ZUncompressFrom_t)(SYS_ZReader_t read, void* user, uint32_t srclen, void* dst,
                                         uint32_t dstcap);
// Writes size bytes to a temporary file beside path, flushes it and renames it over path, keeping
// the old file's permissions. Returns 1, or 0 with the reason in why (cut to whysize bytes,
// zero-terminated); the old file is then left as it was.
typedef int32_t (*SYS_FileReplace_t)(const char* path, const void* data, uint64_t size, char* why,
                                     int32_t whysize);

// Notice of data files being written, replaced or removed (the edit preview's reload). WatchAdd
// watches the file path, or with folder 1 every file in the folder path and in the folders within
// it (a few levels down, as they are now); 1, or 0 when the system cannot watch it. WatchNext hands
// out the next change noticed, without waiting: the path as watched (a folder's files as
// "folder/name"), each path once until it is handed out; returns 1, or 0 when nothing has changed
// (a path longer than outsize - 1 is skipped). WatchClear forgets every watch and every change not
// handed out.
typedef int32_t (*SYS_WatchAdd_t)(const char* path, int32_t folder);
typedef int32_t (*SYS_WatchNext_t)(char* out, int32_t outsize);
typedef void (*SYS_WatchClear_t)();
}

// Results of reading a whole file.
enum : int32_t { SYS_FILE_OK, SYS_FILE_CANNOT_OPEN, SYS_FILE_READ_ERROR };
