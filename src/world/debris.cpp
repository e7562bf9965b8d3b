/*
 * Builds falling groups from sets of cells and moves them until they break up. debris_make turns a
 * table of cells into a record with its pivot and mesh, map_debris_accept moves finished records
 * from the collapse channel into the debris list, and map_debris_update steps that list. Cell keys
 * keep their map coordinates throughout; a group moves by changing position and rotation alone,
 * which transform combines for contact tests and particles.
 */
#include "world/debris.h"

#include "world/seams.h"

#include "world/collapse.h"
#include "world/map.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <cstdlib>

namespace {

EntityList<FallingBlocks> debris(32);

void play(const char* file, glm::vec3 at) {
    world_seams.sound(file, at);
}

// The standard generator's 0..32767 range.
int random15() {
    return rand() & 0x7FFF;
}

// Truncates toward zero; far or broken positions land outside the map, not in UB.
int to_cell(float v) {
    if (!(v > -1e6f && v < 1e6f)) return v > 0 ? 1000000 : -1000000;
    return int(v);
}

// A point is turned about y first, then about x, then moved to position, because the matrix
// multiplied in last acts first. Points must already be relative to the pivot.
glm::mat4 transform(const FallingBlocks& g) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), g.position);
    m = glm::rotate(m, glm::radians(g.rotation[0]), glm::vec3(1, 0, 0));
    return glm::rotate(m, glm::radians(g.rotation[1]), glm::vec3(0, 1, 0));
}

glm::vec3 apply(const glm::mat4& m, glm::vec3 p) {
    glm::vec4 r = m * glm::vec4(p, 1.0f);
    return glm::vec3(r) / r.w;
}

glm::vec3 cell_of(uint32_t key) {
    return glm::vec3(float(map_key_x(key)), float(map_key_y(key)), float(map_key_z(key)));
}

glm::vec3 random_direction() {
    // All three 0 has no direction: draw again.
    for (;;) {
        glm::vec3 dir(2.0f * float(random15()) / 32767.0f - 1.0f,
                      2.0f * float(random15()) / 32767.0f - 1.0f,
                      2.0f * float(random15()) / 32767.0f - 1.0f);
        float len = glm::length(dir);
        if (len > 0) return dir / len;
    }
}

// The particles of a shattering group, handed out once the list's lock is released.
void shatter(const FallingBlocks& g, const glm::mat4& m, std::vector<DebrisParticle>& out) {
    if (!g.blocks) return;
    g.blocks->foreach ([&](uint32_t key, uint32_t color) {
        // The centre includes the half block, so adding 0.5 gives the block's middle relative to
        // the pivot: a lone cell at x 10 has centre 10.5, and 10 - 10.5 + 0.5 = 0, the pivot
        // itself.
        glm::vec3 at = apply(m, cell_of(key) - g.centre + 0.5f);
        for (int i = 0; i < 2; i++)
            out.push_back(DebrisParticle{at, random_direction() * 2.5f,
                                         0.25f + 0.15f * float(random15()) / 32767.0f, color});
    });
}

} // namespace

FallingBlocks debris_make(std::shared_ptr<HashTable<uint32_t, uint32_t>> blocks) {
    FallingBlocks g;
    g.count = int(blocks->size());
    double sum[3] = {0, 0, 0};
    blocks->foreach ([&](uint32_t key, uint32_t) {
        sum[0] += map_key_x(key);
        sum[1] += map_key_y(key);
        sum[2] += map_key_z(key);
    });
    if (g.count > 0)
        g.centre = glm::vec3(float(sum[0] / g.count) + 0.5f, float(sum[1] / g.count) + 0.5f,
                             float(sum[2] / g.count) + 0.5f);
    // With no rotation yet, a position equal to the centre puts the blocks exactly where they
    // stood in the map.
    g.position = g.centre;
    g.spin = rand() % 4;

    struct Side {
        int dx, dy, dz, face;
        float factor;
    };
    static constexpr Side sides[6] = {{0, -1, 0, 2, 0.5f}, {0, 1, 0, 3, 1.0f},  {0, 0, -1, 4, 0.7f},
                                      {0, 0, 1, 5, 0.6f},  {-1, 0, 0, 0, 0.9f}, {1, 0, 0, 1, 0.8f}};
    auto mesh = std::make_shared<std::vector<DebrisFace>>();
    mesh->reserve(size_t(g.count) * 2);
    const auto& table = *blocks;
    table.foreach ([&](uint32_t key, uint32_t color) {
        int x = map_key_x(key), y = map_key_y(key), z = map_key_z(key);
        glm::vec3 p = glm::vec3(float(x), float(y), float(z)) - g.centre;
        for (const Side& s : sides) {
            int nx = x + s.dx, ny = y + s.dy, nz = z + s.dz;
            // Sides covered by the same group get no face. The bounds test comes first because
            // map_key does not mask its arguments, so a -1 would spill over the other fields.
            if (map_inside(nx, ny, nz) && table.get(map_key(nx, ny, nz))) continue;
            mesh->push_back(DebrisFace{p.x, p.y, p.z, uint8_t(s.face),
                                       uint8_t(float(color & 0xFF) * s.factor),
                                       uint8_t(float(color >> 8 & 0xFF) * s.factor),
                                       uint8_t(float(color >> 16 & 0xFF) * s.factor), 0xCC});
        }
    });
    g.mesh = std::move(mesh);
    g.blocks = std::move(blocks);
    return g;
}

void map_debris_accept() {
    Channel<FallingBlocks>& results = collapse_results();
    // The count is taken once, so groups finished during the loop wait for the next call.
    size_t n = results.size();
    for (size_t i = 0; i < n; i++) {
        std::optional<FallingBlocks> g = results.try_receive();
        if (!g) break;
        play("wav/debris.wav", g->position);
        debris.add(*g);
    }
}

void map_debris_update(float dt) {
    // Bounces sound and shattered groups throw their particles after the walk: the sound
    // system and the particles take their own lists' locks.
    std::vector<glm::vec3> bounces;
    std::vector<DebrisParticle> pieces;
    debris.foreach ([dt, &bounces, &pieces](FallingBlocks& g) {
        g.velocity.y -= dt;
        const glm::mat4 m = transform(g);
        // Velocity is in blocks per 1/32 s: at -0.5 and dt 1/64 the group falls 0.25 blocks.
        const glm::vec3 move = g.velocity * 32.0f * dt;
        bool contact = false;
        if (g.blocks)
            g.blocks->foreach ([&](uint32_t key, uint32_t) {
                // The walk goes on after a hit; the remaining cells skip the matrix and the map
                // lock.
                if (contact) return;
                glm::vec3 at = apply(m, cell_of(key) + move - g.centre + 0.5f);
                contact = map_is_solid(to_cell(at.x), to_cell(at.y), to_cell(at.z));
            });
        if (!contact) {
            g.position += move;
        } else {
            g.spin = (g.spin + 1) % 4;
            g.velocity.x *= 0.85f;
            g.velocity.y *= -0.85f;
            g.velocity.z *= 0.85f;
            bounces.push_back(g.position);
            // Tested after damping: a fall at 0.11 leaves 0.0935 and shatters, one at 0.12 leaves
            // 0.102 and bounces on.
            if (std::fabs(g.velocity.y) < 0.1f) {
                shatter(g, m, pieces);
                // The drawn buffer has to be released while the record still exists; returning
                // true ends the group.
                world_seams.debris_release(g);
                return true;
            }
        }
        // 75 degrees per second on both axes; spin 2 turns x down and y up.
        g.rotation[0] += (g.spin & 1 ? dt : -dt) * 75.0f;
        g.rotation[1] += (g.spin & 2 ? dt : -dt) * 75.0f;
        return false;
    });
    for (glm::vec3 at : bounces) play("wav/bounce.wav", at);
    for (const DebrisParticle& p : pieces) world_seams.debris_particle(p);
}

EntityList<FallingBlocks>& map_debris() {
    return debris;
}
