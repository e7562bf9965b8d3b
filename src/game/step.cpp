#include "game/step.h"

#include "game/camera.h"
#include "game/grenades.h"
#include "game/local_input.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/tools.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "sim/hitscan.h"
#include "world/map.h"

#include <cmath>

GameClock game_clock;

namespace {

// The command the steps run on until a new one applies, and one waiting for a step.
GameCommand g_applied;
GameCommand g_waiting;

void merge(GameCommand& into, GameCommand&& from) {
    into.keys = from.keys;
    into.menu_open = from.menu_open;
    for (const GameInput& in : from.inputs)
        if (into.inputs.size() < GAME_INPUTS_MAX) into.inputs.push_back(in);
}

} // namespace

void game_clock_reset() {
    game_clock = GameClock{};
    g_applied = GameCommand{};
    g_waiting = GameCommand{};
}

void game_reset() {
    game_map_reset();
    camera_reset();
    local_input_reset();
    game_input_clear();
    game_clock_reset();
}

void game_step(GameState& g, double now, const GameCommand& command, bool inputs,
               const MapQuery& map) {
    const float dt = float(GAME_STEP);
    // Grenades thrown in this step fly from the next, as the server counts their steps.
    grenades_update(dt, now, map);
    if (inputs)
        for (const GameInput& in : command.inputs) local_input_apply(in, now, map);
    // The local player's part needs its slot (none before the state names it).
    Player* const me = local_slot(g);
    const bool first_person = camera.mode == CAM_FIRST_PERSON && me;
    if (first_person) {
        PlayerControls keys = command.keys;
        keys.mouse_left = local_button_down(LOCAL_BUTTON_LEFT);
        keys.mouse_right = local_button_down(LOCAL_BUTTON_RIGHT);
        camera_first_person_control(g, dt, keys, map, now);
    }
    players_smooth_orientation(dt);
    player_physics_step(map, now, first_person);
    if (first_person) {
        // Building and the look cast aim from where the eye is after the move.
        camera.pos = body_shot_origin(*me);
        tools_local_update(g, now, map, command.menu_open);
    }
    tools_players_update(now, map);
    map_damage_expire(now);
    if (first_person) {
        // A click let go within the step: the step saw it down; from here on it is up.
        uint8_t held =
            player_buttons(*me, local_input.held[LOCAL_BUTTON_LEFT],
                           local_input.held[LOCAL_BUTTON_RIGHT], command.keys.hold_down_sights);
        if (held != me->buttons) {
            game_seams.buttons(me->buttons);
            me->buttons = held;
        }
    }
    local_input_step_done();
}

int game_advance(GameState& g, double now, GameCommand command, const MapQuery& map, bool run) {
    if (!std::isfinite(now)) return 0;
    if (!game_clock.started) {
        game_clock.started = true;
        game_clock.time = now;
    }
    double owed = now - game_clock.time;
    // A hair under a whole step is a whole step: clock readings are not exact sums.
    int due = owed > 0 ? int(owed / GAME_STEP + 1e-6) : 0;
    if (!run) {
        // Nothing is played meanwhile: the clock keeps its phase, the input is dropped.
        game_clock.time += due * GAME_STEP;
        g_waiting = GameCommand{};
        return 0;
    }
    merge(g_waiting, std::move(command));
    if (due > GAME_STEPS_MAX) {
        // What cannot be caught up is skipped.
        game_clock.time += (due - GAME_STEPS_MAX) * GAME_STEP;
        due = GAME_STEPS_MAX;
    }
    for (int i = 0; i < due; i++) {
        game_clock.time += GAME_STEP;
        const bool last = i == due - 1;
        if (last) {
            g_applied = std::move(g_waiting);
            g_waiting = GameCommand{};
        }
        game_step(g, game_clock.time, g_applied, last, map);
        if (last) g_applied.inputs.clear();
    }
    if (due > 0) crosshair_target_update(g, game_clock.time, GAME_CROSSHAIR_REACH);
    return due;
}
