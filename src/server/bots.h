// Bots for practice: players the server runs itself. They join the smaller team, pick a
// gun, walk the map with the shared physics (climbing steps, jumping, digging through
// what they are stuck at, building steps up out of pits and onto what is higher), go for
// the intel or the territories in roles of their own (attackers, a defender, at most two
// chasing a carrier, one escort), give up a goal they make no way to, see enemies only in
// line of sight, react after a human-like delay, aim with an error that settles, shoot
// through the same hit scan and checks as everyone, throw a grenade now and then and
// reload. Everything a bot does goes through the match's entry points.
#pragma once

#include "rules/random.h"
#include "server/match.h"

#include <glm/vec3.hpp>

#include <vector>

inline constexpr const char* BOT_PREFIX = "[bot] ";

enum BotTask : uint8_t {
    BOT_WALK,    // towards the goal
    BOT_DIG,     // winding up the spade at a wall, or at the floor
    BOT_GRENADE, // holding the pin
    BOT_CLIMB,   // jumping and building a block under its feet, a step at a time
};

// Where a bot wants to be and what counts as being there.
struct BotGoal {
    glm::vec3 at{0};
    float reach = 2;     // horizontally
    bool height = false; // only within an objective's height (it scores or picks up there)
    bool exact = false;  // no personal offset on the way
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
    BotGoal goal;
    glm::vec3 way{0}; // the point walked to: the goal with the personal offset
    float wander = 0; // a personal sideways offset to the goal, so bots spread out
    glm::vec3 progress_pos{0};
    double progress_time = 0;
    int stuck = 0;            // checks in a row without getting anywhere
    bool stuck_tried = false; // this check's way out is under way
    double jump_until = 0;
    int dig_cell[3] = {0, 0, 0}; // the wire cell the spade's dig is centred on
    // Climbing: blocks still to build under its feet, the jump under way, the cell.
    int climb_steps = 0;
    double climb_jump = 0;
    bool climb_built = false;
    int climb_cell[3] = {0, 0, 0};
    int climb_fails = 0;          // jumps that came down without a block under them
    bool climb_after_dig = false; // the dig opens a ceiling for the climb
    double task_until_climb = 0;
    // Giving up: the goal judged, how near the bot came and when; a detour after a
    // give-up, and goals given up twice set aside for a while.
    glm::vec3 judged{0};
    float best = 0;
    double best_time = 0;
    int give_ups = 0;
    glm::vec3 detour{0};
    double detour_until = 0;
    glm::vec3 banned{0};
    double banned_until = 0;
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
