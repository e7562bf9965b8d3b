// The frame: clear colours, chunk uploads, the camera's projection and view, the
// frustum, the world pass with its fog, the block outline, the players, then the active
// screen's 3D and 2D passes. It draws what the game step left and changes none of it.
// Main thread only.
#pragma once

#include "game/state.h"

// Once after the GL context exists (the pass's tesselators).
void frame_init();

// One frame of the game state `g` into a width × height framebuffer.
void frame_render(const GameState& g, int width, int height);

// Timing of a join: the connection attempt starts, and every chunk of a new map was
// queued. The frame that has drawn every chunk of it logs "Map drawn ..." with the time
// since the connection started.
void frame_connect_started(double now);
void frame_map_rebuilt();

// The menu screens' background (they do not draw the world).
constexpr float FRAME_MENU_BACKGROUND[3] = {0.09f, 0.11f, 0.15f};
