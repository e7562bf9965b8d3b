// Driving a menu screen as the 2D pass does, and finding and clicking its widgets by the
// texts they draw, in a scratch working directory (the screens save files there).
#pragma once

#include "config/keys.h"
#include "config/settings.h"
#include "core/clock.h"
#include "front/fetch.h"
#include "front/saved.h"
#include "front/serverlist.h"
#include "hud/browser.h"
#include "hud/connecting.h"
#include "hud/demo_screen.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "session/network.h"
#include "ui/ui.h"
#include "window/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Drives a menu screen through its ui context: input goes to the active screen, frame() draws it,
// and the texts it drew are looked up in its command list. SetUp moves into a scratch directory,
// resets the shared state and fills the menu seams with lambdas that write what the screens ask
// for into one record. A test draws or clicks first, then reads the record, the texts or the saved
// files. TearDown puts the seams, the clock and the working directory back.
struct MenuRecord {
    std::vector<std::string> connects;
    int cancels = 0;
    // Starts true and is only ever cleared, so one connect that finds the list's lock taken marks
    // the whole test.
    bool lock_free_during_connect = true;
    bool connect_result = true;
    // The sizes in bytes of the maps handed over, not their contents.
    std::vector<size_t> maps;
    std::string title;
    int applies = 0;
    // Read by the clock source that SetUp installs: time stands still until a test moves it.
    float now = 100.0f;
};
// Global because the seam lambdas capture nothing, and inline so that the files including this
// header share one record.
inline MenuRecord g_menu;

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cw_menus_XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array.
        dir_ = mkdtemp(tmpl);
        getcwd(old_cwd_, sizeof old_cwd_);
        chdir(dir_.c_str());
        settings = settings_default();
        config_reload_text("");
        window_input_reset();
        g_menu = MenuRecord{};
        menu_seams_reset();
        clock_set_source([] { return double(g_menu.now); });
        menu_seams.connect = [](const char* a) {
            g_menu.connects.push_back(a);
            if (!serverlist.lock.try_lock())
                g_menu.lock_free_during_connect = false;
            else
                serverlist.lock.unlock();
            return g_menu.connect_result;
        };
        menu_seams.connect_cancel = [] { g_menu.cancels++; };
        menu_seams.load_map = [](const uint8_t*, size_t n) {
            g_menu.maps.push_back(n);
            return true;
        };
        menu_seams.title = [](const char* t) { g_menu.title = t; };
        menu_seams.apply_settings = [](const Settings&) { g_menu.applies++; };
        // Nothing listens on port 1: the requests fail at once and wait for their retry.
        fetch_configure("127.0.0.1:1", "127.0.0.1:1");
        saved_servers = {};
        browser_reset();
        serverlist_clear();
        for (HudScreen* s : {&screen_serverlist, &screen_settings, &screen_controls,
                             &screen_connecting, &screen_demos})
            s->ui = hud_ui_create();
    }
    void TearDown() override {
        for (HudScreen* s : {&screen_serverlist, &screen_settings, &screen_controls,
                             &screen_connecting, &screen_demos}) {
            delete s->ui;
            s->ui = nullptr;
        }
        // It may still point at a screen whose ui was just deleted.
        active_screen = nullptr;
        fetch_reset();
        serverlist_clear();
        menu_seams_reset();
        clock_set_source(nullptr);
        // Leaves the scratch directory before removing it.
        chdir(old_cwd_);
        std::system(("rm -rf " + dir_).c_str());
    }

    // One frame of the active screen in an 800 x 600 window.
    void frame() {
        // Kept from before the drawing, since a press handled in render_2d can switch
        // active_screen; last_ must name the screen that drew.
        HudScreen* s = active_screen;
        ASSERT_TRUE(s && s->ui);
        hud_ui_begin(s->ui, 1.0f);
        s->render_2d(s->ui, 1.0f, 1.0f);
        hud_ui_end(s->ui);
        last_ = s;
    }
    // Needs a frame drawn before. nth counts down on equal texts only: with nth = 1 the first
    // match sees 1 and is passed over, the second sees 0 and is returned.
    const UiCommand* text(const std::string& t, int nth = 0) {
        for (const UiCommand& c : ui_commands(*last_->ui))
            if (c.type == UI_COMMAND_TEXT && c.text == t && nth-- == 0) return &c;
        return nullptr;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const UiCommand& c : ui_commands(*last_->ui))
            if (c.type == UI_COMMAND_TEXT) out.push_back(c.text);
        return out;
    }
    void click_at(int x, int y, bool shift = false) {
        // The move gets a frame of its own so that the widget is hovered before the press, and
        // press and release fall in separate frames. active_screen is read again after each frame
        // because the click may have switched it.
        UiContext& ui = *active_screen->ui;
        ui_input_mousemove(ui, x, y);
        frame();
        if (shift) ui_input_keydown(*active_screen->ui, UI_KEY_SHIFT);
        ui_input_mousedown(*active_screen->ui, x, y, UI_MOUSE_LEFT);
        frame();
        if (!active_screen->ui) return; // the click left the menus
        ui_input_mouseup(*active_screen->ui, x, y, UI_MOUSE_LEFT);
        if (shift) ui_input_keyup(*active_screen->ui, UI_KEY_SHIFT);
        frame();
    }
    // Clicks the middle of a drawn text (dx moves right of it, into the next column).
    void click(const std::string& t, int dx = 0, int nth = 0) {
        frame();
        const UiCommand* c = text(t, nth);
        ASSERT_TRUE(c) << "no text \"" << t << "\"";
        int x = c->rect.x + c->rect.w / 2 + dx, y = c->rect.y + c->rect.h / 2;
        click_at(x, y);
    }
    // The name is relative to the scratch directory; a file that does not exist reads as an empty
    // string.
    std::string file(const std::string& name) {
        std::stringstream s;
        s << std::ifstream(name, std::ios::binary).rdbuf();
        return s.str();
    }

    std::string dir_;
    char old_cwd_[4096];
    HudScreen* last_ = nullptr;
};
