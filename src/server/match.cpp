#include "server/match.h"

#include "core/log.h"
#include "core/text.h"
#include "server/blocks.h"
#include "server/combat.h"
#include "server/damage.h"
#include "server/objectives.h"
#include "sim/raycast.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t CHAT_MAX = 255;
// A stall longer than this is not simulated step by step afterwards.
constexpr double CATCH_UP_MAX = 0.25;
// Spawn points: up to this many dry ones are tried for one that no enemy stands near or
// sees (within the distance bots see).
constexpr int SPAWN_CANDIDATES = 16;
constexpr float SPAWN_CLEAR = 20.0f;
constexpr float SPAWN_SIGHT = 90.0f;

bool map_solid(const void* ctx, int x, int y, int z) {
    if (y >= 64) return false;
    if (y < 0) return true;
    return vxl_is_solid(static_cast<const VxlMap*>(ctx), x & 511, z & 511,
                        height_to_store_depth(y));
}

const char* team_name(const Match& m, int8_t team) {
    return team == TEAM_FIRST || team == TEAM_SECOND ? m.state.team_names[team].c_str()
                                                     : "Spectator";
}

// Whether a living enemy of `team` stands near `at` (wire) or sees it from where it is.
bool spawn_watched(const Match& m, int8_t team, WireVec3 at) {
    const glm::vec3 eye = wire_position_to_client(at) + glm::vec3(0, 1.1f, 0);
    for (int id = 0; id < int(m.players.size()); id++) {
        if (!match_alive(m, id) || m.players[id].team == team) continue;
        const glm::vec3 from = match_eye(m.players[id]);
        const float d = glm::length(eye - from);
        if (d < SPAWN_CLEAR || (d < SPAWN_SIGHT && match_line_clear(m, from, eye, 0.75f)))
            return true;
    }
    return false;
}

// A spawn point on the team's side, on dry ground with head room, out of the sight of
// enemies where one can be found (else the last dry one drawn); spectators float above
// the middle.
WireVec3 spawn_point(Match& m, int8_t team) {
    if (team != TEAM_FIRST && team != TEAM_SECOND) return {256.0f, 256.0f, 4.0f};
    if (const MapColumn& c = m.config.spawn[team]; c.x >= 0)
        return {c.x + 0.5f, c.y + 0.5f, float(block_top(m.map, c.x, c.y)) - 2.4f};
    std::uniform_int_distribution<int> dx(16, 175), dy(64, 447);
    WireVec3 at{0, 0, 0};
    int dry = 0;
    for (int tries = 0; tries < 64 && dry < SPAWN_CANDIDATES; tries++) {
        int x = dx(m.rng);
        if (team == TEAM_SECOND) x = 511 - x;
        int y = dy(m.rng);
        int z = block_top(m.map, x, y);
        at = {x + 0.5f, y + 0.5f, float(z) - 2.4f};
        if (z >= 62 || z < 3) continue;
        dry++;
        if (!spawn_watched(m, team, at)) break;
    }
    return at;
}

void trail_push(MatchPlayer& p, glm::vec3 at) {
    p.trail_at = (p.trail_at + 1) % MATCH_TRAIL_STEPS;
    p.trail[size_t(p.trail_at)] = at;
    p.trail_count = std::min(p.trail_count + 1, MATCH_TRAIL_STEPS);
}

// The body is somewhere new by the server's own doing: that is all it has been.
void trail_reset(MatchPlayer& p) {
    p.trail_count = 0;
    trail_push(p, p.body.pos);
    p.move_slack = MATCH_MOVE_SLACK;
}

void spawn(Match& m, int id) {
    MatchPlayer& p = m.players[id];
    WireVec3 at = spawn_point(m, p.team);
    p.body = Body{};
    body_spawn(p.body, p.team, wire_position_to_client(at));
    trail_reset(p);
    p.tool = TOOL_GUN;
    p.health = 100;
    p.blocks = 50;
    p.grenades = 3;
    p.ammo = weapon_ammo_full(p.weapon);
    p.respawn_at = -1;
    p.protected_until = m.now + MATCH_SPAWN_PROTECTION;
    p.spawned_at = wire_position_to_client(at);
    p.shot_credit = p.dig_credit = 0;
    p.pending_count = 0;
    p.press_until = -1;
    p.last_shot = p.last_swing = p.last_dig = p.last_build = p.last_grenade = -1e9;
    match_send(m, TO_ALL, -1, PacketCreatePlayer{uint8_t(id), p.weapon, p.team, at, p.name});
    // A spawn turns the player's blocks grey on every client: the colour it has here goes
    // out again, so what it builds looks the same everywhere.
    if (p.color != Rgb{111, 111, 111})
        match_send(m, TO_ALL, -1, PacketSetColor{uint8_t(id), p.color});
}

// Moves player `id` to `team`: a living player dies for it and respawns there later.
void switch_team(Match& m, int id, int8_t team) {
    MatchPlayer& p = m.players[id];
    // Must be read before the team changes, because it tests the old team.
    bool was_alive = p.body.alive && p.team != TEAM_SPECTATOR;
    p.team = team;
    log_info("%s changes to team %d", text_printable(p.name).c_str(), team);
    // A living spectator has no respawn pending and spawns at once. A dead player still waiting
    // gets just the new team here and appears on it when its time comes.
    if (was_alive)
        match_kill(m, id, id, KILL_TEAM_CHANGE);
    else if (p.respawn_at < 0)
        spawn(m, id); // spectators join a team at once
}

int8_t other(int8_t team) {
    return team == TEAM_FIRST ? TEAM_SECOND : TEAM_FIRST;
}

// A bot of `team` other than `except`, the newest first; -1 when none.
int bot_of(const Match& m, int8_t team, int except) {
    for (int i = int(m.players.size()) - 1; i >= 0; i--) {
        const MatchPlayer& p = m.players[i];
        if (i != except && p.joined && p.bot && p.team == team) return i;
    }
    return -1;
}

// Team `team` takes player `id` while it has no more players than the other team; a bot
// gives up its place to a person.
bool team_takes(Match& m, int id, int8_t team) {
    if (team != TEAM_FIRST && team != TEAM_SECOND) return true;
    // Both counts leave the player out. With 3 others here and 3 there it may join; with 4 against
    // 3 a bot has to make room first.
    if (match_team_count(m, team, id) <= match_team_count(m, other(team), id)) return true;
    if (m.players[id].bot) return false;
    int bot = bot_of(m, team, id);
    if (bot < 0) return false;
    // This check has a side effect: the bot really moves, so call it when the player is about to
    // take the place.
    switch_team(m, bot, other(team));
    return true;
}

// Bots keep the teams level when people leave or change.
void rebalance(Match& m) {
    // A difference of one is accepted. Each move narrows the gap by two, so 5 against 2 becomes 4
    // against 3 and stops. switch_team changes the team at once, even for a bot that dies for it,
    // so the next count already sees the move; the guard bounds the loop.
    for (int guard = 0; guard < 256; guard++) {
        int a = match_team_count(m, TEAM_FIRST), b = match_team_count(m, TEAM_SECOND);
        if (std::abs(a - b) < 2) return;
        int8_t bigger = a > b ? TEAM_FIRST : TEAM_SECOND;
        int bot = bot_of(m, bigger, -1);
        if (bot < 0) return;
        switch_team(m, bot, other(bigger));
    }
}

bool acting(const Match& m, int id) {
    return match_alive(m, id);
}

// Landing hard enough to hurt: the physics tells with its sound.
struct FallWatch {
    float speed_before = 0;
    bool hurt = false;
};

void fall_sound(void* ctx, const PlayerSoundEvent& e) {
    if (e.sound == PLAYER_SOUND_FALL_HURT) static_cast<FallWatch*>(ctx)->hurt = true;
}

void move(Match& m, int id) {
    MatchPlayer& p = m.players[id];
    Body& b = p.body;
    if ((b.input_keys & PLAYER_KEY_JUMP) && !b.airborne) b.jump = 1; // a held jump repeats
    if (b.input_keys & PLAYER_KEY_SPRINT) p.sprint_time = m.now;
    FallWatch watch;
    // The step's own gravity and air friction give the speed it lands with.
    watch.speed_before = (-b.velocity.y + 0.016666668f) / 1.0166667f;
    BodyStepEnv env;
    env.map = match_map_query(m);
    env.now = float(m.now);
    env.id = id;
    env.sounds = {fall_sound, &watch};
    body_step_alive(b, env);
    if (watch.hurt)
        match_damage(m, id, id, damage_fall(watch.speed_before), KILL_FALL, match_wire_position(p),
                     false);
}

void step(Match& m) {
    for (int id = 0; id < int(m.players.size()); id++) {
        MatchPlayer& p = m.players[id];
        if (!p.joined) continue;
        if (!p.body.alive) {
            if (p.respawn_at >= 0 && m.now >= p.respawn_at) {
                spawn(m, id);
                continue;
            }
            if (p.team != TEAM_SPECTATOR) {
                BodyStepEnv env;
                env.map = match_map_query(m);
                env.now = float(m.now);
                env.id = id;
                body_step_dead(p.body, env);
            }
            continue;
        }
        if (p.team == TEAM_SPECTATOR) continue;
        if (p.protected_until > m.now) {
            glm::vec3 d = p.body.pos - p.spawned_at;
            if (d.x * d.x + d.z * d.z > 1) p.protected_until = -1; // it moved away
        }
        combat_step(m, id);
        if (!p.body.alive) continue;
        move(m, id);
        trail_push(p, p.body.pos);
        p.move_slack =
            std::min(MATCH_MOVE_SLACK, p.move_slack + float(MATCH_STEP) * MATCH_MOVE_SLACK_RATE);
    }
    combat_grenades_step(m);
    objectives_step(m);
}

} // namespace

void match_init(Match& m, VxlMap* map, const MatchConfig& config, size_t slots, uint64_t seed) {
    m = Match{};
    m.config = config;
    // The match keeps a plain pointer and does not free the map, which must outlive it.
    m.map = map;
    m.rng.seed(seed);
    // Slot ids travel as one byte, so 256 slots with ids 0..255 are the most that fit; zero slots
    // becomes one.
    m.players.resize(std::clamp<size_t>(slots, 1, 256));
    PacketStateData& st = m.state;
    st.fog = {128, 232, 255};
    st.team_colors[0] = {44, 117, 179};
    st.team_colors[1] = {137, 179, 44};
    st.team_names[0] = "Blue";
    st.team_names[1] = "Green";
    st.mode = config.mode;
    // Comes last, when the map, the mode and the seeded generator are in place.
    objectives_init(m);
}

MapQuery match_map_query(const Match& m) {
    MapQuery q;
    q.ctx = m.map;
    q.solid_fn = map_solid;
    return q;
}

bool match_playing(const Match& m, int id) {
    // The range check here lets callers pass an id straight from a message; match_alive depends on
    // it before it indexes the slot.
    if (id < 0 || id >= int(m.players.size())) return false;
    const MatchPlayer& p = m.players[id];
    return p.joined && (p.team == TEAM_FIRST || p.team == TEAM_SECOND);
}

bool match_alive(const Match& m, int id) {
    return match_playing(m, id) && m.players[id].body.alive;
}

int match_team_count(const Match& m, int8_t team, int except) {
    int n = 0;
    // Bots and dead players count too. The default `except` of -1 matches no slot, so everyone is
    // counted.
    for (int i = 0; i < int(m.players.size()); i++)
        n += i != except && m.players[i].joined && m.players[i].team == team;
    return n;
}

bool match_name_taken(const Match& m, int self, const std::string& name) {
    for (int i = 0; i < int(m.players.size()); i++)
        if (i != self && m.players[i].joined && m.players[i].name == name) return true;
    return false;
}

void match_send(Match& m, Audience to, int id, const Packet& p, bool edit) {
    Outgoing o;
    o.to = to;
    o.id = id;
    o.edit = edit;
    o.packet = p;
    // For TO_TEAM the `id` argument carries the team number, not a player, as match_chat does.
    if (to == TO_TEAM) o.team = int8_t(id);
    m.out.push_back(std::move(o));
}

void match_system_chat(Match& m, int id, const std::string& text) {
    match_send(m, TO_ONE, id, PacketChatMessage{uint8_t(id), CHAT_KIND_SYSTEM, text});
}

void match_refuse(Match& m, int id, const char* format, ...) {
    // Counted before the checks, so refusals for a bad slot id or those too soon to be logged
    // still show in the total.
    m.counts.refusals++;
    if (id < 0 || id >= int(m.players.size())) return;
    MatchPlayer& p = m.players[id];
    p.refusals++;
    if (m.now - p.refusal_logged < 1.0) return;
    p.refusal_logged = m.now;
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    log_debug("Refused from %s (#%d): %s", text_printable(p.name).c_str(), id, text);
}

WireVec3 match_wire_position(const MatchPlayer& p) {
    return client_position_to_wire(p.body.pos);
}

glm::vec3 match_eye(const MatchPlayer& p) {
    return body_shot_origin(p.body);
}

bool match_line_clear(const Match& m, glm::vec3 from, glm::vec3 to, float slack) {
    glm::vec3 d = to - from;
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Coordinates that are NaN or infinite give no usable length and count as blocked.
    if (!std::isfinite(length)) return false;
    if (length <= slack) return true;
    // The walk reaches origin + 128 * direction: exactly the far point.
    auto hit = map_ray_cast(RAY_CAST_SOLID, from, d / 128.0f, match_map_query(m));
    if (!hit) return true;
    // The distance runs from the centre of the block that was hit, so the target block itself does
    // not block the line. With slack 1 and `to` at the centre of block x 10, a hit on that block
    // is 0 away and clear, while one on x 8 is 2 away and blocks.
    glm::vec3 c(hit->x + 0.5f, hit->y + 0.5f, hit->z + 0.5f);
    glm::vec3 left = to - c;
    return std::sqrt(left.x * left.x + left.y * left.y + left.z * left.z) <= slack;
}

void match_edited(Match& m) {
    m.map_edited = true;
    m.counts.edits++;
}

void match_damage(Match& m, int victim, int attacker, int amount, uint8_t kill_kind,
                  WireVec3 source, bool weapon_hit) {
    if (!match_alive(m, victim) || amount <= 0) return;
    MatchPlayer& v = m.players[victim];
    if (m.now < v.protected_until) return; // just spawned, and has done nothing yet
    v.health -= amount;
    if (v.health <= 0) {
        v.health = 0;
        match_kill(m, victim, attacker, kill_kind);
        return;
    }
    match_send(m, TO_ONE, victim,
               PacketSetHP{uint8_t(v.health), uint8_t(weapon_hit ? 1 : 0), source});
}

void match_kill(Match& m, int victim, int killer, uint8_t kind) {
    if (victim < 0 || victim >= int(m.players.size())) return;
    MatchPlayer& v = m.players[victim];
    // A second kill of the same player does nothing, so two causes in one step cannot score twice
    // or restart the wait.
    if (!v.joined || !v.body.alive) return;
    v.body.alive = 0;
    v.body.input_keys = v.body.buttons = 0;
    v.body.jump = 0;
    weapon_reload_cancel(v.ammo);
    v.respawn_at = m.now + m.config.respawn_time;
    // The killer scores for kinds up to KILL_GRENADE and for someone else's death. The match total
    // below is wider: it takes in falls and a player's own grenade.
    bool counted = killer != victim && kind <= KILL_GRENADE && killer >= 0 &&
                   killer < int(m.players.size()) && m.players[killer].joined;
    if (counted) m.players[killer].kills = match_kills_add(m.players[killer].kills, 1);
    if (kind <= KILL_FALL) m.counts.kills++;
    // The wait is cut to one byte for the message alone: 300 seconds is sent as 255, but the
    // respawn still takes 300.
    match_send(m, TO_ALL, -1,
               PacketKillAction{uint8_t(victim), uint8_t(killer), kind,
                                uint8_t(std::clamp(m.config.respawn_time, 0, 255))});
    objectives_drop(m, victim);
}

bool match_join(Match& m, int id, const std::string& name, int8_t team, uint8_t weapon, Rgb color,
                bool bot) {
    if (id < 0 || id >= int(m.players.size())) return false;
    m.players[id].joined = false; // not counted in its own team
    // Set before team_takes, which moves a bot out of the way for a person but not for another
    // bot.
    m.players[id].bot = bot;
    if (!team_takes(m, id, team)) {
        match_system_chat(m, id, std::string("The ") + team_name(m, team) + " team is full");
        log_info("%s cannot join the full team %d", text_printable(name).c_str(), team);
        return false;
    }
    MatchPlayer& p = m.players[id];
    // Clears what an earlier player left in the slot, such as kills and timers, once the place is
    // certain.
    p = MatchPlayer{};
    p.joined = true;
    p.bot = bot;
    p.name = name;
    p.team = team;
    p.weapon = weapon;
    p.color = color;
    spawn(m, id);
    if (!bot)
        match_system_chat(m, id,
                          "Welcome to " + m.config.server_name + ": " +
                              (m.state.mode == MODE_TC ? "hold every territory"
                                                       : "bring the enemy intel to your base"));
    rebalance(m);
    return true;
}

void match_leave(Match& m, int id) {
    if (id < 0 || id >= int(m.players.size()) || !m.players[id].joined) return;
    // The drop must come before the slot is wiped, while the player's team and position are still
    // there.
    objectives_drop(m, id);
    m.players[id] = MatchPlayer{};
    match_send(m, TO_ALL, -1, PacketPlayerLeft{uint8_t(id)});
    rebalance(m);
}

void match_place(Match& m, int id, WireVec3 at) {
    if (!acting(m, id)) return;
    MatchPlayer& p = m.players[id];
    glm::vec3 pos = wire_position_to_client(at);
    if (!finite3(pos)) return;
    p.body.pos = p.body.eye = pos;
    p.body.velocity = glm::vec3(0);
    trail_reset(p);
    match_send(m, TO_ONE, id, PacketPositionData{at});
}

// Where the player could be: near where the server had it in the last second (within
// the slack left), with room for its body (unless the server's own place has none
// either: a block built into it), and not on the far side of a wall from there.
void match_position(Match& m, int id, WireVec3 v) {
    if (!acting(m, id)) return;
    MatchPlayer& p = m.players[id];
    const glm::vec3 claimed = wire_position_to_client(v);
    const MapQuery q = match_map_query(m);
    const bool crouch = p.body.input_keys & PLAYER_KEY_CROUCH;
    // The trail and where it is now (a crouch moves it between steps).
    glm::vec3 from = p.body.pos;
    float off = glm::length(claimed - from);
    for (int i = 0; i < p.trail_count; i++) {
        float d = glm::length(claimed - p.trail[size_t(i)]);
        if (d < off) {
            off = d;
            from = p.trail[size_t(i)];
        }
    }
    // The box move tests a position against the cell drawn a block above it; lines of
    // sight run among the drawn cells.
    const glm::vec3 up(0, 1, 0);
    const char* why = nullptr;
    if (!(off <= p.move_slack))
        why = "away from where it is";
    else if (!body_box_free(q, claimed, crouch) && body_box_free(q, p.body.pos, crouch))
        why = "inside blocks";
    else if (!match_line_clear(m, from + up, claimed + up, 0))
        why = "through blocks";
    if (!why) {
        p.move_slack -= off;
        p.body.pos = p.body.eye = claimed;
        trail_push(p, claimed);
        return;
    }
    match_refuse(m, id, "position (%.1f, %.1f, %.1f) %.1f %s", v.x, v.y, v.z, off, why);
    if (m.now - p.correction_sent < MATCH_CORRECTION_INTERVAL) return;
    p.correction_sent = m.now;
    m.counts.corrections++;
    match_send(m, TO_ONE, id, PacketPositionData{match_wire_position(p)});
}

void match_orientation(Match& m, int id, WireVec3 o) {
    if (id < 0 || id >= int(m.players.size()) || !m.players[id].joined) return;
    // A longer vector would walk faster and a zero one points nowhere: only the
    // direction is kept. Scaled by the largest component first, so no square overflows.
    glm::vec3 d = wire_direction_to_client(o);
    float big = std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)});
    if (!(big >= 1e-6f) || !finite3(d)) {
        match_refuse(m, id, "an orientation of no direction");
        return;
    }
    d /= big;
    Body& b = m.players[id].body;
    b.orientation = b.orientation_smooth = d / glm::length(d);
}

void match_input(Match& m, int id, uint8_t keys) {
    if (!acting(m, id)) return;
    MatchPlayer& p = m.players[id];
    Body& b = p.body;
    // Crouching moves the body as it does on the client; the rest are just the keys.
    if (keys & (PLAYER_KEYS_MOVE | PLAYER_KEY_JUMP)) p.protected_until = -1; // it moves
    body_crouch(b, keys & PLAYER_KEY_CROUCH, match_map_query(m));
    b.input_keys = uint8_t((keys & ~PLAYER_KEY_CROUCH) | (b.input_keys & PLAYER_KEY_CROUCH));
    if ((keys & PLAYER_KEY_JUMP) && !b.airborne) b.jump = 1;
    if (keys & PLAYER_KEY_SPRINT) p.sprint_time = m.now;
    match_send(m, TO_OTHERS, id, PacketInputData{uint8_t(id), keys});
}

void match_weapon_input(Match& m, int id, uint8_t buttons) {
    if (!acting(m, id)) return;
    MatchPlayer& p = m.players[id];
    uint8_t pressed = buttons & ~p.body.buttons;
    p.body.buttons = buttons & 3;
    if (pressed & 3) p.protected_until = -1; // it fires, digs, builds or pulls a pin
    if (pressed & PLAYER_BUTTON_PRIMARY) {
        p.primary_time = m.now;
        // A press may come a moment before the gun is ready here (the client's clock is
        // not the server's): it may still fire when the gun gets ready (server/combat).
        p.press_until = m.now + COMBAT_AHEAD_TIME;
        // Firing cuts a shotgun's reload short.
        if (p.tool == TOOL_GUN && p.weapon == WEAPON_SHOTGUN) weapon_reload_cancel(p.ammo);
    }
    // The shot or the swing goes before the hits and requests that follow it.
    combat_try_fire(m, id);
    combat_try_swing(m, id);
    match_send(m, TO_OTHERS, id, PacketWeaponInput{uint8_t(id), p.body.buttons});
}

void match_set_tool(Match& m, int id, uint8_t tool) {
    if (!acting(m, id) || tool > TOOL_GRENADE) return;
    MatchPlayer& p = m.players[id];
    // The client lowers the gun at a change as after a sprint: a held trigger waits as long.
    if (tool != p.tool) p.sprint_time = m.now;
    p.tool = p.body.tool = tool;
    match_send(m, TO_OTHERS, id, PacketSetTool{uint8_t(id), tool});
}

void match_set_color(Match& m, int id, Rgb color) {
    if (id < 0 || id >= int(m.players.size()) || !m.players[id].joined) return;
    MatchPlayer& p = m.players[id];
    p.color = color;
    match_send(m, TO_OTHERS, id, PacketSetColor{uint8_t(id), color});
}

void match_chat(Match& m, int id, uint8_t kind, const std::string& full) {
    if (id < 0 || id >= int(m.players.size()) || !m.players[id].joined) return;
    if (kind != CHAT_KIND_ALL && kind != CHAT_KIND_TEAM) return;
    std::string text = text_without_controls(full).substr(0, CHAT_MAX); // no escapes relayed
    if (text.empty()) return;
    const MatchPlayer& p = m.players[id];
    log_info("%s%s: %s", kind == CHAT_KIND_TEAM ? "[team] " : "", text_printable(p.name).c_str(),
             text_printable(text).c_str());
    PacketChatMessage out{uint8_t(id), kind, text};
    if (kind == CHAT_KIND_TEAM)
        match_send(m, TO_TEAM, p.team, out);
    else
        match_send(m, TO_ALL, -1, out);
}

void match_change_team(Match& m, int id, int8_t team) {
    if (id < 0 || id >= int(m.players.size()) || !m.players[id].joined) return;
    if (team != TEAM_FIRST && team != TEAM_SECOND && team != TEAM_SPECTATOR) return;
    // Asking for the present team is ignored, otherwise the player would die for nothing.
    if (team == m.players[id].team) return;
    if (!team_takes(m, id, team)) {
        match_system_chat(m, id, std::string("The ") + team_name(m, team) + " team is full");
        return;
    }
    switch_team(m, id, team);
    rebalance(m);
}

void match_change_weapon(Match& m, int id, uint8_t weapon) {
    if (id < 0 || id >= int(m.players.size()) || !m.players[id].joined) return;
    MatchPlayer& p = m.players[id];
    if (weapon > WEAPON_SHOTGUN || weapon == p.weapon) return;
    // The ammunition still belongs to the old weapon until spawn fills it for the new one. That is
    // why a living player dies here, while a dead one simply returns with the new weapon.
    p.weapon = weapon;
    log_info("%s changes to weapon %d", text_printable(p.name).c_str(), weapon);
    if (p.body.alive && p.team != TEAM_SPECTATOR) match_kill(m, id, id, KILL_WEAPON_CHANGE);
}

void match_update(Match& m, double now, MatchStepHook hook) {
    // After a stall of 2 seconds, the first 1.75 are skipped and about 15 steps cover the rest.
    if (now - m.stepped > CATCH_UP_MAX) m.stepped = now - CATCH_UP_MAX;
    while (m.stepped + MATCH_STEP <= now) {
        m.stepped += MATCH_STEP;
        // Rules inside a step see the time of that step, not the caller's, so results do not
        // depend on how often this is called.
        m.now = m.stepped;
        if (hook.fn) hook.fn(hook.ctx, m);
        step(m);
    }
    // Requests handled between updates get the real time, although the last part of a step is
    // still to be simulated. An earlier `now` does not turn the clock back.
    m.now = std::max(m.now, now);
}
