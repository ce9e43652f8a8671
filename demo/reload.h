// Live reload for the maker's preview (demo --edit): every file the show uses is watched through
// the base module, and a saved file is loaded again between two frames while the show goes on at
// the same show time. A file that does not load keeps its last good version; its error stays on
// screen and in the log until a good version is saved.
//
// What a file is for follows from the show: the show file itself, a scene, an overlay, one of the
// post-processing shaders, the music, or an image in one of the two texture folders (reloaded
// into the GL names the texture manager already handed out). Replaced assets go back through the
// engine's own release routines and the texture manager's counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file that keeps its last good version.
struct DemoReloadError {
    std::string FILE;    // resolved path
    std::string MESSAGE; // "FILE: what is wrong"
};

// Starts watching the show file SHOWPATH ("" for the built-in show, which is no file) and every
// file DEMO_SHOW uses, and moves the music into memory, so that a broken save of it leaves the
// last good one playing. Needs DEMO_LOAD done. False when the system cannot watch (the page).
bool DEMO_RELOADSTART(const std::string& SHOWPATH);
// Loads again every watched file saved since the last call; reads the notices without waiting.
// Returns how many files it handled.
int32_t DEMO_RELOADCHANGES();
// Loads the file PATH (as resolved) again for whatever the show uses it for; files the show does
// not use are passed by.
void DEMO_RELOADFILE(const std::string& PATH);
// The files that keep their last good version, oldest failure first.
const std::vector<DemoReloadError>& DEMO_RELOADERRORS();
// Stops watching and gives back the music's copy (the music stops).
void DEMO_RELOADSTOP();
