// Runs the kvntool program (its path is the KVNTOOL definition of the test target) and collects
// its exit status and output.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct ToolRun {
    int status;
    std::string out;
};

// Runs a shell command line (standard error joined to standard output).
inline ToolRun RUNTOOL(const std::string& commandLine) {
    std::string cmd = commandLine + " 2>&1";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs kvntool with ARGS, without a display. A run that hangs is ended after two minutes (status
// 124).
inline ToolRun kvntool(const std::string& args) {
    return RUNTOOL("timeout 120 env -u DISPLAY " + std::string(KVNTOOL) + " " + args);
}
