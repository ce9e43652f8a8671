// Start-up of the units: the one routine the demo, its tools and the tests call before anything
// else.
#pragma once

// Every unit's start-up routine in the system's order: the runtime services bind the base module
// and change into its folder (BASE_init); the window-manager, GL, GLU and texture-loader bindings
// register their init and exit procedures; the texture manager clears its table; the engine sets
// its defaults; the scene file units fill their tables. Nothing is opened yet: the caller runs the
// init procedures (SYS_SYSINIT) when it wants a window.
void KVN_STARTUNITS();
