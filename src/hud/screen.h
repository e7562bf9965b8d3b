// The screen framework: one active screen receives the frame's drawing and the
// window's input. A screen is a fixed table of callbacks; any slot may be empty.
//
//   active_screen            the screen that gets frames and input
//   screen_switch(screen)    resets the toggles, wipes the screen's UI context, runs init
//   screen_render_2d()       the 2D pass: the screen's render_2d and its UI command list
#pragma once

#include "window/input.h"

#include <cstdint>

struct UiContext;
struct Texture;

struct HudScreen {
    int (*init)();
    void (*render_3d)();
    // ui is the screen's context or null; sx = width / 800, sy = height / 600.
    void (*render_2d)(UiContext* ui, float sx, float sy);
    // key: logical key (0 without binding); mods: only the Control bit (2); raw_key: the
    // window system's key code (0 for a gamepad button, whose press comes as a click).
    void (*on_key)(int key, WindowAction action, int mods, int raw_key);
    void (*on_mouse_motion)(double x, double y);
    // action: WINDOW_PRESS or WINDOW_RELEASE.
    void (*on_mouse_button)(double x, double y, WindowMouseButton button, WindowAction action,
                            int mods);
    void (*on_scroll)(double dy);
    void (*on_touch)(); // reserved; never called
    // Icons below 63; *square (preset false) asks for a square draw.
    Texture* (*ui_icon)(int id, bool* square);
    uint8_t draws_world;
    uint8_t first_person;
    UiContext* ui;
};

extern HudScreen* active_screen;

extern HudScreen screen_ingame;
extern HudScreen screen_serverlist;
extern HudScreen screen_settings;
extern HudScreen screen_controls;

// Makes screen active; returns its init's result (0 without init).
int screen_switch(HudScreen* screen);
// Routes the window's input to the active screen and its UI context, and typed
// characters into an open chat line (the window layer's screen seams).
void screen_input_install();
