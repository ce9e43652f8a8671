// kvnview's free camera: orbit, pan, dolly and fly moves, and the stand-in camera tracks.
#include "camera.h"

#include "Korvane/kvn_math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A 100-pixel drag turns the orbit by 0.5 radians; CAM_LOOK uses half this rate.
constexpr float TURN = 0.005f;   // radians a dragged pixel turns
// 1.5 radians is about 86 degrees, so the direction is never parallel to Z, and the right and up
// vectors stay well defined.
constexpr float MAXPITCH = 1.5f; // short of straight up or down: the view keeps +Z up
// One dolly notch moves 1 - 1/1.15, about 13 percent, of the distance to the pivot.
constexpr float NOTCH = 1.15f;   // one wheel notch

// v turned by angle a about the unit axis k.
KVN_VECTOR rotate(KVN_VECTOR v, KVN_VECTOR k, float a) {
    // Rodrigues' rotation formula: the result is only a pure rotation when k has unit length.
    const float c = std::cos(a), s = std::sin(a);
    const float d = k.X * v.X + k.Y * v.Y + k.Z * v.Z;
    return VECADD(VECADD(VECSCALE(v, c), VECSCALE(VECCROSS(k, v), s)), VECSCALE(k, d * (1 - c)));
}

// The horizontal vector at right angles to the view direction. At yaw 0 the camera looks along +X
// and right is (0, -1, 0).
KVN_VECTOR right(const VIEWCAMERA& c) {
    return {std::sin(c.YAW), -std::cos(c.YAW), 0};
}

// right x direction is at right angles to both. At yaw 0 and pitch 0 it is (0, 0, 1).
KVN_VECTOR up(const VIEWCAMERA& c) {
    return VECCROSS(right(c), CAM_DIRECTION(c));
}

} // namespace

KVN_VECTOR CAM_DIRECTION(const VIEWCAMERA& c) {
    return {std::cos(c.PITCH) * std::cos(c.YAW), std::cos(c.PITCH) * std::sin(c.YAW),
            std::sin(c.PITCH)};
}

float CAM_FOV(const VIEWCAMERA& c, const KVN_SCENE& s) {
    // Zoom divides the tangent of the half-angle. A 90-degree view at zoom 2 has tan 1 / 2 = 0.5,
    // so 2 * atan(0.5), about 53 degrees.
    return 2 * std::atan(std::tan(s.CAMFOV / 2) / c.ZOOM);
}

void CAM_FROMSCENE(VIEWCAMERA& c, const KVN_SCENE& s, float f) {
    KVN_VECTOR eye, target;
    GETCAMERAPATH(eye, target, s, f);
    const KVN_VECTOR d = VECSUB(target, eye);
    c.EYE = eye;
    c.YAW = std::atan2(d.Y, d.X);
    c.PITCH = std::clamp(std::atan2(d.Z, std::hypot(d.X, d.Y)), -MAXPITCH, MAXPITCH);
    // Fly speed becomes the eye-to-target distance per second. The floor keeps it positive when
    // the two points coincide.
    c.SPEED = std::max(VECLENGTH(d), 1e-3f);
}

void CAM_ORBIT(VIEWCAMERA& c, KVN_VECTOR pivot, float dx, float dy) {
    const float pitch = std::clamp(c.PITCH + dy * TURN, -MAXPITCH, MAXPITCH);
    const float yaw = -dx * TURN;
    // The clamped pitch change turns the pivot offset about the current right axis, then the yaw
    // turns it about Z. Using the clamped change keeps the eye's position consistent with the
    // stored pitch.
    KVN_VECTOR v = rotate(VECSUB(c.EYE, pivot), right(c), pitch - c.PITCH);
    v = rotate(v, {0, 0, 1}, yaw);
    c.EYE = VECADD(pivot, v);
    c.PITCH = pitch;
    c.YAW += yaw;
}

void CAM_PAN(VIEWCAMERA& c, const KVN_SCENE& s, KVN_VECTOR pivot, float dx, float dy) {
    const KVN_VECTOR d = CAM_DIRECTION(c);
    const KVN_VECTOR to = VECSUB(pivot, c.EYE);
    const float depth = std::max(d.X * to.X + d.Y * to.Y + d.Z * to.Z, 1e-3f);
    // The visible height at the pivot's depth is 2 * depth * tan(fov / 2), spread over 600 rows.
    // The depth floor keeps panning alive when the pivot is at or behind the eye.
    const float perPixel = 2 * depth * std::tan(CAM_FOV(c, s) / 2) / 600;
    c.EYE =
        VECADD(c.EYE, VECADD(VECSCALE(right(c), -dx * perPixel), VECSCALE(up(c), dy * perPixel)));
}

void CAM_DOLLY(VIEWCAMERA& c, KVN_VECTOR pivot, float steps) {
    const float distance = VECLENGTH(VECSUB(pivot, c.EYE));
    // At distance 10, one notch gives 10 * (1 - 1/1.15), about 1.30 forward, and -1 gives 10 * (1
    // - 1.15) = -1.5, moving back. The move runs along the view direction, not straight at the
    // pivot.
    const float by = distance * (1 - std::pow(NOTCH, -steps));
    c.EYE = VECADD(c.EYE, VECSCALE(CAM_DIRECTION(c), by));
}

void CAM_LOOK(VIEWCAMERA& c, float dx, float dy) {
    c.YAW -= dx * TURN / 2;
    c.PITCH = std::clamp(c.PITCH - dy * TURN / 2, -MAXPITCH, MAXPITCH);
}

void CAM_MOVE(VIEWCAMERA& c, float r, float forward, float u, float seconds) {
    const KVN_VECTOR by = VECADD(VECADD(VECSCALE(right(c), r), VECSCALE(CAM_DIRECTION(c), forward)),
                                 KVN_VECTOR{0, 0, u});
    c.EYE = VECADD(c.EYE, VECSCALE(by, c.SPEED * seconds));
}

void CAM_FRAME(VIEWCAMERA& c, const KVN_SCENE& s, KVN_VECTOR centre, float radius) {
    // The narrower half-angle is the vertical one (4:3).
    const float distance = std::max(radius, 1e-3f) / std::sin(CAM_FOV(c, s) / 2);
    // Backs off from the centre along the view direction. Dividing by sin rather than tan makes
    // the sphere's outline fit; radius 1 at a 60-degree view gives distance 2.
    c.EYE = VECSUB(centre, VECSCALE(CAM_DIRECTION(c), distance));
    c.SPEED = std::max(radius, 1e-3f);
}

void CAM_APPLY(const VIEWCAMERA& c, KVN_SCENE& s, CAMSAVED& saved) {
    // The scene's own tracks and the zoomed field of view are captured first. For a free camera,
    // the tracks are replaced by one-key tracks held in saved.KEYS, whose target is one unit ahead
    // of the eye. The swap then gives these to the scene, and saved keeps the scene's.
    saved = {s.CAMPOSITION, s.CAMTARGET,     s.CAMPOSEASE,  s.CAMTARGETEASE,
             s.CAMPOSKEYS,  s.CAMTARGETKEYS, CAM_FOV(c, s), {}};
    if (c.FREE) {
        const KVN_VECTOR t = VECADD(c.EYE, CAM_DIRECTION(c));
        saved.KEYS[0] = {0, c.EYE.X, c.EYE.Y, c.EYE.Z};
        saved.KEYS[1] = {0, t.X, t.Y, t.Z};
        saved.POSITION = &saved.KEYS[0];
        saved.TARGET = &saved.KEYS[1];
        saved.POSEASE = saved.TARGETEASE = nullptr;
        saved.POSKEYS = saved.TARGETKEYS = 1;
    }
    CAM_RESTORE(s, saved);
}

void CAM_RESTORE(KVN_SCENE& s, CAMSAVED& saved) {
    std::swap(s.CAMPOSITION, saved.POSITION);
    std::swap(s.CAMTARGET, saved.TARGET);
    std::swap(s.CAMPOSEASE, saved.POSEASE);
    std::swap(s.CAMTARGETEASE, saved.TARGETEASE);
    std::swap(s.CAMPOSKEYS, saved.POSKEYS);
    std::swap(s.CAMTARGETKEYS, saved.TARGETKEYS);
    std::swap(s.CAMFOV, saved.FOV);
}
