// The screen of a join under way, drawn as the 2D pass draws it over the session's join
// record as a test sets it, and how a join ends: the game, the list with the reason, or the
// command line's own failure.
#include "menu_fixture.h"

#include <cstring>

namespace {

class Connecting : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        net_connect = NetConnect{};
        screen_switch(&screen_serverlist);
    }
    void TearDown() override {
        net_connect = NetConnect{};
        MenuTest::TearDown();
    }
    // The join as the session would hold it, this phase begun `waited` seconds ago.
    void at(NetConnectPhase phase, int attempt, double waited, const char* failure) {
        net_connect.phase = phase;
        net_connect.attempt = attempt;
        net_connect.phase_started = g_menu.now - waited;
        net_connect.failure = failure;
    }
};

HudJoin from_list(const char* address) {
    return {address, "Seven", true, nullptr};
}

std::string g_failed; // what the command line's failure was told
void command_line_failed(const char* reason) {
    g_failed = reason;
}

} // namespace

TEST_F(Connecting, ShowsTheAddressTheAttemptAndHowLongItWaited) {
    ASSERT_TRUE(hud_connect(from_list("kel://game.example:32887")));
    ASSERT_EQ(active_screen, &screen_connecting);
    snprintf(net_connect.address.host, sizeof net_connect.address.host, "game.example");
    struct Case {
        NetConnectPhase phase;
        int attempt;
        double waited;
        const char* failure;
        const char* progress;
        const char* earlier; // the failed attempt's line, or null
    } cases[] = {
        {NET_CONNECT_RESOLVING, 0, 0.2, "", "Looking up game.example...", nullptr},
        {NET_CONNECT_WAITING, 1, 1.27, "",
         "Attempt 1 of 2, protocol 3: waiting for an answer (1.2 s)", nullptr},
        {NET_CONNECT_SETTLING, 1, 0.5, "",
         "Attempt 1 of 2, protocol 3: connected, waiting for the server (0.5 s)", nullptr},
        {NET_CONNECT_WAITING, 2, 0.0, "Wrong protocol",
         "Attempt 2 of 2, protocol 4: waiting for an answer (0.0 s)", "Protocol 3: Wrong protocol"},
        {NET_CONNECT_WAITING, 2, 2.49, "No response",
         "Attempt 2 of 2, protocol 4: waiting for an answer (2.4 s)", "Protocol 3: No response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        at(c.phase, c.attempt, c.waited, c.failure);
        frame();
        EXPECT_TRUE(text("Connecting to kel://game.example:32887"));
        EXPECT_TRUE(text(c.progress));
        if (c.earlier) {
            EXPECT_TRUE(text(c.earlier));
        }
        EXPECT_EQ(texts().size(), c.earlier ? 6u : 5u) << "title, address, progress, hint, Cancel";
        EXPECT_TRUE(text("Cancel"));
    }
}

TEST_F(Connecting, EscapeOrCancelGivesUpAndReturnsToTheList) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        g_menu.cancels = 0;
        g_menu.title = "";
        ASSERT_TRUE(hud_connect(from_list("kel://10.0.0.7:32887")));
        at(NET_CONNECT_WAITING, 1, 0.4, "");
        frame();
        if (escape)
            screen_connecting.on_key(WINDOW_KEY_ESCAPE, WINDOW_PRESS, 0, 256);
        else
            click("Cancel");
        EXPECT_EQ(g_menu.cancels, 1);
        EXPECT_EQ(active_screen, &screen_serverlist);
        EXPECT_EQ(g_menu.title, "Cubewright v0.1.5");
        EXPECT_TRUE(saved_servers.recent.empty());
        EXPECT_EQ(browser.disconnect_time, -1) << "no reason dialog for a join given up";
    }
}

TEST_F(Connecting, AJoinEndsInTheGameOrBackOnTheListWithTheReason) {
    struct Case {
        int result;
        const char* reason;
        bool remember;
        bool command_line;
        HudScreen* then;
        const char* shown; // the list's reason, or what the command line was told
    } cases[] = {
        {NET_CONNECT_JOINED, "", true, false, &screen_ingame, nullptr},
        {NET_CONNECT_JOINED, "", false, true, &screen_ingame, nullptr},
        {NET_CONNECT_FAILED, "Wrong protocol", true, false, &screen_serverlist, "Wrong protocol"},
        {NET_CONNECT_FAILED, "", true, false, &screen_serverlist, "No response"},
        {NET_CONNECT_FAILED, "Unknown host", false, true, &screen_connecting, "Unknown host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + c.reason);
        saved_servers = {};
        browser_reset();
        g_failed.clear();
        screen_switch(&screen_serverlist);
        ASSERT_TRUE(hud_connect({"kel://10.0.0.8:32887", "Eight", c.remember,
                                 c.command_line ? command_line_failed : nullptr}));
        hud_connect_done(c.result, c.reason);
        EXPECT_EQ(active_screen, c.then);
        EXPECT_EQ(saved_servers.recent.size(),
                  c.result == NET_CONNECT_JOINED && c.remember ? 1u : 0u);
        if (c.command_line) {
            EXPECT_EQ(g_failed, c.shown ? c.shown : "");
        } else if (c.shown) {
            frame();
            EXPECT_TRUE(text("Disconnected from server"));
            EXPECT_TRUE(text(c.shown));
            EXPECT_EQ(g_menu.title, "Cubewright v0.1.5");
        }
    }
}

// A join may end inside its own start (no host to connect from): the screen does not
// stay up for a join that is over, and a text without an address changes nothing.
TEST_F(Connecting, AJoinOverBeforeItsStartReturnsLeavesNoScreenBehind) {
    menu_seams.connect = [](const char*) {
        hud_connect_done(NET_CONNECT_FAILED, "No network");
        return true;
    };
    ASSERT_TRUE(hud_connect(from_list("kel://10.0.0.9:32887")));
    EXPECT_EQ(active_screen, &screen_serverlist);
    EXPECT_EQ(browser.disconnect_reason, "No network");

    menu_seams.connect = [](const char*) { return false; };
    EXPECT_FALSE(hud_connect(from_list("kel://")));
    EXPECT_EQ(active_screen, &screen_serverlist);
}
