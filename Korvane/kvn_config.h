// Scene config file: the tunable settings of a loaded scene as key=value text lines.
//
// A config file is outside input: whatever it says, nothing is read or written outside a table.
// Lines the reader cannot use (unknown keys or section words, bad numbers or flags, names that
// match nothing, material indices outside the table, lines longer than 255 characters) are logged
// with the file name and line number and otherwise treated as the format defines them; a strict
// integer that is not one ends the load. A line for a material or object of a scene without any
// is dropped. MAXPASS is recomputed whenever a load ends.
#pragma once

#include "kvn_types.h"

#include <cstddef>
#include <cstdint>

// Writes the settings with proposed blend modes and passes (from each material's TEXTURETYPE and
// TRANSPARENCY). Returns false, after a log line, when the file cannot be created or written.
bool KVN_DUMPCFG(const KVN_SCENE& SCENE, const ShortString& OUTPUTNAME);
// Applies the config file NAME. A file that cannot be opened logs "Config file (NAME) not found."
// and changes nothing. Returns true when every line was read.
bool KVN_LOADCFG(KVN_SCENE& SCENE, const ShortString& NAME);
// The same from a config file image in memory; NAME only labels the log lines.
bool KVN_LOADCFGBUFFER(KVN_SCENE& SCENE, const uint8_t* DATA, size_t SIZE, const ShortString& NAME);
