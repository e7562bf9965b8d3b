// The handlers behind the dispatch table: game state, map transfer, handshake.
#pragma once

#include "session/network.h"

// Fills the 256-entry table; ids without a handler stay null.
void session_handlers_install(NetHandler table[256]);
