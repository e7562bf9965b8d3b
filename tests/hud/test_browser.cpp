// The server browser through its command list and clicks by coordinates.
#include "menu_fixture.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Checks what the server browser draws for three made-up servers and what presses on it lead to.
// The Browser fixture opens the list screen and hands it the rows; a test then draws frames, finds
// widgets by their texts and clicks them. Results are read from the command list, from the calls
// recorded in g_menu, from active_screen and from the saved file. The address box doubles as the
// row filter, so tests that write to it change which rows are drawn.
ServerEntry server(const char* name, int cur, int max, int ping, const char* country,
                   const char* id, const char* mode = "ctf") {
    ServerEntry e{};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.identifier, sizeof e.identifier, "%s", id);
    snprintf(e.country, sizeof e.country, "%s", country);
    snprintf(e.map, sizeof e.map, "map-%s", name);
    snprintf(e.game_mode, sizeof e.game_mode, "%s", mode);
    e.players_current = cur;
    e.players_max = max;
    e.ping = ping;
    return e;
}

class Browser : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        // The base SetUp has to come first: it creates the ui this screen draws with.
        screen_switch(&screen_serverlist);
        // One full, one empty and one part-filled server, with pings on both sides of a colour
        // step. Bravo alone has a country without a flag and the mode "tc", which the filter test
        // looks for.
        serverlist_set_public({server("Alpha", 12, 12, 109, "DE", "kel://10.0.0.1:32887"),
                               server("Bravo", 0, 12, 110, "QQ", "kel://10.0.0.2:32887", "tc"),
                               server("Charlie", 5, 12, 200, "US", "kel://10.0.0.3:32887")});
    }
    // Reads the last drawn frame, in the order of its commands. The names are compared whole, so a
    // map text such as "map-Alpha" does not count, nor does a favourite drawn as "* Bravo".
    std::vector<std::string> names_in_order() {
        std::vector<std::string> out;
        for (const std::string& t : texts())
            if (t == "Alpha" || t == "Bravo" || t == "Charlie") out.push_back(t);
        return out;
    }
};

TEST_F(Browser, RowsShowPlayersFlagsPingsAndTotals) {
    frame();
    // 12 + 0 + 5 players.
    EXPECT_TRUE(text("17 players on 3 servers"));
    // The pings 109 and 110 pin the step from green to yellow; 200 is already red.
    struct Case {
        const char* players;
        const char* ping;
        UiColor text_colour, ping_colour;
    } cases[] = {
        {"12/12", "109ms", {115, 115, 115, 255}, {0, 127, 0, 255}},  // full: dimmed
        {"0/12", "110ms", {115, 115, 115, 255}, {127, 127, 0, 255}}, // empty: dimmed
        {"5/12", "200ms", {230, 230, 230, 255}, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(text(c.players)) << c.players;
        EXPECT_EQ(text(c.players)->color, c.text_colour) << c.players;
        ASSERT_TRUE(text(c.ping)) << c.ping;
        EXPECT_EQ(text(c.ping)->color, c.ping_colour) << c.ping;
    }
    std::vector<int> flags;
    // An unknown country draws icon 63 itself, so the comparison includes it and each of the three
    // rows gives one flag.
    for (const UiCommand& cmd : ui_commands(*screen_serverlist.ui))
        if (cmd.type == UI_COMMAND_ICON && cmd.icon >= 63) flags.push_back(cmd.icon);
    // Default order: players, then ping: Alpha (DE), Charlie (US), Bravo (unknown: 63).
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alpha", "Charlie", "Bravo"}));
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[0], serverlist_flag_icon("DE"));
    EXPECT_EQ(flags[1], serverlist_flag_icon("US"));
    EXPECT_EQ(flags[2], 63);
}

TEST_F(Browser, HeadersSortBothWaysAndTheLabelledBoxFiltersInAnyCase) {
    click("Name");
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    // A second click on the same header turns the order round. A click on another header starts in
    // that column's own direction: Ping from the lowest (109, 110, 200), Players from the highest
    // (12, 5, 0).
    click("Name");
    frame();
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Charlie", "Bravo", "Alpha"}));
    click("Ping");
    frame();
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    click("Players");
    frame();
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alpha", "Charlie", "Bravo"}));
    // The box is labelled, left of it.
    const UiCommand* label = text(BROWSER_FILTER_LABEL);
    ASSERT_TRUE(label);
    const UiCommand* favourite = text("Favourite");
    EXPECT_LT(label->rect.x + label->rect.w, favourite->rect.x);
    EXPECT_EQ(label->rect.y, favourite->rect.y);
    // Written straight into the box's buffer in place of typing. Bravo matches through its game
    // mode "tc", and the totals then count the matching rows alone: 0 players on 1 server.
    snprintf(browser.address, sizeof browser.address, "TC");
    frame();
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Bravo"}));
    EXPECT_TRUE(text("0 players on 1 servers"));
    snprintf(browser.address, sizeof browser.address, "nothing like it");
    frame();
    EXPECT_TRUE(text("No servers match \"nothing like it\""));
    EXPECT_FALSE(text("Fetching servers..."));
    EXPECT_TRUE(text("No servers"));
    // The filter text is still set here: an empty list reads as still being fetched, while a list
    // filtered down to nothing names the filter.
    serverlist_clear();
    frame();
    EXPECT_TRUE(text("Fetching servers..."));
}

// Refresh while the list waits for its retry after failures asks again at once, and the
// rows stay until new ones come.
TEST_F(Browser, RefreshDuringABackOffAsksAtOnceAndKeepsTheRows) {
    // A reference, so the loops below see the count change as frames are drawn. They stop after
    // 200 frames, so a request that never ends fails the test instead of hanging it.
    const FetchSlot& list = fetch_state.slots[FETCH_LIST];
    for (int i = 0; i < 200 && list.failures < 1; i++) frame();
    ASSERT_EQ(list.failures, 1);
    ASSERT_TRUE(list.retry);
    click("Refresh");
    for (int i = 0; i < 200 && list.failures < 2; i++) frame();
    EXPECT_EQ(list.failures, 2) << "no request during the back-off";
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Alpha", "Charlie", "Bravo"}));
}

// The row under the pointer is highlighted behind its texts, and only that one.
TEST_F(Browser, TheHoveredRowIsHighlighted) {
    // Counts rectangles in the hover colour that span the text from top to bottom. The width over
    // 300 tells a row from a hovered button, and returning a count lets a row highlighted twice
    // fail too. The name must be on screen, since its command is used unchecked.
    auto highlights = [&](const std::string& name) {
        const UiCommand* t = text(name);
        int n = 0;
        for (const UiCommand& c : ui_commands(*screen_serverlist.ui))
            if (c.type == UI_COMMAND_RECT &&
                c.color == screen_serverlist.ui->style.colors[UI_COLOR_BUTTONHOVER] &&
                c.rect.y <= t->rect.y && c.rect.y + c.rect.h >= t->rect.y + t->rect.h &&
                c.rect.w > 300)
                n++;
        return n;
    };
    frame();
    const UiCommand* charlie = text("Charlie");
    ASSERT_TRUE(charlie);
    // Well to the right of where the name starts, so the highlight has to answer to the row and
    // not just to the name's own text.
    ui_input_mousemove(*screen_serverlist.ui, charlie->rect.x + 200, charlie->rect.y + 2);
    frame();
    EXPECT_EQ(highlights("Charlie"), 1);
    EXPECT_EQ(highlights("Alpha"), 0);
    EXPECT_EQ(highlights("Bravo"), 0);
    ui_input_mousemove(*screen_serverlist.ui, 5, 5);
    frame();
    EXPECT_EQ(highlights("Charlie"), 0);
}

// The table re-sorts between the frame the player saw and the press: the press joins the
// row that was under the pointer, not the one that moved there.
TEST_F(Browser, APressJoinsTheRowThatWasUnderThePointer) {
    frame();
    const UiCommand* charlie = text("Charlie");
    ASSERT_TRUE(charlie);
    int x = charlie->rect.x + 5, y = charlie->rect.y + charlie->rect.h / 2;
    ui_input_mousemove(*screen_serverlist.ui, x, y);
    frame();
    {
        std::lock_guard<std::mutex> guard(serverlist.lock);
        // The default order is Alpha, Charlie, Bravo, so indexes 1 and 2 are Charlie's row under
        // the pointer and Bravo's below it. The guard ends before the next frame because the
        // recorded connect tries this lock itself.
        std::swap(serverlist.rows[1], serverlist.rows[2]); // Bravo now stands there
    }
    // No frame is drawn between the swap and the press, so the player has not seen the new order.
    // The join comes from the press: no release is sent.
    ui_input_mousedown(*screen_serverlist.ui, x, y, UI_MOUSE_LEFT);
    frame();
    ASSERT_EQ(g_menu.connects, (std::vector<std::string>{"kel://10.0.0.3:32887"}));
    EXPECT_EQ(g_menu.title, "Cubewright v0.1.5 - Charlie");
}

TEST_F(Browser, ClickingARowJoinsItWithoutHoldingTheLock) {
    click("Charlie");
    ASSERT_EQ(g_menu.connects, (std::vector<std::string>{"kel://10.0.0.3:32887"}));
    EXPECT_TRUE(g_menu.lock_free_during_connect);
    EXPECT_EQ(g_menu.title, "Cubewright v0.1.5 - Charlie");
    // A connect that starts well leads to the connecting screen; the server enters the recent list
    // and the saved file only once hud_connect_done reports the join.
    EXPECT_EQ(active_screen, &screen_connecting);
    EXPECT_TRUE(saved_servers.recent.empty()) << "not joined yet";
    hud_connect_done(NET_CONNECT_JOINED, "");
    EXPECT_EQ(active_screen, &screen_ingame);
    // The join is remembered: it comes back at the top of the next list.
    ASSERT_FALSE(saved_servers.recent.empty());
    EXPECT_EQ(saved_servers.recent[0].identifier, "kel://10.0.0.3:32887");
    EXPECT_NE(file(SAVED_FILE).find("kel://10.0.0.3:32887"), std::string::npos);
}

TEST_F(Browser, AFailedJoinStaysOnTheList) {
    g_menu.connect_result = false;
    // The players column of Charlie's row: a press there joins just as one on the name does. The
    // single connect also shows that the release and the frame after it do not try again.
    click("5/12");
    EXPECT_EQ(g_menu.connects.size(), 1u);
    EXPECT_EQ(active_screen, &screen_serverlist);
    EXPECT_EQ(g_menu.title, "Cubewright v0.1.5");
}

TEST_F(Browser, TypedAddressesAndMapFiles) {
    // The record keeps map sizes, so the 1000 checked at the end shows that the whole file was
    // handed over.
    std::string map(1000, 'x');
    std::ofstream("typed.vxl") << map;
    // A directory whose name ends like a map's, to show that the name alone does not make it a
    // map.
    mkdir("folder.vxl", 0755);
    struct Case {
        const char* typed;
        bool typed_by_user;
        size_t maps, connects;
    } cases[] = {
        {"typed.vxl", true, 1, 0},             // a file the user named
        {"folder.vxl", true, 0, 1},            // not a regular file: tried as an address
        {"typed.vxl", false, 0, 0},            // from the network: never a file
        {"127.0.0.1:5000", true, 0, 1},        // host:port means a game server
        {"kel://127.0.0.1:5000", false, 0, 1}, // a row or a news link
    };
    for (const Case& c : cases) {
        g_menu.maps.clear();
        g_menu.connects.clear();
        g_menu.connect_result = false;
        // Each case starts from the list again, because a loaded map leaves it for the game.
        screen_switch(&screen_serverlist);
        hud_serverlist_join(c.typed, nullptr, c.typed_by_user);
        EXPECT_EQ(g_menu.maps.size(), c.maps) << c.typed;
        EXPECT_EQ(g_menu.connects.size(), c.connects) << c.typed;
    }
    EXPECT_EQ(g_menu.connects.back(), "kel://127.0.0.1:5000");
    // Enter in the address box joins what was typed.
    g_menu.maps.clear();
    // The same name that was refused above when it did not come from the user; from the box it
    // counts as typed and loads. connect_result is still false, which a map file does not depend
    // on.
    snprintf(browser.address, sizeof browser.address, "typed.vxl");
    click("Join");
    ASSERT_EQ(g_menu.maps, std::vector<size_t>{1000});
    EXPECT_EQ(active_screen, &screen_ingame);
    EXPECT_EQ(g_menu.title, "Cubewright v0.1.5 - typed.vxl");
}

TEST_F(Browser, FavouritesAreMarkedFirstAndSaved) {
    // "Favourite" with an address typed into the box, which is then emptied again.
    auto toggle = [&](const char* address) {
        snprintf(browser.address, sizeof browser.address, "%s", address);
        click("Favourite");
        // Left in place, the address would go on filtering and hide the other rows.
        browser.address[0] = 0;
        frame();
    };
    toggle("kel://10.0.0.2:32887");
    EXPECT_TRUE(saved_is_favourite("kel://10.0.0.2:32887"));
    EXPECT_NE(file(SAVED_FILE).find("kel://10.0.0.2:32887"), std::string::npos);
    EXPECT_EQ(names_in_order().size(), 2u); // "Bravo" now reads "* Bravo"
    EXPECT_TRUE(text("* Bravo"));
    // After a new opening the rows stay, the favourite first.
    screen_switch(&screen_serverlist);
    frame();
    ASSERT_TRUE(text("* Bravo"));
    // By the default order Alpha, with 12 players, would stand above the empty Bravo, so a smaller
    // y for Bravo comes from the favourite mark.
    EXPECT_LT(text("* Bravo")->rect.y, text("Alpha")->rect.y);
    toggle("kel://10.0.0.2:32887");
    EXPECT_FALSE(text("* Bravo"));
    EXPECT_TRUE(text("Bravo"));
    // A favourite no list knows: its address and "-" until someone reports it.
    toggle("kel://10.0.0.99:32887");
    EXPECT_TRUE(text("* kel://10.0.0.99:32887"));
    EXPECT_TRUE(text("-"));
    EXPECT_TRUE(text("17 players on 3 servers")); // not counted
}

TEST_F(Browser, NewsTilesJoinGameServersAndNeverOpenFiles) {
    // The file exists in the scratch directory, so an empty map record below means the link was
    // not opened, not that nothing was found.
    std::ofstream("news.vxl") << "not a map";
    browser.news_loaded = true;
    NewsItem join;
    join.caption = "Play now";
    join.url = "kel://10.0.0.9:32887";
    join.tilesize = 1.5f;
    join.color = 0x00FF00;
    NewsItem file_link;
    file_link.caption = "A file";
    file_link.url = "news.vxl";
    file_link.tilesize = 1;
    browser.news = {join, file_link};
    frame();
    ASSERT_TRUE(text("Play now"));
    // The item's colour 0x00FF00 carries no alpha; the caption is drawn fully opaque.
    EXPECT_EQ(text("Play now")->color, (UiColor{0, 255, 0, 255}));
    bool icon32 = false;
    for (const UiCommand& c : ui_commands(*screen_serverlist.ui))
        icon32 |= c.type == UI_COMMAND_ICON && c.icon == 32;
    EXPECT_TRUE(icon32);
    // The tile is above its caption.
    const UiCommand* caption = text("A file");
    ASSERT_TRUE(caption);
    click_at(caption->rect.x + 2, caption->rect.y - 20);
    EXPECT_TRUE(g_menu.maps.empty());
    // Looked up again because the click drew new frames.
    caption = text("Play now");
    click_at(caption->rect.x + 2, caption->rect.y - 20);
    // Exactly one connect after two clicks: the file tile was not tried as an address either.
    ASSERT_EQ(g_menu.connects, (std::vector<std::string>{"kel://10.0.0.9:32887"}));
    EXPECT_EQ(g_menu.title, "Cubewright v0.1.5 - Play now");
}

TEST_F(Browser, VersionDialogAndDisconnectDialog) {
    browser.version_outdated = true;
    frame();
    EXPECT_TRUE(text("NEW CLIENT VERSION AVAILABLE!"));
    EXPECT_FALSE(text("Disconnected from server")); // no disconnect happened
    click("Close");
    frame();
    EXPECT_FALSE(text("NEW CLIENT VERSION AVAILABLE!"));

    hud_serverlist_disconnected("Kicked");
    frame();
    EXPECT_TRUE(text("Disconnected from server"));
    EXPECT_TRUE(text("Kicked"));
    // Nothing is clicked here: the dialog goes away because the clock moved on.
    g_menu.now += 10.5f;
    frame();
    EXPECT_FALSE(text("Disconnected from server"));
}

TEST_F(Browser, TabsSwitchScreens) {
    // Each click looks for its tab on the screen the click before opened, so this also shows that
    // all four screens draw the tabs.
    click("Demos");
    EXPECT_EQ(active_screen, &screen_demos);
    click("Settings");
    EXPECT_EQ(active_screen, &screen_settings);
    click("Controls");
    EXPECT_EQ(active_screen, &screen_controls);
    click("Servers");
    EXPECT_EQ(active_screen, &screen_serverlist);
}

} // namespace
