// A busy match for the game step's measurements: the generated map on the live map, the
// local player walking with the SMG's trigger held in first person, and 31 others on both
// teams walking around it, a third of them firing and a third swinging the spade.
#pragma once

#include "game/camera.h"
#include "game/command.h"
#include "game/grenades.h"
#include "game/local_input.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/state.h"
#include "game/step.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "world/map.h"
#include "world/mapgen.h"

#include <cmath>
#include <vector>

inline constexpr int SCENE_PLAYERS = 32;

inline int scene_ground(int x, int z) {
    int y = MAP_SIZE_Y - 1;
    while (y > 0 && !map_is_solid(x, y, z)) y--;
    return y;
}

// Keeps the shooters shooting, the view on the ring against the recoil, and the lists from
// filling up over a long run.
inline void scene_refill() {
    camera.pitch = 1.75f;
    camera.yaw = 4.7f;
    game.local.ammo = 30;
    game.local.ammo_reserve = 120;
    for (Player& p : game.players)
        if (p.connected) p.ammo = 30;
    if (particles().size() > 4000) particles().clear();
    if (tracers().size() > 500) tracers().clear();
}

inline void scene_setup() {
    static bool map_ready = [] {
        map_init();
        std::vector<uint8_t> vxl = mapgen_generate(7);
        map_replace(vxl.data(), vxl.size());
        return true;
    }();
    (void)map_ready;
    game_reset();
    game.local.slot = 0;
    local_player_spawn(game.local, WEAPON_SMG);
    for (int id = 0; id < SCENE_PLAYERS; id++) {
        // A ring of 20 blocks round the map's middle, everyone facing inwards.
        float a = 6.2831853f * float(id) / SCENE_PLAYERS;
        int x = 256 + int(20 * std::cos(a)), z = 256 + int(20 * std::sin(a));
        glm::vec3 at(x + 0.5f, float(scene_ground(x, z)) + 2.3f, z + 0.5f);
        Player& p = game.players[id];
        player_spawn(p, id % 2, WEAPON_SMG, at, "player");
        p.orientation = p.orientation_smooth = glm::normalize(glm::vec3(-std::cos(a), 0, -std::sin(a)));
        p.input_keys = PLAYER_KEY_FORWARD;
        if (id % 3 == 1) p.buttons = PLAYER_BUTTON_PRIMARY;
        if (id % 3 == 2) {
            p.tool = TOOL_SPADE;
            p.buttons = PLAYER_BUTTON_PRIMARY;
        }
    }
    camera_local_spawn(0, game.players[0].pos);
    scene_refill();
    game_input_push(GameInput{GAME_INPUT_PRESS, LOCAL_BUTTON_LEFT});
}

// The frame's command: walking forward, the trigger held since the set-up.
inline GameCommand scene_command() {
    PlayerControls keys{};
    keys.forward = true;
    return game_command_sample(keys, false);
}
