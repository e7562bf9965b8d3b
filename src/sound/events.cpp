/*
 * Turns sounds named by file into playbacks: while sound is off nothing is looked up, and
 * otherwise lookup resolves the name and the event's fields choose a listener-local,
 * player-following or fixed source.
 */
#include "sound/events.h"

#include "game/state.h"
#include "sound/sound.h"

#include "core/log.h"
#include "core/text.h"

#include <cstdlib>

namespace {

std::optional<SoundId> lookup(const char* file) {
    std::optional<SoundId> id = sound_find(file ? file : "");
    // Names come from our own code: a miss is a developer's typo.
    if (!id) log_warn("No sound %s", text_printable(file ? file : "").c_str());
    return id;
}

} // namespace

// player is passed on unchecked: sound_update removes the source if that slot is out of range or
// not connected.
void sound_event_at(const char* file, float x, float y, float z, int player) {
    if (!sound_enabled()) return;
    if (auto id = lookup(file)) sound_create(false, *id, glm::vec3(x, y, z), player);
}

void sound_event_local(const char* file) {
    if (!sound_enabled()) return;
    if (auto id = lookup(file)) sound_create(true, *id, glm::vec3(0), -1);
}

void sound_event_point(const char* file, glm::vec3 pos) {
    if (!sound_enabled()) return;
    if (auto id = lookup(file)) sound_create(false, *id, pos, -1);
}

// local wins over player, and a slot outside 0 to PLAYERS_MAX - 1 falls back to the event's own
// position instead of indexing game.players.
void sound_event_game(const GameSound& s) {
    if (!sound_enabled()) return;
    auto id = lookup(s.file);
    if (!id) return;
    if (s.local)
        sound_create(true, *id, s.pos, -1);
    else if (s.player >= 0 && s.player < PLAYERS_MAX)
        sound_create_sticky(*id, game.players[s.player], s.player);
    else
        sound_create(false, *id, s.pos, -1);
}

void sound_event_player(const PlayerSoundEvent& e) {
    if (!sound_enabled()) return;
    auto id = lookup(player_sound_file(e.sound, unsigned(rand()) % 4));
    if (!id) return;
    if (e.local)
        sound_create(true, *id, e.pos, -1);
    else if (e.attached && e.id >= 0 && e.id < PLAYERS_MAX)
        sound_create_sticky(*id, game.players[e.id], e.id);
    else
        sound_create(false, *id, e.pos, -1);
}
