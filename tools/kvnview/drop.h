// Files dropped onto kvnview's window: a scene file opens at once; any other file is taken for a
// model and imported by a child "kvntool import" into a temporary folder, under a memory and a
// time limit, so a hostile or broken model can neither crash nor hang the viewer. Whatever cannot
// be opened leaves the current scene and shows one line.
#pragma once

#include "view.h"

#include <string>

struct VIEWIMPORT {
    int PID = -1;        // the running importer, or -1
    std::string MODEL;   // the dropped model
    std::string DIR;     // its temporary folder (scene, textures, the importer's output)
    int32_t STARTED = 0; // SYS_TimerGet when the importer started
    int MEMORYMB = 2048; // the importer's address-space limit
    int SECONDS = 120;   // its time limit (wall clock; the processor time limit is the same)
    std::string KVNTOOL; // the importer program (beside kvnview)
};

// Opens SCENE in place of the current one, its textures found beside it; false with the old scene
// kept and MESSAGE saying why.
bool VIEW_OPEN(VIEWER& v, const std::string& scene);
// A dropped file: a scene opens, a model starts its import (a running import is stopped first).
void VIEW_DROP(VIEWER& v, VIEWIMPORT& im, const std::string& file);
// Called every frame: opens the imported scene when the importer is done, stops it past its time.
void VIEW_IMPORTPOLL(VIEWER& v, VIEWIMPORT& im);
// Stops a running import and removes the temporary folders.
void VIEW_IMPORTEND(VIEWIMPORT& im);
