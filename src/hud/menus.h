// What the menu screens (server list, settings, controls) share: the seams through which
// they act on the program (joining, map files, applying settings), the common frame of
// the three (the "Main" window with its tab row over the scrolling background), and their
// frame-rate cap.
//
//   menu_seams / menu_seams_reset()   wired by the program; harmless defaults for tests
//   menu_begin(ui, sx, sy, tab)       the window and tab row; false when not drawn
//   menu_end(ui)
//   menu_frame_cap(vsync, screen)     the cap the frame loop keeps on that screen
#pragma once

#include <cstddef>
#include <cstdint>

struct HudScreen;
struct Settings;
struct UiContext;

struct MenuSeams {
    // Starts joining a "kel://" address (the session's connect_done ends it); false when
    // the text holds no address.
    bool (*connect)(const char* address);
    // Gives up the join under way.
    void (*connect_cancel)();
    void (*disconnect)();
    bool (*connected)();
    // Replaces the map with VXL bytes and enters the game on it; false when not a map.
    bool (*load_map)(const uint8_t* data, size_t size);
    // After "Apply changes": settings already holds the new values, before the old ones.
    void (*apply_settings)(const Settings& before);
    void (*title)(const char* text);
    // The pointer is needed in the menus: coming back from the game it is captured.
    void (*release_cursor)();
    // The name of a physical key for the controls screen.
    void (*key_name)(int raw_key, char* buffer, size_t size);
};

extern MenuSeams menu_seams;
void menu_seams_reset();

enum MenuTab {
    MENU_TAB_SERVERS,
    MENU_TAB_DEMOS,
    MENU_TAB_SETTINGS,
    MENU_TAB_CONTROLS,
};

// Window pixels from the scales the 2D pass hands the screens.
int menu_xres(float sx);
int menu_yres(float sy);

bool menu_begin(UiContext* ui, float sx, float sy, int tab, const char* right_text);
void menu_end(UiContext* ui);

// Text width and height of the UI's font.
int menu_text_width(UiContext* ui, const char* text);
int menu_text_height(UiContext* ui);

// Whether the screen is one of the four menus or the join's screen (the background, the
// frame cap).
bool menu_screen(const HudScreen* screen);

// A menu is idle most of the time: it draws at most this often, whatever `vsync` asks for
// the game (with vsync on, the display's rate may be lower still).
constexpr int MENU_FPS_MAX = 60;
// The cap of a frame on screen in the terms of `vsync` (above 1: frames a second, 0 none):
// the setting itself in the game, at most MENU_FPS_MAX in the menus.
int menu_frame_cap(int vsync, const HudScreen* screen);

// The menu background's texture coordinates for a width x height window at t seconds: the
// image repeats every 512 pixels and scrolls by t / 32 repeats in both directions.
struct MenuBackground {
    float u, v, uw, vh;
};
MenuBackground menu_background(int width, int height, double t);
constexpr float MENU_BACKGROUND_TINT = 0.5f;
// "[debug] still_background": the background stands still (tests that compare pictures of
// a menu taken moments apart).
extern bool menu_background_still;
