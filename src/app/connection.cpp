#include "app/connection.h"

#include "game/camera.h"
#include "game/command.h"
#include "game/grenades.h"
#include "game/local_input.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/step.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "hud/chat.h"
#include "hud/hud_session.h"
#include "hud/ingame_input.h"
#include "session/game_state.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "world/map.h"

void connection_reset() {
    network_reset();
    map_transfer_abort();
    game_state_reset();
    players_reset();
    local_player = LocalPlayer{};
    local_player.id = -1;
    camera_reset();
    game_clock_reset();
    local_input_reset();
    local_gun_reset();
    crosshair_target = CrosshairTarget{};
    grenades_reset();
    particles_reset();
    tracers_reset();
    map_damage().clear();
    hud_session_start();
    ingame_input_reset();
    chat_mode = CHAT_CLOSED;
}
