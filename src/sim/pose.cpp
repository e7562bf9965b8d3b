/*
 * Computes a pose from a body and a caller-supplied time, keeping no state between calls.
 */
#include "sim/pose.h"

#include <cmath>

namespace {

float frac(float v) {
    return v - std::floor(v);
}

} // namespace

SpadeArc body_spade_swing(const Body& b, double now) {
    SpadeArc s;
    // The primary button wins when both are held.
    float rate = (b.buttons & PLAYER_BUTTON_PRIMARY)     ? 2.5f
                 : (b.buttons & PLAYER_BUTTON_SECONDARY) ? 0.5f
                                                         : 0;
    if (rate > 0) {
        // Subtracting in double before narrowing keeps the milliseconds.
        float d = frac(float(now - b.spade_time) * rate);
        // Rises from 0 to 60 degrees and back: at rate 2.5, 0.1 s gives d = 0.25 and 30 degrees,
        // 0.2 s the peak.
        s.tilt = ((d < 0.5f ? 4 * d - 1 : 3 - 4 * d) + 1) * 0.5f * 60;
    }
    return s;
}

BodyPose body_pose(const Body& b, double now) {
    BodyPose pose;
    pose.eye = b.eye;
    pose.facing = b.orientation_smooth;
    pose.velocity = b.velocity;
    pose.crouch = b.input_keys & PLAYER_KEY_CROUCH;
    pose.sprint = b.input_keys & PLAYER_KEY_SPRINT;
    pose.leg_swing = body_leg_swing(float(now - b.step_time), b.step_phase, pose.sprint);
    if (b.tool == TOOL_SPADE) {
        SpadeArc swing = body_spade_swing(b, now);
        pose.spade_tilt = swing.tilt;
        pose.spade_roll = swing.roll;
    }
    return pose;
}
