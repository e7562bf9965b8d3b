// The program's sound events into playback: sounds named by file ("wav/build.wav") as the
// session and the falling debris name them, and the movement sounds of the players.
// Each fits the seam it is wired to; a name outside the table plays nothing.
#pragma once

#include "game/player.h"

#include <glm/vec3.hpp>

// session_seams.sound_at: at a game-frame position; player >= 0 follows that slot.
void sound_event_at(const char* file, float x, float y, float z, int player);
// session_seams.sound_local: at the listener.
void sound_event_local(const char* file);
// world_seams.sound (falling debris): at a game-frame position.
void sound_event_point(const char* file, glm::vec3 pos);
// game_seams.sound: local, following the player, or at the position.
void sound_event_game(const GameSound& sound);
// game_seams.player_sound: local for the own player, following the player for remote
// footsteps, else at the position; footsteps and wading pick one of four at random.
void sound_event_player(const PlayerSoundEvent& event);
