// What the session's messages and broadcasts become in the HUD: lines in the chat and the
// kill feed, the centred message, the team menu, and the server list's dialog, which only
// a disconnect opens.
#include "core/clock.h"
#include "core/events.h"
#include "hud/browser.h"
#include "hud/chat.h"
#include "hud/hud_seams.h"
#include "hud/hud_session.h"
#include "hud/messages.h"
#include "hud/screen.h"
#include "hud/selection.h"
#include "session/seams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

double g_now = 0;

class HudSession : public ::testing::Test {
  protected:
    void SetUp() override {
        session_seams_reset();
        events_reset();
        hud_seams_reset();
        clock_set_source([] { return g_now; });
        g_now = 100;
        hud_session_install();
        hud_session_start();
        browser_reset();
        // The server list's opening (fetches, pings) is not these tests' business.
        list_init_ = screen_serverlist.init;
        screen_serverlist.init = nullptr;
    }
    void TearDown() override {
        screen_serverlist.init = list_init_;
        active_screen = nullptr;
        session_seams_reset();
        events_reset();
        hud_seams_reset();
        clock_set_source(nullptr);
    }
    int (*list_init_)() = nullptr;
};

} // namespace

TEST_F(HudSession, LinesEnterAtTheTopAndTheTenthDropsOut) {
    for (int i = 0; i < 12; i++) {
        g_now = 100.0f + float(i);
        session_seams.chat_add(0x0000FF, ("line " + std::to_string(i)).c_str());
    }
    EXPECT_STREQ(chat_lines[1].text, "line 11");
    EXPECT_EQ(chat_lines[1].time, 111.0f);
    EXPECT_EQ(chat_lines[1].colour, 0x0000FFu);
    EXPECT_STREQ(chat_lines[9].text, "line 3");
    EXPECT_STREQ(chat_lines[0].text, "") << "the input line is not a message";
    event_emit({.kind = EVENT_PLAYER_KILLED, .text = "Ann killed Bob (SMG)", .colour = 0xB3752C});
    event_emit({.kind = EVENT_PLAYER_KILLED}); // a death the feed does not show
    EXPECT_STREQ(killfeed_lines[1].text, "Ann killed Bob (SMG)");
    EXPECT_EQ(killfeed_lines[1].colour, 0xB3752Cu);
    EXPECT_STREQ(killfeed_lines[2].text, "");
    // A new connection starts with empty lists.
    hud_session_start();
    EXPECT_STREQ(chat_lines[1].text, "");
    EXPECT_STREQ(killfeed_lines[1].text, "");
}

TEST_F(HudSession, OnlyTheReasonOfADisconnectOpensTheServerListsDialog) {
    session_seams.center_message("Team Wins!", 0x0000FF, 5);
    EXPECT_TRUE(center_message_showing(g_now));
    EXPECT_STREQ(center_message.text, "Team Wins!");
    EXPECT_LT(browser.disconnect_time, 0) << "no dialog for a win";

    event_emit({.kind = EVENT_DISCONNECTED, .text = "Server shutdown"});
    session_seams.center_message("Server shutdown", 0x0000FF, 10);
    EXPECT_EQ(active_screen, &screen_serverlist);
    EXPECT_EQ(browser.disconnect_reason, "Server shutdown");
    EXPECT_GE(browser.disconnect_time, 0);

    // Later messages (a failed connection's "No response") leave the dialog's reason.
    session_seams.center_message("No response", 0x0000FF, 3);
    EXPECT_EQ(browser.disconnect_reason, "Server shutdown");
    session_seams.center_message_clear();
    EXPECT_FALSE(center_message_showing(g_now));
}

TEST_F(HudSession, TheTeamMenuOpensWithTheMapStateAndANewMapClosesIt) {
    event_emit({.kind = EVENT_MAP_READY});
    EXPECT_EQ(hud_selection.menu, SELECTION_TEAM);
    event_emit({.kind = EVENT_MAP_LOADING});
    EXPECT_EQ(hud_selection.menu, SELECTION_NONE);
}
