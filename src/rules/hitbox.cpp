#include "rules/hitbox.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>

// Pivots and sizes are in voxels, scaled by 0.1. For the head, the frame's X runs from -0.25 to
// 0.35 and its Y (from pivot_z and size_z) from -0.05 to 0.55.
const BodyBox HITBOX_HEAD{2.5f, 2.5f, 0.5f, 6, 6, 6, 0.1f};
const BodyBox HITBOX_TORSO{3.5f, 1.5f, 9.5f, 8, 4, 9, 0.1f};
const BodyBox HITBOX_TORSO_CROUCHED{3.5f, 6.5f, 6.5f, 8, 8, 7, 0.1f};
const BodyBox HITBOX_LEG{1.0f, 1.5f, 12.0f, 3, 5, 12, 0.1f};
const BodyBox HITBOX_LEG_CROUCHED{1.0f, 1.5f, 7.0f, 3, 7, 8, 0.1f};
const BodyBox HITBOX_ITEM{5.5f, -0.5f, 5.5f, 2, 9, 6, 0.1f};
const BodyBox HITBOX_ARMS{-3.5f, 4.25f, 1.5f, 3, 14, 2, 0.1f};

namespace {

constexpr float PI = 3.14159265358979f;

// The drawing's matrix steps (post-multiplying, degrees), on any matrix.
void translate(glm::mat4& m, float x, float y, float z) {
    m = glm::translate(m, glm::vec3(x, y, z));
}
void rotate(glm::mat4& m, float degrees, float ax, float ay, float az) {
    m = glm::rotate(m, degrees * PI / 180.0f, glm::vec3(ax, ay, az));
}
// Turns the frame's +X towards (dx, dy, dz): about Y by -atan2(dz, dx), then about Z by
// asin(dy) of the unit direction (a zero direction stays unturned).
void turn_to(glm::mat4& m, float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len != 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    rotate(m, -std::atan2(dz, dx) * 180.0f / PI, 0, 1, 0);
    // A unit vector's y may round to just past 1.
    if (dy != 0.0f) rotate(m, std::asin(std::clamp(dy, -1.0f, 1.0f)) * 180.0f / PI, 0, 0, 1);
}

glm::vec3 unit_or_zero(glm::vec3 v) {
    float l = glm::length(v);
    // A zero or non-finite length returns v as it came, so nothing is divided by zero.
    return l > 0 && std::isfinite(l) ? v / l : v;
}

// A part's base: at the eye raised by h, turned to face f, then a quarter turn about y.
glm::mat4 base(glm::mat4 m, glm::vec3 eye, float h, glm::vec3 f) {
    translate(m, eye.x, eye.y + h, eye.z);
    turn_to(m, f.x, f.y, f.z);
    // turn_to left +X facing f; this turn makes +Z the forward axis, so later offsets read as x
    // aside, y up and z ahead.
    rotate(m, 90, 0, 1, 0);
    return m;
}

} // namespace

bool hit_within_reach(glm::vec3 eye, glm::vec3 victim_pos, bool melee) {
    return glm::length(victim_pos - eye) <= (melee ? HIT_REACH_MELEE : HIT_REACH_GUN);
}

bool body_box_hit(const BodyBox& box, const glm::mat4& frame, glm::vec3 origin, glm::vec3 direction,
                  float* distance) {
    // Moving the ray into the frame makes the box axis-aligned. The w of 1 lets the origin take
    // the frame's translation, the w of 0 keeps it off the direction.
    glm::mat4 inv = glm::inverse(frame);
    glm::vec4 o = inv * glm::vec4(origin, 1.0f);
    glm::vec4 d = inv * glm::vec4(direction, 0.0f);
    // The frame's Y slab takes the box's z size, its Z slab the y size.
    const float pivot[3] = {box.pivot_x, box.pivot_z, box.pivot_y};
    const float size[3] = {float(box.size_x), float(box.size_z), float(box.size_y)};
    float tmin = -INFINITY, tmax = INFINITY;
    for (int axis = 0; axis < 3; axis++) {
        float low = -box.scale * pivot[axis];
        float high = box.scale * (size[axis] - pivot[axis]);
        if (!std::isfinite(o[axis]) || !std::isfinite(d[axis])) return false;
        if (d[axis] == 0.0f) {
            // Parallel: 0 / 0 would decide nothing for an origin on the plane.
            if (o[axis] < low || o[axis] > high) return false;
            continue;
        }
        // The ray is inside the box between the latest entry and the earliest exit over the three
        // slabs. The min and max below sort t1 and t2, as a negative direction meets the high
        // plane first.
        float t1 = (low - o[axis]) / d[axis];
        float t2 = (high - o[axis]) / d[axis];
        tmin = std::max(tmin, std::min(t1, t2));
        tmax = std::min(tmax, std::max(t1, t2));
    }
    // An origin inside the box gives an entry of 0; a box wholly behind has a negative exit and
    // fails the next test. Touching just an edge, where entry equals exit, is a miss.
    tmin = std::max(tmin, 0.0f);
    if (!(tmax > tmin)) return false;
    if (distance) *distance = tmin * glm::length(glm::vec3(d));
    return true;
}

float body_leg_swing(float since_step, bool step_phase, bool sprint) {
    // A step lasts 0.5 s walking and about 0.385 s sprinting. Walking, 0.375 s into a step gives n
    // = 0.75 and a swing of 0.5. Nothing is clamped, so the result stays within -1..1 only while
    // since_step is within the interval.
    float n = since_step / (sprint ? 0.3846154f : 0.5f);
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

    f.torso = base(id, p.eye, h, flat);

    // The leg models hang from the torso's lower edge; their sizes are the boxes' sizes.
    const BodyBox& torso = p.crouch ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO;
    const BodyBox& leg = p.crouch ? HITBOX_LEG_CROUCHED : HITBOX_LEG;
    // Speed along the horizontal facing (v) and across it (u).
    glm::vec3 along = unit_or_zero(flat);
    float v = p.velocity.x * along.x + p.velocity.z * along.z;
    float u = p.velocity.x * -along.z + p.velocity.z * along.x;
    for (int i = 0; i < 2; i++) {
        float s = i == 0 ? 1.0f : -1.0f;
        glm::mat4 l = base(id, p.eye, h, flat);
        float side = s * 0.05f * float(torso.size_x - leg.size_x);
        if (p.crouch)
            translate(l, side, -0.06f * float(torso.size_z), -0.075f * float(torso.size_z));
        else
            translate(l, side, -0.1f * float(torso.size_z), 0);
        float swing = s * 45.0f * 4 * p.leg_swing;
        rotate(l, v * swing, 1, 0, 0);
        rotate(l, u * swing, 0, 0, 1);
        f.legs[i] = l;
    }

    glm::mat4 a = id;
    if (p.looked_through) {
        a = base(a, p.eye, h, d);
        translate(a, 0, -0.2f, -0.2f);
    } else {
        translate(a, 0, 0.1f * (p.crouch ? 1.0f : 0.0f) - 0.2f, 0);
        a = base(a, p.eye, h, d);
    }
    if (p.sprint && !p.crouch) rotate(a, 45, 1, 0, 0);
    glm::mat4 held = a;
    if (p.item_pitch != 0) rotate(held, p.item_pitch, 1, 0, 0);
    for (glm::mat4* m : {&a, &held}) {
        if (p.spade_tilt != 0) rotate(*m, p.spade_tilt, 1, 0, 0);
        if (p.spade_roll != 0) rotate(*m, p.spade_roll, 0, 1, 0);
    }
    if (p.bob != 0) translate(held, 0, p.bob, 0);
    f.arms = a;
    f.held = held;
    f.item = held;
    translate(f.item, -0.34f, 0, 1.0f);
    return f;
}

BodyHits body_hit_test(const BodyPose& pose, glm::vec3 origin, glm::vec3 direction) {
    return body_hit_frames(body_frames(pose), pose.crouch, origin, direction);
}

BodyHits body_hit_frames(const BodyFrames& f, bool crouch, glm::vec3 origin, glm::vec3 direction) {
    BodyHits r;
    auto test = [&](BodyPart part, const glm::mat4& frame, const BodyBox& box) {
        float d = 0;
        if (!body_box_hit(box, frame, origin, direction, &d)) return;
        // The distance is compared only once the part has a hit, since its initial 0 would
        // otherwise beat every real one.
        if (!r.hit[part] || d < r.distance[part]) r.distance[part] = d;
        r.hit[part] = true;
    };
    test(BODY_HEAD, f.head, HITBOX_HEAD);
    test(BODY_TORSO, f.torso, crouch ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO);
    for (const glm::mat4& leg : f.legs)
        test(BODY_LEGS, leg, crouch ? HITBOX_LEG_CROUCHED : HITBOX_LEG);
    test(BODY_ARMS, f.arms, HITBOX_ITEM);
    // Turned on a copy, as the arms lie 45 degrees across the frame that the item box uses
    // unturned.
    glm::mat4 arms = f.arms;
    rotate(arms, -45, 0, 1, 0);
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
    // On a miss the caller's outputs are left untouched; either pointer may be null.
    if (any) {
        if (part) *part = which;
        if (distance) *distance = best;
    }
    return any;
}
