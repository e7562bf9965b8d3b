/*
 * Holds the global connection state; its reset event is emitted last.
 */
#include "session/connection.h"

#include "core/events.h"
#include "game/step.h"

ConnectionState connection;

void connection_reset() {
    connection = ConnectionState{};
    game_reset();
    event_emit({.kind = EVENT_CONNECTION_RESET});
}
