// kvnview's free camera (orbit, pan, dolly, fly) and the zoom that narrows the field of view. The
// engine draws from the scene's camera tracks, so while the viewer draws, one-key tracks holding
// the free camera stand in for the scene's own, and the field of view is narrowed by the zoom.
#pragma once

#include "Korvane/kvn_types.h"

struct VIEWCAMERA {
    bool FREE = false;        // C: the free camera instead of the scene's animated one
    KVN_VECTOR EYE{0, 0, 0};  // the free camera's position
    float YAW = 0, PITCH = 0; // its direction: radians about Z from +X, and above the XY plane
    float ZOOM = 1;           // magnification of either camera: sizes on screen grow by it
    float SPEED = 1;          // fly speed, scene units a second (the wheel while flying)
};

// The camera tracks and field of view that are not the scene's at the moment: the stand-ins before
// CAM_APPLY swaps them in, the scene's own until CAM_RESTORE swaps them back.
struct CAMSAVED {
    KVN_KEYVECTOR* POSITION;
    KVN_KEYVECTOR* TARGET;
    KVN_VECTOR* POSEASE;
    KVN_VECTOR* TARGETEASE;
    int32_t POSKEYS, TARGETKEYS;
    float FOV;
    KVN_KEYVECTOR KEYS[2]; // the free camera's one-key tracks
};

KVN_VECTOR CAM_DIRECTION(const VIEWCAMERA& c);
// The scene's field of view narrowed by the zoom (radians).
float CAM_FOV(const VIEWCAMERA& c, const KVN_SCENE& s);
// The free camera at the scene camera's place and direction at frame f.
void CAM_FROMSCENE(VIEWCAMERA& c, const KVN_SCENE& s, float f);
// Turns the camera about PIVOT by a drag of (dx, dy) pixels; the pitch stays short of straight
// up and down.
void CAM_ORBIT(VIEWCAMERA& c, KVN_VECTOR pivot, float dx, float dy);
// Moves the camera across the view so the plane through PIVOT follows a drag of (dx, dy) pixels
// of the 800 x 600 frame.
void CAM_PAN(VIEWCAMERA& c, const KVN_SCENE& s, KVN_VECTOR pivot, float dx, float dy);
// Moves the camera along its direction, STEPS wheel notches towards PIVOT (negative: away).
void CAM_DOLLY(VIEWCAMERA& c, KVN_VECTOR pivot, float steps);
// Turns the view direction in place (fly mode).
void CAM_LOOK(VIEWCAMERA& c, float dx, float dy);
// Moves by RIGHT, FORWARD and UP (each -1, 0 or 1) at SPEED for SECONDS (fly mode).
void CAM_MOVE(VIEWCAMERA& c, float right, float forward, float up, float seconds);
// Places the camera so a sphere (CENTRE, RADIUS) fills the view, looking the way it looks now.
void CAM_FRAME(VIEWCAMERA& c, const KVN_SCENE& s, KVN_VECTOR centre, float radius);
// Stands the free camera (when FREE) and the zoomed field of view in for the scene's until
// CAM_RESTORE. SAVED must stay where it is in between (the stand-in tracks live in it).
void CAM_APPLY(const VIEWCAMERA& c, KVN_SCENE& s, CAMSAVED& saved);
void CAM_RESTORE(KVN_SCENE& s, CAMSAVED& saved);
