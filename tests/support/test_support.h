// Test support: starts the system's units once per test program, captures the debug log, and
// opens a hidden 800 x 600 window with a GL context through the real window-manager module.
#pragma once

#include <string>

// Runs every unit's start-up routine once (base module, bindings, ...). Idempotent.
void KVN_TEST_START();

// Also runs the init procedures and opens a hidden window whose GL context is current, with the
// extension entry points bound. Idempotent. Needs a display (tests run under xvfb-run).
void KVN_GL_START();

// Everything written to the debug log since this object was made.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    const std::string& text() const { return text_; }
    bool contains(const std::string& s) const { return text_.find(s) != std::string::npos; }
    void clear() { text_.clear(); }

  private:
    static void sink(const char* text, void* user);
    std::string text_;
};

// A fresh empty folder under the system's temporary directory, removed at process end.
std::string TEMPDIR();
// Writes bytes to a file; returns false on failure.
bool WRITEFILE(const std::string& path, const std::string& bytes);
std::string READFILE(const std::string& path);
