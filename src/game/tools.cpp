/*
 * Runs one game step of melee and building. For spades, spade_update reads each slot's buttons and
 * timers and picks a swing or a dig; both scan through hit_scan_from_player and play their effects
 * for whoever acts, while packets, block damage and block counts are touched for the local slot
 * alone. Building belongs to the local player: a view cast gives a cell, limits on height and
 * reach filter it, and a packet asks for the block. The tools share tool_time as their cooldown,
 * and tools_local_update pushes it forward after sprinting.
 */
#include "game/tools.h"

#include "core/log.h"
#include "game/camera.h"
#include "game/grenades.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/weapons.h"
#include "rules/block_line.h"
#include "rules/coords.h"
#include "rules/timing.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace {

constexpr float SPADE_RANGE = 4;

// Scratch space for one scan: hit_scan_from_player refills it before reading, so nothing may rely
// on its contents between calls.
HitTarget g_targets[PLAYERS_MAX];

// Measures to the cell's lowest corner, not its centre, and compares squares to avoid a root. From
// a camera at (10.5, 5, 10.5), cell (13, 2, 13) gives 6.25 + 9 + 6.25 = 21.5 and passes; (14, 2,
// 13) gives 27.5 and fails.
bool within_reach(glm::ivec3 cell) {
    glm::vec3 d = glm::vec3(cell) - camera.pos;
    return glm::dot(d, d) < 25.0f;
}

void sound_on(const char* file, int id) {
    game_seams.sound(GameSound{file, game.players[id].pos, id});
}

void spade_primary(int id, Player& p, double now, const MapQuery& map) {
    const bool local = is_local_slot(game, id);
    HitResult r = hit_scan_from_player(id, SPADE_RANGE, HIT_REACH_MELEE, map, now);
    // The bottom layer counts as a miss, so it gets the woosh and neither damage nor debris.
    if (r.kind == HIT_MAP && r.cell.y == 0) r.kind = HIT_NOTHING;
    if (r.kind == HIT_MAP) {
        glm::vec3 centre = glm::vec3(r.cell) + 0.5f;
        game_seams.sound(GameSound{"wav/hitground.wav", centre});
        // The order of the tests matters: a remote player's swing never reaches the damage table,
        // while a local hit on layer 1 is recorded there but not sent. Two hits of 50 bring a
        // fresh cell to 100, so the second one sends the request.
        if (local && block_damage_add(r.cell, 50, now, true) && r.cell.y > 1) {
            glm::ivec3 w = client_cell_to_wire(r.cell);
            game_seams.send(PacketBlockAction{uint8_t(id), BLOCK_ACTION_DESTROY, w.x, w.y, w.z});
            if (game.local.blocks < 50) game.local.blocks++;
        }
        particles_debris(map.color(r.cell.x, r.cell.y, r.cell.z), centre, now);
    } else if (r.kind == HIT_PLAYER) {
        sound_on("wav/whack.wav", r.player);
        particles_burst(0x0000FF, game.players[r.player].eye, 3.5f, 0.4f, now);
        if (local) game_seams.send(PacketHit{uint8_t(r.player), 4});
    } else {
        sound_on("wav/woosh.wav", id);
    }
    // Set on a miss as well, so every swing starts the interval that spade_update waits for.
    p.spade_used = 1;
    p.spade_kind = 1;
    p.spade_time = now;
}

// The first call of a hold finds spade_used at 0 and only stamps the time; spade_update calls
// again once TIMING_SPADE_DIG has passed, and that call digs. Unlike the primary swing, it leaves
// the damage table and the block count alone.
void spade_secondary(int id, Player& p, double now, const MapQuery& map) {
    // The first second of holding only winds up.
    if (p.spade_used) {
        HitResult r = hit_scan_from_player(id, SPADE_RANGE, HIT_REACH_MELEE, map, now);
        if (r.kind == HIT_MAP && r.cell.y > 1) {
            game_seams.sound(GameSound{"wav/hitground.wav", glm::vec3(r.cell) + 0.5f});
            if (is_local_slot(game, id)) {
                glm::ivec3 w = client_cell_to_wire(r.cell);
                game_seams.send(PacketBlockAction{uint8_t(id), BLOCK_ACTION_SPADE, w.x, w.y, w.z});
            }
        } else {
            sound_on("wav/woosh.wav", id);
        }
    }
    p.spade_used = 1;
    p.spade_kind = 2;
    p.spade_time = now;
}

} // namespace

HitResult hit_scan_from_player(int id, float range, float reach, const MapQuery& map, double now) {
    // An id out of range yields a default result instead of indexing past the player array.
    if (id < 0 || id >= PLAYERS_MAX) return HitResult{};
    const Player& p = game.players[id];
    glm::vec3 dir = is_local_slot(game, id) ? camera_view_direction() : p.orientation;
    int n = hit_targets_of_players(game.players, now, g_targets);
    // Only the first n entries are valid in this call. The id goes along so that the shooter is
    // not its own target.
    return hit_scan(map, std::span<const HitTarget>(g_targets, size_t(n)), id, body_shot_origin(p),
                    dir, range, reach);
}

// The id must be a valid slot, as it is not checked here.
void spade_update(int id, double now, const MapQuery& map) {
    Player& p = game.players[id];
    if (!p.connected || !team_is_playing(p.team)) return;
    // Handled before the alive and tool checks, so letting go resets the state even for a dead
    // player or one holding another tool. A primary swing keeps its time, so rapid clicking cannot
    // beat the swing interval.
    if (!(p.buttons & (PLAYER_BUTTON_PRIMARY | PLAYER_BUTTON_SECONDARY))) {
        // A primary swing forgets its kind, a secondary one its time.
        if (p.spade_kind == 1) p.spade_kind = 0;
        if (p.spade_kind == 2) p.spade_time = 0;
        p.spade_used = 0;
        return;
    }
    if (!p.alive || p.tool != TOOL_SPADE || !timing_passed(p.tool_time, now, TIMING_TOOL_COOLDOWN))
        return;
    // Primary wins when both buttons are held: while its interval still runs, the secondary branch
    // is shut out too and nothing happens.
    if ((p.buttons & PLAYER_BUTTON_PRIMARY) && timing_passed(p.spade_time, now, TIMING_SPADE_SWING))
        spade_primary(id, p, now, map);
    else if ((p.buttons & PLAYER_BUTTON_SECONDARY) && !(p.buttons & PLAYER_BUTTON_PRIMARY) &&
             timing_passed(p.spade_time, now, TIMING_SPADE_DIG))
        spade_secondary(id, p, now, map);
}

bool building_update(GameState& g, double now, const MapQuery& map) {
    Player* me = local_slot(g);
    if (!me) return false;
    Player& p = *me;
    if (p.tool != TOOL_BLOCK || !(p.buttons & PLAYER_BUTTON_PRIMARY)) return false;
    if (!timing_passed(p.tool_time, now, TIMING_TOOL_COOLDOWN) || g.local.blocks == 0) return false;
    auto hit = camera_look_cast(map);
    if (!hit || hit->y < 2) return false;
    glm::ivec3 cell(hit->x, hit->y, hit->z);
    if (!within_reach(cell)) return false;
    // Not into the camera's own cell or the one below it.
    const glm::vec3 c = camera.pos;
    // The casts drop the fraction: a camera at (10.7, 5.3, 20.2) rules out cells (10, 5, 20) and
    // (10, 4, 20).
    if (cell.x == int(c.x) && cell.z == int(c.z) && (cell.y == int(c.y) || cell.y == int(c.y) - 1))
        return false;
    // Restarting the cooldown here sets the pace of repeated building while the button stays down.
    p.tool_time = now;
    // Paid when the request is sent, without waiting for a reply; the zero check above keeps the
    // count from wrapping.
    g.local.blocks--;
    log_debug("Build at (%d, %d, %d) seen from (%.2f, %.2f, %.2f) pitch %.4f yaw %.4f", cell.x,
              cell.y, cell.z, c.x, c.y, c.z, camera.pitch, camera.yaw);
    glm::ivec3 w = client_cell_to_wire(cell);
    game_seams.send(PacketBlockAction{*g.local.slot, BLOCK_ACTION_BUILD, w.x, w.y, w.z});
    return true;
}

// Applies the same height and reach limits as building_update, but not its cooldown, block count
// or camera cell tests.
std::optional<glm::ivec3> block_line_target(const MapQuery& map) {
    auto g = camera_look_cast(map);
    if (!g || g->y < 2) return std::nullopt;
    glm::ivec3 cell(g->x, g->y, g->z);
    if (!within_reach(cell)) return std::nullopt;
    return cell;
}

bool block_line_send(glm::ivec3 start, glm::ivec3 end, double now) {
    Player* me = local_slot(game);
    if (!me) return false;
    me->tool_time = now;
    glm::ivec3 ws = client_cell_to_wire(start), we = client_cell_to_wire(end);
    const int32_t a[3] = {ws.x, ws.y, ws.z}, b[3] = {we.x, we.y, we.z};
    BlockLineCells cells;
    // Walked in wire coordinates, the same ones the packet carries, so the price is counted on the
    // line that is sent.
    int n = block_line_walk(a, b, cells);
    log_debug("Block line from (%d, %d, %d) to (%d, %d, %d): %d cells", start.x, start.y, start.z,
              end.x, end.y, end.z, n);
    // With 7 blocks, a line of 8 cells is refused and all 7 stay; with 10 blocks it is sent and
    // leaves 2.
    if (game.local.blocks < n) return false;
    game.local.blocks = uint8_t(game.local.blocks - n);
    PacketBlockLine m;
    m.player_id = *game.local.slot;
    for (int i = 0; i < 3; i++) {
        m.start[i] = a[i];
        m.end[i] = b[i];
    }
    game_seams.send(m);
    return true;
}

void tools_local_update(GameState& g, double now, const MapQuery& map, bool menu_open) {
    Player* me = local_slot(g);
    if (!me) return;
    Player& p = *me;
    if (p.item_show && now - p.item_show_time >= 0.5) p.item_show = 0;
    // Sprinting while the item comes up puts the gun's aim down (the item bar's drawing did
    // this once; the drawing changes nothing now).
    if (p.item_show && (p.input_keys & PLAYER_KEY_SPRINT))
        p.buttons &= uint8_t(~PLAYER_BUTTON_SECONDARY);
    // Runs before firing, so a round loaded in this step can be shot in it, and runs with a menu
    // open as well.
    weapon_reload_progress(g, now);
    if (!menu_open) {
        weapon_fire_update(g, now, map);
        building_update(g, now, map);
        grenade_hold_check(now, p.buttons & PLAYER_BUTTON_PRIMARY);
    }
    // Just after sprinting the tools stay down and held buttons wait.
    if (!timing_passed(p.sprint_time, now, TIMING_SPRINT_TOOLS_DOWN)) {
        // Repeated on every step of the window, so the cooldown that spade_update and
        // building_update test only starts to run out once the window has ended.
        p.tool_time = now;
        if (p.buttons & PLAYER_BUTTON_PRIMARY) p.primary_time = now + TIMING_TOOL_COOLDOWN;
        if (p.buttons & PLAYER_BUTTON_SECONDARY) p.secondary_time = now + TIMING_TOOL_COOLDOWN;
    }
}

void tools_players_update(double now, const MapQuery& map) {
    for (int id = 0; id < PLAYERS_MAX; id++) spade_update(id, now, map);
    weapons_remote_update(now, map);
}
