#include "app/connection.h"

#include "game/player_pose.h"
#include "game/step.h"
#include "hud/chat.h"
#include "hud/hud_session.h"
#include "hud/ingame_input.h"
#include "session/game_state.h"
#include "session/map_transfer.h"
#include "session/network.h"

void connection_reset() {
    // The players, the local counters, camera, effects, gun, input, clock, block damage.
    game_reset();
    // The session's record, the local player's id with it (none until the state names one).
    network_reset();
    map_transfer_abort();
    game_state_reset();
    crosshair_target = CrosshairTarget{};
    hud_session_start();
    ingame_input_reset();
    chat_mode = CHAT_CLOSED;
}
