// The spade's hit and dig, building a block and a block line, as the server hears of them.
#include "game/state.h"
#include "play_fixture.h"

#include "game/tools.h"
#include "rules/coords.h"

namespace {

// The spade tests drive spade_update on a made-up clock and judge it by what the scene recorded:
// packets sent, sounds heard, the block damage table and the local block count. Slot 0 is the
// local player. Starting from 40 blocks makes a block gained visible as 41.
class Spade : public PlayScene {
  protected:
    void SetUp() override {
        PlayScene::SetUp();
        me().tool = TOOL_SPADE;
        game.local.blocks = 40;
    }
    // Holds a button and runs the spade each frame (60 a second) for `seconds`.
    void swing(uint8_t buttons, double from, double seconds) {
        // The buttons stay down when this returns, so back-to-back calls act as one long hold;
        // only release() runs a frame with the button up. The last frame falls 1/60 s short of the
        // end: 0.1 s from 10 gives six frames, 10 to about 10.083.
        me().buttons = buttons;
        for (int f = 0; f < int(seconds * 60); f++) spade_update(0, from + f / 60.0, query());
    }
    void release(double now) {
        me().buttons = 0;
        spade_update(0, now, query());
    }
};

TEST_F(Spade, TwoHitsBreakTheBlockAndGiveItBack) {
    aim({99.5f, GROUND, 100.5f}); // the top of the ground ahead
    swing(PLAYER_BUTTON_PRIMARY, 10, 0.1);
    // One hit does half of the 100 that breaks a block. The aimed point lies on the ground's
    // surface at height 10, so the cell hit is the one below it, at height 9.
    EXPECT_EQ(block_damage_of({99, 9, 100}), 50);
    EXPECT_EQ(g_play.heard("wav/hitground.wav"), 1);
    EXPECT_TRUE(g_play.sent.empty());
    swing(PLAYER_BUTTON_PRIMARY, 10.1, 0.2); // the next swing after 0.2 s
    auto d = g_play.of<PacketBlockAction>();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].action, BLOCK_ACTION_DESTROY);
    // Packets carry the server's coordinates, so the expected client cell is converted before
    // comparing.
    EXPECT_EQ(glm::ivec3(d[0].x, d[0].y, d[0].z), client_cell_to_wire({99, 9, 100}));
    EXPECT_EQ(game.local.blocks, 41) << "the block comes back to the player";
    EXPECT_EQ(me().spade_kind, 1);
}

TEST_F(Spade, AHitOnAPlayerAndASwingAtNothing) {
    place(1, 0, {98.5f, EYE, 100.5f}, {1, 0, 0});
    aim({98.5f, EYE + 0.2f, 100.6f});
    // Three frames, all inside the 0.2 s between swings, so exactly one hit is sent.
    swing(PLAYER_BUTTON_PRIMARY, 10, 0.05);
    auto hits = g_play.of<PacketHit>();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].player_id, 1);
    EXPECT_EQ(hits[0].kind, 4) << "the spade's own kind";
    EXPECT_EQ(g_play.heard("wav/whack.wav"), 1);
    aim({100.5f, 30, 90}); // the sky
    swing(PLAYER_BUTTON_PRIMARY, 11, 0.05);
    EXPECT_EQ(g_play.heard("wav/woosh.wav"), 1);
    // The one message is the earlier hit: a swing that meets nothing makes its sound but sends
    // nothing.
    EXPECT_EQ(g_play.sent.size(), 1u);
}

TEST_F(Spade, TheDigWindsUpForASecondThenDigs) {
    aim({99.5f, GROUND, 100.5f});
    swing(PLAYER_BUTTON_SECONDARY, 10, 0.9);
    EXPECT_TRUE(g_play.sent.empty());
    EXPECT_TRUE(g_play.sounds.empty()) << "winding up is silent";
    // The button was never let go, so the wind-up begun at 10 completes at about 11, within these
    // frames, and the few frames left add no second dig.
    swing(PLAYER_BUTTON_SECONDARY, 10.9, 0.2);
    auto d = g_play.of<PacketBlockAction>();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].action, BLOCK_ACTION_SPADE);
    EXPECT_EQ(glm::ivec3(d[0].x, d[0].y, d[0].z), client_cell_to_wire({99, 9, 100}));
    // Let go and start again: another second of winding up.
    release(11.2);
    // These frames end at about 13.38, short of a full second. The frame with the button up is
    // what makes the count start over, not the pause alone.
    swing(PLAYER_BUTTON_SECONDARY, 12.5, 0.9);
    EXPECT_EQ(g_play.of<PacketBlockAction>().size(), 1u);
}

TEST_F(Spade, NotRightAfterAToolChangeAndOthersOnlyShowIt) {
    aim({99.5f, GROUND, 100.5f});
    me().tool_time = 10;
    // The frames run to about 10.38, and a tool change at 10 still holds back the swing
    // throughout.
    swing(PLAYER_BUTTON_PRIMARY, 10, 0.4);
    EXPECT_TRUE(g_play.sounds.empty());
    // Another player's swing: its sound and debris, nothing sent, no damage counted.
    Player& other = place(2, 0, {90.5f, EYE, 100.5f}, {0, -1, 0});
    other.tool = TOOL_SPADE;
    // Times far in the past keep both the tool change and an earlier swing from delaying this one
    // at 20.
    other.tool_time = -100;
    other.spade_time = -100;
    other.buttons = PLAYER_BUTTON_PRIMARY;
    spade_update(2, 20, query());
    EXPECT_EQ(g_play.heard("wav/hitground.wav"), 1);
    EXPECT_TRUE(g_play.sent.empty());
    EXPECT_EQ(map_damage().size(), 0u);
}

// The button is held from the start, so each building_update call is an attempt to build, and its
// result tells whether a block was placed.
class Building : public PlayScene {
  protected:
    void SetUp() override {
        PlayScene::SetUp();
        me().tool = TOOL_BLOCK;
        me().buttons = PLAYER_BUTTON_PRIMARY;
    }
};

TEST_F(Building, ABlockGoesIntoTheFreeCellInFrontOfTheAimedOne) {
    aim({98.5f, GROUND, 100.5f});
    EXPECT_TRUE(building_update(game, 10, query()));
    auto b = g_play.of<PacketBlockAction>();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].action, BLOCK_ACTION_BUILD);
    EXPECT_EQ(glm::ivec3(b[0].x, b[0].y, b[0].z), client_cell_to_wire({98, 10, 100}));
    // One block spent from the 50 the scene starts with.
    EXPECT_EQ(game.local.blocks, 49);
    EXPECT_FALSE(building_update(game, 10.4, query())) << "half a second between blocks";
    EXPECT_TRUE(building_update(game, 10.5, query()));
}

TEST_F(Building, RefusedSilentlyWhereABlockCannotGo) {
    struct Case {
        const char* what;
        glm::vec3 at;
    } cases[] = {
        {"the camera's own cell, under a block over the head", {100.5f, 13, 100.5f}},
        {"beyond reach", {93.5f, GROUND, 100.5f}},
        {"the sky", {100.5f, 40, 80}},
    };
    // The bounds are inclusive pairs for x, y and z, so this is a single block at height 13; its
    // underside is what the first case aims at.
    map.fill(100, 100, 13, 13, 100, 100);
    for (const Case& c : cases) {
        aim(c.at);
        EXPECT_FALSE(building_update(game, 10, query())) << c.what;
    }
    map.fill(100, 100, 13, 13, 100, 100, false);
    // Into a pit's bottom: the free cell is at height 1.
    map.fill(97, 99, 1, 9, 99, 101, false);
    // The pit's floor is the top of the cell at height 0, which leaves height 1 as the cell in
    // front of it.
    aim({97.5f, 1.0f, 100.5f});
    EXPECT_FALSE(building_update(game, 10, query())) << "below height 2";
    game.local.blocks = 0;
    aim({98.5f, GROUND, 100.5f});
    EXPECT_FALSE(building_update(game, 10, query())) << "no blocks left";
    EXPECT_TRUE(g_play.sent.empty());
}

TEST_F(Building, ABlockLineCostsItsCellsAndNeedsThemAll) {
    const glm::ivec3 start{98, 10, 98}, end{98, 10, 102};
    EXPECT_TRUE(block_line_send(start, end, 10));
    auto lines = g_play.of<PacketBlockLine>();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(glm::ivec3(lines[0].start[0], lines[0].start[1], lines[0].start[2]),
              client_cell_to_wire(start));
    EXPECT_EQ(glm::ivec3(lines[0].end[0], lines[0].end[1], lines[0].end[2]),
              client_cell_to_wire(end));
    // Both ends count: z 98 to 102 is five cells, so 50 becomes 45.
    EXPECT_EQ(game.local.blocks, 45);
    // More cells than blocks: nothing sent, the tool rests all the same.
    game.local.blocks = 4;
    EXPECT_FALSE(block_line_send(start, end, 12));
    EXPECT_EQ(g_play.of<PacketBlockLine>().size(), 1u);
    EXPECT_EQ(game.local.blocks, 4);
    EXPECT_EQ(me().tool_time, 12);
    // The end is the aimed free cell within reach.
    aim({98.5f, GROUND, 102.5f});
    auto target = block_line_target(query());
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, glm::ivec3(98, 10, 102));
    // Ten cells ahead of the camera is out of reach, so there is no target at all rather than a
    // nearer cell.
    aim({90.5f, GROUND, 102.5f});
    EXPECT_FALSE(block_line_target(query()));
}

} // namespace
