// What lasts as long as a connection, in one record made anew by its one reset: the session
// (peer, joined, statistics, what was last sent, the kick reason) and the map download. The
// reset also makes the client's whole game fresh (game_reset: every slot, the local slot,
// the match state, the camera, the clock and input, the effects in flight, the block damage)
// and, through the broadcast EVENT_CONNECTION_RESET, what the modules above keep of it (the
// HUD's lines, menus and chat input). Each join's attempt starts with it and each disconnect
// ends with it, so nothing of an earlier server stays by construction. What outlives it: the
// join under way (net_connect) and the host with its handler table and goodbyes (net_host).
// What lasts as long as one map is reset again when a map starts loading (game_map_reset).
#pragma once

#include "session/map_transfer.h"
#include "session/network.h"

struct ConnectionState {
    NetSession session;
    MapTransfer transfer;
};
extern ConnectionState connection;

// Whoever ends a connection releases its ENet peer first (dropped, given up or handed to
// the goodbyes): the record made anew forgets the pointer, it does not free it.
void connection_reset();
