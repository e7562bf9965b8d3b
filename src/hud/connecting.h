// The screen of a join under way: "Connecting to <address>", the attempt with its protocol
// and how long it has waited, and why the last attempt failed; Escape or "Cancel" gives the
// join up. The window keeps drawing meanwhile: the session steps the join from the frame
// loop. When the join ends, the game screen takes over, or the join's own failure (the
// command line's) or the server list with the reason.
//
//   hud_connect(join)                 starts a join and shows this screen; false: no address
//   hud_connect_done(result, reason)  the session's end of the join (session_seams.connect_done)
//   hud_connect_cancel()              the player gives up: back to the server list
#pragma once

#include <string>

struct HudScreen;

struct HudJoin {
    std::string address; // "kel://host[:port]"
    std::string label;   // the server's name as the list showed it; may be empty
    bool remember;       // a joined server goes first among the recent ones
    // Called instead of going back to the server list when the join fails; null: back.
    void (*failed)(const char* reason);
};

extern HudScreen screen_connecting;

bool hud_connect(const HudJoin& join);
void hud_connect_done(int result, const char* reason);
void hud_connect_cancel();
