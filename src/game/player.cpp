#include "game/player.h"

#include "game/raycast.h"
#include "rules/timing.h"
#include "rules/weapons.h"

#include "core/text.h"

#include <cmath>
#include <cstring>

Player players[PLAYERS_MAX];
LocalPlayer local_player;

namespace {

// Position moves by velocity times this per step.
constexpr float MOVE_SCALE = 0.53333336f;

bool finite3(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Clip test in the map frame (x, y horizontal, z down): the map border blocks, the sky is
// free, below the bottom is blocked. NaN anywhere counts as blocked.
bool clip_blocked(const MapQuery& map, float x, float y, float z) {
    if (!(x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Z)) return true;
    if (z < 0) return false;
    if (!(z < 64)) return true;
    int row = int(z);
    if (row == 63) row = 62;
    return map.solid(int(x), 63 - row, int(y));
}

bool corners_blocked(const MapQuery& map, float x, float y, float z) {
    return clip_blocked(map, x - 0.45f, y - 0.45f, z) ||
           clip_blocked(map, x - 0.45f, y + 0.45f, z) ||
           clip_blocked(map, x + 0.45f, y - 0.45f, z) || clip_blocked(map, x + 0.45f, y + 0.45f, z);
}

void emit(const PlayerStepEnv& env, PlayerSound sound, glm::vec3 pos, bool local, bool attached) {
    if (!env.sounds.play) return;
    PlayerSoundEvent e{sound, env.id, pos, local, attached};
    env.sounds.play(env.sounds.ctx, e);
}

// Walks the box side from height h down in steps of 0.9; true when nothing blocks.
template <class Test> bool side_free(float h, float lowest, Test blocked) {
    for (; h >= lowest; h -= 0.9f)
        if (blocked(h)) return false;
    return true;
}

} // namespace

int weapon_magazine(int weapon) {
    const WeaponSpec* w = weapon_spec(weapon);
    return w ? w->magazine : 0;
}
int weapon_reserve(int weapon) {
    const WeaponSpec* w = weapon_spec(weapon);
    return w ? w->reserve : 0;
}
const char* weapon_name(int weapon) {
    const WeaponSpec* w = weapon_spec(weapon);
    return w ? w->name : "";
}

void players_reset() {
    for (Player& p : players) {
        p.connected = 0;
        p.alive = 0;
        p.tool = TOOL_GUN;
        p.velocity = glm::vec3(0);
        p.jump = p.airborne = p.wade = 0;
        p.input_keys = 0;
        p.buttons = 0;
        p.kills = 0;
        p.color[0] = p.color[1] = p.color[2] = 111;
    }
}

const char* player_sound_file(PlayerSound sound, unsigned variant) {
    static const char* const footsteps[4] = {"wav/footstep1.wav", "wav/footstep2.wav",
                                             "wav/footstep3.wav", "wav/footstep4.wav"};
    static const char* const wades[4] = {"wav/wade1.wav", "wav/wade2.wav", "wav/wade3.wav",
                                         "wav/wade4.wav"};
    switch (sound) {
    case PLAYER_SOUND_JUMP:
        return "wav/jump.wav";
    case PLAYER_SOUND_WATER_JUMP:
        return "wav/waterjump.wav";
    case PLAYER_SOUND_LAND:
        return "wav/land.wav";
    case PLAYER_SOUND_WATER_LAND:
        return "wav/waterland.wav";
    case PLAYER_SOUND_FALL_HURT:
        return "wav/fallhurt.wav";
    case PLAYER_SOUND_FOOTSTEP:
        return footsteps[variant % 4];
    case PLAYER_SOUND_WADE:
        return wades[variant % 4];
    }
    return "";
}

void player_step_alive(Player& p, const PlayerStepEnv& env) {
    const MapQuery& map = env.map;
    const uint8_t keys = p.input_keys;
    const bool crouch = keys & PLAYER_KEY_CROUCH;
    const bool sprint = keys & PLAYER_KEY_SPRINT;
    const bool own_sound = env.local && env.first_person;

    // Map frame: x, y horizontal, z down.
    float x = p.pos.x, y = p.pos.z, z = 63.0f - p.pos.y;
    float vx = p.velocity.x, vy = p.velocity.z, vz = -p.velocity.y;
    float ox = p.orientation.x, oy = p.orientation.z, oz = -p.orientation.y;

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
    auto x_blocked = [&](float h) {
        return clip_blocked(map, nx + s, y - 0.45f, nz + h) ||
               clip_blocked(map, nx + s, y + 0.45f, nz + h);
    };
    if (side_free(m, -1.36f, x_blocked)) {
        x = nx;
    } else if (may_climb && side_free(0.35f, -2.36f, x_blocked)) {
        x = nx;
        climb = true;
    } else {
        vx = 0;
    }

    s = vy < 0 ? -0.45f : 0.45f;
    auto y_blocked = [&](float h) {
        return clip_blocked(map, x - 0.45f, ny + s, nz + h) ||
               clip_blocked(map, x + 0.45f, ny + s, nz + h);
    };
    if (side_free(m, -1.36f, y_blocked)) {
        y = ny;
    } else if (may_climb && !climb && side_free(0.35f, -2.36f, y_blocked)) {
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
        emit(env, sound, glm::vec3(x, 63.0f - z, y), own_sound, false);
    }

    p.pos = glm::vec3(x, 63.0f - z, y);
    p.eye = glm::vec3(x, 63.0f - eye_z, y);
    p.velocity = glm::vec3(vx, -vz, vy);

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

void player_step_dead(Player& p, const PlayerStepEnv& env) {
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

void player_physics_step(const MapQuery& map, double now, bool first_person) {
    PlayerStepEnv env;
    env.map = map;
    env.now = now;
    env.sounds.play = [](void*, const PlayerSoundEvent& e) { game_seams.player_sound(e); };
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected) continue;
        env.id = id;
        env.local = id == local_player.id;
        env.first_person = env.local && first_person;
        if (p.alive)
            player_step_alive(p, env);
        else
            player_step_dead(p, env);
        if (env.first_person && p.alive) local_player.eye_height = p.eye.y - 0.4f * p.velocity.y;
    }
}

void players_smooth_orientation(float step) {
    // Exponential smoothing with weights that sum to 1 at any step length.
    float keep = std::pow(0.9f, 60.0f * step);
    if (!std::isfinite(keep)) return;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected || id == local_player.id) continue;
        p.orientation_smooth = p.orientation_smooth * keep + p.orientation * (1 - keep);
        if (!finite3(p.orientation_smooth)) p.orientation_smooth = p.orientation;
    }
}

void player_remote_update(Player& p, glm::vec3 pos, glm::vec3 orientation) {
    if (finite3(pos)) {
        glm::vec3 d = pos - p.pos;
        float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (!(dist2 <= 0.01f)) p.pos = pos; // also replaces a NaN position
    }
    if (finite3(orientation)) p.orientation = orientation;
}

float player_crouch(Player& p, bool crouch_held, const MapQuery& map) {
    bool crouched = p.input_keys & PLAYER_KEY_CROUCH;
    if (crouch_held && !crouched) {
        p.input_keys |= PLAYER_KEY_CROUCH;
        if (p.airborne) return 0;
        p.pos.y -= 0.9f;
        p.eye.y -= 0.9f;
        return -0.9f;
    }
    if (!crouch_held && crouched) {
        float x = p.pos.x, y = p.pos.z, z = 63.0f - p.pos.y;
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

bool player_box_free(const MapQuery& map, glm::vec3 pos, bool crouch) {
    // The box move's samples at the four corners, from the feet (offset and reach below
    // the position) up in steps of 0.9 to the top of the box, so every cell row the box
    // spans is tested. A hundredth in from the ends: a body resting on the ground or under
    // a ceiling fits even after its height went through the wire's 63 - z.
    float x = pos.x, y = pos.z, z = 63.0f - pos.y;
    float feet = crouch ? 1.35f : 2.25f;
    for (float h = feet - 0.01f; h > -0.44f; h -= 0.9f)
        if (corners_blocked(map, x, y, z + h)) return false;
    return !corners_blocked(map, x, y, z - 0.44f);
}

bool player_tool_check(Player& p, LocalPlayer& local, double now) {
    uint8_t tool = p.tool;
    if (tool == TOOL_GRENADE && local.grenades == 0) {
        local.tool_previous = TOOL_GRENADE;
        tool = TOOL_GUN;
    }
    if (tool == TOOL_GUN && local.ammo + local.ammo_reserve <= 0) {
        local.tool_previous = TOOL_GUN;
        tool = TOOL_BLOCK;
    }
    if (tool == TOOL_BLOCK && local.blocks == 0) {
        local.tool_previous = TOOL_BLOCK;
        tool = TOOL_SPADE;
    }
    if (tool == p.tool) return false;
    p.tool = tool;
    player_tool_changed(p, now);
    return true;
}

void player_tool_changed(Player& p, double now) {
    if (p.buttons & PLAYER_BUTTON_PRIMARY) p.primary_time = now + TIMING_TOOL_CHANGE_BUTTONS;
    if (p.buttons & PLAYER_BUTTON_SECONDARY) p.secondary_time = now + TIMING_TOOL_CHANGE_BUTTONS;
    // The gun waits as it does after a sprint.
    p.sprint_time = now;
    player_item_raise(p, now);
    p.tool_time = now + TIMING_TOOL_CHANGE_LOCK;
}

uint8_t player_buttons(const Player& p, bool left, bool right, bool hold_down_sights) {
    const bool sprinting = p.input_keys & PLAYER_KEY_SPRINT;
    uint8_t buttons = p.buttons & PLAYER_BUTTON_SECONDARY;
    if (left) buttons |= PLAYER_BUTTON_PRIMARY;
    // The gun's aim toggles on each press of its own, unless the button is held to aim.
    if (p.tool != TOOL_GUN || (hold_down_sights && !p.item_show && !sprinting)) {
        buttons &= ~PLAYER_BUTTON_SECONDARY;
        if (right) buttons |= PLAYER_BUTTON_SECONDARY;
    }
    return buttons;
}

void player_local_control(Player& p, LocalPlayer& local, const PlayerControls& in,
                          const MapQuery& map, double now) {
    player_tool_check(p, local, now);

    if (in.chat_open) {
        // Typing stops the player; the crouch stays, as the box depends on it.
        p.input_keys &= PLAYER_KEY_CROUCH;
        p.buttons = 0;
    } else {
        uint8_t keys = p.input_keys & PLAYER_KEY_CROUCH;
        if (in.forward) keys |= PLAYER_KEY_FORWARD;
        if (in.backward) keys |= PLAYER_KEY_BACKWARD;
        if (in.left) keys |= PLAYER_KEY_LEFT;
        if (in.right) keys |= PLAYER_KEY_RIGHT;
        p.input_keys = keys;
        local.eye_height += player_crouch(p, in.crouch, map);
        keys = p.input_keys & (PLAYER_KEYS_MOVE | PLAYER_KEY_CROUCH);
        if (in.sprint) keys |= PLAYER_KEY_SPRINT;
        if (in.sneak) keys |= PLAYER_KEY_SNEAK;
        if (in.jump) keys |= PLAYER_KEY_JUMP;
        p.input_keys = keys;
        if (in.jump && !p.airborne) p.jump = 1;

        p.buttons = player_buttons(p, in.mouse_left, in.mouse_right, in.hold_down_sights);
    }

    // The held item is lowered while sprinting and raised again afterwards.
    if ((p.input_keys & PLAYER_KEY_SPRINT) && !in.chat_open) {
        p.sprint_time = now;
    } else if (now - p.sprint_time < 0.4f && !p.item_show) {
        p.item_show_time = now;
        p.item_show = 1;
    }
}

void player_spawn(Player& p, int team, int weapon, glm::vec3 pos, const char* name) {
    p.jump = p.airborne = p.wade = 0;
    p.input_keys = 0;
    p.buttons = 0;
    p.velocity = glm::vec3(0);
    p.connected = p.alive = 1;
    p.tool = TOOL_GUN;
    p.color[0] = p.color[1] = p.color[2] = 111;
    p.team = int8_t(team);
    p.weapon = uint8_t(weapon);
    if (finite3(pos)) p.pos = p.eye = pos;
    text_copy(p.name, sizeof p.name, name ? name : "");
    p.orientation = p.orientation_smooth = glm::vec3(team == 0 ? 1.0f : -1.0f, 0, 0);
    p.ammo = weapon_magazine(weapon);
    p.ammo_reserve = uint32_t(weapon_reserve(weapon));
}

void player_item_raise(Player& p, double now) {
    p.item_show_time = now;
    p.item_show = 1;
}

void local_player_spawn(LocalPlayer& local, int weapon) {
    local.health = 100;
    local.blocks = 50;
    local.grenades = 3;
    local.tool_previous = TOOL_GUN;
    local.ammo = weapon_magazine(weapon);
    local.ammo_reserve = weapon_reserve(weapon);
}
