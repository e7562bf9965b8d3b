/*
 * Checks the table that binds raw keys to logical actions: its order, its lookups in both
 * directions, the overrides read from the [controls] section and the readable key names. Reloading
 * the config text rewrites the global table that the lookups then read, so the table tests share a
 * fixture that restores the defaults first. One raw key may carry several actions, and their order
 * in the table is the order in which they are reported.
 */
#include "config/keys.h"
#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer has room for one entry per action, so the result is not cut short here; the count
// returned says how much of it was filled.
std::vector<int> actions(int raw_key) {
    int out[WINDOW_KEY_COUNT];
    size_t n = config_key_actions(raw_key, out);
    return std::vector<int>(out, out + n);
}

// An empty config text puts the default keys back, undoing any override an earlier test loaded.
class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = settings_default();
        config_reload_text("");
    }
};

} // namespace

// The 48 are 14 fixed bindings without a config name and 34 named ones that a player can change.
// Adding a binding means updating the count and, if it is named, the list below.
TEST_F(Keys, TableHas48BindingsSortedByCategoryThenDisplay) {
    ASSERT_EQ(config_keys.size(), 48u);
    std::vector<std::string> named;
    for (const ConfigKeyPair& k : config_keys)
        if (k.name[0]) named.push_back(k.name);
    // Within a category the order follows the displayed text, not these config names, which is why
    // crouch stands between move_backward and move_forward.
    std::vector<std::string> want = {"cube_color_down",
                                     "cube_color_left",
                                     "cube_color_right",
                                     "cube_color_up",
                                     "cube_color_sample",
                                     "chat_global",
                                     "chat_command",
                                     "fullscreen",
                                     "hide_hud",
                                     "quit_game",
                                     "record_demo",
                                     "save_map",
                                     "screenshot",
                                     "change_team",
                                     "volume_down",
                                     "volume_up",
                                     "view_map",
                                     "network_stats",
                                     "view_score",
                                     "move_backward",
                                     "crouch",
                                     "move_forward",
                                     "jump",
                                     "move_left",
                                     "move_right",
                                     "sneak",
                                     "sprint",
                                     "change_weapon",
                                     "last_tool",
                                     "reload",
                                     "tool_block",
                                     "tool_grenade",
                                     "tool_gun",
                                     "tool_spade"};
    EXPECT_EQ(named, want);
    for (size_t i = 0; i < 14; i++) EXPECT_EQ(config_keys[i].name[0], 0) << "fixed ones first";
    for (const ConfigKeyPair& k : config_keys) EXPECT_EQ(k.key, k.def);
}

// Covers keys with two actions, one or none, and two raw keys, Y and Z, that lead to the same
// action.
TEST_F(Keys, RawKeyGivesEveryBoundActionInTableOrder) {
    struct Case {
        int raw;
        std::vector<int> want;
    } cases[] = {
        {RAW_KEY_LEFT_SHIFT, {WINDOW_KEY_SHIFT, WINDOW_KEY_SPRINT}},
        {RAW_KEY_V, {WINDOW_KEY_V, WINDOW_KEY_SNEAK}},
        {RAW_KEY_1, {WINDOW_KEY_SELECT1, WINDOW_KEY_TOOL1}},
        {RAW_KEY_3, {WINDOW_KEY_SELECT3, WINDOW_KEY_TOOL3}},
        {RAW_KEY_4, {WINDOW_KEY_TOOL4}},
        {RAW_KEY_Y, {WINDOW_KEY_YES}},
        {RAW_KEY_Z, {WINDOW_KEY_YES}},
        {RAW_KEY_F2, {WINDOW_KEY_F2}},
        {RAW_KEY_KP_ADD, {WINDOW_KEY_VOLUME_UP}},
        {RAW_KEY_ENTER, {WINDOW_KEY_ENTER}},
        {RAW_KEY_F7, {}},
        {RAW_KEY_UNKNOWN, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(actions(c.raw), c.want) << c.raw;

    // Left Shift has two actions, but the result is 1: the function returns how many it wrote, not
    // how many exist, and the first in table order wins.
    int one[1];
    EXPECT_EQ(config_key_actions(RAW_KEY_LEFT_SHIFT, one), 1u) << "never past the buffer";
    EXPECT_EQ(one[0], WINDOW_KEY_SHIFT);
}

TEST_F(Keys, OverridesFromControls) {
    // Values may be hexadecimal or decimal: 0x58 is X and 69 is E. The line for enter has no
    // effect, because a fixed binding cannot be overridden.
    config_reload_text("[controls]\nsprint = 0x58\nreload = 69\nenter = 32\n");
    EXPECT_EQ(actions(RAW_KEY_LEFT_SHIFT), std::vector<int>{WINDOW_KEY_SHIFT});
    EXPECT_EQ(actions(RAW_KEY_X), std::vector<int>{WINDOW_KEY_SPRINT});
    // Two named actions on one key: both fire, in table order (Block before Tools).
    EXPECT_EQ(actions(RAW_KEY_E), (std::vector<int>{WINDOW_KEY_PICK, WINDOW_KEY_RELOAD}));
    // An override moves the action instead of adding a second key, so R is left with nothing.
    EXPECT_EQ(actions(RAW_KEY_R), std::vector<int>{});
    EXPECT_EQ(actions(RAW_KEY_SPACE), std::vector<int>{WINDOW_KEY_SPACE});
    // The default stays on record after an override, separate from the key now in use.
    EXPECT_EQ(config_key_find("sprint")->def, RAW_KEY_LEFT_SHIFT);
    // The enter action is in the table, but as a fixed binding it has no name to be found by.
    EXPECT_EQ(config_key_find("enter"), nullptr);
    EXPECT_EQ(config_key_find(""), nullptr);
}

TEST_F(Keys, Toggles) {
    for (int a = 0; a < WINDOW_KEY_COUNT; a++) {
        bool want = a == WINDOW_KEY_MAP || a == WINDOW_KEY_HIDEHUD || a == WINDOW_KEY_NETWORKSTATS;
        EXPECT_EQ(config_key_toggles(a), want) << a;
    }
    EXPECT_EQ(config_key_binding(WINDOW_KEY_UNKNOWN), nullptr);
    // Every action number from 1 up needs a table entry, so a new action added without a binding
    // fails here.
    for (int a = 1; a < WINDOW_KEY_COUNT; a++) EXPECT_NE(config_key_binding(a), nullptr) << a;
}

// Codes without a known name, such as 999 and -1, fall back to "Key" and the number, so a caller
// gets text for them too.
TEST(KeyNames, ReadableAndBounded) {
    struct Case {
        int key;
        const char* want;
    } cases[] = {
        {RAW_KEY_W, "W"},
        {RAW_KEY_0, "0"},
        {RAW_KEY_SPACE, "Space"},
        {RAW_KEY_LEFT_SHIFT, "Left Shift"},
        {RAW_KEY_KP_ADD, "Keypad +"},
        {RAW_KEY_KP_0 + 7, "Keypad 7"},
        {RAW_KEY_F5, "F5"},
        {RAW_KEY_F25, "F25"},
        {RAW_KEY_SLASH, "/"},
        {RAW_KEY_UP, "Up"},
        {999, "Key 999"},
        {RAW_KEY_UNKNOWN, "Key -1"},
    };
    char buf[32];
    for (const Case& c : cases) {
        config_key_name(c.key, buf, sizeof buf);
        EXPECT_STREQ(buf, c.want);
    }
    // Four bytes hold three characters and the terminator, so "Left Control" becomes "Lef".
    char small[4];
    config_key_name(RAW_KEY_LEFT_CONTROL, small, sizeof small);
    EXPECT_STREQ(small, "Lef");
}
