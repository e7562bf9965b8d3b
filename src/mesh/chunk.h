// The chunk grid and its meshing: 32 × 32 chunks of 16 × 16 columns. Block edits mark
// chunks in the update set; once a frame the set goes into the work channel; worker
// threads copy a chunk's cells, mesh them and send the result back to the main thread,
// which uploads it (gfx/chunk_gl.h).
//
// Lock order: the update-set mutex is only taken after the map lock is released; the
// work channel's lock is taken inside the update-set mutex.
#pragma once

#include "core/channel.h"
#include "mesh/chunk_mesh.h"
#include "mesh/tesselator.h"
#include "world/open_air.h"
#include "world/vxl.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int CHUNK_GRID = 32;

// The CPU side of a chunk; its uploaded mesh is the drawing side's (gfx/chunk_gl.h).
struct Chunk {
    int max_height; // highest block height + 1 (1 at start)
    uint8_t fresh;  // set while a batch of results is applied
    int x;          // cx
    int z;          // cz (along game z = store y)
};

// chunk == nullptr ends the worker that receives it.
struct ChunkWork {
    int cx;
    int cz;
    Chunk* chunk;
};

struct ChunkResult {
    Chunk* chunk;
    int max_height;
    Tesselator tess; // 16-bit game coordinates, colours, no normals
    // Where tess's faces, layers and runs start; on the heap, so that the result the
    // channel copies stays small. Null: none (then only the plain draw shows the mesh).
    std::shared_ptr<ChunkRanges> ranges;
    ChunkOccluders occluders;                 // opaque boxes of the same copy
    uint32_t pixels[CHUNK_SIZE * CHUNK_SIZE]; // overview, row-major by store y, 0xAABBGGRR
};

// [cz][cx]. Main thread only, apart from the addresses used as keys.
extern Chunk chunks[CHUNK_GRID][CHUNK_GRID];

// Fills input with the cells of chunk (cx, cz), taking whatever lock the map needs.
using ChunkSource = void (*)(int cx, int cz, ChunkInput* input);

// The copy a worker meshes, taken from a store the caller holds (read-locked), with its
// open-air bits (null: faces toward every air cell, the plain mesh).
void chunk_input_from_map(const VxlMap* map, const OpenAir* open_air, int cx, int cz,
                          ChunkInput* input);
// The game's map: the copy under map_lock's read lock, held only while copying.
void chunk_map_source(int cx, int cz, ChunkInput* input);

// 16 workers from 32 logical processors, half of them from 4 to 31, else one.
int chunk_worker_count(int logical_processors);

// Grid, channels and update set, no workers (the world starts empty).
void chunk_init_grid();
// Starts n workers (n <= 0: by the processor count) meshing from source.
void chunk_start_workers(ChunkSource source, int n);
// Both, with the logged worker count. The program makes chunk_block_update the map's
// block_changed seam.
void chunk_init(ChunkSource source = chunk_map_source);
// Stops and joins the workers and drops pending work and results (GL objects stay).
void chunk_shutdown();
int chunk_workers();

// Read by the workers for every job.
void chunk_set_options(bool ambient_occlusion, bool greedy_meshing);

// Game coordinates of an edited cell; any thread, never under the map lock.
void chunk_block_update(int x, int y, int z);
// Chunk (cx, cz) alone (the map's air_opened seam); any thread, never under the map lock.
void chunk_mark(int cx, int cz);
// Main thread, once a frame: the update set into the work channel.
void chunk_queue_blocks();
// After a new map: every chunk, in rings from the centre outwards.
void chunk_rebuild_all();

// The chunks marked in the update set, in the order chunk_queue_blocks would send them.
std::vector<ChunkWork> chunk_marked();
Channel<ChunkWork>& chunk_work_channel();
Channel<ChunkResult>& chunk_result_channel();

// One job of a worker: mesh the copy and fill the result (its tesselator is created here
// and belongs to whoever receives the result).
void chunk_mesh_job(const ChunkInput& input, bool ambient_occlusion, bool greedy_meshing,
                    ChunkResult* result);
void chunk_result_free(ChunkResult* result);
