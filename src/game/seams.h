// What the game's modules call in the modules above them: the sound system plays their
// sounds, the session sends their messages, the HUD shows their centre messages. Each
// entry has a harmless default; the program wires the real ones at start-up and tests
// install recorders.
#pragma once

#include "net/protocol.h"

#include <glm/vec3.hpp>

#include <cstdint>

struct PlayerSoundEvent;

// A sound by file name ("wav/woosh.wav"): at the listener (local), following a player slot
// from its position (player >= 0), or at a game-frame point.
struct GameSound {
    const char* file;
    glm::vec3 pos{0};
    int player = -1;
    bool local = false;
};

struct GameSeams {
    // A movement sound of any slot.
    void (*player_sound)(const PlayerSoundEvent& event);
    // Any other sound of the play: shots, hits, the spade, grenades, tracers.
    void (*sound)(const GameSound& sound);
    // One message to the server; nothing while not connected.
    void (*send)(const Packet& packet);
    // Before each pellet's hit message: the held buttons when they changed since they were
    // last sent, then the shot's aim (the crosshair, without the spread) as the orientation
    // (game frame).
    void (*shot)(uint8_t buttons, glm::vec3 direction);
    // A click that went down and up within one step: the buttons it held, at once, so the
    // press reaches the server before the release the next update sends.
    void (*buttons)(uint8_t buttons);
    // The HUD's alert line (colour red in the low byte).
    void (*center_message)(const char* text, uint32_t color, float seconds);
};
extern GameSeams game_seams;
void game_seams_reset();
