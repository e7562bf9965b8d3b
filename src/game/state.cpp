#include "game/state.h"

#include "game/particles.h"
#include "game/tracers.h"
#include "world/map.h"

#include <memory>

GameState game;

void game_map_reset() {
    // Made anew rather than cleared field by field: whatever a slot, the match or the local
    // gun gain later starts fresh here too.
    std::destroy_at(&game);
    std::construct_at(&game);
    grenades_reset();
    tracers_reset();
    particles_reset();
    map_damage().clear();
}
