/*
 * Holds the table that links physical keys to logical ones and answers every look-up by scanning
 * it from the front. config_keys_init() must run first, since an empty table finds nothing. Its
 * sort fixes the order that decides which binding wins when several match. Overrides from the
 * settings file then change only a binding's key, which the sort doesn't compare, so the order
 * holds. Clearing the table ends the life of its entries, so a pointer from a look-up must not be
 * kept across another config_keys_init().
 */
#include "config/keys.h"

#include "core/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

List<ConfigKeyPair> config_keys;

void config_register_key(int action, int default_key, const char* name, int toggle,
                         const char* display, const char* category) {
    ConfigKeyPair pair{};
    pair.action = action;
    pair.key = default_key;
    // Starts equal to key and stays put when an override replaces key, so the built-in choice
    // remains known.
    pair.def = default_key;
    pair.toggle = toggle;
    // A null name is stored as empty, which is the mark of a fixed binding that config_key_find()
    // skips.
    text_copy(pair.name, sizeof pair.name, name ? name : "");
    text_copy(pair.display, sizeof pair.display, display ? display : "");
    text_copy(pair.category, sizeof pair.category, category ? category : "");
    config_keys.add(pair);
}

// Starting from an empty table makes a repeated call safe from duplicates and discards earlier
// overrides. One physical key may serve several logical keys, and one logical key may have several
// physical keys, so neither column is unique.
void config_keys_init() {
    config_keys.clear();
    const char* movement = "Movement";
    const char* block = "Block";
    const char* tools = "Tools & Weapons";
    const char* info = "Information";
    const char* game = "Game";
    config_register_key(WINDOW_KEY_UP, RAW_KEY_W, "move_forward", 0, "Forward", movement);
    config_register_key(WINDOW_KEY_DOWN, RAW_KEY_S, "move_backward", 0, "Backward", movement);
    config_register_key(WINDOW_KEY_LEFT, RAW_KEY_A, "move_left", 0, "Left", movement);
    config_register_key(WINDOW_KEY_RIGHT, RAW_KEY_D, "move_right", 0, "Right", movement);
    config_register_key(WINDOW_KEY_SPACE, RAW_KEY_SPACE, "jump", 0, "Jump", movement);
    config_register_key(WINDOW_KEY_SPRINT, RAW_KEY_LEFT_SHIFT, "sprint", 0, "Sprint", movement);
    // Shares Left Shift with sprint: the UI needs its own shift key, which stays in place when the
    // player moves sprint elsewhere.
    config_register_key(WINDOW_KEY_SHIFT, RAW_KEY_LEFT_SHIFT, nullptr, 0, nullptr, nullptr);
    config_register_key(WINDOW_KEY_CURSOR_UP, RAW_KEY_UP, "cube_color_up", 0, "Color up", block);
    config_register_key(WINDOW_KEY_CURSOR_DOWN, RAW_KEY_DOWN, "cube_color_down", 0, "Color down",
                        block);
    config_register_key(WINDOW_KEY_CURSOR_LEFT, RAW_KEY_LEFT, "cube_color_left", 0, "Color left",
                        block);
    config_register_key(WINDOW_KEY_CURSOR_RIGHT, RAW_KEY_RIGHT, "cube_color_right", 0,
                        "Color right", block);
    config_register_key(WINDOW_KEY_BACKSPACE, RAW_KEY_BACKSPACE, nullptr, 0, nullptr, nullptr);
    config_register_key(WINDOW_KEY_TOOL1, RAW_KEY_1, "tool_spade", 0, "Select spade", tools);
    config_register_key(WINDOW_KEY_TOOL2, RAW_KEY_2, "tool_block", 0, "Select block", tools);
    config_register_key(WINDOW_KEY_TOOL3, RAW_KEY_3, "tool_gun", 0, "Select gun", tools);
    config_register_key(WINDOW_KEY_TOOL4, RAW_KEY_4, "tool_grenade", 0, "Select grenade", tools);
    config_register_key(WINDOW_KEY_TAB, RAW_KEY_TAB, "view_score", 0, "Score", info);
    config_register_key(WINDOW_KEY_ESCAPE, RAW_KEY_ESCAPE, "quit_game", 0, "Quit", game);
    // The 1 makes this a toggle: one press shows, the next hides. Only this, hide_hud and
    // network_stats are registered so.
    config_register_key(WINDOW_KEY_MAP, RAW_KEY_M, "view_map", 1, "Map", info);
    config_register_key(WINDOW_KEY_CROUCH, RAW_KEY_LEFT_CONTROL, "crouch", 0, "Crouch", movement);
    config_register_key(WINDOW_KEY_SNEAK, RAW_KEY_V, "sneak", 0, "Sneak", movement);
    config_register_key(WINDOW_KEY_ENTER, RAW_KEY_ENTER, nullptr, 0, nullptr, nullptr);
    // Relies on both enums numbering F1 to F4 consecutively: i = 2 binds WINDOW_KEY_F3 (26) to
    // RAW_KEY_F3 (292).
    for (int i = 0; i < 4; i++)
        config_register_key(WINDOW_KEY_F1 + i, RAW_KEY_F1 + i, nullptr, 0, nullptr, nullptr);
    config_register_key(WINDOW_KEY_YES, RAW_KEY_Y, nullptr, 0, nullptr, nullptr);
    // A second binding for the same action. config_key_binding() returns only the first one, Y,
    // while config_key_actions() finds either key.
    config_register_key(WINDOW_KEY_YES, RAW_KEY_Z, nullptr, 0, nullptr, nullptr);
    config_register_key(WINDOW_KEY_NO, RAW_KEY_N, nullptr, 0, nullptr, nullptr);
    config_register_key(WINDOW_KEY_VOLUME_UP, RAW_KEY_KP_ADD, "volume_up", 0, "Volume up", game);
    config_register_key(WINDOW_KEY_VOLUME_DOWN, RAW_KEY_KP_SUBTRACT, "volume_down", 0,
                        "Volume down", game);
    // Fixed to V for pasting with Ctrl, next to sneak, which has V as its default but can be
    // moved.
    config_register_key(WINDOW_KEY_V, RAW_KEY_V, nullptr, 0, nullptr, nullptr);
    config_register_key(WINDOW_KEY_RELOAD, RAW_KEY_R, "reload", 0, "Reload", tools);
    config_register_key(WINDOW_KEY_CHAT, RAW_KEY_T, "chat_global", 0, "Chat", game);
    config_register_key(WINDOW_KEY_FULLSCREEN, RAW_KEY_F11, "fullscreen", 0, "Fullscreen", game);
    config_register_key(WINDOW_KEY_SCREENSHOT, RAW_KEY_F5, "screenshot", 0, "Screenshot", game);
    config_register_key(WINDOW_KEY_CHANGETEAM, RAW_KEY_COMMA, "change_team", 0, "Team select",
                        game);
    config_register_key(WINDOW_KEY_CHANGEWEAPON, RAW_KEY_PERIOD, "change_weapon", 0, "Gun select",
                        tools);
    config_register_key(WINDOW_KEY_PICK, RAW_KEY_E, "cube_color_sample", 0, "Pick color", block);
    config_register_key(WINDOW_KEY_COMMAND, RAW_KEY_SLASH, "chat_command", 0, "Command", game);
    config_register_key(WINDOW_KEY_HIDEHUD, RAW_KEY_F6, "hide_hud", 1, "Hide HUD", game);
    config_register_key(WINDOW_KEY_LASTTOOL, RAW_KEY_Q, "last_tool", 0, "Last tool", tools);
    config_register_key(WINDOW_KEY_NETWORKSTATS, RAW_KEY_F12, "network_stats", 1, "Network stats",
                        info);
    config_register_key(WINDOW_KEY_SAVE_MAP, RAW_KEY_F9, "save_map", 0, "Save map", game);
    config_register_key(WINDOW_KEY_RECORD_DEMO, RAW_KEY_F8, "record_demo", 0, "Record demo", game);
    // The digits 1 to 3 also select tools by default, so pressing 1 yields both WINDOW_KEY_SELECT1
    // and WINDOW_KEY_TOOL1.
    for (int i = 0; i < 3; i++)
        config_register_key(WINDOW_KEY_SELECT1 + i, RAW_KEY_1 + i, nullptr, 0, nullptr, nullptr);

    // Stable, so the fixed bindings (empty strings, first) keep their registration order.
    std::stable_sort(config_keys.begin(), config_keys.end(),
                     [](const ConfigKeyPair& a, const ConfigKeyPair& b) {
                         // Compares bytes, so the empty category of the fixed bindings comes
                         // before "Block", "Game" and the rest.
                         int c = strcmp(a.category, b.category);
                         if (c != 0) return c < 0;
                         return strcmp(a.display, b.display) < 0;
                     });
}

// With the defaults, Left Shift gives WINDOW_KEY_SHIFT and then WINDOW_KEY_SPRINT, because fixed
// bindings sort first. No match returns 0 and leaves out untouched.
size_t config_key_actions(int raw_key, std::span<int> out) {
    size_t count = 0;
    for (const ConfigKeyPair& pair : config_keys) {
        if (pair.key != raw_key) continue;
        // Matches past the end of out are counted but not stored.
        if (count < out.size()) out[count] = pair.action;
        count++;
    }
    // Limits the result to what was written, so a caller can use it as the bound for reading out.
    return std::min(count, out.size());
}

// The pointer leads into config_keys itself, so a change made through it changes the live binding.
ConfigKeyPair* config_key_binding(int action) {
    for (ConfigKeyPair& pair : config_keys)
        if (pair.action == action) return &pair;
    return nullptr;
}

ConfigKeyPair* config_key_find(const char* name) {
    // Null must be caught before strcmp, and an empty name would otherwise stand for the fixed
    // bindings.
    if (!name || !*name) return nullptr;
    for (ConfigKeyPair& pair : config_keys)
        if (pair.name[0] && strcmp(pair.name, name) == 0) return &pair;
    return nullptr;
}

// Follows the first binding of the action alone, so several bindings of one action should agree on
// toggle. An action without a binding counts as held, not toggled.
bool config_key_toggles(int action) {
    const ConfigKeyPair* pair = config_key_binding(action);
    return pair && pair->toggle;
}

namespace {

struct KeyName {
    int key;
    const char* name;
};

// Holds the keys whose names can't be computed; digits, letters, function keys and keypad digits
// are left to the ranges in config_key_name().
const KeyName key_names[] = {
    {RAW_KEY_SPACE, "Space"},
    {RAW_KEY_APOSTROPHE, "'"},
    {RAW_KEY_COMMA, ","},
    {RAW_KEY_MINUS, "-"},
    {RAW_KEY_PERIOD, "."},
    {RAW_KEY_SLASH, "/"},
    {RAW_KEY_SEMICOLON, ";"},
    {RAW_KEY_EQUAL, "="},
    {RAW_KEY_LEFT_BRACKET, "["},
    {RAW_KEY_BACKSLASH, "\\"},
    {RAW_KEY_RIGHT_BRACKET, "]"},
    {RAW_KEY_GRAVE_ACCENT, "`"},
    {RAW_KEY_WORLD_1, "World 1"},
    {RAW_KEY_WORLD_2, "World 2"},
    {RAW_KEY_ESCAPE, "Escape"},
    {RAW_KEY_ENTER, "Enter"},
    {RAW_KEY_TAB, "Tab"},
    {RAW_KEY_BACKSPACE, "Backspace"},
    {RAW_KEY_INSERT, "Insert"},
    {RAW_KEY_DELETE, "Delete"},
    {RAW_KEY_RIGHT, "Right"},
    {RAW_KEY_LEFT, "Left"},
    {RAW_KEY_DOWN, "Down"},
    {RAW_KEY_UP, "Up"},
    {RAW_KEY_PAGE_UP, "Page Up"},
    {RAW_KEY_PAGE_DOWN, "Page Down"},
    {RAW_KEY_HOME, "Home"},
    {RAW_KEY_END, "End"},
    {RAW_KEY_CAPS_LOCK, "Caps Lock"},
    {RAW_KEY_SCROLL_LOCK, "Scroll Lock"},
    {RAW_KEY_NUM_LOCK, "Num Lock"},
    {RAW_KEY_PRINT_SCREEN, "Print Screen"},
    {RAW_KEY_PAUSE, "Pause"},
    {RAW_KEY_KP_DECIMAL, "Keypad ."},
    {RAW_KEY_KP_DIVIDE, "Keypad /"},
    {RAW_KEY_KP_MULTIPLY, "Keypad *"},
    {RAW_KEY_KP_SUBTRACT, "Keypad -"},
    {RAW_KEY_KP_ADD, "Keypad +"},
    {RAW_KEY_KP_ENTER, "Keypad Enter"},
    {RAW_KEY_KP_EQUAL, "Keypad ="},
    {RAW_KEY_LEFT_SHIFT, "Left Shift"},
    {RAW_KEY_LEFT_CONTROL, "Left Control"},
    {RAW_KEY_LEFT_ALT, "Left Alt"},
    {RAW_KEY_LEFT_SUPER, "Left Super"},
    {RAW_KEY_RIGHT_SHIFT, "Right Shift"},
    {RAW_KEY_RIGHT_CONTROL, "Right Control"},
    {RAW_KEY_RIGHT_ALT, "Right Alt"},
    {RAW_KEY_RIGHT_SUPER, "Right Super"},
    {RAW_KEY_MENU, "Menu"},
};

} // namespace

// Tries the runs of consecutive codes first, then the table, then falls back to the bare number.
// snprintf cuts a long name to the buffer and terminates it.
void config_key_name(int raw_key, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    if (raw_key >= RAW_KEY_0 && raw_key <= RAW_KEY_9) {
        snprintf(buffer, size, "%c", '0' + (raw_key - RAW_KEY_0));
    } else if (raw_key >= RAW_KEY_A && raw_key <= RAW_KEY_Z) {
        snprintf(buffer, size, "%c", 'A' + (raw_key - RAW_KEY_A));
    } else if (raw_key >= RAW_KEY_F1 && raw_key <= RAW_KEY_F25) {
        // Code 300 gives 300 - 290 + 1, so "F11".
        snprintf(buffer, size, "F%d", raw_key - RAW_KEY_F1 + 1);
    } else if (raw_key >= RAW_KEY_KP_0 && raw_key <= RAW_KEY_KP_0 + 9) {
        snprintf(buffer, size, "Keypad %d", raw_key - RAW_KEY_KP_0);
    } else {
        for (const KeyName& entry : key_names) {
            if (entry.key == raw_key) {
                snprintf(buffer, size, "%s", entry.name);
                return;
            }
        }
        // Reached by codes in neither a range nor the table, such as RAW_KEY_UNKNOWN, which reads
        // "Key -1".
        snprintf(buffer, size, "Key %d", raw_key);
    }
}
