// What the server tells us about the match on this map: teams, the mode and its
// objectives, the sky colour, and the HUD's hints about damage and kills. One record in
// the game's state of a map (game/state: game.match), filled by the session's handlers.
#pragma once

#include "rules/types.h"

#include <cstdint>
#include <string>

constexpr int GAME_TERRITORIES = 16;

struct IntelPlace {
    uint8_t carrier; // when carried
    float pos[3];    // where it lies (wire axes)
};

struct TerritoryPlace {
    float pos[3]; // wire axes
    uint8_t team;
};

struct CaptureProgress {
    uint8_t territory;
    uint8_t team;
    float rate;
    float progress; // 0..1
    float time;     // when it arrived
};

// What the local player dealt and took, for the HUD's marks. The server tells a shooter
// only of its kills, so a hit is the client's own (a hit it reported on an enemy).
struct CombatMarks {
    double hit_time = -1e9; // the last hit reported on an enemy
    bool hit_head = false;
    double kill_time = -1e9; // the last kill the server credited the local player with
    // The local player's last death: by whom (its own slot for falls, team and weapon
    // changes, its own grenade), how (the kill kind) and with what.
    double death_time = -1e9;
    int killer = -1;
    uint8_t kind = 0;
    uint8_t weapon = 0;
    char killer_name[17] = {};
};

struct MatchState {
    char team_names[2][11];
    uint8_t team_colors[2][3]; // red, green, blue
    uint8_t game_mode;         // 0 capture the intel, 1 territory control
    uint8_t team_scores[2];
    uint8_t capture_limit;
    uint8_t intel_flags; // bit 0: first team's intel carried, bit 1: second team's
    IntelPlace intel[2];
    float bases[2][3];
    uint8_t territory_count; // never above GAME_TERRITORIES
    TerritoryPlace territories[GAME_TERRITORIES];
    CaptureProgress progress;
    // Red, green, blue, 0..1: the sky has its colour before any server names one.
    float fog_color[3] = {0.5f, 0.9098f, 1.0f};
    // Where the last hit came from (wire x, y) and when; the killer's client x and z.
    float damage_source[2];
    float damage_time;
    float killer_pos[2];
    CombatMarks marks;
};

// Game-form colour (red in the low byte) of team 0 or 1 in the map's match; black for any
// other team.
uint32_t game_team_color(int team);
// "Spectator" for any team other than 0 and 1.
const char* game_team_name(int team);

struct PacketHit;
// A hit the local player's tools report (sent as it is): marked when it is on an enemy.
void match_hit_reported(const PacketHit& hit, double now);
// "Killed by NAME (Rifle)", "You fell too far", ...: the local player's last death in words
// (empty before the first).
std::string match_death_text();
