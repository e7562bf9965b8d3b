// Key dispatch, the key handler's states and toggles, mouse and gamepad routing, fed
// as the window system would deliver them.
#include "app/keys.h"
#include "config/keys.h"
#include "config/settings.h"
#include "hud/chat.h"
#include "hud/screen.h"
#include "window/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// One recorded callback, flattened to a kind and four ints so that calls of different shapes
// compare in a single ordered list. The numbers depend on the kind: a key stores key, action, mods
// and raw key; a button stores button, action, mods and x; motion stores x and y; scroll stores
// the offset. Unused places hold 0.
struct Event {
    std::string kind;
    int a, b, c, d;
    bool operator==(const Event&) const = default;
};
// Lets a failed EXPECT_EQ print the events readably; GoogleTest finds it because it sits in the
// same namespace as Event.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << "(" << e.a << "," << e.b << "," << e.c << "," << e.d << ")";
}

// What the screen received, in order. SetUp empties it, and some tests empty it again midway to
// look at later events alone.
std::vector<Event> g_events;

void rec_key(int key, WindowAction action, int mods, int raw) {
    g_events.push_back({"key", key, action, mods, raw});
}
// The cast cuts toward zero, so 10.7 is recorded as 10 and -7.5 as -7.
void rec_motion(double x, double y) {
    g_events.push_back({"motion", static_cast<int>(x), static_cast<int>(y), 0, 0});
}
// Only x of the position is kept, in the last place; y is not checked through this recorder.
void rec_button(double x, double y, WindowMouseButton button, WindowAction action, int mods) {
    g_events.push_back({"button", button, action, mods, static_cast<int>(x)});
}
void rec_scroll(double dy) {
    g_events.push_back({"scroll", static_cast<int>(dy), 0, 0, 0});
}

// Filled by position, so moving or adding a field in HudScreen means moving the recorders here
// too.
HudScreen g_screen = {nullptr,    nullptr, nullptr, rec_key, rec_motion, rec_button,
                      rec_scroll, nullptr, nullptr, 1,       0,          nullptr};

// The handler under test, recording its calls before doing its work.
std::vector<Event> g_handled;
// Installed as the window layer's key seam, so a test sees both the call and the state keys()
// leaves in window_key_down. A test that calls keys() directly adds nothing to g_handled.
void recording_keys(int key, WindowAction action, int ctrl) {
    g_handled.push_back({"keys", key, action, ctrl, 0});
    keys(key, action, ctrl);
}

// The settings, bindings, key states, chat and active screen are globals, so each test starts by
// putting them back to a known state. Tests run through this fixture use the default bindings
// unless they reload the config themselves.
class Input : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = settings_default();
        config_reload_text("");
        window_input_reset();
        window_seams.key = recording_keys;
        screen_input_install();
        chat_mode = CHAT_CLOSED;
        chat_lines[0].text[0] = 0;
        active_screen = &g_screen;
        g_events.clear();
        g_handled.clear();
    }
    // Detaches the recorders, so input fed by a test outside this fixture does not land in them.
    void TearDown() override { active_screen = nullptr; }
};

// What the window system hands over; everything past the window layer sees WINDOW_*.
constexpr int PRESS = WINDOW_RAW_PRESS, RELEASE = WINDOW_RAW_RELEASE, REPEAT = WINDOW_RAW_REPEAT;

} // namespace

// By default left Shift carries both the shift and the sprint action, so one raw press must make
// two handler calls and two screen calls, and the release must undo both.
TEST_F(Input, RawKeyBoundTwiceGivesTwoEventsInTableOrder) {
    window_on_key(RAW_KEY_LEFT_SHIFT, 50, PRESS, 0);
    EXPECT_EQ(g_handled, (std::vector<Event>{{"keys", WINDOW_KEY_SHIFT, WINDOW_PRESS, 0, 0},
                                             {"keys", WINDOW_KEY_SPRINT, WINDOW_PRESS, 0, 0}}));
    EXPECT_EQ(g_events, (std::vector<Event>{
                            {"key", WINDOW_KEY_SHIFT, WINDOW_PRESS, 0, RAW_KEY_LEFT_SHIFT},
                            {"key", WINDOW_KEY_SPRINT, WINDOW_PRESS, 0, RAW_KEY_LEFT_SHIFT}}));
    EXPECT_EQ(window_key_down[WINDOW_KEY_SHIFT], 1);
    EXPECT_EQ(window_key_down[WINDOW_KEY_SPRINT], 1);

    window_on_key(RAW_KEY_LEFT_SHIFT, 50, RELEASE, 0);
    EXPECT_EQ(g_handled.back(), (Event{"keys", WINDOW_KEY_SPRINT, WINDOW_RELEASE, 0, 0}));
    EXPECT_EQ(g_events.back(),
              (Event{"key", WINDOW_KEY_SPRINT, WINDOW_RELEASE, 0, RAW_KEY_LEFT_SHIFT}));
    EXPECT_EQ(window_key_down[WINDOW_KEY_SHIFT], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_SPRINT], 0);
}

// Sprint moves to raw key 70 and leaves left Shift, while the shift action stays where it was: one
// event now comes from left Shift instead of two.
TEST_F(Input, RebindingSprintLeavesLeftShiftAsShift) {
    config_reload_text("[controls]\nsprint = 70\n");
    window_on_key(RAW_KEY_LEFT_SHIFT, 50, PRESS, 0);
    EXPECT_EQ(g_events,
              (std::vector<Event>{{"key", WINDOW_KEY_SHIFT, WINDOW_PRESS, 0, RAW_KEY_LEFT_SHIFT}}));
    window_on_key(70, 0, PRESS, 0);
    EXPECT_EQ(g_events.back(), (Event{"key", WINDOW_KEY_SPRINT, WINDOW_PRESS, 0, 70}));
}

// No action is bound to this key, so the handler is skipped, but the screen still gets the raw
// code and can tell which key it was. Of the mods 0x2 | 0x1 only 2 survives.
TEST_F(Input, UnboundKeyReachesTheScreenOnceAsUnknown) {
    window_on_key(RAW_KEY_F1 + 6, 0, PRESS, 0x2 | 0x1);
    EXPECT_TRUE(g_handled.empty());
    EXPECT_EQ(g_events,
              (std::vector<Event>{{"key", WINDOW_KEY_UNKNOWN, WINDOW_PRESS, 2, RAW_KEY_F1 + 6}}));
}

// The mask is 0x2: 0x1 | 0x4 | 0x8 gives 0, and 0x2 | 0x1 gives 2, for the screen and the handler
// alike.
TEST_F(Input, OnlyTheControlBitIsPassed) {
    window_on_key(RAW_KEY_W, 0, PRESS, 0x1 | 0x4 | 0x8);
    EXPECT_EQ(g_events.back().c, 0);
    window_on_key(RAW_KEY_W, 0, PRESS, 0x2 | 0x1);
    EXPECT_EQ(g_events.back().c, 2);
    EXPECT_EQ(g_handled.back().c, 2);
}

// The key is released before the repeat arrives, so a repeat that wrongly marked it as down would
// show as 1 in window_key_down.
TEST_F(Input, RepeatReachesTheScreenAndChangesNoState) {
    window_on_key(RAW_KEY_W, 0, PRESS, 0);
    window_on_key(RAW_KEY_W, 0, RELEASE, 0);
    window_on_key(RAW_KEY_W, 0, REPEAT, 0);
    EXPECT_EQ(g_handled.back(), (Event{"keys", WINDOW_KEY_UP, WINDOW_REPEAT, 0, 0}));
    EXPECT_EQ(g_events.back(), (Event{"key", WINDOW_KEY_UP, WINDOW_REPEAT, 0, RAW_KEY_W}));
    EXPECT_EQ(window_key_down[WINDOW_KEY_UP], 0);
    // An action the window system does not have reaches nobody.
    size_t handled = g_handled.size(), events = g_events.size();
    // None of these values is a press, a release or a repeat, so neither list may grow and no
    // state may change, for keys and mouse buttons both.
    for (int raw : {-1, 3, 7}) {
        window_on_key(RAW_KEY_W, 0, raw, 0);
        window_on_mouse_button(0, raw, 0);
    }
    EXPECT_EQ(g_handled.size(), handled);
    EXPECT_EQ(g_events.size(), events);
    EXPECT_EQ(window_key_down[WINDOW_KEY_UP], 0);
}

// Each toggle goes 0 to 1 on the first press, keeps 1 through release, repeat and a press during
// chat, then returns to 0 on the last press. The screen's part is not involved, as keys() is
// called directly.
TEST_F(Input, TogglesFlipOnPressButNotWhileChatIsOpen) {
    for (int toggle : {WINDOW_KEY_MAP, WINDOW_KEY_HIDEHUD, WINDOW_KEY_NETWORKSTATS}) {
        SCOPED_TRACE(toggle);
        keys(toggle, WINDOW_PRESS, 0);
        EXPECT_EQ(window_key_down[toggle], 1);
        keys(toggle, WINDOW_RELEASE, 0);
        EXPECT_EQ(window_key_down[toggle], 1) << "release keeps a toggle";
        keys(toggle, WINDOW_REPEAT, 0);
        EXPECT_EQ(window_key_down[toggle], 1);
        chat_mode = CHAT_TEAM;
        keys(toggle, WINDOW_PRESS, 0);
        EXPECT_EQ(window_key_down[toggle], 1) << "typing does not flip";
        chat_mode = CHAT_CLOSED;
        keys(toggle, WINDOW_PRESS, 0);
        EXPECT_EQ(window_key_down[toggle], 0);
    }
    // Held keys still go down while typing.
    chat_mode = CHAT_GLOBAL;
    keys(WINDOW_KEY_UP, WINDOW_PRESS, 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_UP], 1);
}

// Takes the values just outside both ends of the range 0 to WINDOW_KEY_COUNT - 1 and one far
// beyond it. The key number selects an entry of window_key_down, so it has to be checked before
// use.
TEST_F(Input, HostileLogicalKeysAreIgnored) {
    keys(-1, WINDOW_PRESS, 0);
    keys(WINDOW_KEY_COUNT, WINDOW_PRESS, 0);
    keys(1 << 30, WINDOW_RELEASE, 0);
    for (int k : window_key_down) EXPECT_EQ(k, 0);
}

// Raw buttons 0, 1 and 2 map to left, right and middle; the others tried, 3 and 7, fall back to
// left. Three calls give two events because the repeat is dropped, and x is 0 as no cursor
// position was fed.
TEST_F(Input, MouseButtonsMapAndRepeatsAreDropped) {
    struct Case {
        int raw, button;
    } cases[] = {{0, WINDOW_MOUSE_LMB},
                 {1, WINDOW_MOUSE_RMB},
                 {2, WINDOW_MOUSE_MMB},
                 {3, WINDOW_MOUSE_LMB},
                 {7, WINDOW_MOUSE_LMB}};
    for (const Case& c : cases) {
        g_events.clear();
        window_on_mouse_button(c.raw, PRESS, 0x2);
        window_on_mouse_button(c.raw, REPEAT, 0);
        window_on_mouse_button(c.raw, RELEASE, 0x1);
        EXPECT_EQ(g_events, (std::vector<Event>{{"button", c.button, WINDOW_PRESS, 2, 0},
                                                {"button", c.button, WINDOW_RELEASE, 0, 0}}))
            << "raw button " << c.raw;
    }
}

// The position sent between connecting and disconnecting is lost, not delivered later, so only the
// first and last appear.
TEST_F(Input, CursorIsIgnoredWhileAGamepadIsConnected) {
    window_on_cursor(10.7, 20.2);
    window_on_joystick_connected(3, "pad");
    window_on_cursor(30, 40);
    window_on_joystick_disconnected(nullptr);
    window_on_cursor(50, 60);
    EXPECT_EQ(g_events, (std::vector<Event>{{"motion", 10, 20, 0, 0}, {"motion", 50, 60, 0, 0}}));
    // Disconnecting leaves the id as it was, so gamepad_id alone does not tell whether a pad is
    // connected.
    EXPECT_EQ(gamepad_id, 3);
}

TEST_F(Input, ScrollPassesTheVerticalOffset) {
    window_on_scroll(1.0, -2.0);
    EXPECT_EQ(g_events, (std::vector<Event>{{"scroll", -2, 0, 0, 0}}));
}

TEST_F(Input, TypedCharactersFillTheChatLineOnlyWhileOpen) {
    window_on_char('a');
    EXPECT_STREQ(chat_lines[0].text, "");
    chat_mode = CHAT_GLOBAL;
    window_on_char('a');
    // 0x100 + 'b' is 0x162, whose low byte is 0x62, again 'b'. A low byte of 0 must not be stored,
    // since it would end the string.
    window_on_char(0x100 + 'b'); // low 8 bits
    window_on_char(0x100);       // low byte 0: nothing
    EXPECT_STREQ(chat_lines[0].text, "ab");
    // The line already holds "ab", so 126 of these fit and the other 174 are dropped.
    for (int i = 0; i < 300; i++) window_on_char('x');
    EXPECT_EQ(strlen(chat_lines[0].text), 128u) << "typing stops after 128 characters";
}

TEST_F(Input, GamepadButtonsBecomeKeyEventsOnChange) {
    window_on_joystick_connected(0, "pad");
    WindowGamepadState s = {};
    s.buttons[WINDOW_PAD_DPAD_UP] = 1;
    s.buttons[WINDOW_PAD_LEFT_BUMPER] = 1;
    // Takes the key events seen since the last call and empties the whole list, so each check
    // covers one feed and other kinds of event do not disturb it.
    auto screen_keys = [] {
        std::vector<Event> seen;
        for (const Event& e : g_events)
            if (e.kind == "key") seen.push_back(e);
        g_events.clear();
        return seen;
    };
    window_gamepad_feed(&s);
    // Down: the handler holds the keys; the screen gets the whole click at once, with raw
    // key 0, so a screen that acts on a key's release acts now.
    EXPECT_EQ(g_handled, (std::vector<Event>{{"keys", WINDOW_KEY_TOOL1, WINDOW_PRESS, 0, 0},
                                             {"keys", WINDOW_KEY_SPRINT, WINDOW_PRESS, 0, 0}}));
    EXPECT_EQ(screen_keys(),
              (std::vector<Event>{{"key", WINDOW_KEY_TOOL1, WINDOW_PRESS, 0, 0},
                                  {"key", WINDOW_KEY_TOOL1, WINDOW_RELEASE, 0, 0},
                                  {"key", WINDOW_KEY_SPRINT, WINDOW_PRESS, 0, 0},
                                  {"key", WINDOW_KEY_SPRINT, WINDOW_RELEASE, 0, 0}}));
    EXPECT_EQ(window_key_down[WINDOW_KEY_SPRINT], 1);

    g_handled.clear();
    window_gamepad_feed(&s); // unchanged: no key events
    EXPECT_TRUE(g_handled.empty());
    EXPECT_TRUE(screen_keys().empty());

    window_gamepad_feed(nullptr); // a failed read releases everything
    EXPECT_EQ(g_handled, (std::vector<Event>{{"keys", WINDOW_KEY_TOOL1, WINDOW_RELEASE, 0, 0},
                                             {"keys", WINDOW_KEY_SPRINT, WINDOW_RELEASE, 0, 0}}));
    EXPECT_TRUE(screen_keys().empty()) << "the click was whole when the button went down";
    EXPECT_EQ(window_key_down[WINDOW_KEY_SPRINT], 0);
}

// With all buttons down at once, the handler sees nine keys in the order of the pad's table. A and
// B are absent because they become mouse clicks instead.
TEST_F(Input, GamepadButtonOrderFollowsTheTable) {
    window_on_joystick_connected(0, "pad");
    WindowGamepadState s = {};
    for (auto& b : s.buttons) b = 1;
    window_gamepad_feed(&s);
    std::vector<int> order;
    for (const Event& e : g_handled) order.push_back(e.a);
    EXPECT_EQ(order, (std::vector<int>{WINDOW_KEY_TOOL1, WINDOW_KEY_TOOL3, WINDOW_KEY_TOOL4,
                                       WINDOW_KEY_TOOL2, WINDOW_KEY_ESCAPE, WINDOW_KEY_SPACE,
                                       WINDOW_KEY_CROUCH, WINDOW_KEY_SPRINT, WINDOW_KEY_RELOAD}));
}

// A full right stick moves the cursor 15 pixels per feed, so two feeds reach x = 30. Half a stick
// moves y by -7.5 each time: recorded as -7, then -15, which shows the fraction is kept between
// feeds and cut only by the recorder.
TEST_F(Input, GamepadSticksMoveAndPoint) {
    window_on_joystick_connected(0, "pad");
    WindowGamepadState s = {};
    s.axes[WINDOW_PAD_LEFT_Y] = -0.5f;
    s.axes[WINDOW_PAD_LEFT_X] = 0.2f; // inside the dead zone
    s.axes[WINDOW_PAD_RIGHT_X] = 1.0f;
    s.axes[WINDOW_PAD_RIGHT_Y] = -0.5f;
    window_gamepad_feed(&s);
    window_gamepad_feed(&s);
    EXPECT_EQ(window_key_down[WINDOW_KEY_UP], 1);
    EXPECT_EQ(window_key_down[WINDOW_KEY_DOWN], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_LEFT], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_RIGHT], 0);
    EXPECT_EQ(g_events, (std::vector<Event>{{"motion", 15, -7, 0, 0}, {"motion", 30, -15, 0, 0}}));

    // 0.3 is outside the dead zone where 0.2 was inside, and the flip from up to down must clear
    // the up key as well as set down.
    s.axes[WINDOW_PAD_LEFT_Y] = 0.3f;
    s.axes[WINDOW_PAD_LEFT_X] = -0.9f;
    // Adding NaN to the position would make it NaN for good, so that axis must count as no
    // movement and x stays 30.
    s.axes[WINDOW_PAD_RIGHT_X] = __builtin_nanf("");
    window_gamepad_feed(&s);
    EXPECT_EQ(window_key_down[WINDOW_KEY_UP], 0);
    EXPECT_EQ(window_key_down[WINDOW_KEY_DOWN], 1);
    EXPECT_EQ(window_key_down[WINDOW_KEY_LEFT], 1);
    float x, y;
    window_gamepad_cursor(&x, &y);
    EXPECT_EQ(x, 30.0f) << "a NaN axis does not poison the cursor";
}

TEST_F(Input, GamepadAAndBClickAtTheEmulatedCursor) {
    window_on_joystick_connected(0, "pad");
    WindowGamepadState s = {};
    s.axes[WINDOW_PAD_RIGHT_X] = 1.0f;
    window_gamepad_feed(&s);
    // The stick is centred after one feed, so the cursor rests at x = 15 for the clicks that
    // follow.
    s.axes[WINDOW_PAD_RIGHT_X] = 0.0f;
    s.buttons[WINDOW_PAD_A] = 1;
    g_events.clear();
    window_gamepad_feed(&s);
    s.buttons[WINDOW_PAD_A] = 0;
    // A goes up and B goes down in the same feed; the left release must come before the right
    // press. Unlike pad keys, a pad click's release waits for the button itself.
    s.buttons[WINDOW_PAD_B] = 1;
    window_gamepad_feed(&s);
    std::vector<Event> buttons;
    for (const Event& e : g_events)
        if (e.kind == "button") buttons.push_back(e);
    EXPECT_EQ(buttons, (std::vector<Event>{{"button", WINDOW_MOUSE_LMB, WINDOW_PRESS, 0, 15},
                                           {"button", WINDOW_MOUSE_LMB, WINDOW_RELEASE, 0, 15},
                                           {"button", WINDOW_MOUSE_RMB, WINDOW_PRESS, 0, 15}}));
}

namespace {
std::string g_saved_path;
// The name the program's writer would pick when the first one is taken.
std::string record_save(const std::string& name) {
    // Cuts the four characters of ".vxl" and adds a suffix, so "vxl/12.vxl" comes back as
    // "vxl/12-1.vxl". The chat line must show this returned name, not the requested one.
    g_saved_path = name;
    return name.substr(0, name.size() - 4) + "-1.vxl";
}
} // namespace

TEST_F(Input, SaveMapKeyWritesThroughTheMapAndPostsARedLine) {
    keys_seams_reset();
    chat_lines[1].text[0] = 0;
    keys(WINDOW_KEY_SAVE_MAP, WINDOW_PRESS, 0);
    EXPECT_STREQ(chat_lines[1].text, "") << "no map, no claim of a saved one";

    keys_seams.save_map = record_save;
    long before = static_cast<long>(time(nullptr));
    keys(WINDOW_KEY_SAVE_MAP, WINDOW_PRESS, 0);
    keys(WINDOW_KEY_SAVE_MAP, WINDOW_RELEASE, 0);
    keys(WINDOW_KEY_SAVE_MAP, WINDOW_REPEAT, 0);
    // Resetting before the checks keeps the stub from staying installed if the ASSERT below ends
    // the test early.
    keys_seams_reset();
    long t = 0;
    ASSERT_EQ(sscanf(g_saved_path.c_str(), "vxl/%ld.vxl", &t), 1) << g_saved_path;
    EXPECT_GE(t, before);
    EXPECT_EQ(std::string(chat_lines[1].text),
              "Saved map as " + g_saved_path.substr(0, g_saved_path.size() - 4) + "-1.vxl")
        << "the name actually written";
    EXPECT_EQ(chat_lines[1].colour, 0x0000FFu);
    EXPECT_STRNE(chat_lines[2].text, chat_lines[1].text) << "one line per press";
}

TEST_F(Input, ChatAddShiftsOlderLinesAndDropsTheOldest) {
    for (int i = 0; i < 12; i++) chat_add(static_cast<uint32_t>(i), std::to_string(i).c_str());
    for (int i = 1; i < CHAT_LINES; i++) {
        EXPECT_EQ(std::string(chat_lines[i].text), std::to_string(12 - i));
        EXPECT_EQ(chat_lines[i].colour, static_cast<uint32_t>(12 - i));
    }
    std::string long_text(1000, 'x');
    chat_add(0, long_text.c_str());
    // One byte of the line is kept for the terminator, so 1000 characters are cut to
    // CHAT_LINE_SIZE - 1.
    EXPECT_EQ(strlen(chat_lines[1].text), CHAT_LINE_SIZE - 1u);
}
