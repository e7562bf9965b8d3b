// The server browser with its ping and LAN workers running against fake servers on
// loopback, the list service down (nothing listens where it points).
#include "../support/fake_udp.h"
#include "front/ping.h"
#include "menu_fixture.h"

#include <regex>

namespace {

class BrowserNet : public MenuTest {
  protected:
    void start_workers(uint16_t lan_port) {
        PingConfig config;
        config.lan_broadcast = "127.255.255.255";
        config.lan_port_first = lan_port;
        config.lan_port_count = 1;
        config.ping_window = 0.5;
        config.lan_window = 1.0;
        ASSERT_TRUE(ping_start(config, serverlist_add_or_update, serverlist_lan_end));
    }
    void TearDown() override {
        ping_stop();
        MenuTest::TearDown();
    }
    // Frames until pred holds (a few seconds at most).
    template <typename F> bool frames_until(F pred) {
        for (int i = 0; i < 400; i++) {
            frame();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The ping drawn in the row of name, or "" without one.
    std::string ping_of(const std::string& name) {
        const UiCommand* n = text(name);
        if (!n) return "";
        static const std::regex ms("\\d+ms|\\?");
        for (const UiCommand& c : ui_commands(*screen_serverlist.ui))
            if (c.type == UI_COMMAND_TEXT && c.rect.y == n->rect.y && std::regex_match(c.text, ms))
                return c.text;
        return "";
    }
};

// A LAN party without the list service: discovery starts with the screen.
TEST_F(BrowserNet, LanDiscoveryStartsWithTheScreen) {
    FakeResponder lan(R"({"name":"Party","map":"hill","players_current":3,"players_max":8})",
                      std::chrono::milliseconds(0), AF_INET, "HELLOLAN", true);
    start_workers(lan.port);
    screen_switch(&screen_serverlist);
    ASSERT_TRUE(frames_until([&] { return text("Party") != nullptr; }));
    EXPECT_EQ(lan.asked, 1);
    EXPECT_TRUE(text("3/8"));
    EXPECT_TRUE(text("3 players on 1 servers"));
}

// Favourites and recent servers, by address or by host name, are pinged when the screen
// opens, whether or not a list arrives.
TEST_F(BrowserNet, SavedServersArePinged) {
    FakeResponder favourite("HI", std::chrono::milliseconds(0));
    FakeResponder recent("HI", std::chrono::milliseconds(0));
    start_workers(1);
    saved_servers.favourites = {{favourite.id(), "Fav"}};
    saved_servers.recent = {{"kel://localhost:" + std::to_string(recent.port), "Recent"}};
    screen_switch(&screen_serverlist);
    EXPECT_TRUE(frames_until([&] {
        return ping_of("* Fav").find("ms") != std::string::npos &&
               ping_of("Recent").find("ms") != std::string::npos;
    })) << "favourite "
        << ping_of("* Fav") << ", recent " << ping_of("Recent");
}

} // namespace
