// The game window over GLFW: lifetime, the frame's swap and event poll, and small
// services (clock, cursor, clipboard, key names, title, full screen, screenshot).
// Events are routed by window/input.h.
#pragma once

#include <string>

enum WindowCursorMode {
    WINDOW_CURSOR_NORMAL = 0,
    WINDOW_CURSOR_DISABLED = 1,
};

constexpr const char* WINDOW_TITLE = "Cubewright v0.1.5";
// The window's X11 class and instance name (WM_CLASS), as the desktop entry expects it.
constexpr const char* WINDOW_CLASS = "cubewright";

void window_init();   // fatal "GLFW3 init failed" on failure
void window_create(); // fatal "Could not open window" on failure
// Applies settings' multisamples (for windows made later), size and full screen: full
// screen on the primary monitor at its refresh rate, else a window centred on it.
void window_apply_mode();
void window_deinit();
bool window_closed();
void window_update(); // swap, then poll events (all callbacks run here)
void window_swapping(int interval);
void window_title(const char* title);
void window_mousemode(int mode);
int window_get_mousemode();
// Cursor position; 0, 0 without a window.
void window_mouseloc(double* x, double* y);
// Clipboard text, or null (also without a window).
const char* window_clipboard();
void window_keyname(int raw_key, char* buffer, size_t size);
void window_fullscreen();
// Reads the gamepad when one is connected and feeds it to the input layer.
void window_gamepad_poll();
// Asks for a screenshot of the next finished frame: window_update writes the back
// buffer as "screenshots/<date>_<time>.png" in the data folder (core/paths) just before
// the swap (after a swap the back buffer's content is undefined), then calls done with
// the name inside "screenshots". A name already taken gets "-1", "-2", ... before ".png";
// every request of a frame gets its own file. Encoding or file errors are silent; done
// is called all the same.
void window_screenshot_request(void (*done)(const std::string& name));
// The same at once, from the current back buffer.
std::string window_screenshot();
