// The client's game step on a clock the test drives: steps whatever the frame rate, the
// frame's command from its last step, clicks between two frames, and what the step keeps
// for the drawing (muzzles, the crosshair target, the tools kept down after a sprint).
#include "game/state.h"
#include "play_fixture.h"

#include "game/command.h"
#include "game/local_input.h"
#include "game/player_pose.h"
#include "game/step.h"

namespace {

class Step : public PlayScene {
  protected:
    void SetUp() override {
        PlayScene::SetUp();
        me().orientation = me().orientation_smooth = camera_view_direction();
    }
    // One frame at `now` with no keys held.
    int frame(double now, const PlayerControls& keys = {}) {
        return game_advance(game, now, game_command_sample(keys, false), query());
    }
    // Frames at `fps` from `from` until `to`; `input(t)` runs before the frame at t, as the
    // window's events of the frame before it.
    template <class Input> void frames(int fps, double from, double to, Input input) {
        for (int k = 0; from + k / double(fps) <= to + 1e-9; k++) {
            double t = from + k / double(fps);
            input(t);
            frame(t);
        }
    }
    static void click(int button, bool down) {
        game_input_push(GameInput{down ? GAME_INPUT_PRESS : GAME_INPUT_RELEASE, int8_t(button)});
    }
    int shots() const { return int(g_play.shots.size()); }
};

TEST_F(Step, StepsFollowTheClockUpToACap) {
    struct Case {
        const char* what;
        std::vector<double> frames; // clock readings, the first starts the clock
        int steps;
    } cases[] = {
        {"the first frame starts the clock", {5.0}, 0},
        {"0.05 s later: three steps", {5.0, 5.05}, 3},
        {"short frames carry into the next step", {5.0, 5.01, 5.02}, 1},
        {"a stall of 2.5 s: at most 15, the rest is skipped", {5.0, 7.5}, GAME_STEPS_MAX},
        {"a second at 10 frames a second",
         {5.0, 5.1, 5.2, 5.3, 5.4, 5.5, 5.6, 5.7, 5.8, 5.9, 6.0},
         60},
    };
    for (const Case& c : cases) {
        game_clock_reset();
        int steps = 0;
        for (double t : c.frames) steps += frame(t);
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_LE(game_clock.time, c.frames.back()) << c.what;
        EXPECT_GT(game_clock.time + GAME_STEP, c.frames.back()) << c.what << ": no time owed";
    }
    // A screen without the world runs no step, and coming back does not catch up.
    game_clock_reset();
    frame(5);
    EXPECT_EQ(game_advance(game, 9, GameCommand{}, query(), false), 0);
    EXPECT_EQ(frame(9.02), 1);
}

TEST_F(Step, TheGunKeepsItsBeatAndQuickClicksCountAtAnyFrameRate) {
    for (int fps : {10, 20, 30, 60, 144}) {
        SCOPED_TRACE(fps);
        // The SMG held for two seconds.
        SetUp();
        me().weapon = WEAPON_SMG;
        local_player_spawn(game.local, WEAPON_SMG);
        bool pressed = false;
        frames(fps, 9.5, 12.5, [&](double t) {
            if (!pressed && t >= 10.0) click(LOCAL_BUTTON_LEFT, pressed = true);
            if (t >= 12.0 && local_input.held[LOCAL_BUTTON_LEFT]) click(LOCAL_BUTTON_LEFT, false);
        });
        EXPECT_NEAR(shots(), 20, 1) << "ten a second";
        // Five rifle clicks of 30 ms, 0.6 s apart, each inside one frame: five shots.
        SetUp();
        int clicks = 0;
        frames(fps, 10.003, 13.5, [&](double t) {
            if (clicks < 5 && t >= 10.1 + 0.6 * clicks) {
                click(LOCAL_BUTTON_LEFT, true);
                click(LOCAL_BUTTON_LEFT, false);
                clicks++;
            }
        });
        EXPECT_EQ(shots(), 5);
    }
}

TEST_F(Step, TheFramesCommandTakesEffectInItsLastStep) {
    frame(10);
    click(LOCAL_BUTTON_LEFT, true);
    click(LOCAL_BUTTON_LEFT, false);
    // A frame that owes no step keeps the click for the next one.
    EXPECT_EQ(frame(10.001), 0);
    EXPECT_EQ(shots(), 0);
    EXPECT_EQ(frame(10.1), 6);
    ASSERT_EQ(shots(), 1);
    EXPECT_DOUBLE_EQ(game.gun.last_shot, game_clock.time) << "fired in the frame's last step";
    EXPECT_FALSE(local_button_down(LOCAL_BUTTON_LEFT)) << "and let go after it";
    // The keys too: walking starts in the last step of the frame, then goes on in every step.
    PlayerControls walk{};
    walk.forward = true;
    auto moved = [&](double t) {
        glm::vec3 from = me().pos;
        frame(t, walk);
        return glm::length(glm::vec2(me().pos.x - from.x, me().pos.z - from.z));
    };
    float first = moved(10.2);
    EXPECT_GT(first, 0);
    EXPECT_GT(moved(10.3), 5 * first) << "six steps of walking, against one";
}

TEST_F(Step, ShotsCastCasingsFromTheGunsAndTheCrosshairFindsThePlayerAhead) {
    // One behind the camera fires (its casing leaves its gun); one ahead is under the
    // crosshair, by its torso.
    Player& ahead = place(5, 1, {94.5f, EYE, 100.5f}, {1, 0, 0});
    Player& behind = place(9, 1, {110.5f, EYE, 100.5f}, {1, 0, 0});
    behind.buttons = PLAYER_BUTTON_PRIMARY;
    aim(ahead.eye + glm::vec3(0, 0.85f - 0.5f, 0));
    frame(10);
    frame(10.05);
    int casings = 0;
    particles().foreach ([&](Particle& p) {
        if (p.kind != WEAPON_RIFLE) return false;
        casings++;
        EXPECT_LT(glm::length(p.pos - behind.eye), 1.5f);
        return false;
    });
    EXPECT_EQ(casings, 1);
    EXPECT_EQ(game.crosshair.player, 5);
    EXPECT_EQ(game.crosshair.part, BODY_TORSO);
    EXPECT_NEAR(game.crosshair.distance, 6, 0.5f);
    // The dead are no target.
    ahead.alive = 0;
    frame(10.1);
    EXPECT_EQ(game.crosshair.player, -1);
}

TEST_F(Step, ToolsStayDownJustAfterSprinting) {
    me().tool = TOOL_BLOCK;
    aim({97.5f, GROUND, 100.5f});
    PlayerControls sprint{};
    sprint.sprint = true;
    frame(10);
    frame(10.1, sprint);
    // Released: the block tool waits 0.3 s and its cool-down after that.
    click(LOCAL_BUTTON_LEFT, true);
    for (double t = 10.1 + 1 / 60.0; t < 10.75; t += 1 / 60.0) frame(t);
    EXPECT_TRUE(g_play.of<PacketBlockAction>().empty());
    for (double t = 10.75; t < 11.0; t += 1 / 60.0) frame(t);
    EXPECT_EQ(g_play.of<PacketBlockAction>().size(), 1u);
}

TEST_F(Step, SprintingWhileTheItemComesUpPutsTheAimDown) {
    frame(10);
    me().buttons = PLAYER_BUTTON_SECONDARY; // the gun at the eye
    player_item_raise(me(), 10);
    PlayerControls sprint{};
    sprint.sprint = true;
    frame(10.05, sprint);
    EXPECT_FALSE(me().buttons & PLAYER_BUTTON_SECONDARY);
}

// Before the server's state names the local slot (and after a map start) the player's
// inputs move, fire, build and throw nothing, and no slot stands in for the missing one.
TEST_F(Step, WithoutALocalSlotTheInputsDoNothing) {
    me().tool = TOOL_GRENADE;
    frame(10);
    game.local.slot.reset();
    const Player before = me();
    PlayerControls walk{};
    walk.forward = walk.jump = true;
    double t = 10;
    for (GameInput in :
         {GameInput{GAME_INPUT_PRESS, LOCAL_BUTTON_LEFT}, GameInput{GAME_INPUT_TOOL, TOOL_GUN},
          GameInput{GAME_INPUT_RELOAD}, GameInput{GAME_INPUT_PRESS, LOCAL_BUTTON_RIGHT},
          GameInput{GAME_INPUT_WHEEL, 1}, GameInput{GAME_INPUT_TOOL_LAST},
          GameInput{GAME_INPUT_RELEASE, LOCAL_BUTTON_LEFT}}) {
        game_input_push(in);
        for (int i = 0; i < 30; i++) frame(t += 1 / 60.0, walk);
    }
    EXPECT_TRUE(g_play.sent.empty()) << g_play.sent.size() << " messages";
    EXPECT_TRUE(g_play.shots.empty());
    EXPECT_EQ(me().tool, before.tool);
    EXPECT_EQ(me().buttons, before.buttons);
    EXPECT_EQ(me().input_keys, before.input_keys);
    // Slot 255 is somebody else's.
    const Player& last = game.players[255];
    EXPECT_EQ(last.tool, TOOL_GUN);
    EXPECT_EQ(last.buttons, 0);
    EXPECT_EQ(last.input_keys, 0);
    EXPECT_EQ(last.primary_time, 0);
    EXPECT_EQ(last.item_show, 0);
}

} // namespace
