// What the in-game HUD calls above or beside it: the frame rate the
// program measures, the player figures of the team menu (drawn by the frame's players),
// local sounds, and the tracers on the maps. Defaults are harmless; the program wires the
// real ones and tests install their own.
#pragma once

#include <glm/mat4x4.hpp>

struct HudSeams {
    // Frames per second of the last frame.
    int (*fps)();
    // One whole player of the team at the model matrix, facing along its +x axis.
    void (*player_figure)(int team, const glm::mat4& model);
    // A sound without position ("wav/beep1.wav").
    void (*sound_local)(const char* file);
    // Each live tracer's horizontal position and direction (game x, z), for the maps.
    void (*tracers)(void (*each)(float x, float z, float dx, float dz, void* user), void* user);
};

extern HudSeams hud_seams;
void hud_seams_reset();
