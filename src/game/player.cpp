/*
 * Steps the players, turns the local player's controls into keys and buttons, and fills slots at a
 * spawn. player_physics_step runs the living or the dead body step for each connected slot.
 * player_remote_update takes in reported positions and orientations, and
 * players_smooth_orientation eases the smoothed orientation towards the reported one. Both the
 * tool check here and the tool inputs go through player_tool_changed, so the waits after a change
 * are set in one place.
 */
#include "game/player.h"

#include "game/state.h"
#include "rules/coords.h"
#include "rules/timing.h"
#include "rules/weapons.h"

#include "core/text.h"

#include <cmath>
#include <cstring>

int weapon_magazine(int weapon) {
    const WeaponSpec* w = weapon_spec(weapon);
    // An unknown weapon has no spec: it counts as an empty magazine and reserve here and below,
    // and its name is an empty string, not null.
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
        // Any variant is valid: 6 % 4 is 2, the third file. Being unsigned, it can't give a
        // negative index.
        return footsteps[variant % 4];
    case PLAYER_SOUND_WADE:
        return wades[variant % 4];
    }
    return "";
}

void player_physics_step(const MapQuery& map, double now, bool first_person) {
    BodyStepEnv env;
    env.map = map;
    env.now = now;
    env.sounds.play = [](void*, const PlayerSoundEvent& e) { game_seams.player_sound(e); };
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = game.players[id];
        if (!p.connected) continue;
        // One env serves all slots, so these three fields must be set again for each player before
        // its body step.
        env.id = id;
        env.local = is_local_slot(game, id);
        env.first_person = env.local && first_person;
        if (p.alive)
            body_step_alive(p, env);
        else
            body_step_dead(p, env);
        // Taken after the step, from the new eye and speed. Falling at a velocity of -1 puts the
        // eye height 0.4 above eye.y, rising at 1 puts it 0.4 below.
        if (env.first_person && p.alive) game.local.eye_height = p.eye.y - 0.4f * p.velocity.y;
    }
}

// A step of 1/60 s keeps 0.9 of the old value and a step of 1/30 s keeps 0.81, the same as two
// short ones, so the turning speed doesn't depend on the frame rate.
void players_smooth_orientation(float step) {
    // Exponential smoothing with weights that sum to 1 at any step length.
    float keep = std::pow(0.9f, 60.0f * step);
    if (!std::isfinite(keep)) return;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = game.players[id];
        if (!p.connected || is_local_slot(game, id)) continue;
        p.orientation_smooth = p.orientation_smooth * keep + p.orientation * (1 - keep);
        // The smoothed value feeds on itself, so a NaN would stay for good; it starts again from
        // the plain orientation.
        if (!finite3(p.orientation_smooth)) p.orientation_smooth = p.orientation;
    }
}

void player_remote_update(Player& p, glm::vec3 pos, glm::vec3 orientation) {
    if (finite3(pos)) {
        glm::vec3 d = pos - p.pos;
        float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Differences up to 0.1 are ignored (0.01 is the square), so small corrections don't shake
        // a player. Since the comparison is with the position in use, a slow drift is taken over
        // once it passes 0.1.
        if (!(dist2 <= 0.01f)) p.pos = pos; // also replaces a NaN position
    }
    if (finite3(orientation)) p.orientation = orientation;
}

bool player_tool_check(Player& p, LocalPlayer& local, double now) {
    // The tests form a chain on a copy: with no grenades, ammunition or blocks, one call goes from
    // grenade to gun to block to spade and leaves the block as the previous tool. The spade needs
    // no stock, so the chain ends there.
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
    // A button held through the change gets a press time in the future, so the new tool doesn't
    // take the old press as one made just now.
    if (p.buttons & PLAYER_BUTTON_PRIMARY) p.primary_time = now + TIMING_TOOL_CHANGE_BUTTONS;
    if (p.buttons & PLAYER_BUTTON_SECONDARY) p.secondary_time = now + TIMING_TOOL_CHANGE_BUTTONS;
    // The gun waits as it does after a sprint.
    p.sprint_time = now;
    player_item_raise(p, now);
    // Also in the future: the cool-down is counted from the end of the lock, not from the change
    // itself.
    p.tool_time = now + TIMING_TOOL_CHANGE_LOCK;
}

uint8_t player_buttons(const Player& p, bool left, bool right, bool hold_down_sights) {
    const bool sprinting = p.input_keys & PLAYER_KEY_SPRINT;
    // Only the stored aim bit is carried over; the primary bit follows the held button anew each
    // time.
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
    // Comes first because player_buttons below depends on the tool in hand, which this may change.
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
        local.eye_height += body_crouch(p, in.crouch, map);
        // Read back from the player, because body_crouch may have changed the crouch bit; the
        // older copy in `keys` would undo that.
        keys = p.input_keys & (PLAYER_KEYS_MOVE | PLAYER_KEY_CROUCH);
        if (in.sprint) keys |= PLAYER_KEY_SPRINT;
        if (in.sneak) keys |= PLAYER_KEY_SNEAK;
        if (in.jump) keys |= PLAYER_KEY_JUMP;
        p.input_keys = keys;
        // Only a player on the ground asks for a jump, so a key held in the air asks for none
        // until the landing.
        if (in.jump && !p.airborne) p.jump = 1;

        // Needs the new keys already stored, as player_buttons reads the sprint bit from them.
        p.buttons = player_buttons(p, in.mouse_left, in.mouse_right, in.hold_down_sights);
    }

    // The held item is lowered while sprinting and raised again afterwards.
    if ((p.input_keys & PLAYER_KEY_SPRINT) && !in.chat_open) {
        // Renewed on each sprinting step. Once the sprint ends, the branch below has 0.4 s to
        // raise the item, and item_show keeps it from restarting the raise while one is running.
        p.sprint_time = now;
    } else if (now - p.sprint_time < 0.4f && !p.item_show) {
        p.item_show_time = now;
        p.item_show = 1;
    }
}

void player_spawn(Player& p, int team, int weapon, glm::vec3 pos, const char* name) {
    body_spawn(p, team, pos);
    p.connected = 1;
    p.color[0] = p.color[1] = p.color[2] = 111;
    p.team = int8_t(team);
    p.weapon = uint8_t(weapon);
    // A null name becomes an empty one, and the size passed is that of the array itself.
    text_copy(p.name, sizeof p.name, name ? name : "");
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
    // Taken from the same functions as in player_spawn, so for the same weapon the local counts
    // and the slot's start out equal.
    local.ammo = weapon_magazine(weapon);
    local.ammo_reserve = weapon_reserve(weapon);
}
