// Players: the 256 slots indexed by protocol id, the local player's counters, and the
// fixed-step movement physics (60 steps per second) shared by every slot.
#pragma once

#include "game/map_query.h"
#include "game/seams.h"
#include "rules/types.h"

#include <glm/vec3.hpp>

#include <cstdint>

inline constexpr int PLAYERS_MAX = 256;
inline constexpr float PLAYER_STEP = 1.0f / 60.0f;

// Key bits of a player's input (as on the wire).
enum PlayerKey : uint8_t {
    PLAYER_KEY_FORWARD = 1 << 0,
    PLAYER_KEY_BACKWARD = 1 << 1,
    PLAYER_KEY_LEFT = 1 << 2,
    PLAYER_KEY_RIGHT = 1 << 3,
    PLAYER_KEY_JUMP = 1 << 4,
    PLAYER_KEY_CROUCH = 1 << 5,
    PLAYER_KEY_SNEAK = 1 << 6,
    PLAYER_KEY_SPRINT = 1 << 7,
    PLAYER_KEYS_MOVE = 0x0F,
};

enum PlayerButton : uint8_t {
    PLAYER_BUTTON_PRIMARY = 1 << 0,
    PLAYER_BUTTON_SECONDARY = 1 << 1,
};

// Tools, weapons and teams are the protocol's own values (TOOL_GUN, WEAPON_RIFLE,
// TEAM_SPECTATOR): one definition for the players and the messages.

// Positions, eyes, orientations and velocities are in the game frame (y up). Times are
// seconds on the window clock, kept in double: a float loses milliseconds after hours.
struct Player {
    char name[17];
    glm::vec3 pos;
    glm::vec3 orientation;
    glm::vec3 orientation_smooth;
    glm::vec3 gun_muzzle;
    glm::vec3 casing_dir;
    int32_t ammo;
    uint32_t ammo_reserve;
    double spade_time;
    uint8_t spade_used;
    uint8_t spade_kind;
    int32_t kills;
    int8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint8_t alive;
    uint8_t connected;
    double tool_time;
    double sprint_time;
    double item_show_time;
    uint8_t item_show;
    uint8_t color[3];
    uint8_t input_keys;
    uint8_t buttons;
    double primary_time;
    double secondary_time;
    uint8_t jump;
    uint8_t airborne;
    uint8_t wade;
    double climb_time;
    glm::vec3 velocity;
    glm::vec3 eye;
    double footstep_time;
    double step_time;
    uint8_t step_phase;
    double shot_time; // when another player's gun last fired here (its shots' effects)
};

// Counters of the local player that the server does not keep per slot.
struct LocalPlayer {
    int id;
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

extern Player players[PLAYERS_MAX];
extern LocalPlayer local_player;

// The weapon table's magazine, reserve and name (rules/weapons); unknown weapons have
// empty magazines and no name.
int weapon_magazine(int weapon);
int weapon_reserve(int weapon);
const char* weapon_name(int weapon);

// Every slot free, dead, holding the gun, still, with the default colour.
void players_reset();

// Sounds the movement makes; the sound system plays them.
enum PlayerSound {
    PLAYER_SOUND_JUMP,
    PLAYER_SOUND_WATER_JUMP,
    PLAYER_SOUND_LAND,
    PLAYER_SOUND_WATER_LAND,
    PLAYER_SOUND_FALL_HURT,
    PLAYER_SOUND_FOOTSTEP, // one of four, chosen by the player
    PLAYER_SOUND_WADE,     // one of four
};

struct PlayerSoundEvent {
    PlayerSound sound;
    int id;        // the player's slot
    glm::vec3 pos; // where it sounds (game frame)
    bool local;    // play without position (the local player's own sounds)
    bool attached; // follows the player (remote footsteps)
};

// The sound seam: the sound system installs one, tests count through one.
struct PlayerSoundSink {
    void (*play)(void* ctx, const PlayerSoundEvent& event) = nullptr;
    void* ctx = nullptr;
};

// File name of a sound; variant 0..3 picks among the footstep and wading sounds.
const char* player_sound_file(PlayerSound sound, unsigned variant);

// What one physics step of one slot needs besides the slot itself.
struct PlayerStepEnv {
    MapQuery map;
    double now = 0;
    PlayerSoundSink sounds;
    int id = 0;
    bool local = false;        // this slot is the local player
    bool first_person = false; // ... and is seen through its own eyes
};

// One step of 1/60 s of an alive player: jump, acceleration from the key bits and the
// orientation, gravity, friction, the box move with climbing, landing, eye and footsteps.
// A pure function of the slot, the environment's map and time; sounds go to env.sounds.
void player_step_alive(Player& p, const PlayerStepEnv& env);
// One step of a dead body: gravity, bouncing off the map at 36 % of its speed.
void player_step_dead(Player& p, const PlayerStepEnv& env);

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

// Crouch rules of the local player: entering lowers pos and eye by 0.9 unless airborne;
// leaving needs room above (or, in the air, room for the legs below).
// Returns how far pos and eye moved up (-0.9, 0 or 0.9).
float player_crouch(Player& p, bool crouch_held, const MapQuery& map);

// Does a body hung from `pos` (game frame, crouching or not) fit where it is: are the
// points the box move tests all free? Where the movement can take a player, it fits.
bool player_box_free(const MapQuery& map, glm::vec3 pos, bool crouch);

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

// A slot (re)spawned by the server (PacketCreatePlayer): still, alive, connected, holding the gun,
// default colour, magazine and reserve full, facing the other team (+x for team 0, else -x).
// Position in the game frame; the name is cut to 16 characters.
void player_spawn(Player& p, int team, int weapon, glm::vec3 pos, const char* name);
// The held item comes up again (a tool change, a spawn): the item bar shows and the item
// rises from below for the next half second.
void player_item_raise(Player& p, double now);
// The local player's supplies at spawn: health, blocks, grenades and full ammunition.
void local_player_spawn(LocalPlayer& local, int weapon);
