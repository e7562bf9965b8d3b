// What the in-game HUD reads of the game each frame, gathered in one place: whose view
// it shows, health, the held tool and its counters, the block colour and the aim. The
// weapons keep their own state; only this module knows where.
#pragma once

#include <cstdint>

struct Player;

struct HudView {
    int local = -1; // the local player's slot, -1 while there is none
    int viewed = 0; // the slot seen through (the local one, or the one followed)
    bool self = true;
    bool local_on_team = false;
    bool alive = false;
    int health = 0; // as shown: own health, else 100 alive and 0 dead
    bool health_low = false;
    int tool = 0, weapon = 0;
    int magazine = 0, reserve = 0;
    int grenades = 0, blocks = 0;
    uint8_t block_colour[3] = {0, 0, 0};
    bool aiming = false; // the gun raised to the eye: the scope shows
    double last_shot = -1e9;
};

// The view of slot viewed this frame (the local player's, or nobody's, for a slot outside
// 0..255).
HudView hud_view_of(int viewed);
// The local player's slot record, or nobody (a spectator, not connected) while there is
// none: what the HUD shows of the local player then.
const Player& hud_local_player();
// Round-trip time of the connection in milliseconds, 0 when not connected.
int hud_ping();
