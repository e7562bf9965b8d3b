// Applying finished chunk meshes and drawing the visible chunks (GL thread).
#pragma once

#include "gfx/gpu_buffer.h"
#include "mesh/chunk.h"
#include "mesh/frustum.h"

#include <cstdint>

constexpr int CHUNK_OVERVIEW_SIZE = CHUNK_GRID * CHUNK_SIZE; // 512

// The uploaded mesh of one chunk.
struct ChunkGpu {
    GpuBuffer mesh; // colours on, normals off; made on the first result
    bool created;   // whether mesh exists
};
// Chunk (cx, cz)'s mesh record.
ChunkGpu& chunk_gpu(int cx, int cz);

// The overview texture the results are written into (made by the texture module); it
// gets the whole overview drawn so far at once. 0 leaves only the client-side copy below.
void chunk_set_overview_texture(unsigned texture);
// The map seen from above, 512 × 512 RGBA (0xAABBGGRR), texel (x, y) for column (x, y).
const uint32_t* chunk_overview();

// Uploads the newest finished result of every chunk and refreshes its overview pixels.
void chunk_update_all();

// Chunks within the render distance of the camera (x, z) and inside the frustum, nearest
// first, the map repeated beyond its edges. Uses matrix_view and matrix_model.
// Returns the number of chunks drawn.
int chunk_draw_visible(float camera_x, float camera_z, float render_distance,
                       const Frustum& frustum);

// Deletes every chunk's mesh (before the context goes).
void chunk_destroy_meshes();
