// Players: the 256 slots indexed by protocol id, each a simulated body (sim/body) with what
// the client shows of it (name, team, weapon, ammunition, score, the gun's muzzle, the item
// raise, the times of its tools and buttons), the local player's counters, the fixed step
// of every slot's movement, the others' smoothing and corrections, the local player's
// control, tools and spawn.
#pragma once

#include "game/seams.h"
#include "rules/types.h"
#include "sim/body.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>

inline constexpr int PLAYERS_MAX = 256;

// Tools, weapons and teams are the protocol's own values (TOOL_GUN, WEAPON_RIFLE,
// TEAM_SPECTATOR): one definition for the players and the messages.

// A slot: its body (what moves and what hits see) and what the client shows of it. Times
// are seconds on the program's clock. A fresh slot is free, dead, still, holding the gun,
// with the default colour.
struct Player : Body {
    char name[17];
    glm::vec3 gun_muzzle;
    glm::vec3 casing_dir;
    int32_t ammo;
    uint32_t ammo_reserve;
    uint8_t spade_used;
    uint8_t spade_kind;
    int32_t kills;
    int8_t team;
    uint8_t weapon;
    uint8_t connected;
    double tool_time;
    double sprint_time;
    double item_show_time;
    uint8_t item_show;
    uint8_t color[3] = {111, 111, 111}; // of the blocks it builds
    double primary_time;
    double secondary_time;
    double shot_time; // when another player's gun last fired here (its shots' effects)
};

// The local player: its slot and the counters the server does not keep per slot. The slot
// is none until the server's state names it (and after each map start): a slot number is
// 0..255, and no code can take a missing one for slot 255 (state.h: local_slot).
struct LocalPlayer {
    std::optional<uint8_t> slot;
    uint8_t health;
    uint8_t blocks;
    uint8_t grenades;
    int ammo;
    int ammo_reserve;
    uint8_t tool_previous;
    float respawn_time;
    double death_time;
    // Smoothed first-person eye height for drawing the held item.
    float eye_height;
};

// The weapon table's magazine, reserve and name (rules/weapons); unknown weapons have
// empty magazines and no name.
int weapon_magazine(int weapon);
int weapon_reserve(int weapon);
const char* weapon_name(int weapon);

// File name of a movement sound; variant 0..3 picks among the footstep and wading sounds.
const char* player_sound_file(PlayerSound sound, unsigned variant);

// The frame loop's fixed step: every connected slot, alive or dead, on the given map.
// The local player's slot plays local sounds; sounds go to game_seams.player_sound;
// `first_person` is the camera's mode.
void player_physics_step(const MapQuery& map, double now, bool first_person);

// Remote players' drawn view direction follows their orientation smoothly.
void players_smooth_orientation(float step);

// A server's correction of a remote player: the position only when it moved more than
// 0.1 (or the one held is unusable), the orientation always; non-finite values are dropped.
void player_remote_update(Player& p, glm::vec3 pos, glm::vec3 orientation);

// The logical keys and buttons that drive the local player.
struct PlayerControls {
    bool forward, backward, left, right;
    bool jump, crouch, sneak, sprint;
    bool mouse_left, mouse_right;
    bool chat_open;
    bool hold_down_sights;
};

// Automatic switch away from a tool that cannot be used (no grenades, empty gun, no
// blocks). Returns whether the tool changed.
bool player_tool_check(Player& p, LocalPlayer& local, double now);
// What follows any tool change (rules/timing): held buttons wait, the gun waits as after a
// sprint, the item comes up again, the tools stay blocked a moment longer.
void player_tool_changed(Player& p, double now);

// The local player's buttons from the mouse buttons held (bit 0 primary, bit 1 secondary;
// the gun's aim is a toggle of its own unless held to aim).
uint8_t player_buttons(const Player& p, bool left, bool right, bool hold_down_sights);
// The local player's per-step input: tool check, key bits, crouch, jump request, buttons
// and the item raise after sprinting.
void player_local_control(Player& p, LocalPlayer& local, const PlayerControls& in,
                          const MapQuery& map, double now);

// A slot (re)spawned by the server (PacketCreatePlayer): its body spawned (body_spawn),
// connected, default colour, magazine and reserve full. Position in the game frame; the
// name is cut to 16 characters.
void player_spawn(Player& p, int team, int weapon, glm::vec3 pos, const char* name);
// The held item comes up again (a tool change, a spawn): the item bar shows and the item
// rises from below for the next half second.
void player_item_raise(Player& p, double now);
// The local player's supplies at spawn: health, blocks, grenades and full ammunition.
void local_player_spawn(LocalPlayer& local, int weapon);
