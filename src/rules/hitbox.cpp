#include "rules/hitbox.h"

#include <glm/geometric.hpp>

#include <cmath>

const HitBox HITBOX_HEAD{2.5f, 2.5f, 0.5f, 6, 6, 6, 0.1f};
const HitBox HITBOX_TORSO{3.5f, 1.5f, 9.5f, 8, 4, 9, 0.1f};
const HitBox HITBOX_TORSO_CROUCHED{3.5f, 6.5f, 6.5f, 8, 8, 7, 0.1f};
const HitBox HITBOX_LEG{1.0f, 1.5f, 12.0f, 3, 5, 12, 0.1f};
const HitBox HITBOX_LEG_CROUCHED{1.0f, 1.5f, 7.0f, 3, 7, 8, 0.1f};
const HitBox HITBOX_ITEM{5.5f, -0.5f, 5.5f, 2, 9, 6, 0.1f};
const HitBox HITBOX_ARMS{-3.5f, 4.25f, 1.5f, 3, 14, 2, 0.1f};

namespace {

glm::vec3 unit_or_zero(glm::vec3 v) {
    float l = glm::length(v);
    return l > 0 && std::isfinite(l) ? v / l : v;
}

// A part's base: at the eye raised by h, turned to face f, then a quarter turn about y.
glm::mat4 base(glm::mat4 m, glm::vec3 eye, float h, glm::vec3 f) {
    matrix_translate(m, eye.x, eye.y + h, eye.z);
    matrix_turn_to(m, f.x, f.y, f.z);
    matrix_rotate(m, 90, 0, 1, 0);
    return m;
}

} // namespace

float body_leg_swing(float now, float step_time, bool step_phase, bool sprint) {
    float n = (now - step_time) / (sprint ? 0.3846154f : 0.5f);
    float w = 2 * n - 1;
    return step_phase ? w : -w;
}

BodyFrames body_frames(const BodyPose& p) {
    const glm::mat4 id(1.0f);
    const float h = p.local ? (p.crouch ? 1.05f : 1.1f) : (p.crouch ? 0.8f : 0.85f);
    const glm::vec3 d = unit_or_zero(p.facing);
    const glm::vec3 flat(d.x, 0, d.z);
    BodyFrames f;

    f.head = base(id, p.eye, h, d);
    float m = glm::length(p.orientation);
    if (!std::isfinite(m)) m = 1;
    matrix_translate(f.head, 0, (m - 1) * HITBOX_HEAD.scale * HITBOX_HEAD.pivot_z, 0);
    matrix_scale_uniform(f.head, m);

    f.torso = base(id, p.eye, h, flat);

    // The leg models hang from the torso's lower edge; their sizes are the boxes' sizes.
    const HitBox& torso = p.crouch ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO;
    const HitBox& leg = p.crouch ? HITBOX_LEG_CROUCHED : HITBOX_LEG;
    // Speed along the horizontal facing (v) and across it (u).
    glm::vec3 along = unit_or_zero(flat);
    float v = p.velocity.x * along.x + p.velocity.z * along.z;
    float u = p.velocity.x * -along.z + p.velocity.z * along.x;
    for (int i = 0; i < 2; i++) {
        float s = i == 0 ? 1.0f : -1.0f;
        glm::mat4 l = base(id, p.eye, h, flat);
        float side = s * 0.05f * float(torso.size_x - leg.size_x);
        if (p.crouch)
            matrix_translate(l, side, -0.06f * float(torso.size_z), -0.075f * float(torso.size_z));
        else
            matrix_translate(l, side, -0.1f * float(torso.size_z), 0);
        float swing = s * 45.0f * 4 * p.leg_swing;
        matrix_rotate(l, v * swing, 1, 0, 0);
        matrix_rotate(l, u * swing, 0, 0, 1);
        f.legs[i] = l;
    }

    glm::mat4 a = id;
    if (p.looked_through) {
        a = base(a, p.eye, h, d);
        matrix_translate(a, 0, -0.2f, -0.2f);
    } else {
        matrix_translate(a, 0, 0.1f * (p.crouch ? 1.0f : 0.0f) - 0.2f, 0);
        a = base(a, p.eye, h, d);
    }
    if (p.sprint && !p.crouch) matrix_rotate(a, 45, 1, 0, 0);
    if (p.item_pitch != 0) matrix_rotate(a, p.item_pitch, 1, 0, 0);
    if (p.spade_tilt != 0) matrix_rotate(a, p.spade_tilt, 1, 0, 0);
    if (p.spade_roll != 0) matrix_rotate(a, p.spade_roll, 0, 1, 0);
    f.arms = a;
    return f;
}

BodyHits body_hit_test(const BodyPose& pose, glm::vec3 origin, glm::vec3 direction) {
    const BodyFrames f = body_frames(pose);
    const float ray[6] = {origin.x, origin.y, origin.z, direction.x, direction.y, direction.z};
    BodyHits r;
    auto test = [&](BodyPart part, const glm::mat4& frame, const HitBox& box) {
        float d = 0;
        if (!matrix_box_hit(frame, box, ray, &d)) return;
        if (!r.hit[part] || d < r.distance[part]) r.distance[part] = d;
        r.hit[part] = true;
    };
    test(BODY_HEAD, f.head, HITBOX_HEAD);
    test(BODY_TORSO, f.torso, pose.crouch ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO);
    for (const glm::mat4& leg : f.legs)
        test(BODY_LEGS, leg, pose.crouch ? HITBOX_LEG_CROUCHED : HITBOX_LEG);
    test(BODY_ARMS, f.arms, HITBOX_ITEM);
    glm::mat4 arms = f.arms;
    matrix_rotate(arms, -45, 0, 1, 0);
    test(BODY_ARMS, arms, HITBOX_ARMS);
    return r;
}

bool body_nearest_part(const BodyHits& hits, BodyPart* part, float* distance) {
    static constexpr BodyPart ORDER[BODY_PARTS] = {BODY_ARMS, BODY_LEGS, BODY_TORSO, BODY_HEAD};
    bool any = false;
    float best = INFINITY;
    BodyPart which = BODY_TORSO;
    for (BodyPart p : ORDER) {
        if (hits.hit[p] && hits.distance[p] < best) {
            best = hits.distance[p];
            which = p;
            any = true;
        }
    }
    if (any) {
        if (part) *part = which;
        if (distance) *distance = best;
    }
    return any;
}
