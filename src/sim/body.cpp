#include "sim/body.h"

#include "rules/coords.h"
#include "sim/raycast.h"

#include <cmath>

namespace {

// Position moves by velocity times this per step.
constexpr float MOVE_SCALE = 0.53333336f;

// Clip test in wire axes (x, y horizontal, z down): the map border blocks, the sky is
// free, below the bottom is blocked. NaN anywhere counts as blocked.
bool clip_blocked(const MapQuery& map, float x, float y, float z) {
    if (!(x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Z)) return true;
    if (z < 0) return false;
    if (!(z < 64)) return true;
    int row = int(z);
    if (row == 63) row = 62;
    const glm::ivec3 c = wire_cell_to_client(int(x), int(y), row);
    return map.solid(c.x, c.y, c.z);
}

bool corners_blocked(const MapQuery& map, float x, float y, float z) {
    return clip_blocked(map, x - 0.45f, y - 0.45f, z) ||
           clip_blocked(map, x - 0.45f, y + 0.45f, z) ||
           clip_blocked(map, x + 0.45f, y - 0.45f, z) || clip_blocked(map, x + 0.45f, y + 0.45f, z);
}

void emit(const BodyStepEnv& env, PlayerSound sound, glm::vec3 pos, bool local, bool attached) {
    if (!env.sounds.play) return;
    PlayerSoundEvent e{sound, env.id, pos, local, attached};
    env.sounds.play(env.sounds.ctx, e);
}

// Walks the box side at heights z + h, from its feet (h) up in steps of 0.9 until below
// `lowest`; true when nothing blocks. The feet are tested a hair above themselves: feet
// exactly on the ground's face (where a placement, or now and then a landing's rounding,
// leaves them) would find that face in the way, as a step to climb or a wall to stop at.
// Only an exact integer height moves to another cell row.
template <class Test> bool side_free(float z, float h, float lowest, Test blocked) {
    if (blocked(std::nextafter(z + h, -INFINITY))) return false;
    for (h -= 0.9f; h >= lowest; h -= 0.9f)
        if (blocked(z + h)) return false;
    return true;
}

} // namespace

void body_step_alive(Body& p, const BodyStepEnv& env) {
    const MapQuery& map = env.map;
    const uint8_t keys = p.input_keys;
    const bool crouch = keys & PLAYER_KEY_CROUCH;
    const bool sprint = keys & PLAYER_KEY_SPRINT;
    const bool own_sound = env.local && env.first_person;

    // In wire axes: x, y horizontal, z down.
    const WireVec3 at = client_position_to_wire(p.pos);
    const WireVec3 v = client_direction_to_wire(p.velocity);
    const WireVec3 o = client_direction_to_wire(p.orientation);
    float x = at.x, y = at.y, z = at.z;
    float vx = v.x, vy = v.y, vz = v.z;
    float ox = o.x, oy = o.y, oz = o.z;

    if (p.jump) {
        emit(env, p.wade ? PLAYER_SOUND_WATER_JUMP : PLAYER_SOUND_JUMP, p.pos, own_sound, false);
        p.jump = 0;
        vz = -0.36f;
    }

    const bool along = keys & (PLAYER_KEY_FORWARD | PLAYER_KEY_BACKWARD);
    const bool across = keys & (PLAYER_KEY_LEFT | PLAYER_KEY_RIGHT);
    const bool diagonal = along && across;
    float a;
    if (p.airborne)
        a = diagonal ? 0.0011785114f : 0.0016666668f;
    else if (crouch)
        a = diagonal ? 0.003535534f : 0.0050000004f;
    else if (((p.buttons & PLAYER_BUTTON_SECONDARY) && p.tool == TOOL_GUN) ||
             (keys & PLAYER_KEY_SNEAK))
        a = diagonal ? 0.0058925566f : 0.008333334f;
    else if (sprint)
        a = diagonal ? 0.015320647f : 0.021666666f;
    else
        a = diagonal ? 0.011785113f : 0.016666668f;

    if (keys & PLAYER_KEY_FORWARD) {
        vx += ox * a;
        vy += oy * a;
    } else if (keys & PLAYER_KEY_BACKWARD) {
        vx -= ox * a;
        vy -= oy * a;
    }
    // Looking straight up or down leaves no sideways direction.
    float l = std::sqrt(ox * ox + oy * oy);
    if (l > 0 && std::isfinite(l)) {
        float sx = -oy / l, sy = ox / l;
        if (keys & PLAYER_KEY_LEFT) {
            vx -= sx * a;
            vy -= sy * a;
        } else if (keys & PLAYER_KEY_RIGHT) {
            vx += sx * a;
            vy += sy * a;
        }
    }

    vz = (vz + 0.016666668f) / 1.0166667f;
    float friction = p.wade ? 1.1f : p.airborne ? 1.0166667f : 1.0666667f;
    vx /= friction;
    vy /= friction;
    const float fall_speed = vz;

    // Box move, one axis after the other.
    float nx = x + vx * MOVE_SCALE;
    float ny = y + vy * MOVE_SCALE;
    float offset = crouch ? 0.45f : 0.9f;
    float m = crouch ? 0.9f : 1.35f;
    float nz = z + offset;
    bool climb = false;
    const bool may_climb = !crouch && oz < 0.5f && !sprint;

    float s = vx < 0 ? -0.45f : 0.45f;
    auto x_blocked = [&](float at) {
        return clip_blocked(map, nx + s, y - 0.45f, at) || clip_blocked(map, nx + s, y + 0.45f, at);
    };
    if (side_free(nz, m, -1.36f, x_blocked)) {
        x = nx;
    } else if (may_climb && side_free(nz, 0.35f, -2.36f, x_blocked)) {
        x = nx;
        climb = true;
    } else {
        vx = 0;
    }

    s = vy < 0 ? -0.45f : 0.45f;
    auto y_blocked = [&](float at) {
        return clip_blocked(map, x - 0.45f, ny + s, at) || clip_blocked(map, x + 0.45f, ny + s, at);
    };
    if (side_free(nz, m, -1.36f, y_blocked)) {
        y = ny;
    } else if (may_climb && !climb && side_free(nz, 0.35f, -2.36f, y_blocked)) {
        y = ny;
        climb = true;
    } else if (!climb) {
        vy = 0;
    }

    if (climb) {
        vx *= 0.5f;
        vy *= 0.5f;
        p.climb_time = env.now;
        nz -= 1;
        m = -1.35f;
    } else {
        if (vz < 0) m = -m;
        nz += vz * MOVE_SCALE;
    }

    p.airborne = 1;
    if (corners_blocked(map, x, y, nz + m)) {
        if (vz >= 0) {
            p.wade = z > 61;
            p.airborne = 0;
        }
        vz = 0;
    } else {
        z = nz - offset;
    }

    float eye_z = z;
    if (!crouch) {
        float c = float(p.climb_time - env.now);
        if (c > -0.25f) eye_z += (c + 0.25f) * 4;
    }

    if (vz == 0 && fall_speed > 0.24f) {
        vx *= 0.5f;
        vy *= 0.5f;
        PlayerSound sound = fall_speed > 0.58f ? PLAYER_SOUND_FALL_HURT
                            : p.wade           ? PLAYER_SOUND_WATER_LAND
                                               : PLAYER_SOUND_LAND;
        emit(env, sound, wire_position_to_client({x, y, z}), own_sound, false);
    }

    p.pos = wire_position_to_client({x, y, z});
    p.eye = wire_position_to_client({x, y, eye_z});
    p.velocity = wire_direction_to_client({vx, vy, vz});

    if (keys & PLAYER_KEYS_MOVE) {
        float interval = sprint ? 0.3846154f : 0.5f;
        if (env.now - p.footstep_time > interval && !crouch && !(keys & PLAYER_KEY_SNEAK) &&
            !p.airborne && vx * vx + vy * vy > 0.015625f) {
            emit(env, p.wade ? PLAYER_SOUND_WADE : PLAYER_SOUND_FOOTSTEP, p.pos, env.local,
                 !env.local);
            p.footstep_time = env.now;
        }
        if (env.now - p.step_time > interval) {
            p.step_time = env.now;
            p.step_phase = !p.step_phase;
        }
    }
}

void body_step_dead(Body& p, const BodyStepEnv& env) {
    p.velocity.y -= 0.016666668f;
    glm::vec3 next = p.pos + p.velocity * MOVE_SCALE;
    if (box_hits_map(box_around(next, 0.35f, 0.075f, 0.35f), env.map)) {
        p.velocity.x *= 0.36f;
        p.velocity.y = -p.velocity.y * 0.36f;
        p.velocity.z *= 0.36f;
    } else {
        p.pos = next;
    }
}

float body_crouch(Body& p, bool crouch_held, const MapQuery& map) {
    bool crouched = p.input_keys & PLAYER_KEY_CROUCH;
    if (crouch_held && !crouched) {
        p.input_keys |= PLAYER_KEY_CROUCH;
        if (p.airborne) return 0;
        p.pos.y -= 0.9f;
        p.eye.y -= 0.9f;
        return -0.9f;
    }
    if (!crouch_held && crouched) {
        const WireVec3 w = client_position_to_wire(p.pos);
        const float x = w.x, y = w.y, z = w.z;
        if (p.airborne && !corners_blocked(map, x, y, z + 2.25f)) {
            // In the air the legs extend downwards; the head stays where it is.
            p.input_keys &= ~PLAYER_KEY_CROUCH;
            return 0;
        }
        if (!corners_blocked(map, x, y, z - 1.35f)) {
            p.input_keys &= ~PLAYER_KEY_CROUCH;
            p.pos.y += 0.9f;
            p.eye.y += 0.9f;
            return 0.9f;
        }
    }
    return 0;
}

bool body_box_free(const MapQuery& map, glm::vec3 pos, bool crouch) {
    // The box move's samples at the four corners, from the feet (offset and reach below
    // the position) up in steps of 0.9 to the top of the box, so every cell row the box
    // spans is tested. A hundredth in from the ends: a body resting on the ground or under
    // a ceiling fits even after its height went through the wire's 63 - z.
    const WireVec3 w = client_position_to_wire(pos);
    const float x = w.x, y = w.y, z = w.z;
    float feet = crouch ? 1.35f : 2.25f;
    for (float h = feet - 0.01f; h > -0.44f; h -= 0.9f)
        if (corners_blocked(map, x, y, z + h)) return false;
    return !corners_blocked(map, x, y, z - 0.44f);
}

void body_spawn(Body& b, int team, glm::vec3 pos) {
    b.jump = b.airborne = b.wade = 0;
    b.input_keys = 0;
    b.buttons = 0;
    b.velocity = glm::vec3(0);
    b.alive = 1;
    b.tool = TOOL_GUN;
    if (finite3(pos)) b.pos = b.eye = pos;
    b.orientation = b.orientation_smooth = glm::vec3(team == 0 ? 1.0f : -1.0f, 0, 0);
}

glm::vec3 body_shot_origin(const Body& b) {
    bool crouch = b.input_keys & PLAYER_KEY_CROUCH;
    return b.eye + glm::vec3(0, crouch ? 1.05f : 1.1f, 0);
}
