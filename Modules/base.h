// Runtime services: the base module binding, the init/exit registry, the log and short strings.
//
// Name mapping: C++ reserves names that start with an underscore and a capital letter, so such
// names drop the underscore. Where that would collide, the name is chosen here:
//   _LOG  -> LOGPART   (log without a line break; LOG appends one)
//   _BASE -> BASE_LIB  (the base module's handle)
#pragma once

#include "../platform/base/base_api.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A text of at most 255 bytes with its length, as the data files store it. Longer input is cut.
struct ShortString {
    uint8_t LEN = 0;
    char CHARS[255] = {};

    ShortString() = default;
    ShortString(std::string_view s) { assign(s); }
    ShortString(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }
    ShortString(const std::string& s) { assign(s); }

    void assign(std::string_view s) {
        LEN = static_cast<uint8_t>(s.size() > 255 ? 255 : s.size());
        for (int i = 0; i < LEN; i++)
            CHARS[i] = s[i];
    }
    std::string_view view() const { return std::string_view(CHARS, LEN); }
    std::string str() const { return std::string(CHARS, LEN); }
};
static_assert(sizeof(ShortString) == 256);

// Registry names are cut to 32 bytes.
struct SYS_TEXITPROCNAME {
    uint8_t LEN = 0;
    char CHARS[32] = {};
};
typedef void (*SYS_TEXITPROC)();

struct SYS_TEXITLISTENTRY {
    int32_t VALID;
    SYS_TEXITPROCNAME NAME;
    SYS_TEXITPROC PROC;
};

void SYS_REGISTERINITPROC(std::string_view name, int32_t level, SYS_TEXITPROC proc);
void SYS_REGISTEREXITPROC(std::string_view name, int32_t level, SYS_TEXITPROC proc);
void SYS_REMOVEINITPROC(std::string_view name);
void SYS_REMOVEEXITPROC(std::string_view name);
void SYS_SYSINIT();
[[noreturn]] void SYS_SYSEXIT(int32_t exitnum);

void LOG(const ShortString& str);
void LOGPART(const ShortString& str);
const char* PASSTR(const ShortString& str);

// Binds the base module and changes into the base directory.
void BASE_init();
void BASEINIT();

extern ShortString BASEDIR;
extern ShortString HOMEDIR;
extern void* BASE_LIB;

// Entry points of the base module, bound by BASEINIT.
extern SYS_BaseInit_t SYS_BaseInit;
extern SYS_BaseDone_t SYS_BaseDone;
extern SYS_DbgLog_t SYS_DbgLog;
extern SYS_DbgPrintf_t SYS_DbgPrintf;
extern SYS_DbgSetSink_t SYS_DbgSetSink;
extern SYS_MemGet_t SYS_MemGet;
extern SYS_MemGetFilled_t SYS_MemGetFilled;
extern SYS_MemFree_t SYS_MemFree;
extern SYS_MemCount_t SYS_MemCount;
extern SYS_MemDump_t SYS_MemDump;
extern SYS_DlOpen_t SYS_DlOpen;
extern SYS_DlGetProc_t SYS_DlGetProc;
extern SYS_DlClose_t SYS_DlClose;
extern SYS_PathGet_t SYS_PathGet;
extern SYS_PathResolve_t SYS_PathResolve;
extern SYS_TimerReset_t SYS_TimerReset;
extern SYS_TimerGet_t SYS_TimerGet;
extern SYS_ZCompress_t SYS_ZCompress;
extern SYS_ZUncompress_t SYS_ZUncompress;
extern SYS_ZUncompressFrom_t SYS_ZUncompressFrom;
extern SYS_ZBound_t SYS_ZBound;
extern SYS_FileReplace_t SYS_FileReplace;
// Null where the module has no watching (the web page): WATCHPATH then says no.
extern SYS_WatchAdd_t SYS_WatchAdd;
extern SYS_WatchNext_t SYS_WatchNext;
extern SYS_WatchClear_t SYS_WatchClear;

// A decimal integer with an optional sign and nothing else, within 32 bits. False leaves out as is.
bool PARSEINT32(std::string_view s, int32_t& out);

// Every data file the system opens goes through the base module's resolver: Windows separators
// and any letter case reach the file on disk.
std::string RESOLVEPATH(std::string_view path);
FILE* OPENFILE(std::string_view path, const char* mode);

// Reads the data file PATH (resolved as OPENFILE does) whole into BYTES. Returns SYS_FILE_OK,
// SYS_FILE_CANNOT_OPEN, or SYS_FILE_READ_ERROR with BYTES holding what was read before the error.
int32_t FILEREAD(std::string_view path, std::vector<uint8_t>& bytes);
// The names in the data folder PATH (resolved as OPENFILE does; "" is the current folder), in the
// order the file system lists them. False when the folder cannot be read.
bool LISTFOLDER(std::string_view path, std::vector<std::string>& names);
// Replaces the data file PATH by BYTES through the base module: a temporary file beside it,
// flushed, then renamed over it. Returns "" or why it failed (the old file is then unchanged).
std::string FILEREPLACE(std::string_view path, const std::vector<uint8_t>& bytes);

// Watches the data file PATH (resolved as OPENFILE does), or every file in the data folder PATH
// and its subfolders, for being written, replaced or removed. False when it cannot be watched.
bool WATCHPATH(std::string_view path, bool folder);
// The resolved paths of watched files changed since the last call, each once, without waiting.
std::vector<std::string> WATCHCHANGES();
// Forgets every watch.
void WATCHCLEAR();

// Internal errors: a state that only a bug can reach (never bad data, which is logged and passed
// by). Logs "internal error: CONDITION (FILE:LINE)" to standard error and the debug log, then
// aborts, so a debugger or a sanitizer shows where.
#define KVN_ASSERT(CONDITION)                                                                      \
    ((CONDITION) ? static_cast<void>(0) : KVN_ASSERTFAILED(#CONDITION, __FILE__, __LINE__))
[[noreturn]] void KVN_ASSERTFAILED(const char* condition, const char* file, int line);

// Ends the program because a data file could not be read: the message goes to standard error and
// to the debug log, and the process exits with status 217 without running the exit procedures.
[[noreturn]] void IOFATAL(std::string_view message);
