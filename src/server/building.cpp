#include "server/building.h"

#include "server/blocks.h"
#include "server/combat.h"

#include "rules/timing.h"

#include <glm/geometric.hpp>

namespace {

// The middle of wire cell (x, y, z) where the game draws it: game cell (x, 63 - z, y), the
// frame bodies and eyes are drawn and shot in.
glm::vec3 cell_centre(int x, int y, int z) {
    return {x + 0.5f, 63.5f - float(z), y + 0.5f};
}

float reach_to(const MatchPlayer& p, int x, int y, int z) {
    return glm::length(cell_centre(x, y, z) - match_eye(p));
}

// The damage of the held trigger's next shot or swing. The server's beat starts when it
// hears the button, the client's when it is pressed, so the request for the shot or swing
// that makes 100 can arrive a moment before the server counts that shot or swing: one's
// worth is let through ahead and paid back by it.
int damage_ahead(const MatchPlayer& p) {
    if (!(p.body.buttons & PLAYER_BUTTON_PRIMARY)) return 0;
    if (p.tool == TOOL_SPADE) return COMBAT_SPADE_DIG_DAMAGE;
    const WeaponSpec* w = weapon_spec(p.weapon);
    return p.tool == TOOL_GUN && w ? w->block_damage * w->pellets : 0;
}

} // namespace

void building_block_action(Match& m, int id, const PacketBlockAction& a) {
    if (!match_alive(m, id)) return;
    MatchPlayer& p = m.players[id];
    const float reach = reach_to(p, a.x, a.y, a.z);
    bool spade_destroy = false;
    switch (a.action) {
    case BLOCK_ACTION_BUILD:
        if (p.tool != TOOL_BLOCK || p.blocks < 1) {
            match_refuse(m, id, "build without blocks in hand");
            return;
        }
        if (!timing_passed_on_arrival(p.last_build, m.now, TIMING_TOOL_COOLDOWN)) {
            match_refuse(m, id, "builds too fast");
            return;
        }
        if (!(reach <= BUILDING_REACH)) {
            match_refuse(m, id, "build %.1f away", reach);
            return;
        }
        break;
    case BLOCK_ACTION_DESTROY:
        if (p.tool == TOOL_GUN) {
            if (!(reach <= BUILDING_GUN_REACH)) {
                match_refuse(m, id, "shot block %.1f away", reach);
                return;
            }
        } else if (p.tool == TOOL_SPADE) {
            if (!(reach <= BUILDING_SPADE_REACH)) {
                match_refuse(m, id, "spade block %.1f away", reach);
                return;
            }
            spade_destroy = true;
        } else {
            match_refuse(m, id, "destroy with tool %d", p.tool);
            return;
        }
        if (p.dig_credit + damage_ahead(p) < BUILDING_DESTROY_DAMAGE) {
            match_refuse(m, id, "destroy after %d damage", p.dig_credit);
            return;
        }
        break;
    case BLOCK_ACTION_SPADE:
        if (p.tool != TOOL_SPADE) {
            match_refuse(m, id, "dig without the spade");
            return;
        }
        if (!timing_passed_on_arrival(p.last_dig, m.now, TIMING_SPADE_DIG)) {
            match_refuse(m, id, "digs too fast");
            return;
        }
        if (!(reach <= BUILDING_SPADE_REACH)) {
            match_refuse(m, id, "dig %.1f away", reach);
            return;
        }
        break;
    default:
        // Grenade blasts are the server's own.
        match_refuse(m, id, "block action %d", a.action);
        return;
    }
    if (!block_action_apply(m.map, a, rgb_to_store(p.color))) {
        match_refuse(m, id, "block action %d at (%d, %d, %d)", a.action, a.x, a.y, a.z);
        return;
    }
    switch (a.action) {
    case BLOCK_ACTION_BUILD:
        p.blocks--;
        p.last_build = m.now;
        break;
    case BLOCK_ACTION_DESTROY:
        p.dig_credit -= BUILDING_DESTROY_DAMAGE;
        if (spade_destroy) p.blocks = std::min(p.blocks + 1, 50); // the spade gives it back
        break;
    default:
        p.last_dig = m.now;
        break;
    }
    PacketBlockAction out = a;
    out.player_id = uint8_t(id);
    match_send(m, TO_ALL, -1, out, true);
    match_edited(m);
}

void building_block_line(Match& m, int id, const PacketBlockLine& l) {
    if (!match_alive(m, id)) return;
    MatchPlayer& p = m.players[id];
    if (p.tool != TOOL_BLOCK) {
        match_refuse(m, id, "line without blocks in hand");
        return;
    }
    if (!timing_passed_on_arrival(p.last_build, m.now, TIMING_TOOL_COOLDOWN)) {
        match_refuse(m, id, "builds too fast");
        return;
    }
    float end = reach_to(p, l.end[0], l.end[1], l.end[2]);
    float start = reach_to(p, l.start[0], l.start[1], l.start[2]);
    if (!(end <= BUILDING_REACH && start <= BUILDING_LINE_START_REACH)) {
        match_refuse(m, id, "line from %.1f to %.1f away", start, end);
        return;
    }
    std::array<BlockCell, BLOCK_LINE_MAX> cells;
    int n = block_line_walk(l.start, l.end, cells);
    if (n > p.blocks) {
        match_refuse(m, id, "line of %d with %d blocks", n, p.blocks);
        return;
    }
    if (!block_line_apply(m.map, l, rgb_to_store(p.color))) {
        match_refuse(m, id, "line (%d, %d, %d)-(%d, %d, %d)", l.start[0], l.start[1], l.start[2],
                     l.end[0], l.end[1], l.end[2]);
        return;
    }
    p.blocks -= n;
    p.last_build = m.now;
    PacketBlockLine out = l;
    out.player_id = uint8_t(id);
    match_send(m, TO_ALL, -1, out, true);
    match_edited(m);
}
