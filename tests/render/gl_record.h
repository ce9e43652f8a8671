// GL call recording: every GL and GLU entry point the system calls, wrapped so that each call is
// written as one text line (name and arguments) before it reaches the GL.
//
// The lines depend only on what the caller asked for, not on where its memory lies or what the GL
// named its objects before: a pointer is "p" (or "0"), except the short float and double arrays
// of the calls that pass values through one (matrices, material, light and fog colours, clip
// planes), which are written out; texture and buffer names are numbered in the order they are
// first bound. A call whose arguments come from a read-back (glReadPixels) is written by name only.
#pragma once

#include <cstdint>
#include <string>

// Wraps the entry points (the GL must have started) and clears the record.
void GLRECORD_START();
// Puts the entry points back; the lines recorded since GLRECORD_START, one call each.
std::string GLRECORD_STOP();
// FNV-1a of the text, to pin a long stream in a test.
uint64_t GLRECORD_DIGEST(const std::string& text);
