#include "server/bots.h"

#include "core/log.h"
#include "rules/timing.h"
#include "server/building.h"
#include "server/combat.h"
#include "server/objectives.h"
#include "sim/hitscan.h"
#include "sim/pose.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Nine letters at most: with the prefix a name stays within the 15 a player may have.
constexpr const char* NAMES[] = {"Alder",  "Birch",  "Cedar",  "Dunlin",  "Egret",   "Finch",
                                 "Gorse",  "Heron",  "Iris",   "Juniper", "Kestrel", "Larch",
                                 "Maple",  "Nettle", "Osprey", "Plover",  "Quail",   "Rowan",
                                 "Sorrel", "Teal",   "Umber",  "Vetch",   "Wren",    "Yarrow"};
constexpr int NAME_COUNT = int(sizeof NAMES / sizeof NAMES[0]);

constexpr float PI = 3.14159265f;
constexpr double LOOK_INTERVAL = 0.15; // how often a bot looks round and rethinks
constexpr float SIGHT = 90.0f;         // no further than the fog lets a person see
constexpr float HEARING = 12.0f;       // nearer than this a bot notices what is behind it
constexpr float TURN_RATE = 6.0f;      // radians a second
constexpr float AIMED = 0.06f;         // radians off the target that still count as aimed
constexpr double STUCK_CHECK = 1.0;
constexpr double BOT_GIVE_UP = 20; // seconds without getting nearer to the goal
constexpr double BOT_DETOUR = 12;  // then somewhere else for this long
constexpr double BOT_BANNED = 60;  // a goal given up twice waits this long

// Within this range a bot stops heading for its goal and fights. An SMG bot engages below 55 and,
// by keep_distance, goes on closing in until 18.
float engage_range(int weapon) {
    return weapon == WEAPON_SHOTGUN ? 26.0f : weapon == WEAPON_SMG ? 55.0f : 85.0f;
}
float keep_distance(int weapon) {
    return weapon == WEAPON_SHOTGUN ? 6.0f : weapon == WEAPON_SMG ? 18.0f : 35.0f;
}

// Pitch is measured from straight up, so pi/2 is level. Yaw 0 looks along +z and pi/2 along +x;
// yaw_of and pitch_of are the inverse and must keep the same convention.
glm::vec3 direction(float yaw, float pitch) {
    return {std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw)};
}

float yaw_of(glm::vec3 d) {
    return std::atan2(d.x, d.z);
}
float pitch_of(glm::vec3 d) {
    float l = glm::length(d);
    // The clamp keeps a rounding error from pushing acos outside its domain and yielding NaN. A
    // zero vector counts as level.
    return l > 0 ? std::acos(std::clamp(d.y / l, -1.0f, 1.0f)) : PI / 2;
}

float wrap_angle(float a) {
    while (a > PI) a -= 2 * PI;
    while (a < -PI) a += 2 * PI;
    return a;
}

// Turns the shorter way round: from 3.0 to -3.0 the difference of -6.0 wraps to about 0.28, so the
// turn goes up through pi. The result can pass pi, which is why think wraps it again.
float approach(float from, float to, float step) {
    float d = wrap_angle(to - from);
    return from + std::clamp(d, -step, step);
}

float horizontal(glm::vec3 a, glm::vec3 b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The point a bot aims at and also the first one it tests for sight, so what it sees by this ray
// it can aim along.
glm::vec3 chest(const MatchPlayer& p) {
    return p.body.eye + glm::vec3(0, 0.35f, 0);
}

// Can the bot see player `id` from where it stands?
bool sees(const Match& m, const MatchPlayer& self, const MatchPlayer& other) {
    glm::vec3 eye = match_eye(self);
    glm::vec3 to = chest(other) - eye;
    float d = glm::length(to);
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(d < SIGHT)) return false;
    // For a unit orientation, -0.1 is about 96 degrees off the facing, a little more than a half
    // circle in view. Within HEARING the facing does not matter, but the line must still be clear.
    if (d > HEARING && glm::dot(to / d, self.body.orientation) < -0.1f) return false;
    // The second ray goes to a higher point, so someone showing only their upper part over a wall
    // is still seen.
    return match_line_clear(m, eye, chest(other), 0.75f) ||
           match_line_clear(m, eye, other.body.eye + glm::vec3(0, 1.15f, 0), 0.75f);
}

int8_t enemy_of(int8_t team) {
    return team == TEAM_FIRST ? TEAM_SECOND : TEAM_FIRST;
}

bool carries(const Match& m, int id, int intel) {
    const CtfState& c = m.state.ctf;
    return (c.intel_flags >> intel & 1) && c.intel[intel].carrier == id;
}

// How many living players of `team` other than `self` are nearer to `at` than `self`.
int nearer_than(const Match& m, int8_t team, int self, glm::vec3 at) {
    float own = horizontal(m.players[self].body.pos, at);
    int n = 0;
    for (int id = 0; id < int(m.players.size()); id++) {
        if (id == self || !match_alive(m, id) || m.players[id].team != team) continue;
        n += horizontal(m.players[id].body.pos, at) < own;
    }
    return n;
}

// Every third bot of a team stays by its own intel; the others attack.
bool defends(const Bots& bots, const Match& m, const Bot& b) {
    int k = 0;
    for (const Bot& o : bots.list) {
        if (o.id == b.id) return k % 3 == 2;
        k += m.players[o.id].joined && m.players[o.id].team == m.players[b.id].team;
    }
    return false;
}

// A place of the bot's own on a ring round `centre`, so those who wait there spread out.
glm::vec3 ring_place(const Bot& b, glm::vec3 centre, float radius) {
    float a = float(b.id) * 2.39996f; // the golden angle: neighbours never share a place
    return centre + glm::vec3(std::sin(a), 0, std::cos(a)) * radius;
}

BotGoal goal_at(glm::vec3 at, float reach, bool height, bool exact) {
    BotGoal g;
    g.at = at;
    g.reach = reach;
    g.height = height;
    g.exact = exact;
    return g;
}

// What the bot goes for in capture the intel. Roles keep the team from piling up on one
// point: at most two chase a carrier of their intel, one escorts a carrier of theirs, a
// defender waits round its own intel, the rest attack.
BotGoal ctf_goal(const Bots& bots, const Match& m, const Bot& b, const MatchPlayer& p) {
    const int8_t team = p.team, enemy = enemy_of(team);
    const CtfState& c = m.state.ctf;
    const glm::vec3 own_base = wire_position_to_client(c.bases[team]);
    // The objects of the game keep the height they were put at; a bot scores within
    // reach of them in height too.
    if (carries(m, b.id, enemy)) return goal_at(own_base, 1.5f, true, true);
    if (c.intel_flags >> team & 1) {
        int carrier = c.intel[team].carrier;
        if (match_alive(m, carrier)) {
            glm::vec3 at = m.players[carrier].body.pos;
            if (nearer_than(m, team, b.id, at) < 2) return goal_at(at, 1.5f, true, true);
        }
    }
    const glm::vec3 own_intel = wire_position_to_client(c.intel[team].position);
    const glm::vec3 their_intel = wire_position_to_client(c.intel[enemy].position);
    if (c.intel_flags >> enemy & 1) {
        int carrier = c.intel[enemy].carrier; // a team mate has it
        if (match_alive(m, carrier)) {
            glm::vec3 at = m.players[carrier].body.pos;
            if (!defends(bots, m, b) && nearer_than(m, team, b.id, at) < 2)
                return goal_at(at, 4, false, true);
            // The others hold the way: round the own intel, or where the enemy comes from.
            if (defends(bots, m, b)) return goal_at(ring_place(b, own_intel, 7), 2, false, true);
            return goal_at(ring_place(b, wire_position_to_client(m.intel_home[enemy]), 14), 3,
                           false, false);
        }
    }
    if (defends(bots, m, b) && !(c.intel_flags >> team & 1))
        return goal_at(ring_place(b, own_intel, 7), 2, false, true);
    return goal_at(their_intel, 1.5f, true, false);
}

// The nearest territory the team does not hold, each bot weighing the distance its own
// way so that they split up.
BotGoal tc_goal(const Match& m, const Bot& b, const MatchPlayer& p) {
    const TcState& tc = m.state.tc;
    float best = INFINITY;
    BotGoal g = goal_at(p.body.pos, 2, false, false);
    for (int i = 0; i < tc.count; i++) {
        if (tc.territories[i].team == uint8_t(p.team)) continue;
        glm::vec3 at = wire_position_to_client(tc.territories[i].position);
        if (m.now < b.banned_until && horizontal(at, b.banned) < 4) continue;
        float d = horizontal(at, p.body.pos) * (1.0f + 0.3f * std::sin(float(b.id * 7 + i)));
        if (d < best) {
            best = d;
            // Anywhere within reach takes part; a place of its own round the middle.
            g = goal_at(ring_place(b, at, 5), 3, false, false);
        }
    }
    return g;
}

BotGoal objective(const Bots& bots, const Match& m, const Bot& b, const MatchPlayer& p) {
    if (m.now < b.detour_until) return goal_at(b.detour, 3, false, true);
    BotGoal g = m.state.mode == MODE_CTF ? ctf_goal(bots, m, b, p) : tc_goal(m, b, p);
    // A goal given up twice waits; meanwhile the bot holds its own side.
    if (m.now < b.banned_until && horizontal(g.at, b.banned) < 4 && m.state.mode == MODE_CTF &&
        !carries(m, b.id, enemy_of(p.team)))
        return goal_at(
            ring_place(b, wire_position_to_client(m.state.ctf.intel[p.team].position), 9), 3, false,
            true);
    return g;
}

// Picks the nearest visible enemy. The current target's distance is halved: one at 50 counts as 25
// and is kept over another at 30, but loses to one at 20.
void look_round(Match& m, Bot& b, MatchPlayer& p) {
    int best = -1;
    float nearest = INFINITY;
    for (int id = 0; id < int(m.players.size()); id++) {
        if (id == b.id || !match_alive(m, id)) continue;
        const MatchPlayer& o = m.players[id];
        if (o.team == p.team) continue;
        float d = glm::length(o.body.pos - p.body.pos);
        if (!(d < SIGHT)) continue;
        // The one already in the sights is kept while it stays in view.
        if (id == b.target) d *= 0.5f;
        // The distance is compared first, so the costlier sight rays are cast only for an enemy
        // that would become the new best.
        if (d < nearest && sees(m, p, o)) {
            nearest = d;
            best = id;
        }
    }
    // Losing sight counts as a change as well, so an enemy who steps out of view for one look and
    // comes back gets a fresh reaction delay and a wide aim error again.
    if (best != b.target) {
        b.target = best;
        b.target_seen = m.now;
        b.reaction = 0.25 + 0.35 * rand15_unit(b.rng);
        // Zero makes the next engaging step draw a new error instead of reusing the one settled on
        // the previous target.
        b.next_aim_error = 0;
    }
}

// The bot's own shot, seen as its client would: every pellet scanned with the gun's
// spread, a hit reported like anyone's.
void scan_shot(Match& m, Bot& b, MatchPlayer& p) {
    const WeaponSpec* w = weapon_spec(p.weapon);
    if (!w) return;
    std::vector<HitTarget> targets;
    for (int id = 0; id < int(m.players.size()); id++) {
        if (id == b.id || !match_alive(m, id)) continue;
        const Body& o = m.players[id].body;
        targets.push_back({id, o.pos, body_pose(o, m.now)});
    }
    const bool crouch = p.body.input_keys & PLAYER_KEY_CROUCH;
    const float spread = weapon_spread_factor(p.weapon, false, crouch);
    const glm::vec3 origin = match_eye(p);
    for (int i = 0; i < w->pellets; i++) {
        glm::vec3 d = weapon_spread(p.body.orientation, spread, b.rng);
        HitResult r = hit_scan(match_map_query(m), targets, b.id, origin, d, 128, HIT_REACH_GUN);
        // Pellets after the one that killed have nobody left to hit.
        if (r.kind != HIT_PLAYER || !match_alive(m, r.player) || m.players[r.player].team == p.team)
            continue;
        combat_hit(m, b.id, PacketHit{uint8_t(r.player), uint8_t(r.part)});
    }
}

void set_tool(Match& m, Bot& b, MatchPlayer& p, uint8_t tool) {
    // think calls this on every step, so the match hears of a tool only when it really changes.
    if (p.tool != tool) match_set_tool(m, b.id, tool);
}

void throw_grenade(Match& m, Bot& b, MatchPlayer& p) {
    // The pin went with the press of the button.
    float held = float(m.now - p.primary_time);
    GrenadeThrow t = grenade_throw(p.body.pos, p.body.velocity, p.body.orientation, held);
    PacketGrenade g{uint8_t(b.id), t.fuse, client_position_to_wire(t.flight.pos),
                    client_direction_to_wire(t.flight.velocity)};
    combat_grenade(m, b.id, g);
    b.next_grenade = m.now + 10 + 15 * rand15_unit(b.rng);
}

// ---- Finding the way ------------------------------------------------------------------

// Wire cells round the body: a standing body's feet rest on the top of the cell below
// the one they are in, 2.25 below the position.
int feet_cell(const MatchPlayer& p) {
    return int(std::floor(match_wire_position(p).z + 2.25f - 0.05f));
}

bool solid_cell(const Match& m, int x, int y, int z) {
    if (z < 0) return false;
    if (z >= 63) return true;
    return vxl_is_solid(m.map, x & 511, y & 511, z);
}

// Cells of wall straight ahead, from the feet up (at most 12).
int wall_ahead(const Match& m, const Bot& b, const MatchPlayer& p) {
    WireVec3 at = client_position_to_wire(p.body.pos + direction(b.yaw, PI / 2) * 1.0f);
    int x = int(std::floor(at.x)), y = int(std::floor(at.y)), z = feet_cell(p);
    int h = 0;
    while (h < 12 && solid_cell(m, x, y, z - h)) h++;
    return h;
}

// Spade secondary: three cells in a column round the given one are gone a second later.
void dig(Match& m, Bot& b) {
    building_block_action(m, b.id,
                          PacketBlockAction{uint8_t(b.id), BLOCK_ACTION_SPADE, b.dig_cell[0],
                                            b.dig_cell[1], b.dig_cell[2]});
}

void start_dig_at(Bot& b, const Match& m, int x, int y, int z) {
    b.task = BOT_DIG; // the spade winds up for a second
    b.climb_after_dig = false;
    b.dig_cell[0] = x;
    b.dig_cell[1] = y;
    b.dig_cell[2] = z;
    b.task_until = m.now + 1.05;
}

// Ahead at the body's middle (three cells of the wall), or down (the three cells under
// the feet).
void start_dig(Bot& b, const Match& m, const MatchPlayer& p, bool down) {
    if (down) {
        WireVec3 at = match_wire_position(p);
        start_dig_at(b, m, int(std::floor(at.x)), int(std::floor(at.y)), feet_cell(p) + 2);
        return;
    }
    WireVec3 at = client_position_to_wire(p.body.pos + direction(b.yaw, PI / 2) * 1.0f);
    start_dig_at(b, m, int(std::floor(at.x)), int(std::floor(at.y)), int(std::floor(at.z + 0.45f)));
}

// False when the bot cannot climb from where it is: no blocks, or in the water.
bool start_climb(Bot& b, const Match& m, const MatchPlayer& p, int steps) {
    if (p.blocks < 1 || steps < 1 || p.body.wade) return false;
    b.task = BOT_CLIMB;
    b.climb_steps = std::min(steps, p.blocks);
    b.climb_jump = 0;
    b.climb_fails = 0;
    b.task_until = m.now + 1.5 * b.climb_steps + 1;
    return true;
}

// A column over the body's corners that a jump's head would meet (-1: none).
bool head_blocked(const Match& m, const MatchPlayer& p, int* x, int* y) {
    WireVec3 at = match_wire_position(p);
    int top = feet_cell(p) - 4;
    for (float dx : {-0.45f, 0.45f})
        for (float dy : {-0.45f, 0.45f}) {
            int cx = int(std::floor(at.x + dx)), cy = int(std::floor(at.y + dy));
            if (solid_cell(m, cx, cy, top) || solid_cell(m, cx, cy, top + 1)) {
                *x = cx;
                *y = cy;
                return true;
            }
        }
    return false;
}

// A climbing step: a jump from still ground, a block into the cell the feet left once
// they are above it, and the landing on it.
void climb_step(Match& m, Bot& b, MatchPlayer& p, uint8_t& keys) {
    set_tool(m, b, p, TOOL_BLOCK);
    if (p.blocks < 1 || m.now >= b.task_until) {
        b.task = BOT_WALK;
        return;
    }
    const Body& body = p.body;
    if (b.climb_jump == 0) {
        float speed = std::hypot(body.velocity.x, body.velocity.z);
        if (body.airborne || speed > 0.02f) return; // settle first: the block goes right under
        int hx = 0, hy = 0;
        if (head_blocked(m, p, &hx, &hy)) {
            // A ceiling: the spade opens it first, and the climb goes on after.
            start_dig_at(b, m, hx, hy, feet_cell(p) - 4);
            b.climb_after_dig = true;
            b.task_until_climb = b.task_until + 1.5 * b.climb_steps + 1;
            return;
        }
        if (b.climb_fails >= 2) {
            b.task = BOT_WALK;
            return;
        }
        WireVec3 at = match_wire_position(p);
        b.climb_cell[0] = int(std::floor(at.x));
        b.climb_cell[1] = int(std::floor(at.y));
        b.climb_cell[2] = feet_cell(p);
        b.climb_jump = m.now;
        b.climb_built = false;
        keys |= PLAYER_KEY_JUMP;
        return;
    }
    float feet = match_wire_position(p).z + 2.25f;
    if (!b.climb_built && feet < float(b.climb_cell[2]) - 0.05f &&
        timing_passed_on_arrival(p.last_build, m.now, TIMING_TOOL_COOLDOWN)) {
        int before = p.blocks;
        building_block_action(m, b.id,
                              PacketBlockAction{uint8_t(b.id), BLOCK_ACTION_BUILD, b.climb_cell[0],
                                                b.climb_cell[1], b.climb_cell[2]});
        b.climb_built = p.blocks < before;
    }
    if (!body.airborne && m.now - b.climb_jump > 0.1) {
        b.climb_jump = 0;
        if (b.climb_built)
            b.climb_steps--;
        else
            b.climb_fails++;
        if (b.climb_steps <= 0) b.task = BOT_WALK;
    }
}

// How far the bot is from what it goes for: horizontally, and in height beyond an
// objective's reach (positive: the bot is too low).
float height_off(const Match& m, const Bot& b, const MatchPlayer& p) {
    if (!b.goal.height) return 0;
    (void)m;
    float rel = match_wire_position(p).z - client_position_to_wire(b.goal.at).z;
    const float allowed = OBJECTIVE_HEIGHT - 0.5f;
    if (rel > allowed) return rel - allowed;
    if (rel < -allowed) return rel + allowed;
    return 0;
}

// Gives up a goal the bot made no way to: a detour somewhere near, and the second time
// the goal waits while the bot does something else.
void judge_progress(Match& m, Bot& b, const MatchPlayer& p) {
    float cost = horizontal(b.goal.at, p.body.pos) + 2 * std::fabs(height_off(m, b, p));
    if (glm::length(b.goal.at - b.judged) > 6) {
        b.judged = b.goal.at;
        b.best = cost;
        b.best_time = m.now;
        b.give_ups = 0;
        return;
    }
    if (cost < b.best - 1 || cost < b.goal.reach) {
        b.best = std::min(cost, b.best);
        b.best_time = m.now;
        return;
    }
    if (m.now - b.best_time < BOT_GIVE_UP) return;
    b.give_ups++;
    if (b.give_ups >= 2) {
        b.banned = b.goal.at;
        b.banned_until = m.now + BOT_BANNED;
        b.give_ups = 0;
    }
    float a = rand15_range(b.rng, -PI, PI), r = rand15_range(b.rng, 12, 30);
    b.detour = p.body.pos + glm::vec3(std::sin(a), 0, std::cos(a)) * r;
    b.detour.x = std::clamp(b.detour.x, 1.0f, 511.0f);
    b.detour.z = std::clamp(b.detour.z, 1.0f, 511.0f);
    b.detour_until = m.now + BOT_DETOUR;
    b.best = cost;
    b.best_time = m.now + BOT_DETOUR;
    b.task = BOT_WALK;
}

void spawned(Match& m, Bot& b, MatchPlayer& p) {
    b.was_alive = true;
    b.task = BOT_WALK;
    b.target = -1;
    b.keys = b.buttons = 0;
    b.stuck = 0;
    b.progress_pos = p.body.pos;
    b.progress_time = m.now;
    b.wander = rand15_range(b.rng, -24, 24);
    b.yaw = p.team == TEAM_FIRST ? PI / 2 : -PI / 2;
    b.pitch = PI / 2;
    b.last_fired = p.last_shot;
    b.next_look = m.now;
    b.detour_until = 0;
    b.judged = glm::vec3(-1000);
}

// Looks round, picks the goal and the way to it, and judges the progress.
void rethink(const Bots& bots, Match& m, Bot& b, MatchPlayer& p) {
    b.next_look = m.now + LOOK_INTERVAL;
    look_round(m, b, p);
    b.goal = objective(bots, m, b, p);
    // A personal offset across the way, fading near the goal.
    b.way = b.goal.at;
    glm::vec3 to = b.goal.at - p.body.pos;
    float d = std::sqrt(to.x * to.x + to.z * to.z);
    if (d > 1 && !b.goal.exact) {
        glm::vec3 across(-to.z / d, 0, to.x / d);
        b.way += across * b.wander * std::min(1.0f, d / 80.0f);
    }
    if (b.task == BOT_WALK) judge_progress(m, b, p);
    // Stuck: a jump, then a way over or through what stands ahead (steps built up to a
    // wall the bot could walk on from there, else the spade), then another way round. A
    // dig, a climb or a throw keeps the count.
    if (m.now - b.progress_time >= STUCK_CHECK) {
        // A climb or a dig that got the bot nowhere counts as well: the next way out is
        // another one (a climb that cannot start, in the water, would come round again).
        bool trying = (b.task == BOT_WALK && (b.keys & PLAYER_KEY_FORWARD)) ||
                      b.task == BOT_CLIMB || b.task == BOT_DIG;
        if (b.task != BOT_GRENADE)
            b.stuck = trying && glm::length(p.body.pos - b.progress_pos) < 1.0f ? b.stuck + 1 : 0;
        b.stuck_tried = false;
        b.progress_pos = p.body.pos;
        b.progress_time = m.now;
        if (b.stuck >= 6) {
            b.wander = rand15_range(b.rng, -40, 40);
            b.stuck = 0;
        }
    }
}

// Walking to the goal, and what the bot does there.
void walk(Match& m, Bot& b, MatchPlayer& p, uint8_t& keys, float& want_yaw) {
    glm::vec3 to = b.way - p.body.pos;
    const float d = horizontal(b.goal.at, p.body.pos);
    const float off = height_off(m, b, p);
    if (d <= b.goal.reach && b.task == BOT_WALK) {
        // There, but too low or too high for it to count: up or down on the spot.
        bool climbing = off > 0 && !p.body.airborne && start_climb(b, m, p, int(std::ceil(off)));
        if (!climbing && off < 0 && !p.body.airborne)
            start_dig(b, m, p, true);
        else if (off == 0 && !b.goal.exact)
            b.wander = rand15_range(b.rng, -10, 10); // there: look round nearby
        if (d > 0.5f) {
            want_yaw = yaw_of(b.goal.at - p.body.pos);
            if (off == 0 && b.goal.height) keys |= PLAYER_KEY_FORWARD; // right onto it
        }
    } else if (to.x * to.x + to.z * to.z > 0.25f) {
        want_yaw = yaw_of(to);
        keys |= PLAYER_KEY_FORWARD;
    }
    if (b.stuck > 0 && !b.stuck_tried && b.task == BOT_WALK) {
        b.stuck_tried = true;
        int wall = wall_ahead(m, b, p);
        switch (b.stuck) {
        case 1:
        case 3:
            b.jump_until = m.now + 0.3;
            break;
        case 2:
            // Up the wall on steps of its own where the blocks reach, else through it.
            if (!(wall >= 2 && wall - 1 <= p.blocks && wall < 12 && start_climb(b, m, p, wall - 1)))
                start_dig(b, m, p, false);
            break;
        case 4:
            start_dig(b, m, p, false);
            break;
        default:
            if (!start_climb(b, m, p, 1)) start_dig(b, m, p, false);
            break;
        }
    }
    if (m.now < b.jump_until) keys |= PLAYER_KEY_JUMP;
}

void think(const Bots& bots, Match& m, Bot& b) {
    MatchPlayer& p = m.players[b.id];
    if (!p.joined || !p.body.alive || (p.team != TEAM_FIRST && p.team != TEAM_SECOND)) {
        b.was_alive = false;
        return;
    }
    if (!b.was_alive) spawned(m, b, p);
    if (p.last_shot > b.last_fired) {
        b.last_fired = p.last_shot;
        scan_shot(m, b, p);
    }

    const float dt = float(MATCH_STEP);
    if (m.now >= b.next_look) rethink(bots, m, b, p);

    uint8_t keys = 0, buttons = 0;
    float want_yaw = b.yaw, want_pitch = PI / 2;
    const MatchPlayer* target =
        b.target >= 0 && match_alive(m, b.target) ? &m.players[b.target] : nullptr;
    const float range = target ? glm::length(chest(*target) - match_eye(p)) : 0;
    // With the intel a bot runs for home and fights only what is in its way.
    const bool carrying = m.state.mode == MODE_CTF && carries(m, b.id, enemy_of(p.team));
    const bool engaging = target && range < (carrying ? 12.0f : engage_range(p.weapon));
    // A fight breaks off a climb or a dig on the way; not one at the goal.
    if ((b.task == BOT_CLIMB || b.task == BOT_DIG) && engaging && !carrying &&
        horizontal(b.goal.at, p.body.pos) > b.goal.reach && b.climb_jump == 0)
        b.task = BOT_WALK;

    if (b.task == BOT_DIG) {
        set_tool(m, b, p, TOOL_SPADE);
        buttons = PLAYER_BUTTON_SECONDARY;
        if (m.now >= b.task_until) {
            dig(m, b);
            // A dig that opened a ceiling goes back to the climb.
            b.task = b.climb_after_dig ? BOT_CLIMB : BOT_WALK;
            b.task_until = b.task_until_climb;
            b.climb_jump = 0;
            buttons = 0;
        }
    } else if (b.task == BOT_CLIMB) {
        climb_step(m, b, p, keys);
    } else if (b.task == BOT_GRENADE) {
        set_tool(m, b, p, TOOL_GRENADE);
        buttons = PLAYER_BUTTON_PRIMARY;
        if (target) {
            glm::vec3 to = chest(*target) - p.body.pos;
            want_yaw = yaw_of(to);
            float lob =
                0.5f * std::asin(std::min(1.0f, horizontal(chest(*target), p.body.pos) / 32.0f));
            want_pitch = PI / 2 - lob;
        }
        if (m.now >= b.task_until || !target) {
            if (p.grenades > 0) throw_grenade(m, b, p);
            b.task = BOT_WALK;
            buttons = 0;
        }
    } else {
        set_tool(m, b, p, TOOL_GUN);
        const WeaponAmmo& a = p.ammo;
        if (!a.reloading && a.reserve > 0 &&
            (a.magazine == 0 || (!target && a.magazine * 2 < weapon_ammo_full(p.weapon).magazine)))
            combat_reload(m, b.id);
        if (engaging) {
            glm::vec3 to = chest(*target) - match_eye(p);
            // The aim settles on the target: a wide error at first, a small one later.
            if (m.now >= b.next_aim_error) {
                double tracked = m.now - b.target_seen;
                float sigma = 0.015f + 0.12f * float(std::exp(-tracked / 0.8));
                b.aim_yaw = rand15_range(b.rng, -sigma, sigma);
                b.aim_pitch = rand15_range(b.rng, -sigma, sigma) * 0.6f;
                b.next_aim_error = m.now + 0.25 + 0.3 * rand15_unit(b.rng);
            }
            want_yaw = yaw_of(to) + b.aim_yaw;
            want_pitch = pitch_of(to) + b.aim_pitch;
            float off = std::fabs(wrap_angle(b.yaw - want_yaw)) + std::fabs(b.pitch - want_pitch);
            bool ready = m.now - b.target_seen >= b.reaction && !a.reloading && a.magazine > 0;
            if (ready && off < AIMED) buttons = PLAYER_BUTTON_PRIMARY;
            if (range > keep_distance(p.weapon)) keys |= PLAYER_KEY_FORWARD;
            if (m.now >= b.strafe_until) {
                b.strafe_left = rand15_next(b.rng) & 1;
                b.strafe_until = m.now + 0.5 + rand15_unit(b.rng);
            }
            keys |= b.strafe_left ? PLAYER_KEY_LEFT : PLAYER_KEY_RIGHT;
            // Now and then a grenade at someone at a throwing distance.
            if (p.grenades > 0 && m.now >= b.next_grenade && range > 10 && range < 32 &&
                rand15_next(b.rng) % 200 == 0) {
                b.task = BOT_GRENADE;
                float lob = 0.5f * std::asin(std::min(1.0f, range / 32.0f));
                float flight = 2 * std::sin(lob);
                b.task_until = m.now + std::clamp(3.0f - flight - 0.5f, 0.3f, 2.2f);
                buttons = 0;
            }
        } else {
            walk(m, b, p, keys, want_yaw);
        }
    }

    b.yaw = wrap_angle(approach(b.yaw, want_yaw, TURN_RATE * dt));
    b.pitch =
        std::clamp(b.pitch + std::clamp(want_pitch - b.pitch, -TURN_RATE * dt, TURN_RATE * dt),
                   0.05f, PI - 0.05f);
    match_orientation(m, b.id, client_direction_to_wire(direction(b.yaw, b.pitch)));
    if (keys != p.body.input_keys) match_input(m, b.id, keys);
    if (buttons != p.body.buttons) match_weapon_input(m, b.id, buttons);
    b.keys = keys;
    b.buttons = buttons;
}

} // namespace

void bots_init(Bots& bots, uint32_t seed) {
    bots.list.clear();
    rand15_seed(bots.rng, seed);
}

bool bots_join(Bots& bots, Match& m, int id) {
    if (id < 0 || id >= int(m.players.size())) return false;
    // A tie goes to the first team.
    int8_t team = match_team_count(m, TEAM_FIRST) <= match_team_count(m, TEAM_SECOND) ? TEAM_FIRST
                                                                                      : TEAM_SECOND;
    int roll = rand15_next(bots.rng) % 10;
    // Of ten rolls, 0 to 3 give the rifle, 4 to 7 the SMG, and 8 and 9 the shotgun.
    uint8_t weapon = roll < 4 ? WEAPON_RIFLE : roll < 8 ? WEAPON_SMG : WEAPON_SHOTGUN;
    std::string name;
    for (int tries = 0; tries < NAME_COUNT * 2; tries++) {
        name = std::string(BOT_PREFIX) + NAMES[rand15_next(bots.rng) % NAME_COUNT];
        if (!match_name_taken(m, id, name)) break;
    }
    // Runs only when the random tries ended on a taken name. Cutting to 13 characters leaves room
    // for two digits within the limit of 15.
    for (int n = 2; match_name_taken(m, id, name) && n < 100; n++)
        name = name.substr(0, 13) + std::to_string(n);
    Rgb color{uint8_t(rand15_next(bots.rng)), uint8_t(rand15_next(bots.rng)),
              uint8_t(rand15_next(bots.rng))};
    // The bot is listed only after the match accepts it, so a refused join leaves nothing for
    // bots_step to drive.
    if (!match_join(m, id, name, team, weapon, color, true)) return false;
    Bot b;
    b.id = id;
    // Gives each bot its own random stream, so one bot's draws do not shift another's.
    rand15_seed(b.rng, uint32_t(rand15_next(bots.rng)) << 15 | uint32_t(rand15_next(bots.rng)));
    b.next_grenade = m.now + 5 + 10 * rand15_unit(b.rng);
    bots.list.push_back(b);
    log_info("%s joins team %d with weapon %d", name.c_str(), team, weapon);
    return true;
}

void bots_forget(Bots& bots, int id) {
    std::erase_if(bots.list, [id](const Bot& b) { return b.id == id; });
}

void bots_step(void* ctx, Match& m) {
    Bots& bots = *static_cast<Bots*>(ctx);
    for (Bot& b : bots.list) think(bots, m, b);
}
