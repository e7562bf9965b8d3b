/*
 * Applies the latched inputs to the local player, one at a time and in order. Button events first
 * update local_input, with or without a local slot, and then go to left_button or right_button;
 * tool, wheel and reload inputs need a slot. Changes of tool made here end in player_tool_changed,
 * which sets the waiting times of the new tool. Presses stay latched until local_input_step_done,
 * so that call belongs after the step has read the buttons.
 */
#include "game/local_input.h"

#include "game/camera.h"
#include "game/grenades.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/tools.h"
#include "game/weapons.h"
#include "rules/timing.h"

#include <utility>

LocalInput local_input;

namespace {

bool cooled_down(const Player& p, double now) {
    return timing_passed(p.tool_time, now, TIMING_TOOL_COOLDOWN);
}

void sound_local(const char* file) {
    game_seams.sound(GameSound{file, {}, -1, true});
}

// Works on the edges of the button. A release matters only to the grenade; for the other tools it
// returns before anything is changed.
void left_button(Player& p, bool press, double now) {
    const bool first_person = camera.mode == CAM_FIRST_PERSON;
    if (first_person && cooled_down(p, now) && p.tool == TOOL_GRENADE && game.local.grenades > 0) {
        if (!press) {
            grenade_release(now);
            return;
        }
        grenade_pin(now);
    } else if (press) {
        // A press that pulls no pin leaves none pulled.
        game.grenade_hand.primed = false;
    }
    if (!press) return;
    // Set for a press with any tool. After a pin it stores the same `now` that grenade_pin did, so
    // the held time is not disturbed.
    p.primary_time = now;
    if (first_person && p.tool == TOOL_GUN) weapon_trigger_press(now);
}

// A block line spans two events: the press stores a start cell if there is a target, the release
// sends it with the target found then. Both paths clear the pending flag, so a line is sent at
// most once and a new press replaces an unfinished one.
void right_button(Player& p, bool press, double now, const MapQuery& map) {
    if (!press) {
        // A block built while the line was dragged uses the tool: the line is let go then,
        // as the server would refuse it.
        if (local_input.block_line_pending && p.tool == TOOL_BLOCK && cooled_down(p, now))
            if (auto end = block_line_target(map))
                block_line_send(local_input.block_line_start, *end, now);
        local_input.block_line_pending = false;
        return;
    }
    local_input.block_line_pending = false;
    // When the button is held to aim, nothing toggles here: player_buttons takes the aim from the
    // held button instead.
    if (p.tool == TOOL_GUN) {
        // Aiming toggles on each press, unless the button is held to aim.
        if (!camera_settings.hold_down_sights && !p.item_show &&
            !(p.input_keys & PLAYER_KEY_SPRINT))
            p.buttons ^= PLAYER_BUTTON_SECONDARY;
    } else if (p.tool == TOOL_BLOCK && cooled_down(p, now)) {
        if (auto start = block_line_target(map)) {
            local_input.block_line_pending = true;
            local_input.block_line_start = *start;
        }
    }
    p.secondary_time = now;
}

void select_tool(Player& p, int tool, double now) {
    // Choosing the tool already in hand must change nothing, or tool_previous would become the
    // current tool and the last-tool key would lead nowhere.
    if (p.tool == tool) return;
    game.local.tool_previous = p.tool;
    p.tool = uint8_t(tool);
    sound_local("wav/switch.wav");
    player_tool_changed(p, now);
}

} // namespace

void local_input_reset() {
    local_input = LocalInput{};
}

// Towards the player the order is spade, block, gun, grenade, spade, and empty tools are skipped:
// with no blocks and no ammunition but a grenade left, the spade leads to the grenade. Away from
// the player the order is reversed, but the last fallback is returned without a stock test, such
// as the gun when no grenades are left; player_tool_check then moves on from an empty tool.
int local_wheel_tool(int t, int direction) {
    const bool B = game.local.blocks > 0;
    const bool A = game.local.ammo + game.local.ammo_reserve > 0;
    const bool G = game.local.grenades > 0;
    if (direction < 0) {
        switch (t) {
        case TOOL_SPADE:
            return B ? TOOL_BLOCK : A ? TOOL_GUN : G ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_BLOCK:
            return A ? TOOL_GUN : G ? TOOL_GRENADE : TOOL_SPADE;
        case TOOL_GUN:
            return G ? TOOL_GRENADE : TOOL_SPADE;
        default:
            return TOOL_SPADE;
        }
    }
    switch (t) {
    case TOOL_SPADE:
        return G ? TOOL_GRENADE : TOOL_GUN;
    case TOOL_BLOCK:
        return TOOL_SPADE;
    case TOOL_GUN:
        return B ? TOOL_BLOCK : TOOL_SPADE;
    default:
        return A ? TOOL_GUN : TOOL_BLOCK;
    }
}

void local_input_apply(const GameInput& in, double now, const MapQuery& map) {
    const bool first_person = camera.mode == CAM_FIRST_PERSON;
    // The buttons are followed in any case; what they and the keys do needs a local slot.
    Player* me = local_slot(game);
    switch (in.kind) {
    case GAME_INPUT_PRESS:
    case GAME_INPUT_RELEASE: {
        const bool press = in.kind == GAME_INPUT_PRESS;
        // The argument indexes arrays of three, so anything but the left and right button is
        // turned away before it is used.
        if (in.arg != LOCAL_BUTTON_LEFT && in.arg != LOCAL_BUTTON_RIGHT) return;
        local_input.held[in.arg] = press;
        if (press) local_input.pressed[in.arg] = true;
        if (!me) return;
        if (in.arg == LOCAL_BUTTON_LEFT)
            left_button(*me, press, now);
        else
            right_button(*me, press, now, map);
        return;
    }
    default:
        break;
    }
    if (!me) return;
    Player& p = *me;
    switch (in.kind) {
    case GAME_INPUT_PRESS:
    case GAME_INPUT_RELEASE:
        return;
    case GAME_INPUT_TOOL:
        if (first_person && in.arg >= TOOL_SPADE && in.arg <= TOOL_GRENADE)
            select_tool(p, in.arg, now);
        return;
    case GAME_INPUT_TOOL_LAST:
        // The swap keeps both tools, so using the key twice ends on the tool it began with.
        std::swap(p.tool, game.local.tool_previous);
        player_tool_changed(p, now);
        return;
    case GAME_INPUT_WHEEL:
        if (!first_person || in.arg == 0) return;
        // While an item is still being raised, further notches keep the stored tool: a quick
        // scroll from the gun past two tools still has the gun as the previous one.
        if (!p.item_show) game.local.tool_previous = p.tool;
        p.tool = uint8_t(local_wheel_tool(p.tool, in.arg));
        sound_local("wav/switch.wav");
        player_tool_changed(p, now);
        return;
    case GAME_INPUT_RELOAD:
        if (first_person && p.tool == TOOL_GUN) weapon_reload_start(now);
        return;
    }
}

bool local_button_down(int button) {
    if (button < 0 || button > 2) return false;
    return local_input.held[button] || local_input.pressed[button];
}

void local_input_step_done() {
    // Only the latch is spent. A button still held stays down in the next step, until its release
    // arrives.
    for (bool& b : local_input.pressed) b = false;
}
