// Falling debris: groups cut off by the collapse worker tumble, bounce on the map and
// shatter into particles. Main thread only once accepted (under the list's mutex).
#pragma once

#include "core/channel.h"
#include "core/entity_list.h"
#include "core/hashtable.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <vector>

// One exposed face of a debris block, relative to the group's pivot. face is the
// cube-face index (0 x-1, 1 x+1, 2 below, 3 above, 4 z-1, 5 z+1); colour bytes are
// red, green, blue, alpha (already shaded per face).
struct DebrisFace {
    float x, y, z;
    uint8_t face;
    uint8_t r, g, b, a;
};

struct FallingBlocks {
    // Packed game cell -> game-form colour. Shared so the record copies freely between
    // the channel and the list; the last copy frees it.
    std::shared_ptr<HashTable<uint32_t, uint32_t>> blocks;
    glm::vec3 velocity{0};      // blocks per 1/32 s
    glm::vec3 position{0};      // world position of the pivot
    glm::vec3 centre{0};        // pivot in map coordinates: mean cell + 0.5
    float rotation[2] = {0, 0}; // degrees about x, then y
    float reserved = 0;
    int count = 0;
    int spin = 0; // bit 0: sign of the x spin, bit 1: of the y spin
    bool uploaded = false;
    // Built once on the worker; the drawing side uploads it on first draw.
    std::shared_ptr<std::vector<DebrisFace>> mesh;
    void* gpu = nullptr; // the drawing side's buffer, released through the release hook
};

// Builds the record of a group (centre, mesh) from its cells; takes the table.
FallingBlocks debris_make(std::shared_ptr<HashTable<uint32_t, uint32_t>> blocks);

// Moves finished collapse results into the falling-debris list ("wav/debris.wav").
void map_debris_accept();
// Gravity, contact, bounce ("wav/bounce.wav") and shattering, once per variable step.
void map_debris_update(float dt);
EntityList<FallingBlocks>& map_debris();

struct DebrisParticle {
    glm::vec3 position;
    glm::vec3 velocity;
    float size;
    uint32_t color; // game form
};
// Particles, sounds and the release of drawn groups go through world_seams (world/seams.h).
