// Bots for practice: players the server runs itself. They join the smaller team, pick a
// gun, walk the map with the shared physics (climbing steps, jumping, digging through
// what they are stuck at), go for the intel or the territories, see enemies only in line
// of sight, react after a human-like delay, aim with an error that settles, shoot through
// the same hit scan and checks as everyone, throw a grenade now and then and reload.
// Everything a bot does goes through the match's entry points.
#pragma once

#include "rules/random.h"
#include "server/match.h"

#include <glm/vec3.hpp>

#include <vector>

inline constexpr const char* BOT_PREFIX = "[bot] ";

enum BotTask : uint8_t {
    BOT_WALK,    // towards the goal
    BOT_DIG,     // winding up the spade at a wall
    BOT_GRENADE, // holding the pin
};

struct Bot {
    int id = -1;
    Rand15 rng;
    bool was_alive = false;
    BotTask task = BOT_WALK;
    double task_until = 0;
    // Sight and aim.
    int target = -1;
    double target_seen = 0; // when the current target came into view
    double reaction = 0.4;  // seconds from seeing to shooting
    double next_look = 0;
    float yaw = 0, pitch = 1.5707964f; // pitch 0 up, pi/2 level, as the camera counts
    float aim_yaw = 0, aim_pitch = 0;  // the error on top of the true direction
    double next_aim_error = 0;
    double last_fired = -1e9; // the last shot of ours the bot scanned for
    // Goal and progress.
    glm::vec3 goal{0};
    float wander = 0; // a personal sideways offset to the goal, so bots spread out
    glm::vec3 progress_pos{0};
    double progress_time = 0;
    int stuck = 0;            // checks in a row without getting anywhere
    bool stuck_tried = false; // this check's way out is under way
    double jump_until = 0;
    double next_grenade = 0;
    double strafe_until = 0;
    bool strafe_left = false;
    uint8_t keys = 0, buttons = 0;
};

struct Bots {
    std::vector<Bot> list;
    Rand15 rng;
};

void bots_init(Bots& bots, uint32_t seed);
// A bot joins in slot `id` on the smaller team with a gun of its choice; false when no
// team takes it.
bool bots_join(Bots& bots, Match& m, int id);
// The bot of slot `id` is gone (its slot was given to a person).
void bots_forget(Bots& bots, int id);
// Every bot decides what to do before the match's next step (a MatchStepHook).
void bots_step(void* bots, Match& m);
