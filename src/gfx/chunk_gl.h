// Applying finished chunk meshes and drawing the visible chunks (GL thread).
#pragma once

#include "gfx/gpu_buffer.h"
#include "mesh/chunk.h"
#include "mesh/frustum.h"
#include "mesh/occlusion.h"

#include <cstdint>
#include <vector>

constexpr int CHUNK_OVERVIEW_SIZE = CHUNK_GRID * CHUNK_SIZE; // 512

// The uploaded mesh of one chunk. With buffer objects one buffer holds it all and a draw
// picks ranges out of it; display lists cannot be cut, so there each face has its own.
struct ChunkGpu {
    GpuBuffer mesh;     // colours on, normals off; made on the first result (buffers only)
    GpuBuffer faces[6]; // display lists only: one per cube face
    bool created;       // whether the buffers exist
    int max_height;     // of the uploaded mesh
    ChunkRanges ranges; // where the faces and their layers start (quads)
    ChunkOccluders occluders;
    // Per run of ranges, a bit per place the chunk is drawn in (tile_x, tile_z): whether
    // it could show in the last frame that drew it there. Only which runs the next frame
    // draws first; cleared by an upload.
    mutable std::vector<uint16_t> shown;
};

// The uploaded meshes of every chunk: the game's, or another set a test or benchmark
// compares with.
struct ChunkMeshes {
    ChunkGpu chunk[CHUNK_GRID][CHUNK_GRID]; // [cz][cx]
};
ChunkMeshes& chunk_meshes();
// Chunk (cx, cz)'s mesh record in the game's set.
ChunkGpu& chunk_gpu(int cx, int cz);

// Uploads a finished mesh into chunk (cx, cz) of a set.
void chunk_meshes_upload(ChunkMeshes& set, int cx, int cz, const ChunkResult& result);
void chunk_meshes_destroy(ChunkMeshes& set);

// The overview texture the results are written into (made by the texture module); it
// gets the whole overview drawn so far at once. 0 leaves only the client-side copy below.
void chunk_set_overview_texture(unsigned texture);
// The map seen from above, 512 × 512 RGBA (0xAABBGGRR), texel (x, y) for column (x, y).
const uint32_t* chunk_overview();

// Uploads the newest finished result of every chunk and refreshes its overview pixels.
void chunk_update_all();

enum ChunkDrawMode {
    // As FACING, less what is hidden (the game's): the runs that could show in the last
    // frame are drawn first, the depth picture is read back and the others are drawn
    // only where it does not hide them. Only where it pays and can be trusted (a
    // rasteriser on the CPU, one sample a pixel, a depth buffer, enough faces in view);
    // elsewhere as SOFTWARE.
    CHUNK_DRAW_OCCLUDED = 0,
    CHUNK_DRAW_FACING = 1,  // only the faces that can point at the camera
    CHUNK_DRAW_PLAIN = 2,   // every face of every chunk in view
    CHUNK_DRAW_SOFTWARE = 3, // as FACING, less what the opaque boxes of nearer cells hide
};

struct ChunkView {
    float x, y, z;         // camera, game frame
    float render_distance; // blocks
    const Frustum* frustum;
    // No solid cell within OCCLUSION_CLEARANCE of the camera, so the near plane cuts
    // nothing away and the occlusion test is sound (otherwise it is left out).
    bool clear;
    // Horizontal distance from the camera beyond which the fog leaves only the clear
    // colour, so nothing there need be drawn; 0: no such distance.
    float fogged = 0;
};

struct ChunkDrawStats {
    int chunks;  // drawn chunk tiles
    int calls;   // draw calls
    long quads;  // quads submitted
    long hidden; // quads left out by the occlusion test
    long ranges = 0; // vertex ranges the calls drew
};

// A chunk drawn in one place: grid chunk (cx, cz) moved by whole map widths.
struct ChunkTile {
    const ChunkGpu* gpu;
    int cx, cz;         // grid chunk
    int tile_x, tile_z; // −1, 0 or +1 map widths
    float distance;     // squared, horizontal, from the camera to the drawn tile's centre
};
// The chunks a draw considers: made, within the render distance of the camera and inside
// the frustum, nearest first.
std::vector<ChunkTile> chunk_tiles(const ChunkMeshes& set, const ChunkView& view);

// Chunks within the render distance of the camera and inside the frustum, nearest first,
// the map repeated beyond its edges. Uses matrix_view and matrix_model.
ChunkDrawStats chunk_draw(const ChunkMeshes& set, const ChunkView& view, int mode);
// A set drawn the game's way, OCCLUDED; where the two passes do not run, greedy meshes
// (their T-junctions can crack open) as FACING, without hiding anything by guesswork.
ChunkDrawStats chunk_draw_game(const ChunkMeshes& set, const ChunkView& view, bool greedy);
// The game's meshes, drawn the game's way; returns the number of chunks drawn.
int chunk_draw_visible(const ChunkView& view, bool greedy = false);

// Deletes every chunk's mesh of the game's set (before the context goes).
void chunk_destroy_meshes();
