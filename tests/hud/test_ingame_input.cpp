// The in-game screen's keys and buttons as a player presses them, and what reaches the
// server as bytes.
#include "config/keys.h"
#include "config/settings.h"
#include "core/clock.h"
#include "front/fetch.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/grenades.h"
#include "game/live_map.h"
#include "game/local_input.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/weapons.h"
#include "gfx/texture.h"
#include "hud/chat.h"
#include "hud/hud_session.h"
#include "hud/ingame_input.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "net/protocol.h"
#include "rules/coords.h"
#include "session/connection.h"
#include "session/network.h"
#include "session/seams.h"
#include "window/input.h"
#include "world/map.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects what the fakes installed in SetUp see: the bytes handed to the connection and the sound
// files asked for. It is a global because the capture-free lambdas can reach it only that way.
// Nothing empties it during a test, so later counts include everything sent or played since the
// start.
struct Record {
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> sounds;
    // The time the fake clock returns. It stands still until a test moves it, so a check such as
    // now + 0.3 can be exact.
    double now = 100;
};
Record g_rec;

constexpr WindowAction RELEASE = WINDOW_RELEASE, PRESS = WINDOW_PRESS, REPEAT = WINDOW_REPEAT;

class Input : public ::testing::Test {
  protected:
    // The order matters: each set of seams is reset before the recorders are put into it, since a
    // later reset would drop them. The player is set up after connection_reset and map_init, so
    // that neither clears what the tests rely on.
    void SetUp() override {
        g_rec = Record{};
        settings = settings_default();
        session_seams_reset();
        // The message is copied, so the record does not depend on the sender's buffer after the
        // call returns.
        session_seams.send = [](const uint8_t* m, size_t n) { g_rec.sent.emplace_back(m, m + n); };
        session_seams.local_state = network_local_from_players;
        menu_seams_reset();
        clock_set_source([] { return g_rec.now; });
        game_seams_reset();
        // Game packets go through the real network code and come out at the session seam above, so
        // the tests see encoded bytes and not packet structs.
        game_seams.send = network_send_packet;
        game_seams.sound = [](const GameSound& s) { g_rec.sounds.push_back(s.file); };
        ingame_input_reset();
        chat_mode = CHAT_CLOSED;
        connection_reset(); // the game, the camera and the input as a connection starts
        hud_session_start();
        // Both flags go up after the resets. A test that wants offline behaviour lowers only
        // connected.
        connection.session.connected = connection.session.joined = true;
        // The chat lines are global, so text left by an earlier test would otherwise still be in
        // line().
        for (ChatLine& l : chat_lines) l = ChatLine{};
        map_init();
        game.local.slot = 0;
        local_player_spawn(game.local, WEAPON_RIFLE);
        Player& p = me();
        player_spawn(p, 1, WEAPON_RIFLE, {100.5f, 1.25f, 100.5f}, "me");
        // Set after the spawn, and 200 seconds before the clock's 100, so no delay from an earlier
        // action holds back the first key or click.
        p.tool_time = p.sprint_time = p.item_show_time = -100;
        camera.mode = CAM_FIRST_PERSON;
        // Pitch is measured from straight up, so about pi/2 is level. A yaw of about 3 pi/2 has
        // sine -1 and cosine near 0, which makes the view run along negative x.
        look(1.57075f, 4.7122498f);
        // Both addresses are on the loopback interface, which keeps a fetch started by a screen on
        // this machine.
        fetch_configure("127.0.0.1:1", "127.0.0.1:1");
    }
    // Everything undone here is global and would carry over into whichever test runs next. The
    // active screen is cleared for the tests that call screen_switch, and the clock lets go of the
    // lambda that reads g_rec.
    void TearDown() override {
        connection.session.connected = false;
        connection.session.joined = false;
        hud_selection_reset();
        session_seams_reset();
        game_seams_reset();
        menu_seams_reset();
        active_screen = nullptr;
        clock_set_source(nullptr);
        fetch_reset();
    }

    // Index 0 has to agree with game.local.slot as SetUp sets it.
    Player& me() { return game.players[0]; }
    // Places the camera from the player's eye at the time of the call, so call it again after
    // moving or respawning the player. The orientation is computed last because it follows from
    // the new pitch and yaw. The smoothed copy gets the same value, so the aim does not lag
    // behind.
    void look(float pitch, float yaw) {
        camera.pos = me().eye + glm::vec3(0, 1.1f, 0);
        camera.pitch = pitch;
        camera.yaw = yaw;
        me().orientation = me().orientation_smooth = camera_view_direction();
    }
    // A key as the window delivers it; what it asks of the game is applied as the next
    // game step would.
    void key(int k, WindowAction action = RELEASE, bool ctrl = false) {
        screen_ingame.on_key(k, action, ctrl ? 2 : 0, 0);
        apply();
    }
    void button(WindowMouseButton b, WindowAction action) {
        hud_ingame_mouse_button(0, 0, b, action, 0);
        apply();
    }
    void scroll(double dy) {
        hud_ingame_scroll(dy);
        apply();
    }
    // The handlers only queue their requests. This takes them with empty controls, so no movement
    // is mixed in, and applies them in order at the fake time against the live map. Tests that
    // feed the window layer directly must call it themselves before checking the player.
    void apply() {
        for (const GameInput& in : game_command_sample(PlayerControls{}, false).inputs)
            local_input_apply(in, g_rec.now, map_query_live());
    }
    // Characters enter apart from keys: a test opens the chat with key() and fills it with this.
    void type(const char* text) {
        for (const char* c = text; *c; c++) chat_type(*c);
    }
    std::string line() { return chat_lines[0].text; }
    // The messages sent, decoded as the server reads them.
    template <class T> std::vector<T> sent() {
        // Returns the packets of one type in sending order. Messages that do not decode, or hold
        // another type, are passed over, so the tests that care about the total look at
        // g_rec.sent.size() instead.
        std::vector<T> out;
        for (const auto& m : g_rec.sent) {
            Packet p;
            if (packet_decode(PACKET_FROM_CLIENT, m, p) != DECODE_OK) continue;
            if (auto* t = std::get_if<T>(&p)) out.push_back(*t);
        }
        return out;
    }
    // Counts exact matches of the file name since the test began, so an unchanged count means that
    // no further sound was played.
    int heard(const std::string& file) {
        int n = 0;
        for (const auto& s : g_rec.sounds) n += s == file;
        return n;
    }
};

TEST_F(Input, ChatLinesAreTypedSentAndClosed) {
    key(WINDOW_KEY_CHAT, PRESS);
    EXPECT_EQ(chat_mode, CHAT_CLOSED) << "keys act on their release";
    key(WINDOW_KEY_CHAT);
    ASSERT_EQ(chat_mode, CHAT_GLOBAL);
    type("hi there");
    // Backspace works on the repeat event, without waiting for a release. One repeat and one press
    // take off one letter in total.
    key(WINDOW_KEY_BACKSPACE, REPEAT);
    key(WINDOW_KEY_BACKSPACE, PRESS); // a press deletes nothing
    EXPECT_EQ(line(), "hi ther");
    key(WINDOW_KEY_ENTER, PRESS);
    EXPECT_EQ(chat_mode, CHAT_GLOBAL);
    key(WINDOW_KEY_ENTER);
    EXPECT_EQ(chat_mode, CHAT_CLOSED);
    ASSERT_EQ(g_rec.sent.size(), 1u);
    // Id, player, kind 0 (global), the text and its NUL.
    const std::vector<uint8_t> bytes = {
        PACKET_CHAT_MESSAGE, 0, 0, 'h', 'i', ' ', 't', 'h', 'e', 'r', 0};
    // Compares raw bytes, which pins the wire layout itself. A decoded comparison could miss an
    // error shared by the encoder and the decoder.
    EXPECT_EQ(g_rec.sent[0], bytes);
    EXPECT_EQ(line(), "hi ther") << "closing keeps the line; opening clears it";

    key(WINDOW_KEY_YES); // team chat
    ASSERT_EQ(chat_mode, CHAT_TEAM);
    EXPECT_EQ(line(), "");
    type("go");
    key(WINDOW_KEY_ENTER);
    auto team = sent<PacketChatMessage>();
    // The global message from above is the first of the two, so the team message is at index 1.
    ASSERT_EQ(team.size(), 2u);
    EXPECT_EQ(team[1].kind, CHAT_KIND_TEAM);
    EXPECT_EQ(team[1].text, "go");

    key(WINDOW_KEY_COMMAND);
    EXPECT_EQ(line(), "/") << "the command key opens the line with its slash";
    type("ping");
    key(WINDOW_KEY_ESCAPE);
    EXPECT_EQ(chat_mode, CHAT_CLOSED);
    // Opening must have cleared the abandoned "/ping", or the Enter that follows would send it as
    // a third message.
    key(WINDOW_KEY_CHAT);
    key(WINDOW_KEY_ENTER);
    EXPECT_EQ(g_rec.sent.size(), 2u) << "Escape never sends, an empty line only closes";
    // Only the number of messages is checked here, not whether the chat opens while offline.
    connection.session.connected = false;
    key(WINDOW_KEY_CHAT);
    type("offline");
    key(WINDOW_KEY_ENTER);
    EXPECT_EQ(g_rec.sent.size(), 2u);
}

TEST_F(Input, TabCompletesTheLastWord) {
    // Gives the completion a player name and a team name to find besides the commands. The cases
    // show that letter case is ignored, that "*" can stand for the "o" of "/votekick", and that
    // the words before the last one stay as typed.
    player_spawn(game.players[5], 0, 0, {10, 10, 10}, "Deuce");
    snprintf(game.match.team_names[0], sizeof game.match.team_names[0], "Blue");
    struct Case {
        const char* typed;
        const char* completed;
    } cases[] = {
        {"/he", "/help"},
        {"/MED", "/medkit"},
        {"/v*te", "/votekick"},
        {"zzz", "zzz"},
        {"hi /ad", "hi /admin"},
        {"hello deu", "hello Deuce"},
        {"for blu", "for Blue"},
        {"/helpme", "/help"}, // only over the candidate's length
        {"", ""},
    };
    for (const Case& c : cases) {
        key(WINDOW_KEY_CHAT);
        type(c.typed);
        key(WINDOW_KEY_TAB, PRESS);
        EXPECT_EQ(line(), c.typed) << "on the release only";
        key(WINDOW_KEY_TAB);
        EXPECT_EQ(line(), c.completed) << c.typed;
        // Escape closes without sending, and the next opening clears the line, so each case starts
        // empty.
        key(WINDOW_KEY_ESCAPE);
    }
    // A completion that would make the line longer than 127 characters leaves it.
    key(WINDOW_KEY_CHAT);
    // The 119 letters and the space take 120 characters, which leaves 7 for the completed word.
    // The typed line itself is only 124 long, so it is the completion that would not fit.
    std::string longer(119, 'a');
    type((longer + " /air").c_str());
    key(WINDOW_KEY_TAB);
    EXPECT_EQ(line(), longer + " /air");
}

TEST_F(Input, PastedTextIsCleanedAndCut) {
    // The two-byte and the three-byte character each become one question mark, while tab, newline
    // and 0x7f vanish. The euro sign's literal is split before the "5" because a hex escape would
    // otherwise take that digit in. A null clipboard gives an empty string.
    struct Case {
        const char* what;
        const char* clipboard;
        size_t room;
        const char* line;
    } cases[] = {
        {"plain", "gg all", 100, "gg all"},
        {"control characters", "a\tb\nc\x7f", 100, "abc"},
        {"UTF-8 as one ? each",
         "caf\xc3\xa9 \xe2\x82\xac"
         "5",
         100, "caf? ?5"},
        {"a stray continuation byte", "x\x80y", 100, "x?y"},
        {"cut to the room left", "0123456789", 4, "0123"},
        {"nothing", nullptr, 100, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(chat_paste_text(c.clipboard, c.room), c.line) << c.what;
}

TEST_F(Input, ThePickTakesTheAimedColourDarkerWhenDamaged) {
    me().tool = TOOL_BLOCK;
    const uint32_t red = rgb_to_game(Rgb{200, 40, 80});
    // A column at x 96, straight ahead of the player at x 100.5. The cell at y 2 is then given
    // damage 100, so aiming at height 2.5 yields 200/4, 40/4 and 80/4, while height 3.5 meets an
    // undamaged cell.
    for (int y = 1; y < 6; y++) map_set(96, y, 100, red);
    map_damage().put(map_key(96, 2, 100), BlockDamage{100, 99, -1e300});
    struct Case {
        const char* what;
        glm::vec3 at;
        Rgb colour;
    } cases[] = {
        {"a whole block", {96, 3.5f, 100.5f}, {200, 40, 80}},
        {"a block with damage 100: a quarter", {96, 2.5f, 100.5f}, {50, 10, 20}},
        {"the sky: the fog colour times 255, truncated", {100.5f, 60, 60}, {127, 63, 255}},
    };
    // 0.5 times 255 is 127.5 and 0.25 times 255 is 63.75, so truncation gives 127 and 63 where
    // rounding would give 128 and 64.
    game.match.fog_color[0] = 0.5f;
    game.match.fog_color[1] = 0.25f;
    game.match.fog_color[2] = 1;
    for (const Case& c : cases) {
        glm::vec3 d = glm::normalize(c.at - camera.pos);
        // Turns a direction back into the camera's angles. For a view along negative x, atan2
        // gives about -1.571, and adding a full turn makes it 4.712, the yaw used in SetUp.
        look(std::acos(d.y), std::atan2(d.x, d.z) + 6.2831853f);
        key(WINDOW_KEY_PICK);
        EXPECT_EQ((Rgb{me().color[0], me().color[1], me().color[2]}), c.colour) << c.what;
    }
    auto colours = sent<PacketSetColor>();
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[1].color, (Rgb{50, 10, 20})) << "sent as the player has it";
    // Another player's block colour.
    player_spawn(game.players[3], 0, 0, {97.5f, 1.25f, 100.5f}, "other");
    // This player stands at x 97.5, between the camera and the red column, so the ray meets the
    // player first. The 9 can come from nowhere else in this scene.
    game.players[3].color[0] = 9;
    look(1.57f, 4.7122498f);
    key(WINDOW_KEY_PICK);
    EXPECT_EQ(me().color[0], 9);
    // With any other tool the key picks nothing.
    me().tool = TOOL_GUN;
    key(WINDOW_KEY_PICK);
    // Three picks from the cases and one from the other player; the pick with the gun adds none.
    EXPECT_EQ(sent<PacketSetColor>().size(), 4u);
}

TEST_F(Input, ArrowKeysWalkThePalette) {
    me().tool = TOOL_BLOCK;
    // Writes the colour straight into the player and sends nothing, so the packets counted at the
    // end come from the keys alone.
    auto set = [&](uint32_t game) {
        Rgb c = rgb_from_game(game);
        me().color[0] = c.r, me().color[1] = c.g, me().color[2] = c.b;
    };
    auto colour = [&] { return rgb_to_game(Rgb{me().color[0], me().color[1], me().color[2]}); };
    // Columns and rows run from 0 to 7. Three of the edges wrap round to the other side; the right
    // one stops.
    struct Case {
        const char* what;
        int col, row, key;
        int to_col, to_row;
    } cases[] = {
        {"right", 3, 2, WINDOW_KEY_CURSOR_RIGHT, 4, 2},
        {"right at the last column stays", 7, 2, WINDOW_KEY_CURSOR_RIGHT, 7, 2},
        {"left at the first column wraps", 0, 5, WINDOW_KEY_CURSOR_LEFT, 7, 5},
        {"up at the top row wraps", 4, 0, WINDOW_KEY_CURSOR_UP, 4, 7},
        {"down at the bottom row wraps", 4, 7, WINDOW_KEY_CURSOR_DOWN, 4, 0},
    };
    for (const Case& c : cases) {
        set(palette_colour(c.col, c.row) & 0xFFFFFF);
        key(c.key);
        EXPECT_EQ(colour(), palette_colour(c.to_col, c.to_row) & 0xFFFFFF) << c.what;
    }
    set(rgb_to_game(Rgb{1, 2, 3}));
    key(WINDOW_KEY_CURSOR_UP);
    EXPECT_EQ((Rgb{me().color[0], me().color[1], me().color[2]}), (Rgb{111, 111, 111}))
        << "a colour outside the palette";
    // Five cases and the colour outside the palette make six.
    EXPECT_EQ(sent<PacketSetColor>().size(), 6u) << "every step is sent, also one that stays";
}

TEST_F(Input, EachKeyHasOneHandlerWithTheChatOrAMenuOpen) {
    // With the chat input open Escape only closes it: no exit prompt, nothing sent.
    key(WINDOW_KEY_CHAT);
    type("x");
    key(WINDOW_KEY_ESCAPE);
    EXPECT_EQ(chat_mode, CHAT_CLOSED);
    EXPECT_FALSE(hud_selection.exit_prompt);
    // Y and N while typing are letters, not the prompt's answers or the team chat.
    key(WINDOW_KEY_CHAT);
    key(WINDOW_KEY_YES);
    key(WINDOW_KEY_NO);
    EXPECT_EQ(chat_mode, CHAT_GLOBAL);
    type("ok");
    key(WINDOW_KEY_ENTER);
    EXPECT_EQ(sent<PacketChatMessage>().size(), 1u) << "Enter sends once";
    EXPECT_EQ(chat_mode, CHAT_CLOSED);

    // With a menu open: reload, the palette and the pick still act; the tool keys do not.
    hud_selection.menu = SELECTION_WEAPON;
    game.local.ammo = 3;
    key(WINDOW_KEY_RELOAD);
    EXPECT_EQ(sent<PacketWeaponReload>().size(), 1u);
    key(WINDOW_KEY_TOOL2);
    EXPECT_EQ(me().tool, TOOL_GUN) << "the menu takes the tool keys";
    EXPECT_EQ(hud_selection.menu, SELECTION_WEAPON);
    me().tool = TOOL_BLOCK;
    key(WINDOW_KEY_CURSOR_DOWN);
    key(WINDOW_KEY_PICK);
    // One packet from the palette step and one from the pick.
    EXPECT_EQ(sent<PacketSetColor>().size(), 2u);
    EXPECT_EQ(hud_selection.menu, SELECTION_WEAPON);
    key(WINDOW_KEY_ESCAPE);
    EXPECT_EQ(hud_selection.menu, SELECTION_NONE) << "joined: Escape closes the menu";
    EXPECT_FALSE(hud_selection.exit_prompt) << "and does not also open the prompt";
}

TEST_F(Input, OneKeyPressChoosesTheWeaponAndNotAlsoATool) {
    // Through the window layer, where "2" is both the block key and the second choice.
    config_reload_text("");
    window_input_reset();
    screen_input_install();
    screen_switch(&screen_ingame);
    // Set again after the screen switch, because the tool keys act only in first person.
    camera.mode = CAM_FIRST_PERSON;
    hud_selection.menu = SELECTION_WEAPON;
    // Press and release both arrive before the single apply(), so anything extra the release had
    // asked for would show in the checks below.
    window_on_key(RAW_KEY_2, 0, WINDOW_RAW_PRESS, 0);
    window_on_key(RAW_KEY_2, 0, WINDOW_RAW_RELEASE, 0);
    apply();
    EXPECT_EQ(hud_selection.menu, SELECTION_NONE);
    ASSERT_EQ(sent<PacketChangeWeapon>().size(), 1u);
    EXPECT_EQ(sent<PacketChangeWeapon>()[0].weapon, WEAPON_SMG);
    EXPECT_EQ(me().tool, TOOL_GUN) << "the same release selected no block";
    window_on_key(RAW_KEY_2, 0, WINDOW_RAW_PRESS, 0);
    window_on_key(RAW_KEY_2, 0, WINDOW_RAW_RELEASE, 0);
    apply();
    EXPECT_EQ(me().tool, TOOL_BLOCK) << "with the menu closed it does";
}

TEST_F(Input, KeysActOnTheirReleaseGamepadButtonsWhenPressed) {
    config_reload_text("");
    window_input_reset();
    screen_input_install();
    screen_switch(&screen_ingame);
    camera.mode = CAM_FIRST_PERSON;
    me().tool = TOOL_GUN;
    window_on_key(RAW_KEY_2, 0, WINDOW_RAW_PRESS, 0);
    apply();
    EXPECT_EQ(me().tool, TOOL_GUN) << "a key's press does not act";
    window_on_key(RAW_KEY_2, 0, WINDOW_RAW_RELEASE, 0);
    apply();
    EXPECT_EQ(me().tool, TOOL_BLOCK);

    window_on_joystick_connected(0, "pad");
    WindowGamepadState pad = {};
    pad.buttons[WINDOW_PAD_DPAD_DOWN] = 1; // the gun
    window_gamepad_feed(&pad);
    apply();
    EXPECT_EQ(me().tool, TOOL_GUN) << "a button acts when it goes down";
    // The tool is changed by hand between button down and button up. If the release acted too, it
    // would bring the gun back and the last check would see it.
    me().tool = TOOL_SPADE;
    // A null state counts as no button held, which lets go of the one fed before.
    window_gamepad_feed(nullptr);
    apply();
    EXPECT_EQ(me().tool, TOOL_SPADE) << "and not again when it comes up";
}

TEST_F(Input, VolumeStepsWithinZeroToTenAndSaysSo) {
    struct Case {
        int from, key, to;
    } cases[] = {
        {10, WINDOW_KEY_VOLUME_UP, 10},
        {0, WINDOW_KEY_VOLUME_DOWN, 0},
        {5, WINDOW_KEY_VOLUME_UP, 6},
        {5, WINDOW_KEY_VOLUME_DOWN, 4},
    };
    // The two cases at the limits leave the volume as it was, yet the message is still expected.
    for (const Case& c : cases) {
        settings.volume = c.from;
        key(c.key);
        EXPECT_EQ(settings.volume, c.to);
        EXPECT_EQ(std::string(chat_lines[1].text), "Volume: " + std::to_string(c.to));
        EXPECT_EQ(chat_lines[1].colour, 0x0000FFu) << "in red";
    }
}

TEST_F(Input, ToolKeysTheLastToolKeyAndTheWheel) {
    key(WINDOW_KEY_TOOL1);
    EXPECT_EQ(me().tool, TOOL_SPADE);
    EXPECT_EQ(game.local.tool_previous, TOOL_GUN);
    EXPECT_EQ(heard("wav/switch.wav"), 1);
    // A switch moves the tool's time 0.3 seconds ahead of the clock.
    EXPECT_DOUBLE_EQ(me().tool_time, g_rec.now + 0.3);
    key(WINDOW_KEY_TOOL1);
    EXPECT_EQ(heard("wav/switch.wav"), 1) << "the tool in hand: nothing";
    key(WINDOW_KEY_LASTTOOL);
    EXPECT_EQ(me().tool, TOOL_GUN);
    EXPECT_EQ(heard("wav/switch.wav"), 1) << "no sound for the last tool";

    // The wheel: towards the player (dy < 0) and away, with what the player has left.
    struct Case {
        int tool;
        double dy;
        int blocks, ammo, grenades;
        int to;
    } cases[] = {
        {TOOL_SPADE, -1, 50, 10, 3, TOOL_BLOCK},   {TOOL_SPADE, -1, 0, 10, 3, TOOL_GUN},
        {TOOL_SPADE, -1, 0, 0, 0, TOOL_SPADE},     {TOOL_GUN, -1, 50, 10, 0, TOOL_SPADE},
        {TOOL_GRENADE, -1, 50, 10, 3, TOOL_SPADE}, {TOOL_SPADE, 1, 50, 10, 0, TOOL_GUN},
        {TOOL_SPADE, 1, 50, 0, 3, TOOL_GRENADE},   {TOOL_GUN, 1, 0, 10, 3, TOOL_SPADE},
        {TOOL_GRENADE, 1, 50, 0, 3, TOOL_BLOCK},   {TOOL_BLOCK, 1, 50, 10, 3, TOOL_SPADE},
    };
    for (const Case& c : cases) {
        me().tool = uint8_t(c.tool);
        game.local.blocks = uint8_t(c.blocks);
        game.local.ammo = c.ammo;
        // With no reserve, ammo alone decides whether the gun has rounds left.
        game.local.ammo_reserve = 0;
        game.local.grenades = uint8_t(c.grenades);
        scroll(c.dy);
        EXPECT_EQ(me().tool, c.to) << "from " << c.tool << " dy " << c.dy;
    }
    // A touchpad's quarter steps make one step once they add up; one event of a fast wheel
    // turns one notch.
    me().tool = TOOL_SPADE;
    game.local.blocks = 50;
    // Three steps add up to -0.75, short of a notch; the fourth reaches -1 and turns one.
    for (int i = 0; i < 3; i++) scroll(-0.25);
    EXPECT_EQ(me().tool, TOOL_SPADE);
    scroll(-0.25);
    EXPECT_EQ(me().tool, TOOL_BLOCK);
    // Three notches from the block would end on the spade, so landing on the gun shows that one
    // event counts once. The gun is available because the last case left 10 rounds.
    scroll(-3);
    EXPECT_EQ(me().tool, TOOL_GUN);
    // Not outside first person.
    camera.mode = CAM_FREE_FLY;
    scroll(-1);
    key(WINDOW_KEY_TOOL2);
    EXPECT_EQ(me().tool, TOOL_GUN);
}

TEST_F(Input, DevelopmentKeysWorkOnlyOffline) {
    key(WINDOW_KEY_F3);
    EXPECT_EQ(camera.mode, CAM_FIRST_PERSON) << "connected: nothing";
    connection.session.connected = false;
    // First person comes last: the camera starts in that mode, so checking it first would pass
    // even if its key did nothing.
    for (auto [k, mode] : {std::pair{WINDOW_KEY_F1, CAM_OVERVIEW},
                           {WINDOW_KEY_F3, CAM_FREE_FLY},
                           {WINDOW_KEY_F4, CAM_THIRD_PERSON},
                           {WINDOW_KEY_F2, CAM_FIRST_PERSON}}) {
        key(k);
        EXPECT_EQ(camera.mode, mode);
    }
    // Offline, the crouch key kills the player and the sneak key moves the player to a fixed spot,
    // even when dead.
    key(WINDOW_KEY_CROUCH);
    EXPECT_FALSE(me().alive);
    key(WINDOW_KEY_SNEAK);
    EXPECT_EQ(me().pos, glm::vec3(256, 63, 256));
}

TEST_F(Input, TheLeftButtonFiresThrowsAndFollows) {
    // An empty gun clicks and asks for a reload.
    game.local.ammo = 0;
    button(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    // The held flag follows the button itself, whether or not a shot was possible.
    EXPECT_TRUE(local_input.held[WINDOW_MOUSE_LMB]);
    EXPECT_EQ(heard("wav/empty.wav"), 1);
    button(WINDOW_MOUSE_LMB, WINDOW_RELEASE);
    EXPECT_FALSE(local_input.held[WINDOW_MOUSE_LMB]);
    // A grenade: the pin on the press, the throw on the release.
    me().tool = TOOL_GRENADE;
    button(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    EXPECT_EQ(heard("wav/pin.wav"), 1);
    // The fuse runs from the pin. Holding the button for 1 second leaves 2.0 of its 3 seconds at
    // the throw.
    g_rec.now += 1;
    button(WINDOW_MOUSE_LMB, WINDOW_RELEASE);
    auto thrown = sent<PacketGrenade>();
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_FLOAT_EQ(thrown[0].fuse, 2.0f);
    EXPECT_EQ(game.local.grenades, 2);
    // Spectating, left follows the previous player of the team and right the next.
    for (int id : {3, 7}) player_spawn(game.players[id], 1, 0, {10, 10, 10}, "mate");
    camera.mode = CAM_FREE_FLY;
    camera.follow_id = 5;
    button(WINDOW_MOUSE_LMB, WINDOW_PRESS);
    EXPECT_EQ(camera.follow_id, 3);
    button(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_EQ(camera.follow_id, 7);
}

TEST_F(Input, TheRightButtonAimsAndDragsABlockLine) {
    button(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_TRUE(me().buttons & PLAYER_BUTTON_SECONDARY) << "aiming toggles on each press";
    button(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    button(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    EXPECT_FALSE(me().buttons & PLAYER_BUTTON_SECONDARY);
    button(WINDOW_MOUSE_RMB, WINDOW_RELEASE);

    // Ground at height 4 around; the line from one cell ahead and to the left to one to the
    // right, as the look moves.
    for (int x = 95; x <= 100; x++)
        for (int z = 96; z <= 105; z++)
            for (int y = 1; y <= 3; y++) map_set(x, y, z, 0x808080);
    player_spawn(me(), 1, WEAPON_RIFLE, {100.5f, 5.25f, 100.5f}, "me");
    me().tool = TOOL_BLOCK;
    // The respawn just above may have set the tool's time, so it is put back into the past.
    me().tool_time = -100;
    // Measures from the same point where look() puts the camera, 1.1 above the eye. From any other
    // point the ray would miss the intended cell.
    auto aim = [&](glm::vec3 at) {
        glm::vec3 d = glm::normalize(at - (me().eye + glm::vec3(0, 1.1f, 0)));
        look(std::acos(d.y), std::atan2(d.x, d.z) + 6.2831853f);
    };
    // The ground fills cells 1 to 3, so its top face is at height 4. Aiming at that face selects
    // the empty cell above it, (98, 4, 98).
    aim({98.5f, 4, 98.5f});
    button(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    ASSERT_TRUE(local_input.block_line_pending);
    EXPECT_EQ(local_input.block_line_start, glm::ivec3(98, 4, 98));
    aim({98.5f, 4, 102.5f});
    button(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    auto lines = sent<PacketBlockLine>();
    ASSERT_EQ(lines.size(), 1u);
    // The packet holds the server's coordinates, so the expected cells go through the same
    // conversion.
    EXPECT_EQ(glm::ivec3(lines[0].start[0], lines[0].start[1], lines[0].start[2]),
              client_cell_to_wire({98, 4, 98}));
    EXPECT_EQ(glm::ivec3(lines[0].end[0], lines[0].end[1], lines[0].end[2]),
              client_cell_to_wire({98, 4, 102}));
    // The line covers z 98 to 102, both ends included: 5 blocks off the 50 at the start.
    EXPECT_EQ(game.local.blocks, 45);
    EXPECT_FALSE(local_input.block_line_pending);
    // A block built while the line is dragged uses the tool: the line is let go.
    g_rec.now += 1;
    aim({98.5f, 4, 98.5f});
    button(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    ASSERT_TRUE(local_input.block_line_pending);
    // Writing the tool's time stands in for building a block during the drag. The release then
    // leaves the packet count at 1 and the blocks at 45.
    me().tool_time = g_rec.now; // the build
    g_rec.now += 0.2;
    aim({98.5f, 4, 102.5f});
    button(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    EXPECT_EQ(sent<PacketBlockLine>().size(), 1u);
    EXPECT_EQ(game.local.blocks, 45);
    // Ending out of reach sends nothing and leaves the tool's time alone.
    g_rec.now += 1;
    aim({98.5f, 4, 98.5f});
    button(WINDOW_MOUSE_RMB, WINDOW_PRESS);
    // Read after the press and before the release, so only a change made by the release would
    // show.
    double tool_time = me().tool_time;
    // A yaw of about pi turns the view along negative z. Being level, it never comes down to the
    // ground, so the line has no end cell.
    look(1.57075f, 3.14159f); // level, far away
    button(WINDOW_MOUSE_RMB, WINDOW_RELEASE);
    EXPECT_EQ(sent<PacketBlockLine>().size(), 1u);
    EXPECT_EQ(me().tool_time, tool_time);
}

} // namespace
