// The demos on screen: the Demos tab's list read from the demos folder, a row and a typed
// name that play, a file that cannot, and the playback screen's keys.
#include "menu_fixture.h"

#include "core/events.h"
#include "demo/format.h"
#include "demo/playback.h"
#include "hud/chat.h"
#include "hud/hud_session.h"
#include "hud/selection.h"
#include "net/protocol.h"
#include "session/handlers.h"
#include "session/network.h"

#include <sys/stat.h>

#include <cmath>
#include <ctime>

namespace {

// Builds a small playable file: an encoded header followed by one system chat line at time 0 and
// another at length_ms, so the records span exactly the length the header states. The folder of
// path must already exist, because the stream does not create it.
void write_demo(const std::string& path, int64_t start, const char* server, const char* map,
                uint32_t length_ms) {
    DemoHeader h;
    h.start_time = start;
    h.server_name = server;
    h.server_address = "kel://10.0.0.9:32887";
    h.map_name = map;
    h.length_ms = length_ms;
    std::vector<uint8_t> f = demo_header_encode(h);
    for (uint32_t t : {0u, length_ms})
        demo_record_append(
            f, t, packet_encode(PACKET_FROM_SERVER, PacketChatMessage{0, CHAT_KIND_SYSTEM, "hi"}));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// Formats the time in the machine's own time zone, just as the list is expected to, so the
// comparison holds in any zone. In UTC, 1685613600 gives "2023-06-01 10:00".
std::string date(int64_t t) {
    time_t tt = time_t(t);
    struct tm local;
    localtime_r(&tt, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

class DemoScreens : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        // The records of a demo are encoded server packets, so the session's handlers are in place
        // before a test plays one.
        session_handlers_install(net_host.handlers);
        // This comes before the files are written, since a stream cannot open a file in a folder
        // that does not exist. An already existing folder only makes the call fail, which does no
        // harm here.
        mkdir("demos", 0755);
        write_demo("demos/2023-01-01_10-00-00.cwdemo", 1672567200, "Near", "flat", 5000);
        write_demo("demos/2023-06-01_10-00-00.cwdemo", 1685613600, "Far", "hills", 65000);
        // This has the right extension but no valid header, while notes.txt has the wrong
        // extension. Neither may count, which is why the tab must say "2 demos".
        std::ofstream("demos/junk.cwdemo") << std::string(300, 'j');
        std::ofstream("demos/notes.txt") << "not listed";
    }
    void TearDown() override {
        // Several tests end while a demo is still playing, so playback stops before the menu
        // fixture it runs on is taken down.
        demo_play_stop();
        MenuTest::TearDown();
    }
    // The playback screen's key: a release, as the window hands it over.
    void key(int raw, int logical = 0) {
        hud_demo_key(logical, WINDOW_PRESS, 0, raw);
        hud_demo_key(logical, WINDOW_RELEASE, 0, raw);
    }
};

TEST_F(DemoScreens, TheTabListsTheDemosNewestFirstAndARowPlaysIt) {
    screen_switch(&screen_demos);
    frame();
    EXPECT_TRUE(text("2 demos"));
    std::vector<std::string> rows;
    // Keeps only the cells of the two rows, in the order they were drawn, so the title, tabs and
    // hints do not disturb the comparison.
    for (const std::string& t : texts())
        if (t == "Far" || t == "Near" || t == "hills" || t == "flat" || t == "1:05" ||
            t == "0:05" || t == date(1685613600) || t == date(1672567200))
            rows.push_back(t);
    EXPECT_EQ(rows, (std::vector<std::string>{date(1685613600), "Far", "hills", "1:05",
                                              date(1672567200), "Near", "flat", "0:05"}));
    // The click lands on the map's name, which shows that a row reacts on more than its first
    // cell.
    click("hills");
    EXPECT_EQ(active_screen, &screen_demo_play);
    ASSERT_TRUE(demo_playing());
    EXPECT_EQ(demo_play_state().header.server_name, "Far");
    // Escape ends it and goes back to the list.
    key(RAW_KEY_ESCAPE, WINDOW_KEY_ESCAPE);
    EXPECT_FALSE(demo_playing());
    EXPECT_EQ(active_screen, &screen_demos);
}

TEST_F(DemoScreens, AFileThatCannotBePlayedIsNamedOnTheTab) {
    screen_switch(&screen_demos);
    EXPECT_FALSE(hud_demo_play("demos/junk.cwdemo"));
    EXPECT_FALSE(demo_playing());
    frame();
    EXPECT_TRUE(text("Could not play junk.cwdemo: not a demo"));
    EXPECT_EQ(active_screen, &screen_demos);
    // A demo that does play clears the message the failed one left.
    EXPECT_TRUE(hud_demo_play("demos/2023-01-01_10-00-00.cwdemo"));
    EXPECT_EQ(hud_demos_error(), "");
}

TEST_F(DemoScreens, ADemoTypedInTheAddressBoxPlaysAndNothingConnects) {
    screen_switch(&screen_serverlist);
    snprintf(browser.address, sizeof browser.address, "demos/2023-06-01_10-00-00.CWDEMO");
    // The file is renamed to match the typed capitals, since names may be case-sensitive on disk.
    // What is tested is that the extension is recognised in either case.
    rename("demos/2023-06-01_10-00-00.cwdemo", "demos/2023-06-01_10-00-00.CWDEMO");
    click("Join");
    EXPECT_TRUE(demo_playing());
    EXPECT_EQ(active_screen, &screen_demo_play);
    EXPECT_TRUE(g_menu.connects.empty());
    // A bare name is looked for in the demos folder.
    demo_play_stop();
    screen_switch(&screen_serverlist);
    snprintf(browser.address, sizeof browser.address, "2023-01-01_10-00-00.cwdemo");
    click("Join");
    ASSERT_TRUE(demo_playing());
    EXPECT_EQ(demo_play_state().path, "demos/2023-01-01_10-00-00.cwdemo");
    // From the network, a demo's name is no file to open.
    demo_play_stop();
    screen_switch(&screen_serverlist);
    hud_serverlist_join("demos/2023-01-01_10-00-00.cwdemo", nullptr, false);
    EXPECT_FALSE(demo_playing());
}

TEST_F(DemoScreens, ThePlaybackScreensKeys) {
    ASSERT_TRUE(hud_demo_play("demos/2023-06-01_10-00-00.cwdemo"));
    key(RAW_KEY_SPACE, WINDOW_KEY_SPACE);
    EXPECT_TRUE(demo_play_state().paused);
    // Space flies nobody upwards: the logical key is let go at once.
    window_key_down[WINDOW_KEY_SPACE] = 1;
    hud_demo_key(WINDOW_KEY_SPACE, WINDOW_PRESS, 0, RAW_KEY_SPACE);
    EXPECT_EQ(window_key_down[WINDOW_KEY_SPACE], 0);
    hud_demo_key(WINDOW_KEY_SPACE, WINDOW_RELEASE, 0, RAW_KEY_SPACE);
    EXPECT_FALSE(demo_play_state().paused);
    // Each press skips ten seconds: two lead from 0 to 20, and the comma goes back to 10. All of
    // it lies inside the demo's 65 seconds, so no end cuts a skip short.
    key(RAW_KEY_PERIOD, WINDOW_KEY_CHANGEWEAPON);
    key(RAW_KEY_PERIOD, WINDOW_KEY_CHANGEWEAPON);
    EXPECT_NEAR(demo_play_position(), 20, 1e-6);
    key(RAW_KEY_COMMA, WINDOW_KEY_CHANGETEAM);
    EXPECT_NEAR(demo_play_position(), 10, 1e-6);
    key(RAW_KEY_MINUS);
    EXPECT_EQ(DEMO_SPEEDS[demo_play_state().speed], 0.5);
    // Two presses are needed to get from 0.5 to 2.0, because one speed lies between them.
    key(RAW_KEY_EQUAL);
    key(RAW_KEY_EQUAL);
    EXPECT_EQ(DEMO_SPEEDS[demo_play_state().speed], 2.0);
    // Nobody to chat as.
    key(RAW_KEY_T, WINDOW_KEY_CHAT);
    EXPECT_EQ(chat_mode, CHAT_CLOSED);
    EXPECT_EQ(active_screen, &screen_demo_play);
}

TEST_F(DemoScreens, TheViewerIsOfferedNoTeam) {
    events_reset();
    // The installation follows the reset, which would otherwise remove the listeners that open the
    // team menu.
    hud_session_install();
    DemoHeader h;
    std::vector<uint8_t> f = demo_header_encode(h);
    PacketStateData state;
    state.team_names[0] = "Blue";
    state.team_names[1] = "Green";
    demo_record_append(f, 0, packet_encode(PACKET_FROM_SERVER, state));
    std::ofstream("demos/state.cwdemo", std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    ASSERT_TRUE(hud_demo_play("demos/state.cwdemo"));
    EXPECT_EQ(hud_selection.menu, SELECTION_NONE);
    demo_play_stop();
    // A live connection's state opens the team menu.
    event_emit({.kind = EVENT_MAP_READY});
    EXPECT_EQ(hud_selection.menu, SELECTION_TEAM);
    events_reset();
}

// Fractions of a second are dropped, and minutes run on past 59 without an hour field: 3700 is 61
// * 60 + 40. Negative and undefined times show as zero.
TEST(DemoTime, MinutesAndSeconds) {
    EXPECT_EQ(hud_demo_time(0), "0:00");
    EXPECT_EQ(hud_demo_time(65.9), "1:05");
    EXPECT_EQ(hud_demo_time(3700), "61:40");
    EXPECT_EQ(hud_demo_time(-3), "0:00");
    EXPECT_EQ(hud_demo_time(std::nan("")), "0:00");
}

} // namespace
