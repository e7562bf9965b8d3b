/*
 * Turns held triggers into shots, for the local player and for the others. The local path goes
 * from weapon_fire_update, which decides whether the gun is ready, to weapon_fire_local, which
 * scans each pellet, records block damage, sends the requests and kicks the camera. Reloads copy
 * the ammo state into a WeaponAmmo, let the rules change the copy and store it back.
 * weapons_remote_update replays other players' shots with sounds and particles but sends nothing
 * and records no damage. Both paths share the target array and the spread generator.
 */
#include "game/weapons.h"

#include "core/log.h"
#include "game/camera.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/player_pose.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/tracers.h"
#include "rules/coords.h"
#include "rules/timing.h"
#include "rules/weapons.h"
#include "world/map.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

const char* weapon_shot_sound(int weapon) {
    static constexpr const char* FILES[WEAPON_COUNT] = {"wav/semishoot.wav", "wav/smgshoot.wav",
                                                        "wav/shotgunshoot.wav"};
    return weapon_is_known(weapon) ? FILES[weapon] : nullptr;
}

const char* weapon_reload_sound(int weapon) {
    static constexpr const char* FILES[WEAPON_COUNT] = {"wav/semireload.wav", "wav/smgreload.wav",
                                                        "wav/shotgunreload.wav"};
    return weapon_is_known(weapon) ? FILES[weapon] : nullptr;
}

namespace {

constexpr uint32_t RED = 0x0000FF;
// Far enough in the past that a new damage entry passes the 5 s test on its first request.
constexpr double NEVER = -3.4028235e38;

// Refilled through targets() before use; only as many entries as that returns are valid.
HitTarget g_targets[PLAYERS_MAX];

void sound_local(const char* file) {
    game_seams.sound(GameSound{file, {}, -1, true});
}

// Gathers a copy from two places, the counts from g.local and the reload state from g.gun. Changes
// to it take effect only through store_ammo.
WeaponAmmo local_ammo(GameState& g) {
    WeaponAmmo a;
    a.magazine = g.local.ammo;
    a.reserve = g.local.ammo_reserve;
    a.reloading = g.gun.reloading;
    a.reload_start = g.gun.reload_start;
    return a;
}

void store_ammo(GameState& g, const WeaponAmmo& a) {
    g.local.ammo = a.magazine;
    g.local.ammo_reserve = a.reserve;
    g.gun.reloading = a.reloading;
    g.gun.reload_start = a.reload_start;
}

// The item comes up again, as after a tool change.
void raise_item(Player& p, double now) {
    p.item_show_time = now;
    p.item_show = 1;
}

// What a map hit shows: debris of the cell's colour from its centre.
void map_hit_effects(const HitResult& r, const MapQuery& map, double now) {
    glm::vec3 centre = glm::vec3(r.cell) + 0.5f;
    particles_debris(map.color(r.cell.x, r.cell.y, r.cell.z), centre, now);
}

int targets(GameState& g, double now) {
    return hit_targets_of_players(g.players, now, g_targets);
}

} // namespace

void local_gun_reset() {
    game.gun = LocalGun{};
    // Must follow the assignment above, which replaces the generator as well. The fixed seed makes
    // the spread sequence start the same after each reset.
    rand15_seed(game.gun.spread, 1);
}

bool block_damage_add(glm::ivec3 c, int amount, double now, bool may_request) {
    if (!map_inside(c.x, c.y, c.z)) return false;
    HashTable<uint32_t, BlockDamage>& table = map_damage();
    uint32_t key = map_key(c.x, c.y, c.z);
    BlockDamage* d = table.get(key);
    if (!d) d = table.put(key, BlockDamage{0, now, NEVER});
    // The table may fail to give an entry; the hit is then dropped.
    if (!d) return false;
    // Capped, so 90 + 50 is stored as 100.
    d->damage = std::min(d->damage + amount, 100);
    d->last_hit = now;
    // A refusal leaves last_destroy alone but keeps the damage, so a later hit can still send the
    // request. A cell that stays at 100 can be requested again by a hit 5 s or more after the last
    // request.
    if (d->damage < 100 || !may_request || now - d->last_destroy < 5) return false;
    d->last_destroy = now;
    return true;
}

int block_damage_of(glm::ivec3 c) {
    if (!map_inside(c.x, c.y, c.z)) return 0;
    const BlockDamage* d = map_damage().get(map_key(c.x, c.y, c.z));
    return d ? d->damage : 0;
}

void weapon_hit_player_effects(int victim, BodyPart part, double now) {
    if (victim < 0 || victim >= PLAYERS_MAX) return;
    const Player& v = game.players[victim];
    // Following the victim, or at the listener when it is the local player.
    const bool own = is_local_slot(game, victim);
    game_seams.sound(GameSound{part == BODY_HEAD ? "wav/whack.wav" : "wav/hitplayer.wav", v.pos,
                               own ? -1 : victim, own});
    // Indexed by body part, so part must be below BODY_PARTS.
    static constexpr float RAISE[BODY_PARTS] = {0, 1.0f, 0.25f, -1.0f};
    particles_burst(RED, v.eye + glm::vec3(0, RAISE[part], 0), 3.5f, 0.4f, now);
}

bool weapon_reload_start(double now) {
    Player* me = local_slot(game);
    if (!me || me->tool != TOOL_GUN) return false;
    Player& p = *me;
    WeaponAmmo a = local_ammo(game);
    // Works on the copy: when the rules refuse, it is discarded and the player's state is
    // unchanged.
    if (!weapon_reload_begin(a, p.weapon, now)) return false;
    // Stored before the packet is built, because the packet reads the counts back from game.local.
    store_ammo(game, a);
    game_seams.sound(GameSound{weapon_reload_sound(p.weapon), p.pos, -1, true});
    // The counts travel as single bytes; without the clamp 300 would wrap to 44.
    game_seams.send(PacketWeaponReload{*game.local.slot,
                                       uint8_t(std::clamp(game.local.ammo, 0, 255)),
                                       uint8_t(std::clamp(game.local.ammo_reserve, 0, 255))});
    return true;
}

void weapon_reload_cancel() {
    // Only the flag is cleared, so rounds already moved into the magazine stay there.
    game.gun.reloading = false;
}

void weapon_reload_progress(GameState& g, double now) {
    Player* me = local_slot(g);
    if (!me) return;
    Player& p = *me;
    WeaponAmmo a = local_ammo(g);
    WeaponReloadEvent e = weapon_reload_update(a, p.weapon, now);
    store_ammo(g, a);
    if (e == WEAPON_RELOAD_IDLE) return;
    const WeaponSpec* w = weapon_spec(p.weapon);
    // Weapons loaded by the shell sound here for each shell and at the end; the others had their
    // one sound when the reload started.
    if (w && w->reload_by_shell)
        sound_local(e == WEAPON_RELOAD_SHELL ? "wav/shotgunreload.wav" : "wav/cock.wav");
    // A reload can finish with another tool in hand, and that tool is not raised again.
    if (e == WEAPON_RELOAD_DONE && p.tool == TOOL_GUN) raise_item(p, now);
}

void weapon_trigger_press(double now) {
    Player* me = local_slot(game);
    if (!me) return;
    Player& p = *me;
    // Zeroed times make the waits look long over, so weapon_fire_update's sprint test does not
    // hold the shot back, and an empty magazine can click at once below.
    if (game.gun.reloading && p.weapon == WEAPON_SHOTGUN) {
        weapon_reload_cancel();
        p.tool_time = 0;
        p.sprint_time = 0;
        p.item_show = 0;
    }
    if (game.local.ammo <= 0 && timing_passed(p.tool_time, now, TIMING_TOOL_COOLDOWN)) {
        sound_local("wav/empty.wav");
        game_seams.center_message("RELOAD", RED, 0.4f);
    }
}

bool weapon_fire_update(GameState& g, double now, const MapQuery& map) {
    Player* me = local_slot(g);
    if (!me) return false;
    Player& p = *me;
    const WeaponSpec* w = weapon_spec(p.weapon);
    if (!w || p.tool != TOOL_GUN || !(p.buttons & PLAYER_BUTTON_PRIMARY)) return false;
    if (!timing_passed(p.sprint_time, now, TIMING_GUN_READY)) return false;
    WeaponAmmo a = local_ammo(g);
    if (!weapon_ready(a, p.weapon, g.gun.last_shot, now)) return false;
    weapon_fire_local(g, now, map);
    g.local.ammo = std::max(g.local.ammo - 1, 0);
    // Computed from the previous shot time as well as now, which is how the steady beat survives
    // uneven frames.
    g.gun.last_shot = weapon_beat(p.weapon, g.gun.last_shot, now);
    return true;
}

// Does not check ammo, tool or delay; weapon_fire_update does that first and takes the round
// afterwards.
void weapon_fire_local(GameState& g, double now, const MapQuery& map) {
    Player* me = local_slot(g);
    if (!me) return;
    Player& p = *me;
    const int id = *g.local.slot;
    const WeaponSpec* w = weapon_spec(p.weapon);
    if (!w) return;
    const bool aiming = p.buttons & PLAYER_BUTTON_SECONDARY;
    const bool crouch = p.input_keys & PLAYER_KEY_CROUCH;
    const float factor = weapon_spread_factor(p.weapon, aiming, crouch);
    const glm::vec3 eye = body_shot_origin(p);
    // The shot leaves along the crosshair, not the smoothed view peers see; that view
    // catches up with it, and every pellet sends it (the spread is the shot's own).
    const glm::vec3 aim = camera_view_direction();
    p.orientation = p.orientation_smooth = aim;
    // Gathered once, so all pellets of a shot meet the players in the same poses.
    const int n = targets(g, now);
    const std::span<const HitTarget> all(g_targets, size_t(n));
    for (int pellet = 0; pellet < w->pellets; pellet++) {
        // Each pellet strays from the same aim, not from the pellet before it.
        glm::vec3 d = weapon_spread(aim, factor, g.gun.spread);
        HitResult r = hit_scan(map, all, id, eye, d, 128, HIT_REACH_GUN);
        game_seams.shot(p.buttons, aim);
        if (r.kind == HIT_MAP && r.cell.y != 0) {
            // Layer 1 takes damage but never leads to a request, since may_request is false there;
            // layer 0 was already excluded above.
            if (block_damage_add(r.cell, w->block_damage, now, r.cell.y > 1)) {
                glm::ivec3 wire = client_cell_to_wire(r.cell);
                game_seams.send(
                    PacketBlockAction{uint8_t(id), BLOCK_ACTION_DESTROY, wire.x, wire.y, wire.z});
            }
            map_hit_effects(r, map, now);
        } else if (r.kind == HIT_PLAYER) {
            weapon_hit_player_effects(r.player, r.part, now);
            game_seams.send(PacketHit{uint8_t(r.player), uint8_t(r.part)});
        }
        log_debug("Shot from (%.2f, %.2f, %.2f) along (%.3f, %.3f, %.3f): %s %d part %d cell "
                  "(%d, %d, %d)",
                  eye.x, eye.y, eye.z, d.x, d.y, d.z,
                  r.kind == HIT_PLAYER ? "player"
                  : r.kind == HIT_MAP  ? "map"
                                       : "nothing",
                  r.player, int(r.part), r.cell.x, r.cell.y, r.cell.z);
        tracer_add(p.weapon, eye, d * 8.0f + p.velocity, map, all, now);
    }
    // Comes after the pellet loop, so the kick affects the next shot and not this one. It also
    // reads the orientation set above.
    weapon_recoil(g, now);
    game_seams.sound(GameSound{weapon_shot_sound(p.weapon), p.pos, -1, true});
    player_muzzle_update(id, now);
    particles_casing(p.weapon, p.gun_muzzle, p.casing_dir, p.orientation, now);
}

void weapon_recoil(GameState& g, double now) {
    Player* me = local_slot(g);
    if (!me) return;
    Player& p = *me;
    const WeaponSpec* w = weapon_spec(p.weapon);
    if (!w) return;
    const int64_t ms = int64_t(now * 1000.0);
    // The clock stands in for a random draw: the remainder runs from 0 to 511, so the offset lies
    // between -255.5 and 255.5 and is never zero. The sign flips when bit 512 is clear: at 1.5 s,
    // 1500 leaves 476, giving 220.5 and then -220.5; at 2 s, 2000 leaves 464 and the offset stays
    // 208.5.
    float h = (float(ms % 512) - 255.5f) * w->recoil_horizontal;
    if (!(int64_t(now * 1000.0) & 512)) h = -h;
    float v = w->recoil_vertical;
    const bool aiming = p.buttons & PLAYER_BUTTON_SECONDARY;
    // The factors multiply: moving unaimed in the air kicks 4 times as hard, while moving unaimed
    // in a crouch comes back to 1. Aiming cancels only the doubling for movement, and being
    // airborne overrides the crouch.
    if ((p.input_keys & PLAYER_KEYS_MOVE) && !aiming) {
        h *= 2;
        v *= 2;
    }
    if (p.airborne) {
        h *= 2;
        v *= 2;
    } else if (p.input_keys & PLAYER_KEY_CROUCH) {
        h *= 0.5f;
        v *= 0.5f;
    }
    float oy = p.orientation.y;
    // The sideways kick fades as the view turns steep: full when level, about 0.77 of it at oy =
    // 0.8, and none straight up or down. The max keeps rounding from putting a negative number
    // under the root.
    float yaw = camera.yaw + std::sqrt(std::max(0.0f, 1 - oy * oy * oy * oy)) * h;
    if (std::isfinite(yaw)) {
        yaw = std::fmod(yaw, 6.283f);
        // fmod keeps the sign of its input, so -0.1 has to be lifted to 6.183.
        if (yaw < 0) yaw += 6.283f;
        camera.yaw = yaw;
    }
    // The limits keep the pitch just inside 0 and pi, short of straight up and straight down.
    camera.pitch = std::clamp(camera.pitch - v, 0.005f, 3.14f);
    log_debug("Recoil: yaw %.5f pitch %.5f", camera.yaw, camera.pitch);
}

void weapons_remote_update(double now, const MapQuery& map) {
    // Marks the targets as not gathered yet: the first player who fires fills the array, later
    // ones in the same step reuse it, and a step without shots skips the work.
    int n = -1;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = game.players[id];
        if (is_local_slot(game, id) || !p.connected || !p.alive || p.tool != TOOL_GUN) continue;
        if (!(p.buttons & PLAYER_BUTTON_PRIMARY) || p.ammo < 1) continue;
        const WeaponSpec* w = weapon_spec(p.weapon);
        if (!w || !timing_passed(p.shot_time, now, w->delay)) continue;
        if (n < 0) n = targets(game, now);
        const std::span<const HitTarget> all(g_targets, size_t(n));
        // Counts down this side's own copy; at 0 the check above silences the player until the
        // count is raised again.
        p.ammo--;
        p.shot_time = weapon_beat(p.weapon, p.shot_time, now);
        game_seams.sound(GameSound{weapon_shot_sound(p.weapon), p.pos, id});
        const bool aiming = p.buttons & PLAYER_BUTTON_SECONDARY;
        const float factor =
            weapon_spread_factor(p.weapon, aiming, p.input_keys & PLAYER_KEY_CROUCH);
        const glm::vec3 eye = body_shot_origin(p);
        for (int pellet = 0; pellet < w->pellets; pellet++) {
            // Draws from the local gun's generator, so remote shots also advance the sequence that
            // the local player's next spread comes from.
            glm::vec3 d = weapon_spread(p.orientation, factor, game.gun.spread);
            HitResult r = hit_scan(map, all, id, eye, d, 128, HIT_REACH_GUN);
            if (r.kind == HIT_MAP)
                map_hit_effects(r, map, now);
            else if (r.kind == HIT_PLAYER)
                weapon_hit_player_effects(r.player, r.part, now);
            tracer_add(p.weapon, eye, d * 8.0f + p.velocity, map, all, now);
        }
        player_muzzle_update(id, now);
        particles_casing(p.weapon, p.gun_muzzle, p.casing_dir, p.orientation, now);
    }
}
