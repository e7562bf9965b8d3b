#include "game/player_pose.h"

#include "matrix/matrix.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

CrosshairTarget crosshair_target;

namespace {

constexpr float DEG = 180.0f / 3.14159265358979f;

float frac(float v) {
    return v - std::floor(v);
}

// matrix_face_direction on a matrix of our own: +X along the direction.
void face(glm::mat4& m, glm::vec3 d) {
    float len = glm::length(d);
    if (len != 0.0f && std::isfinite(len)) d /= len;
    matrix_rotate(m, -std::atan2(d.z, d.x) * DEG, 0, 1, 0);
    if (d.y != 0.0f) matrix_rotate(m, std::asin(std::clamp(d.y, -1.0f, 1.0f)) * DEG, 0, 0, 1);
}

glm::vec3 unit_or_zero(glm::vec3 v) {
    float len = glm::length(v);
    return len > 0.0f && std::isfinite(len) ? v / len : glm::vec3(0);
}

glm::mat4 translated(glm::vec3 at) {
    glm::mat4 m(1.0f);
    matrix_translate(m, at.x, at.y, at.z);
    return m;
}

// The part base: at the origin, facing f, turned so the model's y runs forward.
glm::mat4 base(glm::vec3 origin, glm::vec3 f) {
    glm::mat4 m = translated(origin);
    face(m, f);
    matrix_rotate(m, 90, 0, 1, 0);
    return m;
}

const HitBox BOX_HEAD = {2.5f, 2.5f, 0.5f, 6, 6, 6, 0.1f};
const HitBox BOX_TORSO = {3.5f, 1.5f, 9.5f, 8, 4, 9, 0.1f};
const HitBox BOX_TORSO_CROUCHED = {3.5f, 6.5f, 6.5f, 8, 8, 7, 0.1f};
const HitBox BOX_LEG = {1, 1.5f, 12, 3, 5, 12, 0.1f};
const HitBox BOX_LEG_CROUCHED = {1, 1.5f, 7, 3, 7, 8, 0.1f};
const HitBox BOX_ITEM = {5.5f, -0.5f, 5.5f, 2, 9, 6, 0.1f};
const HitBox BOX_ARMS = {-3.5f, 4.25f, 1.5f, 3, 14, 2, 0.1f};

// matrix_ray_box_hit in the given frame.
bool box_hit(const glm::mat4& frame, const HitBox& box, glm::vec3 o, glm::vec3 d, float* dist) {
    glm::mat4 saved = matrix_model;
    matrix_model = frame;
    const float ray[6] = {o.x, o.y, o.z, d.x, d.y, d.z};
    bool hit = matrix_ray_box_hit(box, ray, dist);
    matrix_model = saved;
    return hit;
}

} // namespace

SpadeSwing spade_swing_angles(const Player& p, bool looked_through, float now) {
    SpadeSwing s;
    float t = now - p.spade_time;
    if (looked_through) {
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
                float k = std::min((t - 0.7f) / 0.3f, 1.0f);
                s.tilt = (1 - k) * 60;
                s.roll = k * 22.5f - 22.5f;
            }
        }
        return s;
    }
    float rate = (p.buttons & PLAYER_BUTTON_PRIMARY)     ? 2.5f
                 : (p.buttons & PLAYER_BUTTON_SECONDARY) ? 0.5f
                                                         : 0;
    if (rate > 0) {
        float d = frac(t * rate);
        s.tilt = ((d < 0.5f ? 4 * d - 1 : 3 - 4 * d) + 1) * 0.5f * 60;
    }
    return s;
}

PlayerPose player_pose(const Player& p, const PlayerBody& body, const PoseOptions& o) {
    PlayerPose pose;
    pose.alive = p.alive;
    pose.crouched = (p.input_keys & PLAYER_KEY_CROUCH) != 0;
    const bool crouch = pose.crouched;
    const bool sprint = (p.input_keys & PLAYER_KEY_SPRINT) != 0;
    const PartShape& T = crouch ? body.torso_crouched : body.torso;
    const PartShape& L = crouch ? body.leg_crouched : body.leg;
    const PartShape& I = body.intel;

    glm::vec3 d = unit_or_zero(p.orientation_smooth);
    glm::vec3 flat(d.x, 0, d.z);
    glm::vec3 eye = p.eye;
    if (o.has_eye_y) eye.y = o.eye_y;
    float h = o.local ? (crouch ? 1.05f : 1.1f) : (crouch ? 0.8f : 0.85f);
    glm::vec3 origin = eye + glm::vec3(0, h, 0);

    // The dead body lies at the position, bobbing while it floats in the bottom water.
    glm::vec3 at = p.pos + glm::vec3(0, 0.25f, 0);
    if (p.velocity.y < 0.05f && p.pos.y < 1.5f) at.y += (std::sin(1.5f * o.now) - 1) * 0.1f;
    pose.dead = base(at, flat);

    pose.head = base(origin, d);
    float m = glm::length(p.orientation);
    if (!std::isfinite(m)) m = 1;
    matrix_translate(pose.head, 0, (m - 1) * body.head.scale * body.head.zpiv, 0);
    matrix_scale_uniform(pose.head, m);

    pose.torso = base(origin, flat);

    pose.intel = base(origin, glm::vec3(-d.z, 0, d.x));
    float f = crouch ? 0.125f : 0.25f;
    matrix_translate(pose.intel, 0.5f * (T.xsiz - I.xsiz) * T.scale,
                     -T.scale * (T.zpiv - T.zsiz / 2 + f * I.zsiz), (T.ypiv + I.ypiv) * T.scale);
    if (I.scale > 0) matrix_scale_uniform(pose.intel, T.scale / I.scale);

    // Legs swing with the step: along the facing about x, across it about z.
    float period = sprint ? 0.3846154f : 0.5f;
    float w = 2 * ((o.now - p.step_time) / period) - 1;
    if (!p.step_phase) w = -w;
    glm::vec3 facing = unit_or_zero(flat);
    float v = p.velocity.x * facing.x + p.velocity.z * facing.z;
    float u = p.velocity.x * facing.z - p.velocity.z * facing.x;
    for (int leg = 0; leg < 2; leg++) {
        float s = leg == 0 ? 1.0f : -1.0f;
        glm::mat4& l = pose.legs[leg];
        l = base(origin, flat);
        if (crouch)
            matrix_translate(l, s * 0.05f * (T.xsiz - L.xsiz), -0.06f * T.zsiz, -0.075f * T.zsiz);
        else
            matrix_translate(l, s * 0.05f * (T.xsiz - L.xsiz), -0.1f * T.zsiz, 0);
        matrix_rotate(l, v * 4 * w * 45 * s, 1, 0, 0);
        matrix_rotate(l, u * 4 * w * 45 * s, 0, 0, 1);
    }

    glm::mat4 a;
    if (o.looked_through) {
        a = base(origin, d);
        matrix_translate(a, 0, -0.2f, -0.2f);
    } else {
        a = translated(glm::vec3(0, 0.1f * (crouch ? 1 : 0) - 0.2f, 0));
        a = a * base(origin, d);
    }
    if (sprint && !crouch) matrix_rotate(a, 45, 1, 0, 0);
    glm::mat4 hit = a;
    float raise = o.now - p.item_show_time;
    if (raise >= 0 && raise < 0.5f) matrix_rotate(a, 45 - 90 * raise, 1, 0, 0);
    if (p.tool == TOOL_SPADE) {
        SpadeSwing swing = spade_swing_angles(p, o.looked_through, o.now);
        for (glm::mat4* frame : {&a, &hit}) {
            matrix_rotate(*frame, swing.tilt, 1, 0, 0);
            matrix_rotate(*frame, swing.roll, 0, 1, 0);
        }
    }
    // Walking seen through the eyes: a small bob along a triangle wave of 1 s.
    if (o.looked_through && (p.input_keys & PLAYER_KEYS_MOVE) && !p.airborne) {
        float tri = 4 * std::fabs(frac(o.now) - 0.5f) - 1;
        matrix_translate(a, 0, 0.02f * tri, 0);
    }
    pose.arms = a;
    pose.arms_hit = hit;
    pose.item = a;
    matrix_translate(pose.item, -0.34f, 0, 1.0f);
    return pose;
}

void player_muzzle(const glm::mat4& item, glm::vec3* muzzle, glm::vec3* casing_dir) {
    glm::vec4 a = item * glm::vec4(0.1f, 0, -0.3f, 1);
    glm::vec4 b = item * glm::vec4(1.1f, 0, -0.3f, 1);
    glm::vec3 pa = a.w != 0 ? glm::vec3(a) / a.w : glm::vec3(a);
    glm::vec3 pb = b.w != 0 ? glm::vec3(b) / b.w : glm::vec3(b);
    *muzzle = pa;
    *casing_dir = pa - pb;
}

PartHits player_hit_test(const PlayerPose& pose, glm::vec3 o, glm::vec3 d) {
    PartHits h;
    auto test = [&](int part, const glm::mat4& frame, const HitBox& box) {
        float dist = 0;
        if (!box_hit(frame, box, o, d, &dist)) return;
        if (!h.hit[part] || dist < h.distance[part]) h.distance[part] = dist;
        h.hit[part] = true;
    };
    test(BODY_HEAD, pose.head, BOX_HEAD);
    test(BODY_TORSO, pose.torso, pose.crouched ? BOX_TORSO_CROUCHED : BOX_TORSO);
    for (const glm::mat4& leg : pose.legs)
        test(BODY_LEGS, leg, pose.crouched ? BOX_LEG_CROUCHED : BOX_LEG);
    test(BODY_ARMS, pose.arms_hit, BOX_ITEM);
    glm::mat4 arms = pose.arms_hit;
    matrix_rotate(arms, -45, 0, 1, 0);
    test(BODY_ARMS, arms, BOX_ARMS);
    return h;
}

int player_hit_part(const PartHits& h, float* distance) {
    constexpr float NONE = std::numeric_limits<float>::infinity();
    int part = h.hit[BODY_ARMS] ? BODY_ARMS : -1;
    float best = h.hit[BODY_ARMS] ? h.distance[BODY_ARMS] : NONE;
    for (int p : {BODY_LEGS, BODY_TORSO, BODY_HEAD})
        if (h.hit[p] && h.distance[p] < best) {
            best = h.distance[p];
            part = p;
        }
    if (distance) *distance = best;
    return part;
}
