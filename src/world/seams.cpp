/*
 * Holds the table of world hooks, filled at first with functions that do nothing so a call needs
 * no null check, and restores it on reset.
 */
#include "world/seams.h"

namespace {

void no_block(int, int, int) {}
void no_chunk(int, int) {}
void no_particle(const DebrisParticle&) {}
void no_sound(const char*, glm::vec3) {}
void no_release(FallingBlocks&) {}

constexpr WorldSeams DEFAULTS = {
    .block_changed = no_block,
    .air_opened = no_chunk,
    .debris_particle = no_particle,
    .sound = no_sound,
    .debris_release = no_release,
};

} // namespace

WorldSeams world_seams = DEFAULTS;

void world_seams_reset() {
    world_seams = DEFAULTS;
}
