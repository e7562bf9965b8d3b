#include "gfx/chunk_gl.h"

#include "gfx/matrix_gl.h"
#include "gfx/tesselator_gl.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

unsigned g_texture = 0;
ChunkMeshes g_meshes;
std::vector<uint32_t> g_overview((size_t)CHUNK_OVERVIEW_SIZE* CHUNK_OVERVIEW_SIZE, 0);

// Faces exactly edge-on to the camera cover no pixel; the margin keeps the test on the
// safe side of rounding, since a face drawn in vain is culled by GL anyway.
constexpr float EDGE_MARGIN = 0.01f;

// Emission order of the faces in a mesh (chunk_mesh.h), so neighbouring tails can merge.
constexpr int BUFFER_ORDER[6] = {4, 5, 0, 1, 3, 2};

int clamp_layers(float v, int layers) {
    if (!(v > 0)) return 0;
    return v >= (float)layers ? layers : (int)v;
}

// The first group of a face's run whose faces can point at the camera coordinate p
// along the face's axis; base is the mesh coordinate of layer 0's lower side.
int first_facing_group(int face, float p, float base) {
    const int layers = CHUNK_FACE_LAYERS[face];
    if (chunk_face_positive(face)) {
        // Layer l's face lies at base + l + 1 and is seen from above it.
        int seen = clamp_layers(std::ceil(p + EDGE_MARGIN - base - 1), layers);
        return layers - seen;
    }
    // Layer l's face lies at base + l and is seen from below it.
    return clamp_layers(std::floor(p - EDGE_MARGIN - base) + 1, layers);
}

void tail_of(const ChunkGpu& gpu, int face, const float local[3], int cx, int cz, uint32_t* from,
             uint32_t* to) {
    const float base[3] = {(float)(cx * CHUNK_SIZE), 0.0f, (float)(cz * CHUNK_SIZE)};
    const int axis = face >> 1;
    int g = first_facing_group(face, local[axis], base[axis]);
    *from = gpu.ranges.start[face][g];
    *to = gpu.ranges.start[face][CHUNK_FACE_LAYERS[face]];
}

OcclusionBuffer g_occlusion;

// The rectangle the bounds b of group g of a face cover, in the drawn tile's place.
void group_rect(const ChunkTile& v, int face, int g, const uint8_t* b, glm::vec3 out[4]) {
    const int layers = CHUNK_FACE_LAYERS[face];
    const int layer = chunk_face_positive(face) ? layers - 1 - g : g;
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    const float x0 = (float)(v.cx * CHUNK_SIZE) + span * v.tile_x;
    const float z0 = (float)(v.cz * CHUNK_SIZE) + span * v.tile_z;
    const float plane = (float)(layer + (chunk_face_positive(face) ? 1 : 0));
    const float a0 = b[0], a1 = b[1] + 1.0f, b0 = b[2], b1 = b[3] + 1.0f;
    switch (face >> 1) {
    case 0: // x = plane; a along z, b along height
        out[0] = {x0 + plane, b0, z0 + a0}, out[1] = {x0 + plane, b0, z0 + a1};
        out[2] = {x0 + plane, b1, z0 + a1}, out[3] = {x0 + plane, b1, z0 + a0};
        break;
    case 1: // height = plane; a along x, b along z
        out[0] = {x0 + a0, plane, z0 + b0}, out[1] = {x0 + a1, plane, z0 + b0};
        out[2] = {x0 + a1, plane, z0 + b1}, out[3] = {x0 + a0, plane, z0 + b1};
        break;
    default: // z = plane; a along x, b along height
        out[0] = {x0 + a0, b0, z0 + plane}, out[1] = {x0 + a1, b0, z0 + plane};
        out[2] = {x0 + a1, b1, z0 + plane}, out[3] = {x0 + a0, b1, z0 + plane};
        break;
    }
}

// Whether a rectangle lies wholly where the fog leaves only its colour (foggy: the tile
// reaches that far at all).
bool fogged(const glm::vec3 rect[4], const ChunkView& view, bool foggy) {
    if (!foggy) return false;
    const float x0 = std::min(rect[0].x, rect[2].x), x1 = std::max(rect[0].x, rect[2].x);
    const float z0 = std::min(rect[0].z, rect[2].z), z1 = std::max(rect[0].z, rect[2].z);
    const float dx = std::max({x0 - view.x, 0.0f, view.x - x1});
    const float dz = std::max({z0 - view.z, 0.0f, view.z - z1});
    return dx * dx + dz * dz >= view.fogged * view.fogged;
}

bool tile_foggy(const ChunkTile& v, const ChunkView& view) {
    if (!(view.fogged > 0)) return false;
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    const float x0 = (float)(v.cx * CHUNK_SIZE) + span * v.tile_x;
    const float z0 = (float)(v.cz * CHUNK_SIZE) + span * v.tile_z;
    const float dx = std::max(std::fabs(x0 - view.x), std::fabs(x0 + CHUNK_SIZE - view.x));
    const float dz = std::max(std::fabs(z0 - view.z), std::fabs(z0 + CHUNK_SIZE - view.z));
    return dx * dx + dz * dz >= view.fogged * view.fogged;
}

// The camera in a tile's mesh frame (the tile drawn moved by whole map widths).
void tile_local(const ChunkTile& v, const ChunkView& view, float out[3]) {
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    out[0] = view.x - span * v.tile_x, out[1] = view.y, out[2] = view.z - span * v.tile_z;
}

void draw_chunk(const ChunkTile& v, const ChunkView& view, int mode, ChunkDrawStats* stats) {
    const ChunkGpu& gpu = *v.gpu;
    float local[3];
    tile_local(v, view, local);
    if (!gpu.mesh.uses_buffer) {
        for (int face : BUFFER_ORDER) {
            uint32_t from, to;
            tail_of(gpu, face, local, v.cx, v.cz, &from, &to);
            if (mode == CHUNK_DRAW_PLAIN) from = gpu.ranges.start[face][0];
            if (from == to) continue;
            // A list holds the face's whole run.
            gpu_buffer_draw(&gpu.faces[face], GPU_SHORT_QUADS);
            stats->calls++;
            stats->quads +=
                (long)(gpu.ranges.start[face][CHUNK_FACE_LAYERS[face]] - gpu.ranges.start[face][0]);
        }
        return;
    }
    if (mode == CHUNK_DRAW_PLAIN) {
        if (gpu.mesh.vertex_count == 0) return;
        gpu_buffer_draw(&gpu.mesh, GPU_SHORT_QUADS);
        stats->calls++;
        stats->quads += (long)gpu.mesh.vertex_count / 4;
        return;
    }
    const uint32_t end = gpu.mesh.vertex_count / 4;
    thread_local std::vector<int> first, count;
    first.clear();
    count.clear();
    auto add = [&](uint32_t from, uint32_t to) {
        if (to > end) to = end;
        if (from >= to) return;
        int a = (int)from * 4, c = (int)(to - from) * 4;
        if (!first.empty() && first.back() + count.back() == a) {
            count.back() += c;
        } else {
            first.push_back(a);
            count.push_back(c);
        }
        stats->quads += (long)(to - from);
    };
    const bool occlude = mode == CHUNK_DRAW_SOFTWARE && !g_occlusion.depth.empty();
    // A tile reaching into the fog: its groups and blocks wholly in it are left out.
    const bool foggy = tile_foggy(v, view);
    auto hidden = [&](const glm::vec3 rect[4]) {
        return fogged(rect, view, foggy) || (occlude && occlusion_hidden(g_occlusion, rect, 4));
    };
    for (int face : BUFFER_ORDER) {
        const int layers = CHUNK_FACE_LAYERS[face];
        uint32_t from, to;
        tail_of(gpu, face, local, v.cx, v.cz, &from, &to);
        if (!occlude && !foggy) {
            add(from, to);
            continue;
        }
        const uint32_t* start = gpu.ranges.start[face];
        const uint16_t* run_start = gpu.ranges.run_start[face];
        const std::vector<ChunkRun>& runs = gpu.ranges.runs;
        for (int g = 0; g < layers; g++) {
            if (start[g] < from || start[g] == start[g + 1]) continue;
            glm::vec3 rect[4];
            group_rect(v, face, g, gpu.ranges.bounds[face][g], rect);
            if (hidden(rect)) {
                stats->hidden += (long)(start[g + 1] - start[g]);
                continue;
            }
            // Part of the layer may still be hidden: its blocks one by one.
            const size_t r0 = run_start[g], r1 = std::min<size_t>(run_start[g + 1], runs.size());
            if (r1 - r0 <= 1) {
                add(start[g], start[g + 1]);
                continue;
            }
            for (size_t i = r0; i < r1; i++) {
                const ChunkRun& run = runs[i];
                group_rect(v, face, g, run.bounds, rect);
                if (hidden(rect))
                    stats->hidden += (long)run.count;
                else
                    add(run.first, run.first + run.count);
            }
        }
    }
    if (first.empty()) return;
    gpu_buffer_draw_ranges(&gpu.mesh, GPU_SHORT_QUADS, first.data(), count.data(),
                           (int)first.size());
    stats->calls++;
    stats->ranges += (long)first.size();
}

// The drawn chunks' opaque boxes, from those close enough that the cells in front of
// them are drawn too (a chunk's nearer neighbours lie within the render distance). Of
// each box only the faces the eye is in front of, and of a side face only the part
// above the neighbouring box of the same chunk (the rest lies between opaque cells).
void occluders_add(const std::vector<ChunkTile>& visible, const ChunkView& view) {
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    const float reach = view.render_distance - 0.01f;
    constexpr int N = CHUNK_OCCLUDERS;
    constexpr float S = (float)CHUNK_OCCLUDER_SPAN;
    for (const ChunkTile& v : visible) {
        if (v.distance > reach * reach) continue;
        const ChunkOccluders& o = v.gpu->occluders;
        const float x0 = (float)(v.cx * CHUNK_SIZE) + span * v.tile_x;
        const float z0 = (float)(v.cz * CHUNK_SIZE) + span * v.tile_z;
        for (int by = 0; by < N; by++)
            for (int bx = 0; bx < N; bx++) {
                const int bottom = o.bottom[by][bx], top = o.top[by][bx];
                if (bottom >= top) continue;
                const float xa = x0 + S * (float)bx, xb = xa + S;
                const float za = z0 + S * (float)by, zb = za + S;
                const float ya = (float)bottom, yb = (float)top;
                // The height a side face must start from to show above its neighbour.
                auto from = [&](int nx, int ny) {
                    if (nx < 0 || ny < 0 || nx >= N || ny >= N) return bottom;
                    int nb = o.bottom[ny][nx], nt = o.top[ny][nx];
                    return nb < nt && nb <= bottom ? std::max(bottom, nt) : bottom;
                };
                g_occlusion.boxes++;
                if (view.y > yb) {
                    const glm::vec3 f[4] = {{xa, yb, za}, {xa, yb, zb}, {xb, yb, zb}, {xb, yb, za}};
                    occlusion_add_quad(&g_occlusion, f);
                } else if (view.y < ya) {
                    const glm::vec3 f[4] = {{xa, ya, za}, {xb, ya, za}, {xb, ya, zb}, {xa, ya, zb}};
                    occlusion_add_quad(&g_occlusion, f);
                }
                if (view.x < xa || view.x > xb) {
                    const bool low = view.x < xa;
                    const int h = from(low ? bx - 1 : bx + 1, by);
                    const float x = low ? xa : xb, y = (float)h;
                    if (h < top) {
                        const glm::vec3 f[4] = {{x, y, za}, {x, y, zb}, {x, yb, zb}, {x, yb, za}};
                        occlusion_add_quad(&g_occlusion, f);
                    }
                }
                if (view.z < za || view.z > zb) {
                    const bool low = view.z < za;
                    const int h = from(bx, low ? by - 1 : by + 1);
                    const float z = low ? za : zb, y = (float)h;
                    if (h < top) {
                        const glm::vec3 f[4] = {{xa, y, z}, {xb, y, z}, {xb, yb, z}, {xa, yb, z}};
                        occlusion_add_quad(&g_occlusion, f);
                    }
                }
            }
    }
}

// What the draw goes into, asked of GL once a draw.
struct Target {
    int width = 0, height = 0;
    bool multisampled = false;
    // Whether the two passes can read the frame's depth back, and pay: a rasteriser on
    // the CPU (a graphics card would sit idle while the picture comes back), one sample a
    // pixel, a depth buffer, the viewport at the origin, buffer objects.
    bool depth_readable = false;
};

Target target() {
    Target t;
    GLint viewport[4] = {0, 0, 0, 0}, samples = 0, bits = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    t.width = viewport[2], t.height = viewport[3];
    t.multisampled = samples > 0 && glIsEnabled(GL_MULTISAMPLE);
    if (gl_software && gl_has_v2 && !gpu_force_displaylist && !t.multisampled &&
        viewport[0] == 0 && viewport[1] == 0 && t.width > 0 && t.height > 0) {
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        t.depth_readable = bits > 0;
    }
    return t;
}

// The game's draw in two passes against the frame's own depth (buffer objects only).
struct Unit {
    uint32_t tile;         // in the frame's list
    uint32_t run;          // in its chunk's runs
    uint32_t first, count; // quads
    glm::vec3 rect[4];
};
// A layer's units, tested together first.
struct Group {
    uint32_t first, units;
    glm::vec3 rect[4];
};
DepthPicture g_depth;
// Below this many faces in view a frame draws them all in one pass.
constexpr long TWO_PASS_MIN = 3000;

uint16_t tile_bit(const ChunkTile& t) {
    return (uint16_t)(1u << ((t.tile_x + 1) * 3 + (t.tile_z + 1)));
}

// The faces of a tile's facing tails.
long facing_quads(const ChunkTile& v, const ChunkView& view) {
    float local[3];
    tile_local(v, view, local);
    long n = 0;
    for (int face : BUFFER_ORDER) {
        uint32_t from, to;
        tail_of(*v.gpu, face, local, v.cx, v.cz, &from, &to);
        n += (long)(to - from);
    }
    return n;
}

// The runs of a tile's facing tails that the fog leaves, by layer, with where they lie.
void units_of(const ChunkTile& v, uint32_t tile, const ChunkView& view, std::vector<Unit>* units,
              std::vector<Group>* groups) {
    const ChunkGpu& gpu = *v.gpu;
    float local[3];
    tile_local(v, view, local);
    const bool foggy = tile_foggy(v, view);
    const uint32_t end = gpu.mesh.vertex_count / 4;
    const std::vector<ChunkRun>& runs = gpu.ranges.runs;
    for (int face : BUFFER_ORDER) {
        uint32_t from, to;
        tail_of(gpu, face, local, v.cx, v.cz, &from, &to);
        const uint32_t* start = gpu.ranges.start[face];
        const uint16_t* run_start = gpu.ranges.run_start[face];
        for (int g = 0; g < CHUNK_FACE_LAYERS[face]; g++) {
            if (start[g] < from || start[g] == start[g + 1]) continue;
            Group group;
            group_rect(v, face, g, gpu.ranges.bounds[face][g], group.rect);
            if (fogged(group.rect, view, foggy)) continue;
            group.first = (uint32_t)units->size();
            const size_t r0 = run_start[g], r1 = std::min<size_t>(run_start[g + 1], runs.size());
            for (size_t i = r0; i < r1; i++) {
                const ChunkRun& run = runs[i];
                if (run.first >= end) continue;
                Unit u;
                u.tile = tile;
                group_rect(v, face, g, run.bounds, u.rect);
                if (fogged(u.rect, view, foggy)) continue;
                u.run = (uint32_t)i;
                u.first = run.first;
                u.count = std::min(run.count, end - run.first);
                units->push_back(u);
            }
            group.units = (uint32_t)units->size() - group.first;
            if (group.units) groups->push_back(group);
        }
    }
}

// Draws the units of each tile whose pick is set, front to back, a call a tile.
void units_draw(const std::vector<ChunkTile>& tiles, const std::vector<Unit>& units,
                const std::vector<uint8_t>& pick, ChunkDrawStats* stats) {
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    thread_local std::vector<int> first, count;
    size_t i = 0;
    while (i < units.size()) {
        const uint32_t tile = units[i].tile;
        first.clear();
        count.clear();
        for (; i < units.size() && units[i].tile == tile; i++) {
            if (!pick[i]) continue;
            const int a = (int)units[i].first * 4, c = (int)units[i].count * 4;
            if (!first.empty() && first.back() + count.back() == a)
                count.back() += c;
            else
                first.push_back(a), count.push_back(c);
            stats->quads += units[i].count;
        }
        if (first.empty()) continue;
        const ChunkTile& v = tiles[tile];
        matrix_push();
        matrix_translate(matrix_model, span * v.tile_x, 0, span * v.tile_z);
        matrix_apply_modelview();
        gpu_buffer_draw_ranges(&v.gpu->mesh, GPU_SHORT_QUADS, first.data(), count.data(),
                               (int)first.size());
        matrix_pop();
        stats->calls++;
        stats->ranges += (long)first.size();
    }
}

// What could show last frame is drawn, the depth read back, and every run tested
// against it: those that could show are drawn now if they were not, and first next
// frame. A run that shows a pixel lies in front of whatever the first pass drew there,
// so it is never left out; what the test keeps only costs time. Returns false (nothing
// drawn) when there are too few faces for the read back to pay.
bool draw_two_pass(const std::vector<ChunkTile>& tiles, const ChunkView& view, int width,
                   int height, ChunkDrawStats* stats) {
    long candidates = 0;
    for (const ChunkTile& t : tiles) candidates += facing_quads(t, view);
    if (candidates < TWO_PASS_MIN) return false;
    thread_local std::vector<Unit> units;
    thread_local std::vector<Group> groups;
    thread_local std::vector<uint8_t> first_pass, second_pass;
    units.clear();
    groups.clear();
    for (size_t t = 0; t < tiles.size(); t++) units_of(tiles[t], (uint32_t)t, view, &units, &groups);
    first_pass.assign(units.size(), 0);
    second_pass.assign(units.size(), 0);
    for (size_t i = 0; i < units.size(); i++) {
        const ChunkTile& t = tiles[units[i].tile];
        const std::vector<uint16_t>& shown = t.gpu->shown;
        first_pass[i] = units[i].run < shown.size() && (shown[units[i].run] & tile_bit(t));
    }
    units_draw(tiles, units, first_pass, stats);
    depth_picture_begin(&g_depth, matrix_projection * matrix_view * matrix_model, width, height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, g_depth.depth.data());
    // A tile hidden whole hides its layers, a layer hidden whole its runs; a layer of one
    // run is that run.
    thread_local std::vector<int8_t> tile_hidden;
    tile_hidden.assign(tiles.size(), -1);
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    for (const Group& g : groups) {
        const uint32_t tile = units[g.first].tile;
        if (tile_hidden[tile] < 0) {
            const ChunkTile& t = tiles[tile];
            const float x0 = (float)(t.cx * CHUNK_SIZE) + span * t.tile_x, x1 = x0 + CHUNK_SIZE;
            const float z0 = (float)(t.cz * CHUNK_SIZE) + span * t.tile_z, z1 = z0 + CHUNK_SIZE;
            const float y1 = (float)t.gpu->max_height;
            const glm::vec3 box[8] = {{x0, 0, z0},  {x1, 0, z0},  {x0, 0, z1},  {x1, 0, z1},
                                      {x0, y1, z0}, {x1, y1, z0}, {x0, y1, z1}, {x1, y1, z1}};
            tile_hidden[tile] = depth_picture_hidden(g_depth, box, 8) ? 1 : 0;
        }
        const bool whole = tile_hidden[tile] == 1 || depth_picture_hidden(g_depth, g.rect, 4);
        for (uint32_t i = g.first; i < g.first + g.units; i++) {
            const Unit& u = units[i];
            const bool show =
                !whole && (g.units == 1 || !depth_picture_hidden(g_depth, u.rect, 4));
            if (!show && !first_pass[i]) stats->hidden += u.count;
            second_pass[i] = show && !first_pass[i];
            const ChunkTile& t = tiles[u.tile];
            std::vector<uint16_t>& shown = t.gpu->shown;
            if (u.run >= shown.size()) continue;
            if (show)
                shown[u.run] |= tile_bit(t);
            else
                shown[u.run] &= (uint16_t)~tile_bit(t);
        }
    }
    units_draw(tiles, units, second_pass, stats);
    return true;
}

} // namespace

ChunkMeshes& chunk_meshes() {
    return g_meshes;
}

ChunkGpu& chunk_gpu(int cx, int cz) {
    return g_meshes.chunk[cz][cx];
}

void chunk_meshes_upload(ChunkMeshes& set, int cx, int cz, const ChunkResult& r) {
    ChunkGpu& gpu = set.chunk[cz][cx];
    const bool lists = !gl_has_v2 || gpu_force_displaylist;
    if (!gpu.created) {
        gpu.mesh = GpuBuffer{};
        gpu.mesh.has_colours = 1;
        gpu.mesh.has_normals = 0;
        if (lists) {
            for (GpuBuffer& f : gpu.faces) {
                f = GpuBuffer{};
                f.has_colours = 1;
                gpu_buffer_create(&f);
            }
        } else {
            gpu_buffer_create(&gpu.mesh);
        }
        gpu.created = true;
    }
    gpu.max_height = r.max_height;
    // A result made without ranges shows only in the plain draw of buffer objects.
    gpu.ranges = r.ranges ? *r.ranges : ChunkRanges{};
    gpu.occluders = r.occluders;
    gpu.shown.assign(gpu.ranges.runs.size(), 0);
    if (gpu.mesh.uses_buffer) {
        tesselator_glx(&r.tess, &gpu.mesh);
        return;
    }
    gpu.mesh.vertex_count = r.tess.quad_count > 0 ? (unsigned)r.tess.quad_count * 4 : 0;
    for (int face = 0; face < 6; face++) {
        uint32_t from = gpu.ranges.start[face][0];
        uint32_t to = gpu.ranges.start[face][CHUNK_FACE_LAYERS[face]];
        if (to > (uint32_t)std::max(r.tess.quad_count, 0) || from > to) from = to = 0;
        gpu_buffer_upload(&gpu.faces[face], (to - from) * 4, GPU_SHORT_QUADS,
                          r.tess.colours + (size_t)from * 16,
                          (const int16_t*)r.tess.vertices + (size_t)from * 12, nullptr);
    }
}

void chunk_meshes_destroy(ChunkMeshes& set) {
    for (auto& row : set.chunk)
        for (ChunkGpu& c : row)
            if (c.created) {
                gpu_buffer_destroy(&c.mesh);
                for (GpuBuffer& f : c.faces) gpu_buffer_destroy(&f);
                c.created = false;
            }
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
        results.push_back(std::move(*r));
    }
    for (ChunkResult& r : results)
        if (r.chunk) r.chunk->fresh = 0;
    // Newest first: older results of the same chunk in this batch are skipped.
    for (size_t i = results.size(); i-- > 0;) {
        ChunkResult& r = results[i];
        Chunk* c = r.chunk;
        if (!c || c->fresh) continue;
        c->fresh = 1;
        c->max_height = r.max_height;
        chunk_meshes_upload(g_meshes, c->x, c->z, r);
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

std::vector<ChunkTile> chunk_tiles(const ChunkMeshes& set, const ChunkView& view) {
    float d = view.render_distance;
    int radius = (int)((d + 15) / 16 + 1);
    float limit = (d + 22.624f) * (d + 22.624f);
    std::vector<ChunkTile> visible;
    // Only the tiles whose centre can be within the limit (the map repeats once each way).
    const float reach = std::sqrt(limit);
    auto first = [&](float at) {
        const float t = std::floor((at - reach - CHUNK_SIZE / 2) / CHUNK_SIZE);
        return t > -radius ? (t < CHUNK_GRID + radius ? (int)t : CHUNK_GRID + radius) : -radius;
    };
    auto end = [&](float at) {
        const float t = std::floor((at + reach - CHUNK_SIZE / 2) / CHUNK_SIZE) + 1;
        return t < CHUNK_GRID + radius ? (t > -radius ? (int)t : -radius) : CHUNK_GRID + radius;
    };
    const int j0 = first(view.z), j1 = end(view.z), i0 = first(view.x), i1 = end(view.x);
    for (int j = j0; j < j1; j++) {
        for (int i = i0; i < i1; i++) {
            float cx = CHUNK_SIZE * (i + 0.5f), cz = CHUNK_SIZE * (j + 0.5f);
            float dx = view.x - cx, dz = view.z - cz;
            float dist = dx * dx + dz * dz;
            if (dist > limit) continue;
            int gx = ((i % CHUNK_GRID) + CHUNK_GRID) % CHUNK_GRID;
            int gz = ((j % CHUNK_GRID) + CHUNK_GRID) % CHUNK_GRID;
            const ChunkGpu& gpu = set.chunk[gz][gx];
            if (!gpu.created) continue;
            if (frustum_box_test(*view.frustum, cx, 0, cz, 8, (float)gpu.max_height) ==
                FRUSTUM_OUTSIDE)
                continue;
            int tx = i < 0 ? -1 : i >= CHUNK_GRID ? 1 : 0;
            int tz = j < 0 ? -1 : j >= CHUNK_GRID ? 1 : 0;
            // Sorted by where the tile is drawn, so repeated tiles are front to back too.
            visible.push_back(ChunkTile{&gpu, gx, gz, tx, tz, dist});
        }
    }
    std::sort(visible.begin(), visible.end(),
              [](const ChunkTile& a, const ChunkTile& b) { return a.distance < b.distance; });
    return visible;
}

namespace {

// fallback: how OCCLUDED draws when the two passes cannot or would not pay.
ChunkDrawStats draw_tiles(const ChunkMeshes& set, const ChunkView& view, int mode, int fallback) {
    ChunkDrawStats stats{0, 0, 0, 0};
    std::vector<ChunkTile> visible = chunk_tiles(set, view);
    if (view.fogged > 0 && mode != CHUNK_DRAW_PLAIN) {
        // Tiles wholly in the fog show nothing but the clear colour, and all they could
        // hide lies further out along the same rays, in the fog too.
        const float span = (float)(CHUNK_GRID * CHUNK_SIZE), f2 = view.fogged * view.fogged;
        std::erase_if(visible, [&](const ChunkTile& t) {
            const float x0 = (float)(t.cx * CHUNK_SIZE) + span * t.tile_x;
            const float z0 = (float)(t.cz * CHUNK_SIZE) + span * t.tile_z;
            const float dx = std::max({x0 - view.x, 0.0f, view.x - x0 - CHUNK_SIZE});
            const float dz = std::max({z0 - view.z, 0.0f, view.z - z0 - CHUNK_SIZE});
            return dx * dx + dz * dz >= f2;
        });
    }
    g_occlusion.depth.clear();
    const Target into = mode == CHUNK_DRAW_OCCLUDED || mode == CHUNK_DRAW_SOFTWARE ? target()
                                                                                  : Target{};
    if (mode == CHUNK_DRAW_OCCLUDED) {
        if (into.depth_readable && draw_two_pass(visible, view, into.width, into.height, &stats)) {
            stats.chunks = (int)visible.size();
            return stats;
        }
        mode = fallback;
    }
    if (mode == CHUNK_DRAW_SOFTWARE && view.clear) {
        occlusion_begin(&g_occlusion, matrix_projection * matrix_view * matrix_model,
                        glm::vec3(view.x, view.y, view.z), into.width, into.height,
                        into.multisampled);
        occluders_add(visible, view);
    }
    const float span = (float)(CHUNK_GRID * CHUNK_SIZE);
    for (const ChunkTile& v : visible) {
        matrix_push();
        matrix_translate(matrix_model, span * v.tile_x, 0, span * v.tile_z);
        matrix_apply_modelview();
        draw_chunk(v, view, mode, &stats);
        matrix_pop();
    }
    stats.chunks = (int)visible.size();
    return stats;
}

} // namespace

ChunkDrawStats chunk_draw(const ChunkMeshes& set, const ChunkView& view, int mode) {
    return draw_tiles(set, view, mode, CHUNK_DRAW_SOFTWARE);
}

ChunkDrawStats chunk_draw_game(const ChunkMeshes& set, const ChunkView& view, bool greedy) {
    // The depth picture sees through the cracks of greedy meshes too; boxes do not.
    return draw_tiles(set, view, CHUNK_DRAW_OCCLUDED,
                      greedy ? CHUNK_DRAW_FACING : CHUNK_DRAW_SOFTWARE);
}

int chunk_draw_visible(const ChunkView& view, bool greedy) {
    return chunk_draw_game(g_meshes, view, greedy).chunks;
}

void chunk_destroy_meshes() {
    chunk_meshes_destroy(g_meshes);
}
