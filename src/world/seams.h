// What the world module calls in the modules above it: the chunk mesher hears of edited
// cells, the particle, sound and drawing sides of falling debris. Defaults do nothing; the
// program wires the real ones at start-up, before any worker runs, and tests install
// recorders.
#pragma once

#include <glm/vec3.hpp>

struct DebrisParticle;
struct FallingBlocks;

struct WorldSeams {
    // After map_set released the map lock, with the edited game cell; any thread.
    void (*block_changed)(int x, int y, int z);
    // After an edit or map_keep_open linked closed air to the sky: chunk (chunk_x, chunk_z)
    // of 16 x 16 columns (game x and z) faces newly open air and must be meshed again.
    void (*air_opened)(int chunk_x, int chunk_z);
    // A particle thrown by shattering debris; called once the debris list's lock is released.
    void (*debris_particle)(const DebrisParticle& particle);
    // A sound of falling debris ("wav/debris.wav", "wav/bounce.wav") at a game-frame point;
    // called once the debris list's lock is released.
    void (*sound)(const char* file, glm::vec3 position);
    // A group that shatters, before it leaves the list (the drawing side frees its buffer).
    void (*debris_release)(FallingBlocks& group);
};

extern WorldSeams world_seams;
void world_seams_reset();
