#include "server/bots.h"

#include "core/log.h"
#include "game/hitscan.h"
#include "server/building.h"
#include "server/combat.h"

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

float engage_range(int weapon) {
    return weapon == WEAPON_SHOTGUN ? 26.0f : weapon == WEAPON_SMG ? 55.0f : 85.0f;
}
float keep_distance(int weapon) {
    return weapon == WEAPON_SHOTGUN ? 6.0f : weapon == WEAPON_SMG ? 18.0f : 35.0f;
}

glm::vec3 direction(float yaw, float pitch) {
    return {std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw)};
}

float yaw_of(glm::vec3 d) {
    return std::atan2(d.x, d.z);
}
float pitch_of(glm::vec3 d) {
    float l = glm::length(d);
    return l > 0 ? std::acos(std::clamp(d.y / l, -1.0f, 1.0f)) : PI / 2;
}

float wrap_angle(float a) {
    while (a > PI) a -= 2 * PI;
    while (a < -PI) a += 2 * PI;
    return a;
}

float approach(float from, float to, float step) {
    float d = wrap_angle(to - from);
    return from + std::clamp(d, -step, step);
}

float horizontal(glm::vec3 a, glm::vec3 b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

glm::vec3 chest(const MatchPlayer& p) {
    return p.body.eye + glm::vec3(0, 0.35f, 0);
}

// Can the bot see player `id` from where it stands?
bool sees(const Match& m, const MatchPlayer& self, const MatchPlayer& other) {
    glm::vec3 eye = match_eye(self);
    glm::vec3 to = chest(other) - eye;
    float d = glm::length(to);
    if (!(d < SIGHT)) return false;
    if (d > HEARING && glm::dot(to / d, self.body.orientation) < -0.1f) return false;
    return match_line_clear(m, eye, chest(other), 0.75f) ||
           match_line_clear(m, eye, other.body.eye + glm::vec3(0, 1.15f, 0), 0.75f);
}

int8_t enemy_of(int8_t team) {
    return team == TEAM_FIRST ? TEAM_SECOND : TEAM_FIRST;
}

// Where the bot wants to be, by the game mode.
glm::vec3 objective(const Match& m, const Bot& b, const MatchPlayer& p) {
    const int8_t team = p.team, enemy = enemy_of(team);
    if (m.state.mode == MODE_CTF) {
        const CtfState& c = m.state.ctf;
        bool carrying = (c.intel_flags >> enemy & 1) && c.intel[enemy].carrier == b.id;
        if (carrying) return wire_position_to_client(c.bases[team]);
        if (c.intel_flags >> team & 1) {
            int carrier = c.intel[team].carrier;
            if (match_alive(m, carrier)) return m.players[carrier].body.pos; // chase it
        }
        if (!(c.intel_flags >> enemy & 1)) return wire_position_to_client(c.intel[enemy].position);
        int carrier = c.intel[enemy].carrier; // a team mate has it: go along
        if (match_alive(m, carrier)) return m.players[carrier].body.pos;
        return wire_position_to_client(c.bases[team]);
    }
    const TcState& tc = m.state.tc;
    float best = INFINITY;
    glm::vec3 goal = p.body.pos;
    for (int i = 0; i < tc.count; i++) {
        if (tc.territories[i].team == uint8_t(team)) continue;
        glm::vec3 at = wire_position_to_client(tc.territories[i].position);
        // Each bot weighs the distance its own way, so they split up.
        float d = horizontal(at, p.body.pos) * (1.0f + 0.3f * std::sin(float(b.id * 7 + i)));
        if (d < best) {
            best = d;
            goal = at;
        }
    }
    return goal;
}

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
        if (d < nearest && sees(m, p, o)) {
            nearest = d;
            best = id;
        }
    }
    if (best != b.target) {
        b.target = best;
        b.target_seen = m.now;
        b.reaction = 0.25 + 0.35 * rand15_unit(b.rng);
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
        const Player& o = m.players[id].body;
        targets.push_back({id, o.pos, player_body_pose(o, float(m.now))});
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
    if (p.tool != tool) match_set_tool(m, b.id, tool);
}

void throw_grenade(Match& m, Bot& b, MatchPlayer& p) {
    // The pin went with the press of the button.
    float held = float(m.now) - p.body.primary_time;
    GrenadeThrow t = grenade_throw(p.body.pos, p.body.velocity, p.body.orientation, held);
    PacketGrenade g{uint8_t(b.id), t.fuse, client_position_to_wire(t.flight.pos),
                    client_direction_to_wire(t.flight.velocity)};
    combat_grenade(m, b.id, g);
    b.next_grenade = m.now + 10 + 15 * rand15_unit(b.rng);
}

// Spade secondary at the cell in front, at the body's middle: three cells of the wall.
void dig(Match& m, Bot& b, MatchPlayer& p) {
    glm::vec3 ahead = direction(b.yaw, PI / 2);
    WireVec3 at = client_position_to_wire(p.body.pos + ahead * 1.0f);
    PacketBlockAction a{uint8_t(b.id), BLOCK_ACTION_SPADE, int(std::floor(at.x)),
                        int(std::floor(at.y)), int(std::floor(at.z + 0.45f))};
    building_block_action(m, b.id, a);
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
}

void think(Match& m, Bot& b) {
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
    if (m.now >= b.next_look) {
        b.next_look = m.now + LOOK_INTERVAL;
        look_round(m, b, p);
        glm::vec3 goal = objective(m, b, p);
        // A personal offset across the way, fading near the goal.
        glm::vec3 to = goal - p.body.pos;
        float d = std::sqrt(to.x * to.x + to.z * to.z);
        if (d > 1) {
            glm::vec3 across(-to.z / d, 0, to.x / d);
            goal += across * b.wander * std::min(1.0f, d / 80.0f);
        }
        b.goal = goal;
        // Stuck: jump, dig through, jump, dig, then another way round. A dig or a throw
        // keeps the count.
        if (m.now - b.progress_time >= STUCK_CHECK) {
            bool walking = b.task == BOT_WALK && (b.keys & PLAYER_KEY_FORWARD);
            if (b.task == BOT_WALK)
                b.stuck =
                    walking && horizontal(p.body.pos, b.progress_pos) < 1.0f ? b.stuck + 1 : 0;
            b.stuck_tried = false;
            b.progress_pos = p.body.pos;
            b.progress_time = m.now;
            if (b.stuck >= 5) {
                b.wander = rand15_range(b.rng, -40, 40);
                b.stuck = 0;
            }
        }
    }

    uint8_t keys = 0, buttons = 0;
    float want_yaw = b.yaw, want_pitch = PI / 2;
    const MatchPlayer* target =
        b.target >= 0 && match_alive(m, b.target) ? &m.players[b.target] : nullptr;
    const float range = target ? glm::length(chest(*target) - match_eye(p)) : 0;

    if (b.task == BOT_DIG) {
        set_tool(m, b, p, TOOL_SPADE);
        buttons = PLAYER_BUTTON_SECONDARY;
        if (m.now >= b.task_until) {
            dig(m, b, p);
            b.task = BOT_WALK;
            buttons = 0;
        }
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
        // With the intel a bot runs for home and fights only what is in its way.
        const CtfState& c = m.state.ctf;
        int8_t enemy = enemy_of(p.team);
        bool carrying = m.state.mode == MODE_CTF && (c.intel_flags >> enemy & 1) &&
                        c.intel[enemy].carrier == b.id;
        bool engaging = target && range < (carrying ? 12.0f : engage_range(p.weapon));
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
            glm::vec3 to = b.goal - p.body.pos;
            if (to.x * to.x + to.z * to.z > 4) {
                want_yaw = yaw_of(to);
                keys |= PLAYER_KEY_FORWARD;
            } else {
                b.wander = rand15_range(b.rng, -10, 10); // there: look round nearby
            }
            if (b.stuck > 0 && !b.stuck_tried) {
                b.stuck_tried = true;
                if (b.stuck % 2) {
                    b.jump_until = m.now + 0.3;
                } else {
                    b.task = BOT_DIG; // the spade winds up for a second
                    b.task_until = m.now + 1.05;
                }
            }
            if (m.now < b.jump_until) keys |= PLAYER_KEY_JUMP;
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
    int8_t team = match_team_count(m, TEAM_FIRST) <= match_team_count(m, TEAM_SECOND) ? TEAM_FIRST
                                                                                      : TEAM_SECOND;
    int roll = rand15_next(bots.rng) % 10;
    uint8_t weapon = roll < 4 ? WEAPON_RIFLE : roll < 8 ? WEAPON_SMG : WEAPON_SHOTGUN;
    std::string name;
    for (int tries = 0; tries < NAME_COUNT * 2; tries++) {
        name = std::string(BOT_PREFIX) + NAMES[rand15_next(bots.rng) % NAME_COUNT];
        if (!match_name_taken(m, id, name)) break;
    }
    for (int n = 2; match_name_taken(m, id, name) && n < 100; n++)
        name = name.substr(0, 13) + std::to_string(n);
    Rgb color{uint8_t(rand15_next(bots.rng)), uint8_t(rand15_next(bots.rng)),
              uint8_t(rand15_next(bots.rng))};
    if (!match_join(m, id, name, team, weapon, color, true)) return false;
    Bot b;
    b.id = id;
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
    for (Bot& b : bots.list) think(m, b);
}
