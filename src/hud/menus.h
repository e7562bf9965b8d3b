// What the menu screens (server list, settings, controls) share: the seams through which
// they act on the program (joining, map files, applying settings), and the
// common frame of the three: the "Main" window with its tab row.
//
//   menu_seams / menu_seams_reset()   wired by the program; harmless defaults for tests
//   menu_begin(ui, sx, sy, tab)       the window and tab row; false when not drawn
//   menu_end(ui)
#pragma once

#include <cstddef>
#include <cstdint>

struct Settings;
struct UiContext;

struct MenuSeams {
    // Connects to a "kel://" address; false when the connection failed.
    bool (*connect)(const char* address);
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
