// Input routing from the window system to the program, free of the window system
// itself so tests feed events directly. The window system's own codes (WINDOW_RAW_*) stop
// here: everything past this module sees one WindowAction and one WindowMouseButton.
//
//   window_key_down[L]              held (or toggled) state of every logical key
//   window_seams                    where events go: the program-wide key handler (called
//                                   once per logical key before the screen sees the event)
//                                   and the screen routing the HUD installs
//   window_on_key/_mouse_button/_cursor/_scroll/_char   one window-system event each
//   window_mouse_event(b, a, ctrl)  a button event at the cursor (also from the gamepad)
//   window_gamepad_feed(state)      one gamepad poll with a given state
#pragma once

#include "config/keys.h"

#include <cstddef>

// What a key or button did: the one action every handler and screen receives.
enum WindowAction {
    WINDOW_PRESS = 0,
    WINDOW_RELEASE = 1,
    WINDOW_REPEAT = 2, // keys only
};

// The window system's own actions, as window_on_key and window_on_mouse_button receive them.
enum WindowRawAction {
    WINDOW_RAW_RELEASE = 0,
    WINDOW_RAW_PRESS = 1,
    WINDOW_RAW_REPEAT = 2,
};

enum WindowMouseButton {
    WINDOW_MOUSE_LMB = 0,
    WINDOW_MOUSE_MMB = 1,
    WINDOW_MOUSE_RMB = 2,
};

// The window system's raw mouse buttons (left, right, middle, then extra buttons).
enum WindowRawButton {
    WINDOW_RAW_BUTTON_LEFT = 0,
    WINDOW_RAW_BUTTON_RIGHT = 1,
    WINDOW_RAW_BUTTON_MIDDLE = 2,
};

constexpr int WINDOW_MOD_CONTROL = 2;

extern int window_key_down[WINDOW_KEY_COUNT];
extern bool gamepad_active;
extern int gamepad_id;

// Where the window layer hands its input; defaults do nothing.
struct WindowSeams {
    // The program-wide handler of a logical key; ctrl is the Control bit.
    void (*key)(int key, WindowAction action, int ctrl);
    // The same key for the active screen, with the window system's key code (0 for a
    // gamepad button); key 0 when nothing is bound to it. A gamepad button reaches the
    // screen as a press and a release the moment it goes down, so it acts at once (a
    // screen that acts on a key's release sees a whole click), and not when it comes up.
    void (*screen_key)(int key, WindowAction action, int ctrl, int raw_key);
    void (*mouse_motion)(double x, double y);
    // action WINDOW_PRESS or WINDOW_RELEASE.
    void (*mouse_button)(double x, double y, WindowMouseButton button, WindowAction action,
                         int ctrl);
    void (*scroll)(double dx, double dy);
    // One typed character (the low byte of the code point; wire text is 8-bit).
    void (*character)(char c);
    // The framebuffer has a new size (the viewport and settings.xres/yres follow first).
    void (*resized)(int width, int height);
};
extern WindowSeams window_seams;
void window_seams_reset();

// The window system's events. An action it does not have is dropped; mouse buttons
// beyond the middle one count as the left.
void window_on_key(int raw_key, int scancode, int raw_action, int mods);
void window_on_mouse_button(int raw_button, int raw_action, int mods);
void window_on_cursor(double x, double y);
void window_on_scroll(double dx, double dy);
void window_on_char(unsigned codepoint);
void window_on_joystick_connected(int id, const char* name);
void window_on_joystick_disconnected(const char* name);
// A button event at the cursor (the gamepad's emulated one while a gamepad is active).
void window_mouse_event(WindowMouseButton button, WindowAction action, int ctrl);

// Gamepad layout as the window system delivers it.
enum WindowGamepadButton {
    WINDOW_PAD_A = 0,
    WINDOW_PAD_B = 1,
    WINDOW_PAD_X = 2,
    WINDOW_PAD_Y = 3,
    WINDOW_PAD_LEFT_BUMPER = 4,
    WINDOW_PAD_RIGHT_BUMPER = 5,
    WINDOW_PAD_BACK = 6,
    WINDOW_PAD_START = 7,
    WINDOW_PAD_GUIDE = 8,
    WINDOW_PAD_LEFT_THUMB = 9,
    WINDOW_PAD_RIGHT_THUMB = 10,
    WINDOW_PAD_DPAD_UP = 11,
    WINDOW_PAD_DPAD_RIGHT = 12,
    WINDOW_PAD_DPAD_DOWN = 13,
    WINDOW_PAD_DPAD_LEFT = 14,
};
enum WindowGamepadAxis {
    WINDOW_PAD_LEFT_X = 0,
    WINDOW_PAD_LEFT_Y = 1,
    WINDOW_PAD_RIGHT_X = 2,
    WINDOW_PAD_RIGHT_Y = 3,
};

struct WindowGamepadState {
    unsigned char buttons[15];
    float axes[6];
};

// One poll: state is what was read, null when the read failed (all released).
void window_gamepad_feed(const WindowGamepadState* state);
// Emulated cursor driven by the right stick.
void window_gamepad_cursor(float* x, float* y);

// Forgets all input state (tests).
void window_input_reset();
