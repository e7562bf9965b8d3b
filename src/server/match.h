// The match the server referees: every player's health, ammunition, blocks and grenades,
// movement with the shared physics, deaths and respawns, and the entry points for what a
// player asks to do (each checked against the game's rules). No sockets: what the match
// says goes into an outbox that the network layer sends, so tests drive a match in-process
// with a clock of their own. Positions in messages are wire positions; the simulation keeps
// them in the game frame (sim/body).
#pragma once

#include "net/protocol.h"
#include "rules/grenade.h"
#include "rules/weapons.h"
#include "sim/body.h"
#include "sim/map_query.h"
#include "world/vxl.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline constexpr double MATCH_STEP = 1.0 / 60.0;
// A player just spawned takes no damage until it moves or fires, for at most this long.
inline constexpr double MATCH_SPAWN_PROTECTION = 2.0;

// How much of a client's word on its own position the server takes (docs/server.md): a
// position within the slack of where the server had the player during the last second
// (lag and timing make the two runs of the same movement drift apart a little), which
// it spends; it comes back at the rate. Further off, the server keeps its own and tells
// the client, at most once per correction interval.
inline constexpr float MATCH_MOVE_SLACK = 3.0f;      // blocks
inline constexpr float MATCH_MOVE_SLACK_RATE = 1.5f; // blocks per second
inline constexpr int MATCH_TRAIL_STEPS = 60;         // a second of the server's own positions
inline constexpr double MATCH_CORRECTION_INTERVAL = 0.1;

struct PendingHit {
    int victim = -1;
    uint8_t kind = 0;
    double at = 0;
};
inline constexpr int MATCH_PENDING_HITS = 8; // a shot's pellets at most

// A wire column, or none (x < 0).
struct MapColumn {
    int x = -1, y = -1;
};

struct MatchConfig {
    uint8_t mode = MODE_CTF;
    int respawn_time = 5; // seconds
    int capture_limit = 10;
    std::string server_name = "Cubewright server";
    MapColumn spawn[2]; // each team's spawns on this column instead of its half
};

// Who hears a message.
enum Audience : uint8_t {
    TO_ALL,    // everyone with the game state
    TO_ONE,    // player `id` only
    TO_OTHERS, // everyone but player `id`
    TO_TEAM,   // joined players of `team`
};

struct Outgoing {
    Audience to = TO_ALL;
    int id = -1;
    int8_t team = TEAM_SPECTATOR;
    bool edit = false; // a map edit: also owed to clients still downloading the map
    Packet packet;
};

struct MatchPlayer {
    bool joined = false;
    bool bot = false;
    std::string name;
    int8_t team = TEAM_SPECTATOR;
    uint8_t weapon = WEAPON_RIFLE;
    uint8_t tool = TOOL_GUN;
    Rgb color{111, 111, 111};
    uint32_t kills = 0;
    int health = 100;
    int blocks = 50;
    int grenades = 3;
    WeaponAmmo ammo;
    // Movement, keys, buttons, orientation and the alive flag (game frame).
    Body body{};
    double primary_time = 0; // when the primary button last went down
    // Where the server had the body over the last second, newest at trail_at; what a
    // client's position is measured against.
    std::array<glm::vec3, MATCH_TRAIL_STEPS> trail{};
    int trail_count = 0, trail_at = 0;
    float move_slack = MATCH_MOVE_SLACK;
    double correction_sent = -1e9;
    double respawn_at = -1;
    double protected_until = -1; // spawn protection (MATCH_SPAWN_PROTECTION)
    glm::vec3 spawned_at{0};     // where it ends once the player has moved away from
    // The gun as the server sees it fire: shots it could have made grant hits.
    double last_shot = -1e9;
    int shot_credit = 0; // hits owed to shots the server fired
    double credit_until = 0;
    double press_until = -1; // a press the gun was not ready for fires until then
    // Hits that came ahead of their shot: applied when the server's gun fires it.
    std::array<PendingHit, MATCH_PENDING_HITS> pending{};
    int pending_count = 0;
    int dig_credit = 0; // block damage owed to shots and spade swings
    double sprint_time = -1e9;
    double last_swing = -1e9; // spade, primary
    double last_melee = -1e9; // a spade hit on a player
    double last_dig = -1e9;   // spade, secondary
    double last_build = -1e9; // block or line
    double last_grenade = -1e9;
    double last_restock = -1e9;
    double lag = 0; // half the round trip: a reload started this long ago on the client
    double refusal_logged = -1e9;
    int refusals = 0;
};

struct ServerGrenade {
    int thrower = 0;
    int8_t team = 0;
    double created = 0;
    float fuse = 0;
    int steps_left = 0; // flight steps before the blast (rules/grenade)
    GrenadeFlight flight;
};

struct TerritoryProgress {
    float progress = 0; // towards `capturing` taking it, 0..1
    int8_t capturing = 0;
    int8_t rate = 0;
    std::bitset<256> inside; // players within reach of it, who see the bar
};

// What happened, for tests, the benchmark and the log.
struct MatchCounts {
    long shots = 0, hits = 0, kills = 0, refusals = 0, grenades = 0, edits = 0;
    long corrections = 0; // positions the server sent back instead of taking them
    long captures = 0, wins = 0;
};

struct Match;
// Called before every fixed step (the bots decide what to do there).
struct MatchStepHook {
    void (*fn)(void* ctx, Match& m) = nullptr;
    void* ctx = nullptr;
};

struct Match {
    MatchConfig config;
    VxlMap* map = nullptr;
    PacketStateData state; // teams, fog and both modes' objects as a joiner gets them
    WireVec3 intel_home[2];
    std::array<uint8_t, PROTOCOL_TERRITORIES> territory_start{}; // first owners
    std::vector<MatchPlayer> players;                            // by slot
    std::vector<ServerGrenade> grenades;
    std::array<TerritoryProgress, PROTOCOL_TERRITORIES> progress{};
    std::vector<Outgoing> out;
    std::mt19937_64 rng;
    double now = 0;     // the match clock, seconds
    double stepped = 0; // the simulation has run up to here
    bool map_edited = false;
    MatchCounts counts;
};

// The match on `map` with `slots` player slots; objects are placed on the map's ground.
void match_init(Match& m, VxlMap* map, const MatchConfig& config, size_t slots, uint64_t seed);
MapQuery match_map_query(const Match& m);

// ---- Players ------------------------------------------------------------------------------

// A player joins: false when the team is full (the reason goes to the player as a system
// chat line). The name must be settled already.
bool match_join(Match& m, int id, const std::string& name, int8_t team, uint8_t weapon, Rgb color,
                bool bot);
// The player's slot is free again: what it carried drops, and everyone hears it left.
void match_leave(Match& m, int id);
bool match_name_taken(const Match& m, int self, const std::string& name);
int match_team_count(const Match& m, int8_t team, int except = -1);

// What clients send, by their slot id. Each checks the sender and what it may do; a
// refusal is logged at DEBUG (at most once a second per player) and answered with nothing,
// but for a position: the player's client hears where the server has it.
void match_position(Match& m, int id, WireVec3 position);
// Only the direction counts (normalised); one of no length or not finite keeps the last.
void match_orientation(Match& m, int id, WireVec3 orientation);
void match_input(Match& m, int id, uint8_t keys);
void match_weapon_input(Match& m, int id, uint8_t buttons);
void match_set_tool(Match& m, int id, uint8_t tool);
void match_set_color(Match& m, int id, Rgb color);
void match_chat(Match& m, int id, uint8_t kind, const std::string& text);
void match_change_team(Match& m, int id, int8_t team);
void match_change_weapon(Match& m, int id, uint8_t weapon);
// (hits, reloads, grenades: server/combat.h; blocks: server/building.h)

// Runs the fixed steps of 1/60 s up to `now` (a long stall is not caught up).
void match_update(Match& m, double now, MatchStepHook hook = {});

// ---- For the rule modules -----------------------------------------------------------------

// The server puts a living player at `position` (wire), standing still, and tells its
// client: the server's own doing, as a spawn is (tests place players so).
void match_place(Match& m, int id, WireVec3 position);

bool match_playing(const Match& m, int id); // joined on a team (not a spectator)
bool match_alive(const Match& m, int id);   // ... and alive
void match_send(Match& m, Audience to, int id, const Packet& p, bool edit = false);
void match_system_chat(Match& m, int id, const std::string& text); // chat kind 2
// Logs why an action was refused, at most once a second per player.
void match_refuse(Match& m, int id, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Damage from `attacker` (the victim itself for falls); a kill when the health runs out.
// `weapon_hit` marks the damage indicator's hit (weapons, spade, grenades).
void match_damage(Match& m, int victim, int attacker, int amount, uint8_t kill_kind,
                  WireVec3 source, bool weapon_hit);
void match_kill(Match& m, int victim, int killer, uint8_t kind);
WireVec3 match_wire_position(const MatchPlayer& p);
// Kills and capture points add up without wrapping.
inline uint32_t match_kills_add(uint32_t kills, uint32_t more) {
    return kills > UINT32_MAX - more ? UINT32_MAX : kills + more;
}
// Where a player's eye is for reach and sight (the shot origin, game frame).
glm::vec3 match_eye(const MatchPlayer& p);
// Is the straight line between two game points free of blocks (within `slack` of `to`)?
bool match_line_clear(const Match& m, glm::vec3 from, glm::vec3 to, float slack);
// Applies a map edit from player `id` (block actions and lines) for everyone.
void match_edited(Match& m);
