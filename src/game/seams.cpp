/*
 * Holds the table of calls to the modules above, filled from the start with functions that do
 * nothing, so callers need no null check before using an entry.
 */
#include "game/seams.h"

namespace {
void no_player_sound(const PlayerSoundEvent&) {}
void no_sound(const GameSound&) {}
void no_send(const Packet&) {}
void no_shot(uint8_t, glm::vec3) {}
void no_buttons(uint8_t) {}
void no_center(const char*, uint32_t, float) {}
constexpr GameSeams DEFAULTS = {
    .player_sound = no_player_sound,
    .sound = no_sound,
    .send = no_send,
    .shot = no_shot,
    .buttons = no_buttons,
    .center_message = no_center,
};
} // namespace

GameSeams game_seams = DEFAULTS;

void game_seams_reset() {
    game_seams = DEFAULTS;
}
