// Key bindings: physical keys (GLFW key codes, RAW_KEY_*) to logical keys (WindowKey).
//
//   config_keys                  the 48 bindings, sorted by category then display
//   config_keys_init()           registers the built-in bindings and sorts them
//                                (config_reload calls it before reading the file)
//   config_key_actions(k, out)   every logical key bound to raw key k, in table order
//   config_key_toggles(action)   whether the action's binding toggles
//   config_key_name(k, ...)      a readable name of a physical key
#pragma once

#include "core/list.h"

#include <cstddef>
#include <span>

enum WindowKey {
    WINDOW_KEY_UNKNOWN = 0,
    WINDOW_KEY_UP = 1,
    WINDOW_KEY_DOWN = 2,
    WINDOW_KEY_LEFT = 3,
    WINDOW_KEY_RIGHT = 4,
    WINDOW_KEY_SNEAK = 5,
    WINDOW_KEY_CROUCH = 6,
    WINDOW_KEY_SPRINT = 7,
    WINDOW_KEY_SPACE = 8,
    WINDOW_KEY_CURSOR_UP = 9,
    WINDOW_KEY_CURSOR_DOWN = 10,
    WINDOW_KEY_CURSOR_LEFT = 11,
    WINDOW_KEY_CURSOR_RIGHT = 12,
    WINDOW_KEY_TAB = 13,
    WINDOW_KEY_ESCAPE = 14,
    WINDOW_KEY_YES = 15,
    WINDOW_KEY_NO = 16,
    WINDOW_KEY_RELOAD = 17,
    WINDOW_KEY_TOOL1 = 18,
    WINDOW_KEY_TOOL2 = 19,
    WINDOW_KEY_TOOL3 = 20,
    WINDOW_KEY_TOOL4 = 21,
    WINDOW_KEY_PICK = 22,
    WINDOW_KEY_CHAT = 23,
    WINDOW_KEY_F1 = 24,
    WINDOW_KEY_F2 = 25,
    WINDOW_KEY_F3 = 26,
    WINDOW_KEY_F4 = 27,
    WINDOW_KEY_CHANGETEAM = 28,
    WINDOW_KEY_CHANGEWEAPON = 29,
    WINDOW_KEY_ENTER = 30,
    WINDOW_KEY_BACKSPACE = 31,
    WINDOW_KEY_MAP = 32,
    WINDOW_KEY_VOLUME_UP = 33,
    WINDOW_KEY_VOLUME_DOWN = 34,
    WINDOW_KEY_V = 35,
    WINDOW_KEY_FULLSCREEN = 36,
    WINDOW_KEY_SCREENSHOT = 37,
    WINDOW_KEY_COMMAND = 38,
    WINDOW_KEY_HIDEHUD = 39,
    WINDOW_KEY_LASTTOOL = 40,
    WINDOW_KEY_NETWORKSTATS = 41,
    WINDOW_KEY_SHIFT = 42,
    WINDOW_KEY_SAVE_MAP = 43,
    WINDOW_KEY_SELECT1 = 44,
    WINDOW_KEY_SELECT2 = 45,
    WINDOW_KEY_SELECT3 = 46,
    WINDOW_KEY_RECORD_DEMO = 47,
};

constexpr int WINDOW_KEY_COUNT = 48;

// GLFW's key codes (the values GLFW's key callback reports), named after GLFW's keys.
enum RawKey {
    RAW_KEY_UNKNOWN = -1,
    RAW_KEY_SPACE = 32,
    RAW_KEY_APOSTROPHE = 39,
    RAW_KEY_COMMA = 44,
    RAW_KEY_MINUS = 45,
    RAW_KEY_PERIOD = 46,
    RAW_KEY_SLASH = 47,
    RAW_KEY_0 = 48, // RAW_KEY_0 + n: digit n
    RAW_KEY_1 = 49,
    RAW_KEY_2 = 50,
    RAW_KEY_3 = 51,
    RAW_KEY_4 = 52,
    RAW_KEY_9 = 57,
    RAW_KEY_SEMICOLON = 59,
    RAW_KEY_EQUAL = 61,
    RAW_KEY_A = 65, // RAW_KEY_A + n: letter n
    RAW_KEY_D = 68,
    RAW_KEY_E = 69,
    RAW_KEY_M = 77,
    RAW_KEY_N = 78,
    RAW_KEY_Q = 81,
    RAW_KEY_R = 82,
    RAW_KEY_S = 83,
    RAW_KEY_T = 84,
    RAW_KEY_V = 86,
    RAW_KEY_W = 87,
    RAW_KEY_X = 88,
    RAW_KEY_Y = 89,
    RAW_KEY_Z = 90,
    RAW_KEY_LEFT_BRACKET = 91,
    RAW_KEY_BACKSLASH = 92,
    RAW_KEY_RIGHT_BRACKET = 93,
    RAW_KEY_GRAVE_ACCENT = 96,
    RAW_KEY_WORLD_1 = 161,
    RAW_KEY_WORLD_2 = 162,
    RAW_KEY_ESCAPE = 256,
    RAW_KEY_ENTER = 257,
    RAW_KEY_TAB = 258,
    RAW_KEY_BACKSPACE = 259,
    RAW_KEY_INSERT = 260,
    RAW_KEY_DELETE = 261,
    RAW_KEY_RIGHT = 262,
    RAW_KEY_LEFT = 263,
    RAW_KEY_DOWN = 264,
    RAW_KEY_UP = 265,
    RAW_KEY_PAGE_UP = 266,
    RAW_KEY_PAGE_DOWN = 267,
    RAW_KEY_HOME = 268,
    RAW_KEY_END = 269,
    RAW_KEY_CAPS_LOCK = 280,
    RAW_KEY_SCROLL_LOCK = 281,
    RAW_KEY_NUM_LOCK = 282,
    RAW_KEY_PRINT_SCREEN = 283,
    RAW_KEY_PAUSE = 284,
    RAW_KEY_F1 = 290, // RAW_KEY_F1 + n: F(n + 1), up to F25
    RAW_KEY_F2 = 291,
    RAW_KEY_F3 = 292,
    RAW_KEY_F4 = 293,
    RAW_KEY_F5 = 294,
    RAW_KEY_F6 = 295,
    RAW_KEY_F7 = 296,
    RAW_KEY_F8 = 297,
    RAW_KEY_F9 = 298,
    RAW_KEY_F10 = 299,
    RAW_KEY_F11 = 300,
    RAW_KEY_F12 = 301,
    RAW_KEY_F25 = 314,
    RAW_KEY_KP_0 = 320, // RAW_KEY_KP_0 + n: keypad digit n
    RAW_KEY_KP_DECIMAL = 330,
    RAW_KEY_KP_DIVIDE = 331,
    RAW_KEY_KP_MULTIPLY = 332,
    RAW_KEY_KP_SUBTRACT = 333,
    RAW_KEY_KP_ADD = 334,
    RAW_KEY_KP_ENTER = 335,
    RAW_KEY_KP_EQUAL = 336,
    RAW_KEY_LEFT_SHIFT = 340,
    RAW_KEY_LEFT_CONTROL = 341,
    RAW_KEY_LEFT_ALT = 342,
    RAW_KEY_LEFT_SUPER = 343,
    RAW_KEY_RIGHT_SHIFT = 344,
    RAW_KEY_RIGHT_CONTROL = 345,
    RAW_KEY_RIGHT_ALT = 346,
    RAW_KEY_RIGHT_SUPER = 347,
    RAW_KEY_MENU = 348,
};

// One binding. An empty name marks a fixed binding: not shown, not saved, not
// overridable.
struct ConfigKeyPair {
    int action; // WindowKey
    int key;    // current physical key
    int def;    // default physical key
    int toggle; // 1: a press flips the action's state
    char name[24];
    char display[24];
    char category[24];
};

extern List<ConfigKeyPair> config_keys;

// Appends a binding with key = def = default_key; strings are cut to 23 characters,
// a null string becomes empty.
void config_register_key(int action, int default_key, const char* name, int toggle,
                         const char* display, const char* category);
// Empties config_keys, registers the 48 built-in bindings and sorts the table.
void config_keys_init();

// Writes the logical keys bound to raw_key into out, in table order, and returns how
// many there are (at most out.size() are written).
size_t config_key_actions(int raw_key, std::span<int> out);
// The first binding (in table order) of the action, or null.
ConfigKeyPair* config_key_binding(int action);
// The first binding whose config name is name, or null (fixed bindings never match).
ConfigKeyPair* config_key_find(const char* name);
bool config_key_toggles(int action);

// A readable name of a physical key ("W", "Left Shift", "Keypad +", "F5"; "Key 999"
// for codes without a name), at most size - 1 characters, always terminated.
void config_key_name(int raw_key, char* buffer, size_t size);
