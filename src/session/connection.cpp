#include "session/connection.h"

#include "core/events.h"
#include "game/step.h"
#include "session/map_transfer.h"
#include "session/network.h"

void connection_reset() {
    network_reset();
    map_transfer_abort();
    game_reset();
    event_emit({.kind = EVENT_CONNECTION_RESET});
}
