// How others see a living body: the pose of its parts (rules/hitbox) from its keys, gait,
// spade swing and facing. The hit scans of both programs test this pose; the client's
// drawing starts from it and adds what only the drawing shows.
#pragma once

#include "rules/hitbox.h"
#include "sim/body.h"

struct SpadeArc {
    float tilt = 0; // degrees about x
    float roll = 0; // degrees about y
};

// The spade's swing as others see it: a triangle wave while a button is held (2.5 or 0.5
// swings a second, from the body's last swing).
SpadeArc body_spade_swing(const Body& b, double now);

// The body's parts as another player sees them at `now` (not looked through, the remote
// part heights, no item raise or bob).
BodyPose body_pose(const Body& b, double now);
