/*
 * Keeps the one match record and answers questions from it: a team's packed colour, its name, and
 * the text for the local player's death. It also decides whether a reported hit counts and stamps
 * it into the record. The initial record is built in one place, so startup and reset give the same
 * state.
 */
#include "session/game_state.h"

#include "game/player.h"
#include "net/protocol.h"

namespace {

GameState game_state_initial() {
    GameState g{};
    g.fog_color[0] = 0.5f;
    g.fog_color[1] = 0.9098f;
    g.fog_color[2] = 1.0f;
    return g;
}

} // namespace

// The sky has its colour before any server names one.
GameState game_state = game_state_initial();

void game_state_reset() {
    game_state = game_state_initial();
}

// A team that is not playing gives 0 and never indexes the arrays. Colour bytes 10, 20, 30 pack to
// 0x1E140A.
uint32_t game_team_color(int team) {
    if (!team_is_playing(team)) return 0;
    const uint8_t* c = game_state.team_colors[team];
    return c[0] | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

const char* game_team_name(int team) {
    return team_is_playing(team) ? game_state.team_names[team] : "Spectator";
}

// The victim need not be alive, so a hit that killed still counts.
void game_state_hit_reported(const PacketHit& hit, double now) {
    const Player& me = players[local_player.id & 0xFF];
    const Player& victim = players[hit.player_id];
    if (!me.alive || !victim.connected || !team_is_playing(victim.team) || victim.team == me.team)
        return;
    game_state.marks.hit_time = now;
    game_state.marks.hit_head = hit.kind == 1;
}

std::string game_state_death_text() {
    const CombatMarks& d = game_state.marks;
    // A negative killer means no death is recorded.
    if (d.killer < 0) return "";
    const bool own = d.killer == (local_player.id & 0xFF);
    std::string by = std::string("Killed by ") + d.killer_name;
    switch (d.kind) {
    case KILL_WEAPON:
        return by + " (" + weapon_name(d.weapon) + ")";
    case KILL_HEADSHOT:
        return by + " (" + weapon_name(d.weapon) + ", headshot)";
    case KILL_MELEE:
        return by + " (Spade)";
    case KILL_GRENADE:
        return own ? "Killed by your own grenade" : by + " (Grenade)";
    case KILL_FALL:
        return "You fell too far";
    case KILL_TEAM_CHANGE:
        return "Changing teams";
    default:
        return "Changing weapons";
    }
}
