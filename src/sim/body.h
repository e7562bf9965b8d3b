// The body both programs simulate: one small record of what moves a player and what a
// hit sees (position, eye, velocity, orientation, keys, buttons, tool, the gait and the
// spade's swing), its fixed-step movement physics (60 steps a second, alive and dead),
// crouching, whether a body fits where it is, its spawn and where its shots start. The
// client's player slots and the server's match keep one body per slot.
#pragma once

#include "rules/types.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <cstdint>

inline constexpr float BODY_STEP = 1.0f / 60.0f;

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

// Positions, eyes, orientations and velocities are in the game frame (y up). Times are
// seconds on the program's clock, kept in double: a float loses milliseconds after hours.
// A value-initialised body is dead and still, holding the gun.
struct Body {
    glm::vec3 pos;
    glm::vec3 eye;
    glm::vec3 velocity;
    glm::vec3 orientation;        // where it looks
    glm::vec3 orientation_smooth; // where it is seen to look (clients smooth the others')
    uint8_t input_keys;           // PlayerKey bits
    uint8_t buttons;              // PlayerButton bits
    uint8_t tool = TOOL_GUN;
    uint8_t alive;
    uint8_t jump; // a jump asked for, taken by the next step on the ground
    uint8_t airborne;
    uint8_t wade;
    uint8_t step_phase; // which leg leads, flipped each step of the gait
    double climb_time;
    double footstep_time;
    double step_time;
    double spade_time; // when its spade last swung
};

// Sounds the movement makes; the client plays them, the server listens for a hard landing.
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

struct PlayerSoundSink {
    void (*play)(void* ctx, const PlayerSoundEvent& event) = nullptr;
    void* ctx = nullptr;
};

// What one physics step of one body needs besides the body itself.
struct BodyStepEnv {
    MapQuery map;
    double now = 0;
    PlayerSoundSink sounds;
    int id = 0;
    bool local = false;        // the client's own player
    bool first_person = false; // ... seen through its own eyes
};

// One step of 1/60 s of a living body: jump, acceleration from the key bits and the
// orientation, gravity, friction, the box move with climbing, landing, eye and footsteps.
// A pure function of the body, the environment's map and time; sounds go to env.sounds.
void body_step_alive(Body& b, const BodyStepEnv& env);
// One step of a dead body: gravity, bouncing off the map at 36 % of its speed.
void body_step_dead(Body& b, const BodyStepEnv& env);

// Crouch rules: entering lowers pos and eye by 0.9 unless airborne; leaving needs room
// above (or, in the air, room for the legs below). Returns how far pos and eye moved up
// (-0.9, 0 or 0.9).
float body_crouch(Body& b, bool crouch_held, const MapQuery& map);

// Does a body hung from `pos` (game frame, crouching or not) fit where it is: are the
// points the box move tests all free? Where the movement can take a player, it fits.
bool body_box_free(const MapQuery& map, glm::vec3 pos, bool crouch);

// A body (re)spawned at `pos` (game frame; kept where it was when not finite): alive,
// still, keys and buttons up, holding the gun, looking level towards the other team (+x
// for team 0, else -x).
void body_spawn(Body& b, int team, glm::vec3 pos);

// Where its shots, spade and sight start: the eye raised by 1.05 when crouching, else 1.1.
glm::vec3 body_shot_origin(const Body& b);
