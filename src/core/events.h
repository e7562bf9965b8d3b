// The program's broadcasts: a connection's reset, a new map loading, its state arrived,
// the server dropping us, a player's death. Any module may listen (at start-up, or a test); a
// broadcast reaches every listener in the order they were added, on the main thread, so
// no module owns the one slot the last writer set.
#pragma once

#include <cstdint>

enum EventKind : uint8_t {
    // A connection starts or ended: nothing of the last one may stay (the HUD's lines,
    // menus and chat input; the session and the game are reset already).
    EVENT_CONNECTION_RESET,
    // A new map starts loading: no players and no menus until its state arrives.
    EVENT_MAP_LOADING,
    // The map's state arrived (teams, mode, the local slot): the team menu opens.
    EVENT_MAP_READY,
    // The server dropped us; `text` is the reason.
    EVENT_DISCONNECTED,
    // A player died: `player` the victim, `other` the killer, `detail` the kill's kind,
    // `local` when the victim is the local player; `text` the kill feed's line in `colour`
    // (game form), empty when the feed does not show it.
    EVENT_PLAYER_KILLED,
    EVENT_KINDS,
};

struct Event {
    EventKind kind;
    int player = -1;
    int other = -1;
    int detail = 0;
    bool local = false;
    const char* text = "";
    uint32_t colour = 0;
};

using EventListener = void (*)(const Event& event, void* ctx);

// Adds a listener of one kind; the same listener and context twice is one listener.
void event_listen(EventKind kind, EventListener listener, void* ctx = nullptr);
void event_unlisten(EventKind kind, EventListener listener, void* ctx = nullptr);
// Every listener of the event's kind, in the order they were added. A listener added or
// removed meanwhile takes effect from the next broadcast.
void event_emit(const Event& event);
// No listeners (tests).
void events_reset();
