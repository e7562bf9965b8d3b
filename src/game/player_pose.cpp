/*
 * Turns a player slot, and the camera's view of it, into a body pose and then into matrices for
 * the body parts, the held item, a dead body and a carried intel. player_view_options chooses the
 * options, player_body_pose lays them over the pose from body_pose, and body_frames makes the
 * matrices used by player_pose, the muzzle and the crosshair test. Hit targets take the default
 * options instead, so they do not depend on the camera.
 */
#include "game/player_pose.h"

#include "game/camera.h"
#include "game/state.h"
#include "matrix/matrix.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr float DEG = 180.0f / 3.14159265358979f;

// matrix_face_direction on a matrix of our own: +X along the direction.
void face(glm::mat4& m, glm::vec3 d) {
    // A zero vector stays undivided, and atan2(0, 0) is 0, so it turns nothing. The clamp below
    // keeps asin defined when rounding leaves d.y just past 1.
    float len = glm::length(d);
    if (len != 0.0f && std::isfinite(len)) d /= len;
    matrix_rotate(m, -std::atan2(d.z, d.x) * DEG, 0, 1, 0);
    if (d.y != 0.0f) matrix_rotate(m, std::asin(std::clamp(d.y, -1.0f, 1.0f)) * DEG, 0, 0, 1);
}

glm::vec3 unit_or_zero(glm::vec3 v) {
    float len = glm::length(v);
    return len > 0.0f && std::isfinite(len) ? v / len : glm::vec3(0);
}

// A part base of the drawing: at the origin, facing f, turned so the model's y runs forward.
glm::mat4 base(glm::vec3 origin, glm::vec3 f) {
    glm::mat4 m(1.0f);
    matrix_translate(m, origin.x, origin.y, origin.z);
    face(m, f);
    matrix_rotate(m, 90, 0, 1, 0);
    return m;
}

} // namespace

SpadeArc spade_swing_angles(const Player& p, bool looked_through, double now) {
    if (!looked_through) return body_spade_swing(p, now);
    SpadeArc s;
    const float t = float(now - p.spade_time);
    // Clamped instead of wrapped, so each swing ends where the next span begins.
    if (p.spade_kind == 1 && t >= 0 && t <= 0.2f) {
        s.tilt = (1 - std::min(5 * t, 1.0f)) * 90;
    } else if (p.spade_kind == 2 && t >= 0 && t <= 1) {
        if (t <= 0.4f) {
            s.tilt = 60 * std::min(2.5f * t, 1.0f);
            s.roll = -t / 0.4f * 22.5f;
        } else if (t <= 0.7f) {
            s.tilt = 60;
            s.roll = -22.5f;
        } else {
            // k runs from 0 to 1 over the last 0.3 s: at 0.85 s it is 0.5, giving tilt 30 and roll
            // -11.25, and at 1 s both are back to 0.
            float k = std::min((t - 0.7f) / 0.3f, 1.0f);
            s.tilt = (1 - k) * 60;
            s.roll = k * 22.5f - 22.5f;
        }
    }
    return s;
}

BodyPose player_body_pose(const Player& p, const PoseOptions& o) {
    BodyPose pose = body_pose(p, o.now);
    if (o.has_eye_y) pose.eye.y = o.eye_y;
    pose.local = o.local;
    pose.looked_through = o.looked_through;
    if (p.tool == TOOL_SPADE && o.looked_through) {
        SpadeArc swing = spade_swing_angles(p, true, o.now);
        pose.spade_tilt = swing.tilt;
        pose.spade_roll = swing.roll;
    }
    float raise = float(o.now - p.item_show_time);
    // The pitch falls from 45 at the start through 22.5 at 0.25 s towards 0 at 0.5 s. A show time
    // still ahead of now is ignored.
    if (raise >= 0 && raise < 0.5f) pose.item_pitch = 45 - 90 * raise;
    // Walking seen through the eyes: a small bob along a triangle wave of 1 s.
    if (o.looked_through && (p.input_keys & PLAYER_KEYS_MOVE) && !p.airborne)
        pose.bob = 0.02f * (4 * std::fabs(float(o.now - std::floor(o.now)) - 0.5f) - 1);
    return pose;
}

BodyPose player_body_pose(const Player& p, double now) {
    PoseOptions o;
    o.now = now;
    return player_body_pose(p, o);
}

PlayerPose player_pose(const Player& p, const PartShape& I, const PoseOptions& o) {
    PlayerPose pose;
    const BodyPose body = player_body_pose(p, o);
    pose.alive = p.alive;
    pose.crouched = body.crouch;
    pose.body = body_frames(body);

    glm::vec3 d = unit_or_zero(p.orientation_smooth);
    glm::vec3 flat(d.x, 0, d.z);
    float h = o.local ? (body.crouch ? 1.05f : 1.1f) : (body.crouch ? 0.8f : 0.85f);
    glm::vec3 origin = body.eye + glm::vec3(0, h, 0);

    // The dead body lies at the position, bobbing while it floats in the bottom water.
    glm::vec3 at = p.pos + glm::vec3(0, 0.25f, 0);
    // The offset runs between 0 and -0.2, so floating never lifts the body above its resting
    // height. 4 pi is three full periods of sin(1.5 t), so the wrap causes no jump and the float
    // argument stays small.
    if (p.velocity.y < 0.05f && p.pos.y < 1.5f)
        at.y += (std::sin(1.5f * float(std::fmod(o.now, 4 * 3.14159265358979))) - 1) * 0.1f;
    pose.dead = base(at, flat);

    // The intel hangs on the back of the torso in use, whose sizes are its hit box's.
    const BodyBox& T = body.crouch ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO;
    pose.intel = base(origin, glm::vec3(-d.z, 0, d.x));
    float f = body.crouch ? 0.125f : 0.25f;
    matrix_translate(pose.intel, 0.5f * (float(T.size_x) - I.xsiz) * T.scale,
                     -T.scale * (T.pivot_z - float(T.size_z) / 2 + f * I.zsiz),
                     (T.pivot_y + I.ypiv) * T.scale);
    // Scaling follows the offset, which is already in the torso's scale, so only the model is
    // resized. The test avoids dividing by 0.
    if (I.scale > 0) matrix_scale_uniform(pose.intel, T.scale / I.scale);
    return pose;
}

int hit_targets_of_players(const Player (&slots)[PLAYERS_MAX], double now,
                           HitTarget (&out)[PLAYERS_MAX]) {
    int n = 0;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = slots[id];
        if (!p.connected || !p.alive || !team_is_playing(p.team)) continue;
        // One NaN or infinity in either vector makes the sum non-finite, so a single test covers
        // all six values.
        if (!std::isfinite(p.pos.x + p.pos.y + p.pos.z + p.eye.x + p.eye.y + p.eye.z)) continue;
        // The id goes with the target because skipped slots leave no gap in out.
        out[n++] = HitTarget{id, p.pos, player_body_pose(p, now)};
    }
    return n;
}

PoseOptions player_view_options(const GameState& g, int id, double now) {
    PoseOptions o;
    o.now = now;
    o.local = is_local_slot(g, id);
    bool follows = (camera.mode == CAM_FREE_FLY || camera.mode == CAM_THIRD_PERSON) &&
                   camera.follow_eyes && (camera.follow_id & 0xFF) == id && g.players[id].alive;
    o.looked_through = (o.local && camera.mode == CAM_FIRST_PERSON) || follows;
    // The smoothed eye height is kept only while the player looks through its own eyes;
    // in any other view it would be stale.
    if (o.local && camera.mode == CAM_FIRST_PERSON) {
        o.has_eye_y = true;
        o.eye_y = g.local.eye_height;
    }
    return o;
}

void player_muzzle_update(int id, double now) {
    if (id < 0 || id >= PLAYERS_MAX) return;
    Player& p = game.players[id];
    // Posed with the camera's current options, so in first person the local player's casing starts
    // from the gun as seen there.
    const BodyFrames f = body_frames(player_body_pose(p, player_view_options(game, id, now)));
    player_muzzle(f.item, &p.gun_muzzle, &p.casing_dir);
}

void crosshair_target_update(GameState& g, double now, float reach) {
    g.crosshair = CrosshairTarget{};
    const glm::vec3 origin = camera.pos, dir = camera_view_direction();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = g.players[id];
        if (is_local_slot(g, id) || !p.connected || !p.alive || !team_is_playing(p.team)) continue;
        if (!std::isfinite(p.pos.x + p.pos.y + p.pos.z + p.eye.x + p.eye.y + p.eye.z)) continue;
        float dx = p.pos.x - origin.x, dz = p.pos.z - origin.z;
        // The negated <= also skips a NaN distance. Height plays no part in the reach.
        if (!(dx * dx + dz * dz <= reach * reach)) continue;
        PoseOptions o = player_view_options(g, id, now);
        if (o.looked_through) continue;
        BodyPose pose = player_body_pose(p, o);
        BodyPart part;
        float d = 0;
        // The first hit is taken at any distance, later ones only when strictly nearer, so a tie
        // keeps the lower id.
        if (body_nearest_part(body_hit_frames(body_frames(pose), pose.crouch, origin, dir), &part,
                              &d) &&
            (g.crosshair.player < 0 || d < g.crosshair.distance))
            g.crosshair = {id, part, d};
    }
}

void player_muzzle(const glm::mat4& item, glm::vec3* muzzle, glm::vec3* casing_dir) {
    // Two points one unit apart on the item's x axis: their difference drops the translation and
    // points along the item's -x.
    glm::vec4 a = item * glm::vec4(0.1f, 0, -0.3f, 1);
    glm::vec4 b = item * glm::vec4(1.1f, 0, -0.3f, 1);
    glm::vec3 pa = a.w != 0 ? glm::vec3(a) / a.w : glm::vec3(a);
    glm::vec3 pb = b.w != 0 ? glm::vec3(b) / b.w : glm::vec3(b);
    *muzzle = pa;
    *casing_dir = pa - pb;
}
