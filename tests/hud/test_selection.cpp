// Joining through the team and weapon menus as a player does: keys through the window
// layer to the in-game screen, and the bytes each choice puts on the wire.
#include "config/keys.h"
#include "config/settings.h"
#include "game/player.h"
#include "game/state.h"
#include "hud/chat.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "session/connection.h"
#include "session/network.h"
#include "session/seams.h"
#include "window/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
std::vector<Bytes> g_sent;

class Selection : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = settings_default();
        strcpy(settings.name, "Tester");
        config_reload_text("");
        window_input_reset();
        screen_input_install();
        session_seams_reset();
        connection_reset();
        g_sent.clear();
        session_seams.send = [](const uint8_t* m, size_t n) { g_sent.emplace_back(m, m + n); };
        session_seams.local_state = network_local_from_players;
        connection.session.connected = true;
        game.local.slot = 5;
        Player& me = game.players[5];
        me.color[0] = 10, me.color[1] = 20, me.color[2] = 30;
        hud_selection_reset();
        screen_switch(&screen_ingame);
        hud_selection_map_ready();
    }
    void TearDown() override {
        active_screen = nullptr;
        connection = ConnectionState{};
        session_seams_reset();
        hud_selection_reset();
    }

    // A press and the release, which is when the in-game screen acts.
    static void tap(int raw_key) {
        window_on_key(raw_key, 0, WINDOW_RAW_PRESS, 0);
        window_on_key(raw_key, 0, WINDOW_RAW_RELEASE, 0);
    }
};

Bytes join_bytes(uint8_t team, uint8_t weapon) {
    Bytes b = {9, 5, team, weapon, 2, 0, 0, 0, 0, 30, 20, 10};
    for (char c : std::string("Tester")) b.push_back(uint8_t(c));
    b.push_back(0);
    return b;
}

} // namespace

TEST_F(Selection, BeforeTheJoinATeamThenAWeaponSendsTheJoin) {
    struct Case {
        int team_key, weapon_key;
        Bytes join;
    } cases[] = {
        {RAW_KEY_1, RAW_KEY_2, join_bytes(0, 1)},
        {RAW_KEY_2, RAW_KEY_3, join_bytes(1, 2)},
        {RAW_KEY_1, RAW_KEY_1, join_bytes(0, 0)},
        // The spectator needs no weapon: the join goes at once, with the rifle.
        {RAW_KEY_3, 0, join_bytes(0xFF, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team_key);
        g_sent.clear();
        hud_selection_map_ready();
        tap(c.team_key);
        if (c.weapon_key) {
            // The key that chose the team neither chose a weapon nor sent anything.
            EXPECT_EQ(hud_selection.menu, SELECTION_WEAPON);
            EXPECT_TRUE(g_sent.empty());
            tap(c.weapon_key);
        }
        EXPECT_EQ(hud_selection.menu, SELECTION_NONE);
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0], c.join);
    }
    EXPECT_EQ(connection.session.stats[0].outgoing, 4 * join_bytes(0, 0).size())
        << "counted as sent";
}

TEST_F(Selection, OnceJoinedTheMenusSendChangesAndATeamLeadsOnToTheGun) {
    // The local player plays on the first team with the rifle. A team picked with comma
    // leads on to the weapon menu, as on joining; both changes go out with the gun.
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<Bytes> sent;
        int team_shown; // the weapon menu's models, after the first key of the menu
    } cases[] = {
        {"the other team and the SMG",
         {RAW_KEY_COMMA, RAW_KEY_2, RAW_KEY_2},
         {{29, 5, 1}, {30, 5, 1}},
         1},
        {"the other team, the same gun", {RAW_KEY_COMMA, RAW_KEY_2, RAW_KEY_1}, {{29, 5, 1}}, 1},
        {"the same team, another gun", {RAW_KEY_COMMA, RAW_KEY_1, RAW_KEY_3}, {{30, 5, 2}}, 0},
        {"a team, then Escape: nothing", {RAW_KEY_COMMA, RAW_KEY_2, RAW_KEY_ESCAPE}, {}, 1},
        {"spectating goes at once", {RAW_KEY_COMMA, RAW_KEY_3}, {{29, 5, 0xFF}}, -1},
        {"the gun alone with period", {RAW_KEY_PERIOD, RAW_KEY_3}, {{30, 5, 2}}, 0},
    };
    connection.session.joined = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player& me = game.players[5];
        me.team = TEAM_FIRST;
        me.weapon = WEAPON_RIFLE;
        hud_selection.menu = SELECTION_NONE;
        g_sent.clear();
        for (size_t i = 0; i < c.keys.size(); i++) {
            tap(c.keys[i]);
            if (i == 1 && hud_selection.menu == SELECTION_WEAPON) {
                EXPECT_TRUE(g_sent.empty()) << "nothing before the gun";
                EXPECT_EQ(hud_selection_team(), c.team_shown);
            }
            if (i == 0) {
                int want = c.keys[0] == RAW_KEY_COMMA ? SELECTION_TEAM : SELECTION_WEAPON;
                EXPECT_EQ(hud_selection.menu, want);
            }
        }
        EXPECT_EQ(hud_selection.menu, SELECTION_NONE);
        EXPECT_EQ(g_sent, c.sent);
        EXPECT_EQ(hud_selection_team(), TEAM_FIRST) << "the own team again once done";
    }
}

TEST_F(Selection, KeysThatDoNotBelongToTheOpenMenuDoNothing) {
    // The weapon key, the tool keys beyond 3, chat and the map while the team menu is open.
    for (int raw : {RAW_KEY_PERIOD, RAW_KEY_4, RAW_KEY_R, RAW_KEY_Q}) tap(raw);
    EXPECT_EQ(hud_selection.menu, SELECTION_TEAM);
    EXPECT_TRUE(g_sent.empty());
    // A held key does nothing until it is let go.
    window_on_key(RAW_KEY_1, 0, WINDOW_RAW_PRESS, 0);
    window_on_key(RAW_KEY_1, 0, WINDOW_RAW_REPEAT, 0);
    EXPECT_EQ(hud_selection.menu, SELECTION_TEAM);
    window_on_key(RAW_KEY_1, 0, WINDOW_RAW_RELEASE, 0);
    EXPECT_EQ(hud_selection.menu, SELECTION_WEAPON);
}

TEST_F(Selection, BeforeTheJoinTheMenuStaysAndEscapeAsksToLeave) {
    struct Case {
        bool connected, joined;
        int key;
        int menu_after;
        bool prompt_after;
    } cases[] = {
        {true, false, RAW_KEY_ESCAPE, SELECTION_TEAM, true},
        {true, false, RAW_KEY_COMMA, SELECTION_TEAM, false},
        {true, true, RAW_KEY_ESCAPE, SELECTION_NONE, false},
        {true, true, RAW_KEY_COMMA, SELECTION_NONE, false},
        {false, false, RAW_KEY_ESCAPE, SELECTION_NONE, false},
        {false, false, RAW_KEY_COMMA, SELECTION_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << c.joined << " key " << c.key);
        connection.session.connected = c.connected;
        connection.session.joined = c.joined;
        hud_selection_reset();
        hud_selection_map_ready();
        tap(c.key);
        EXPECT_EQ(hud_selection.menu, c.menu_after);
        EXPECT_EQ(hud_selection.exit_prompt, c.prompt_after);
    }
}

TEST_F(Selection, TheExitPromptClosesWithNoOrEscapeAndYesLeavesTheGame) {
    connection.session.joined = true;
    hud_selection.menu = SELECTION_NONE;
    tap(RAW_KEY_ESCAPE);
    EXPECT_TRUE(hud_selection.exit_prompt);
    tap(RAW_KEY_N);
    EXPECT_FALSE(hud_selection.exit_prompt);
    tap(RAW_KEY_ESCAPE);
    tap(RAW_KEY_ESCAPE);
    EXPECT_FALSE(hud_selection.exit_prompt);
    // Without the prompt Y opens the team chat instead.
    tap(RAW_KEY_Y);
    EXPECT_EQ(chat_mode, CHAT_TEAM);
    chat_mode = CHAT_CLOSED;
    // The server list's opening (fetches, pings) is not this test's business.
    int (*list_init)() = screen_serverlist.init;
    screen_serverlist.init = nullptr;
    tap(RAW_KEY_ESCAPE);
    tap(RAW_KEY_Y);
    screen_serverlist.init = list_init;
    EXPECT_EQ(active_screen, &screen_serverlist);
    // Coming back to the game never shows an old prompt.
    hud_selection.exit_prompt = true;
    screen_switch(&screen_ingame);
    EXPECT_FALSE(hud_selection.exit_prompt);
}

TEST_F(Selection, WithoutAConnectionChoicesCloseTheMenuAndSendNothing) {
    connection.session.connected = false;
    tap(RAW_KEY_2);
    EXPECT_EQ(hud_selection.menu, SELECTION_WEAPON);
    EXPECT_EQ(hud_selection_team(), 1) << "the weapon menu's models take the chosen team";
    tap(RAW_KEY_1);
    EXPECT_EQ(hud_selection.menu, SELECTION_NONE);
    EXPECT_TRUE(g_sent.empty());
}
