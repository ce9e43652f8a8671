// kvntool render: one frame of a scene file drawn in a hidden window and written as a PNG.
#pragma once

#include "cli.h"

extern const char* const KVNTOOL_RENDER_ARGS;
extern const char* const KVNTOOL_RENDER_HELP;
// argv: the command's arguments, null-terminated; the exit status.
int KVNTOOL_RENDER(const CLI_TOOL& tool, char** argv);
