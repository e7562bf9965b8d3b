// The 2D pass of the active screen: orthographic pixels from the bottom-left, the
// screen's render_2d inside a UI frame, then the UI's command list drawn with OpenGL.
#pragma once

struct HudScreen;

void screen_render_2d(HudScreen* screen, int width, int height);
