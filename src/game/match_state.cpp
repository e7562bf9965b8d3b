/*
 * Reads the match record for team colours, team names and the words for the last death, and writes
 * the HUD's hit mark when a reported hit lands on an enemy.
 */
#include "game/match_state.h"

#include "game/state.h"
#include "net/protocol.h"

uint32_t game_team_color(int team) {
    if (!team_is_playing(team)) return 0;
    const uint8_t* c = game.match.team_colors[team];
    // Bytes 1, 2, 3 pack to 0x030201; the top byte stays 0.
    return c[0] | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

const char* game_team_name(int team) {
    return team_is_playing(team) ? game.match.team_names[team] : "Spectator";
}

void match_hit_reported(const PacketHit& hit, double now) {
    const Player* me = local_slot(game);
    const Player& victim = game.players[hit.player_id];
    // A mark needs a living shooter and a connected player of the other playing team; otherwise
    // the previous mark stays.
    if (!me || !me->alive || !victim.connected || !team_is_playing(victim.team) ||
        victim.team == me->team)
        return;
    game.match.marks.hit_time = now;
    game.match.marks.hit_head = hit.kind == 1;
}

std::string match_death_text() {
    const CombatMarks& d = game.match.marks;
    if (d.killer < 0) return "";
    // Only the grenade text uses this: the same kill kind covers one's own grenade and another
    // player's.
    const bool own = is_local_slot(game, d.killer);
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
