#include "gfx/chunk_gl.h"

#include "gfx/matrix_gl.h"
#include "gfx/tesselator_gl.h"

#include <GL/glew.h>
#include <algorithm>
#include <vector>

namespace {

unsigned g_texture = 0;
ChunkGpu g_gpu[CHUNK_GRID][CHUNK_GRID];
std::vector<uint32_t> g_overview((size_t)CHUNK_OVERVIEW_SIZE* CHUNK_OVERVIEW_SIZE, 0);

struct Visible {
    Chunk* chunk;
    int tile_x, tile_z; // −1, 0 or +1 map widths
    float distance;     // squared, to the drawn tile's centre
};

} // namespace

ChunkGpu& chunk_gpu(int cx, int cz) {
    return g_gpu[cz][cx];
}

void chunk_set_overview_texture(unsigned texture) {
    g_texture = texture;
    if (!texture) return;
    // What the results have drawn so far; later results refresh their chunk's square.
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, CHUNK_OVERVIEW_SIZE, CHUNK_OVERVIEW_SIZE, GL_RGBA,
                    GL_UNSIGNED_BYTE, g_overview.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

const uint32_t* chunk_overview() {
    return g_overview.data();
}

void chunk_update_all() {
    Channel<ChunkResult>& channel = chunk_result_channel();
    size_t n = channel.size();
    if (n == 0) return;
    std::vector<ChunkResult> results;
    results.reserve(n);
    for (size_t i = 0; i < n; i++) {
        auto r = channel.try_receive();
        if (!r) break;
        results.push_back(*r);
    }
    for (ChunkResult& r : results)
        if (r.chunk) r.chunk->fresh = 0;
    // Newest first: older results of the same chunk in this batch are skipped.
    for (size_t i = results.size(); i-- > 0;) {
        ChunkResult& r = results[i];
        Chunk* c = r.chunk;
        if (!c || c->fresh) continue;
        c->fresh = 1;
        ChunkGpu& gpu = chunk_gpu(c->x, c->z);
        if (!gpu.created) {
            gpu.mesh = GpuBuffer{};
            gpu.mesh.has_colours = 1;
            gpu.mesh.has_normals = 0;
            gpu_buffer_create(&gpu.mesh);
            gpu.created = true;
        }
        c->max_height = r.max_height;
        tesselator_glx(&r.tess, &gpu.mesh);
        int x0 = c->x * CHUNK_SIZE, y0 = c->z * CHUNK_SIZE;
        for (int y = 0; y < CHUNK_SIZE; y++)
            std::copy_n(r.pixels + CHUNK_SIZE * y, CHUNK_SIZE,
                        g_overview.begin() + (size_t)(y0 + y) * CHUNK_OVERVIEW_SIZE + x0);
        if (g_texture) {
            glBindTexture(GL_TEXTURE_2D, g_texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, CHUNK_SIZE, CHUNK_SIZE, GL_RGBA,
                            GL_UNSIGNED_BYTE, r.pixels);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    for (ChunkResult& r : results) chunk_result_free(&r);
}

int chunk_draw_visible(float camera_x, float camera_z, float render_distance,
                       const Frustum& frustum) {
    float d = render_distance;
    int radius = (int)((d + 15) / 16 + 1);
    float limit = (d + 22.624f) * (d + 22.624f);
    std::vector<Visible> visible;
    for (int j = -radius; j < CHUNK_GRID + radius; j++) {
        for (int i = -radius; i < CHUNK_GRID + radius; i++) {
            float cx = CHUNK_SIZE * (i + 0.5f), cz = CHUNK_SIZE * (j + 0.5f);
            float dx = camera_x - cx, dz = camera_z - cz;
            float dist = dx * dx + dz * dz;
            if (dist > limit) continue;
            int gx = ((i % CHUNK_GRID) + CHUNK_GRID) % CHUNK_GRID;
            int gz = ((j % CHUNK_GRID) + CHUNK_GRID) % CHUNK_GRID;
            Chunk* c = &chunks[gz][gx];
            if (!g_gpu[gz][gx].created) continue;
            if (frustum_box_test(frustum, cx, 0, cz, 8, (float)c->max_height) == FRUSTUM_OUTSIDE)
                continue;
            int tx = i < 0 ? -1 : i >= CHUNK_GRID ? 1 : 0;
            int tz = j < 0 ? -1 : j >= CHUNK_GRID ? 1 : 0;
            // Sorted by where the tile is drawn, so repeated tiles are front to back too.
            visible.push_back(Visible{c, tx, tz, dist});
        }
    }
    std::sort(visible.begin(), visible.end(),
              [](const Visible& a, const Visible& b) { return a.distance < b.distance; });
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    for (const Visible& v : visible) {
        matrix_push();
        matrix_translate(matrix_model, span * v.tile_x, 0, span * v.tile_z);
        matrix_apply_modelview();
        gpu_buffer_draw(&chunk_gpu(v.chunk->x, v.chunk->z).mesh, GPU_SHORT_QUADS);
        matrix_pop();
    }
    return (int)visible.size();
}

void chunk_destroy_meshes() {
    for (auto& row : g_gpu)
        for (ChunkGpu& c : row)
            if (c.created) {
                gpu_buffer_destroy(&c.mesh);
                c.created = false;
            }
}
