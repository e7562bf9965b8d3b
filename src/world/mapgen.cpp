/*
 * Composes a map in a scratch grid of solid bits and materials, then converts it to a store record
 * in one call that takes its colours from cell_color. The passes depend on their order: terrain
 * fixes the column heights, hollows and tunnels cut into it, and structures come last so that
 * nothing cuts through them. Cutting does not lower the recorded heights, so structures stand at
 * the original terrain top. In the grid x and y wrap, and z counts down from the sky, so game
 * height g is z = D - 1 - g. Caves and structures share one random stream, so an added draw
 * changes everything after it.
 */
#include "world/mapgen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int W = MAPGEN_SIZE, D = MAPGEN_DEPTH;

// Stored as one byte per cell. MAT_NONE has no colour of its own; cell_color gives it the stone
// colour through its default case.
enum Material : uint8_t {
    MAT_NONE,
    MAT_WATER,
    MAT_SAND,
    MAT_GRASS,
    MAT_DIRT,
    MAT_STONE,
    MAT_SNOW,
    MAT_BRICK,
    MAT_WALL,
    MAT_WOOD,
    MAT_ROOF,
};

// The SplitMix64 finaliser: shifts bring high bits down and multiplications spread low bits up, so
// nearby inputs give unrelated results. Unsigned overflow wraps by definition, which keeps the
// result equal on every machine.
uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Rng {
    uint64_t state;
    uint64_t next() { return mix64(state += 0x9E3779B97F4A7C15ull); }
    // Both ends are included: range(4, 7) adds 0..3 to 4. hi must not be below lo; hi = lo - 1
    // would divide by zero.
    int range(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
    // The top 24 bits fit a float exactly, so the result is at least 0 and always below 1.
    float unit() { return float(next() >> 40) / float(1 << 24); }
};

// The value at a lattice point depends on nothing but seed and coordinates, so neighbouring noise
// cells agree on the corners they share. The casts through uint32_t give negative coordinates a
// defined value.
float lattice(uint64_t seed, int x, int y, int z) {
    uint64_t h = mix64(seed ^ (uint64_t(uint32_t(x)) * 0x8CB92BA72F3D8DD7ull) ^
                       (uint64_t(uint32_t(y)) * 0x9E3779B97F4A7C15ull) ^
                       (uint64_t(uint32_t(z)) * 0xD6E8FEB86659FD93ull));
    return float(h >> 40) / float(1 << 24);
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so the noise shows no creases
// along lattice lines.
float smooth(float t) {
    return t * t * (3 - 2 * t);
}

float noise2(uint64_t seed, float x, float y) {
    // floor instead of a plain cast: -0.5 belongs to lattice cell -1 with fraction 0.5, where a
    // cast would give cell 0 and a negative fraction.
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = smooth(x - float(ix)), fy = smooth(y - float(iy));
    float a = lattice(seed, ix, iy, 0), b = lattice(seed, ix + 1, iy, 0);
    float c = lattice(seed, ix, iy + 1, 0), d = lattice(seed, ix + 1, iy + 1, 0);
    // Blends along x on both rows, then between the rows along y. As a weighted mean of four
    // corners it stays within 0..1.
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float noise3(uint64_t seed, float x, float y, float z) {
    int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
    float fx = smooth(x - float(ix)), fy = smooth(y - float(iy)), fz = smooth(z - float(iz));
    float v[2];
    // Each turn is a noise2 blend on one of the two planes iz and iz + 1; the last line blends
    // between the planes.
    for (int k = 0; k < 2; k++) {
        float a = lattice(seed, ix, iy, iz + k), b = lattice(seed, ix + 1, iy, iz + k);
        float c = lattice(seed, ix, iy + 1, iz + k), d = lattice(seed, ix + 1, iy + 1, iz + k);
        float ab = a + (b - a) * fx, cd = c + (d - c) * fx;
        v[k] = ab + (cd - ab) * fy;
    }
    return v[0] + (v[1] - v[0]) * fz;
}

float fbm(uint64_t seed, float x, float y, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; i++) {
        // Every octave has its own seed, half the weight and about twice the frequency of the one
        // before.
        sum += amp * noise2(seed + uint64_t(i) * 1013, x, y);
        norm += amp;
        amp *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    // Dividing by the weights used, 0.875 for three octaves, brings the sum back to 0..1. octaves
    // must be at least 1, or this is 0 / 0.
    return sum / norm;
}

struct World {
    uint64_t seed;
    std::vector<uint32_t> solid;
    std::vector<uint8_t> material; // per cell, same index as the bits
    std::vector<int> ground;       // game height of each column's terrain top
    std::vector<float> tint;       // slow colour drift per column

    // z varies fastest, then x, then y: one step in x is 64 cells, one in y 32768. The solid bits
    // go to the store as they are, so this order must stay the one vxl_create_from_solid reads.
    // Coordinates must already be wrapped.
    static size_t cell(int x, int y, int z) { return size_t(z) + D * (size_t(x) + W * size_t(y)); }
    // The remainder of a negative number is negative in C++, so W is added: -1 becomes 511.
    static int wrapc(int v) { return ((v % W) + W) % W; }

    void put(int x, int y, int z, Material m) {
        // Writes above or below the map are dropped, so callers may run past the top.
        if (z < 0 || z >= D) return;
        size_t i = cell(wrapc(x), wrapc(y), z);
        solid[i >> 5] |= 1u << (i & 31);
        material[i] = m;
    }
    void clear(int x, int y, int z) {
        // The bottom layer is refused as well, so no cave or tower can open a hole in the map's
        // floor.
        if (z < 0 || z >= D - 1) return;
        size_t i = cell(wrapc(x), wrapc(y), z);
        solid[i >> 5] &= ~(1u << (i & 31));
        material[i] = MAT_NONE;
    }
    bool is_solid(int x, int y, int z) const {
        // Above the map is air and below it solid, so a downward scan ends at the bottom at the
        // latest.
        if (z < 0) return false;
        if (z >= D) return true;
        size_t i = cell(wrapc(x), wrapc(y), z);
        return solid[i >> 5] >> (i & 31) & 1u;
    }
    int top(int x, int y) const { return ground[size_t(wrapc(y)) * W + size_t(wrapc(x))]; }
};

void terrain(World& w) {
    const uint64_t s = w.seed;
    std::vector<float> height(size_t(W) * W);
    for (int y = 0; y < W; y++)
        for (int x = 0; x < W; x++) {
            float fx = float(x), fy = float(y);
            float land = fbm(s + 1, fx / 170.0f, fy / 170.0f, 3);
            float hills = fbm(s + 2, fx / 55.0f, fy / 55.0f, 4);
            float detail = fbm(s + 3, fx / 14.0f, fy / 14.0f, 2);
            // With land, hills and detail all at 0.5 this is 13.2 + 6 + 1.5 - 2 = 18.7, a hill of
            // height 18. Land at 0.3 gives -3.3, which the clamp below turns into sea.
            float h = (land - 0.38f) * 110.0f + (hills - 0.3f) * 30.0f + detail * 3.0f - 2.0f;
            // Terraced regions give cliffs: heights snap to steps with steep risers.
            float cliff = fbm(s + 4, fx / 90.0f, fy / 90.0f, 2);
            if (cliff > 0.45f && h > 6) {
                // The sixth power keeps most of a step flat and puts the rise at its end: h = 17.5
                // is 2.5 steps, 0.5 shrinks to about 0.016, and the height snaps to about 14.1.
                // strength grows from 0 at cliff 0.45 to 1 at 0.575, so terraces fade in.
                float step = 7.0f, t = h / step, k = std::floor(t), f = t - k;
                float strength = std::min(1.0f, (cliff - 0.45f) * 8.0f);
                float snapped = (k + std::pow(f, 6.0f)) * step;
                h = h + (snapped - h) * strength;
            }
            // The limit of 46 leaves heights 47 to 63 free for structures.
            height[size_t(y) * W + size_t(x)] = std::clamp(h, 0.0f, 46.0f);
            w.tint[size_t(y) * W + size_t(x)] = fbm(s + 5, fx / 30.0f, fy / 30.0f, 2) - 0.5f;
        }
    for (int y = 0; y < W; y++)
        for (int x = 0; x < W; x++) {
            int h = int(height[size_t(y) * W + size_t(x)]);
            w.ground[size_t(y) * W + size_t(x)] = h;
        }
    // Needs the finished ground of the whole map, because slope looks at all four neighbours,
    // across the map edge too.
    for (int y = 0; y < W; y++)
        for (int x = 0; x < W; x++) {
            int h = w.top(x, y);
            int slope = 0;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                slope = std::max(slope, std::abs(w.top(x + dx, y + dy) - h));
            // The sea is a single layer of water on the map floor, with nothing beneath it.
            if (h == 0) {
                w.put(x, y, D - 1, MAT_WATER);
                continue;
            }
            // A flat column of height 20 gets grass at 20, dirt at 17 to 19 and stone from 16
            // down. Sand is tested first, so beaches stay sand at any slope; a slope of 3 or more
            // turns the whole column to stone, so cliffs show rock.
            for (int g = 0; g <= h; g++) {
                int depth = h - g;
                Material m;
                if (h <= 2)
                    m = MAT_SAND;
                else if (slope >= 3 || depth >= 4)
                    m = MAT_STONE;
                else if (depth == 0)
                    m = h >= 39 ? MAT_SNOW : MAT_GRASS;
                else
                    m = MAT_DIRT;
                w.put(x, y, D - 1 - g, m);
            }
        }
}

// Hollows under the hill tops: holes in cliff faces and overhanging ledges.
void overhangs(World& w) {
    const uint64_t s = w.seed + 11;
    for (int y = 0; y < W; y++)
        for (int x = 0; x < W; x++) {
            int h = w.top(x, y);
            if (h < 12) continue;
            // The top two layers always stay, as a roof over the hollow: for h = 20 the cells at 6
            // to 18 are tested. Height is scaled by 5 against 11 across, so hollows come out wider
            // than tall.
            for (int g = std::max(4, h - 14); g < h - 1; g++) {
                float n = noise3(s, float(x) / 11.0f, float(y) / 11.0f, float(g) / 5.0f);
                if (n > 0.74f) w.clear(x, y, D - 1 - g);
            }
        }
}

// Worm tunnels through the hills, opening where they cross the surface.
void caves(World& w, Rng& rng) {
    int count = rng.range(4, 7);
    for (int c = 0; c < count; c++) {
        float x = float(rng.range(0, W - 1)), y = float(rng.range(0, W - 1));
        float g = float(rng.range(6, 20));
        float heading = rng.unit() * 6.2832f, pitch = 0;
        int steps = rng.range(120, 260);
        for (int i = 0; i < steps; i++) {
            heading += (rng.unit() - 0.5f) * 0.6f;
            pitch = std::clamp(pitch + (rng.unit() - 0.5f) * 0.2f, -0.3f, 0.3f);
            // x and y may leave the map, since clear wraps them.
            x += std::cos(heading);
            y += std::sin(heading);
            // With a radius of up to 3 the lowest cell cut is at height 0, which clear refuses, so
            // the floor survives.
            g = std::clamp(g + pitch, 3.0f, 40.0f);
            int r = 2 + int(rng.next() % 2);
            for (int dz = -r; dz <= r; dz++)
                for (int dy = -r; dy <= r; dy++)
                    for (int dx = -r; dx <= r; dx++)
                        if (dx * dx + dy * dy + dz * dz <= r * r)
                            w.clear(int(x) + dx, int(y) + dy, D - 1 - (int(g) + dz));
        }
    }
}

void tower(World& w, int cx, int cy, int base, int tall) {
    const int r = 3;
    for (int g = base; g <= std::min(base + tall, D - 2); g++)
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++) {
                bool edge = std::abs(dx) == r || std::abs(dy) == r;
                // Windows sit in the middle of each side at offsets 3, 8, 13 and so on. The door
                // takes offsets 1 and 2 on one side, and the window above it makes the opening
                // three blocks high.
                bool window = (g - base) % 5 == 3 && (dx == 0 || dy == 0);
                bool door = g - base < 3 && g > base && dx == 0 && dy == r;
                int z = D - 1 - g;
                if (edge && !window && !door)
                    w.put(cx + dx, cy + dy, z, MAT_BRICK);
                else if (g > base)
                    w.clear(cx + dx, cy + dy, z);
                // Floors every ten blocks.
                if (!edge && (g - base) % 10 == 0) w.put(cx + dx, cy + dy, z, MAT_WOOD);
            }
    // Foundation down to the terrain of every column, and battlements on top.
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++)
            for (int g = base - 1; g >= 0 && !w.is_solid(cx + dx, cy + dy, D - 1 - g); g--)
                w.put(cx + dx, cy + dy, D - 1 - g, MAT_WALL);
    // At most 62, because the battlements go one block higher: base 46 with tall 24 would reach
    // 71, but the roof lands at 62 and the battlements at 63, the top layer.
    int top = std::min(base + tall + 1, D - 2);
    for (int dy = -r - 1; dy <= r + 1; dy++)
        for (int dx = -r - 1; dx <= r + 1; dx++) {
            bool rim = std::abs(dx) == r + 1 || std::abs(dy) == r + 1;
            w.put(cx + dx, cy + dy, D - 1 - top, rim ? MAT_ROOF : MAT_BRICK);
            if (rim && (dx + dy) % 2 == 0) w.put(cx + dx, cy + dy, D - 2 - top, MAT_ROOF);
        }
}

void wall(World& w, int x0, int y0, int x1, int y1, int tall) {
    // One step per cell along the longer axis. The divisions below use max(n, 1) so that a wall of
    // a single point does not divide by zero.
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; i++) {
        int x = x0 + (x1 - x0) * i / std::max(n, 1), y = y0 + (y1 - y0) * i / std::max(n, 1);
        for (int t = 0; t < 2; t++) {
            // The second of the two layers is shifted across the run of the wall, never along it.
            int px = x + (std::abs(x1 - x0) >= std::abs(y1 - y0) ? 0 : t);
            int py = y + (std::abs(x1 - x0) >= std::abs(y1 - y0) ? t : 0);
            // Taken anew for each column, so the top of the wall follows the terrain.
            int base = w.top(px, py);
            int crown = std::min(base + tall, D - 3);
            // Up to the terrain height only empty cells are filled, which closes hollows under the
            // wall and keeps the ground's own material. Above it the wall replaces whatever stands
            // there.
            for (int g = 0; g <= crown; g++)
                if (!w.is_solid(px, py, D - 1 - g) || g > base) w.put(px, py, D - 1 - g, MAT_WALL);
            if (i % 3 == 0) w.put(px, py, D - 2 - crown, MAT_WALL);
        }
    }
}

// A deck between two raised ends, on pillars down to the ground or the sea floor.
void bridge(World& w, int x0, int y0, int length, bool along_x) {
    int hi = 0;
    // Samples every fourth column of the centre line, so ground between or beside the samples can
    // be higher than hi; the clearing above the deck cuts through it.
    for (int i = 0; i <= length; i += 4)
        hi = std::max(hi, w.top(along_x ? x0 + i : x0, along_x ? y0 : y0 + i));
    int deck = std::min(hi + 3, D - 4);
    for (int i = 0; i <= length; i++)
        for (int t = -2; t <= 2; t++) {
            int x = along_x ? x0 + i : x0 + t, y = along_x ? y0 + t : y0 + i;
            // Has to come before the rails, which stand in the lowest of the three cleared layers:
            // for hi = 20 the deck is at 23, 24 to 26 are cleared and the rails go in at 24.
            for (int g = deck + 1; g <= deck + 3; g++) w.clear(x, y, D - 1 - g);
            w.put(x, y, D - 1 - deck, MAT_WOOD);
            if (std::abs(t) == 2) w.put(x, y, D - 2 - deck, MAT_WOOD);
            // Three-wide pillars every twelve blocks go down to the first solid cell, and are left
            // out where the deck already rests on ground.
            if (i % 12 == 0 && std::abs(t) <= 1)
                for (int g = deck - 1; g >= 0 && !w.is_solid(x, y, D - 1 - g); g--)
                    w.put(x, y, D - 1 - g, MAT_WALL);
        }
}

void structures(World& w, Rng& rng) {
    int towers = rng.range(5, 8);
    for (int i = 0; i < towers; i++) {
        int x = rng.range(0, W - 1), y = rng.range(0, W - 1);
        // Prefer land: a few tries for a column above the sea.
        for (int t = 0; t < 20 && w.top(x, y) < 4; t++)
            x = rng.range(0, W - 1), y = rng.range(0, W - 1);
        tower(w, x, y, w.top(x, y), rng.range(14, 24));
    }
    // One tower straddles the map edge, so structures also cross it.
    tower(w, 0, rng.range(20, W - 20), w.top(0, 256), 16);
    int walls = rng.range(3, 5);
    for (int i = 0; i < walls; i++) {
        int x = rng.range(0, W - 1), y = rng.range(0, W - 1);
        int len = rng.range(40, 90);
        bool ax = rng.next() & 1;
        // The far end may lie beyond the map, for example x = 500 + 90; top and put wrap it to the
        // other side.
        wall(w, x, y, ax ? x + len : x, ax ? y : y + len, rng.range(5, 8));
    }
    int bridges = rng.range(2, 3);
    for (int i = 0; i < bridges; i++) {
        // One draw per statement: the order of a call's arguments differs between
        // compilers, and so would the map.
        int x = rng.range(0, W - 1), y = rng.range(0, W - 1);
        int len = rng.range(40, 80);
        bool ax = rng.next() & 1;
        bridge(w, x, y, len, ax);
    }
}

uint32_t rgb(int r, int g, int b) {
    // Clamping keeps a channel from spilling into its neighbour when grain pushes it out of range:
    // (300, -5, 16) becomes 0xFF0010.
    return uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
           uint32_t(std::clamp(b, 0, 255));
}

uint32_t cell_color(void* user, int x, int y, int z) {
    const World& w = *static_cast<const World*>(user);
    uint8_t m = w.material[World::cell(x, y, z)];
    int g = D - 1 - z;
    float tint = w.tint[size_t(y) * W + size_t(x)];
    // Hashed from the cell index instead of drawn from Rng, so a block's grain does not depend on
    // which cells the store asks for or in what order.
    uint64_t h = mix64(w.seed ^ (uint64_t(World::cell(x, y, z)) * 0x9E3779B97F4A7C15ull));
    int n = int(h % 17) - 8; // per-block grain
    // tint lies within -0.5..0.5, so t is between -20 and 20.
    int t = int(tint * 40);
    switch (m) {
    case MAT_WATER:
        return rgb(24 + n, 70 + n + t / 2, 150 + 2 * n + t);
    case MAT_SAND:
        return rgb(214 + n, 196 + n, 140 + n);
    case MAT_GRASS: {
        // Lush low meadows, drier and paler up the hills, patches by the drift.
        float dry = std::clamp(0.5f + tint * 2.5f + float(g - 15) / 40.0f, 0.0f, 1.0f);
        // At height 15 with no tint or grain, dry is 0.5 and the colour is (100, 142, 50).
        return rgb(int(50 + 100 * dry) + n, int(120 + 30 * dry) + 2 * n + g / 2,
                   int(30 + 40 * dry) + n);
    }
    case MAT_DIRT:
        return rgb(110 + n, 80 + n, 50 + n);
    case MAT_SNOW:
        return rgb(235 + n / 2, 238 + n / 2, 245 + n / 2);
    case MAT_BRICK:
        return rgb(150 + 2 * n, 70 + n, 55 + n);
    case MAT_WALL:
        return rgb(140 + n, 136 + n, 128 + n);
    case MAT_WOOD:
        return rgb(120 + n, 84 + n, 48 + n / 2);
    case MAT_ROOF:
        return rgb(90 + n, 40 + n, 36 + n);
    case MAT_STONE:
    default: {
        // Rock lightens with height: 95 at the floor, 175 at height 40, before grain and tint.
        int v = 95 + g * 2 + n + t / 2;
        return rgb(v, v - 4, v - 10);
    }
    }
}

} // namespace

void mapgen_build(VxlMap* map, uint64_t seed) {
    World w;
    // The passes add small constants to the seed. Unmixed, seeds 1 and 2 would share noise layers,
    // as 1 + 2 equals 2 + 1.
    w.seed = mix64(seed);
    w.solid.assign(vxl_word_count(W, W, D), 0);
    w.material.assign(size_t(W) * W * D, MAT_NONE);
    w.ground.assign(size_t(W) * W, 0);
    w.tint.assign(size_t(W) * W, 0);
    Rng rng{w.seed};
    terrain(w);
    overhangs(w);
    caves(w, rng);
    structures(w, rng);
    vxl_create_from_solid(map, W, W, D, w.solid, cell_color, &w);
}

std::vector<uint8_t> mapgen_generate(uint64_t seed) {
    VxlMap map{};
    mapgen_build(&map, seed);
    std::vector<uint8_t> bytes;
    vxl_encode(&map, bytes);
    // The encoded bytes are complete by now, and the local record has no destructor call to rely
    // on here, so it is freed by hand.
    vxl_free(&map);
    return bytes;
}

std::vector<uint8_t> mapgen_preview(const VxlMap* map) {
    // All zero, so a record without a store gives a fully transparent image.
    std::vector<uint8_t> rgba(size_t(map->width) * size_t(map->height) * 4, 0);
    if (!map->solid) return rgba;
    std::vector<int> top(size_t(map->width) * size_t(map->height), map->depth - 1);
    for (int y = 0; y < map->height; y++)
        for (int x = 0; x < map->width; x++) {
            // The scan stops at the bottom layer, so even a column with nothing solid yields a
            // valid z.
            int z = 0;
            while (z < map->depth - 1 && !vxl_is_solid(map, x, y, z)) z++;
            top[size_t(y) * size_t(map->width) + size_t(x)] = z;
        }
    for (int y = 0; y < map->height; y++)
        for (int x = 0; x < map->width; x++) {
            int z = top[size_t(y) * size_t(map->width) + size_t(x)];
            // On the left and top edges a column is its own neighbour, which counts as no slope;
            // the preview does not wrap.
            int zl = top[size_t(y) * size_t(map->width) + size_t(x ? x - 1 : 0)];
            int zu = top[size_t(y ? y - 1 : 0) * size_t(map->width) + size_t(x)];
            uint32_t c = vxl_get_color(map, x, y, z);
            // Light from the upper left; higher ground a little brighter.
            float light = 0.8f + 0.25f * float(map->depth - 1 - z) / float(map->depth) +
                          0.06f * float(zl - z + zu - z);
            // A smaller z is higher. Flat ground at height 32 of 64 gets 0.8 + 0.125 = 0.925; if
            // the left and upper neighbours are each 2 lower, 0.24 is added.
            light = std::clamp(light, 0.45f, 1.3f);
            uint8_t* p = &rgba[(size_t(y) * size_t(map->width) + size_t(x)) * 4];
            // Light can reach 1.3, so a channel of 220 would become 286 and wrap in a byte without
            // the clamp.
            p[0] = uint8_t(std::clamp(int(float(c >> 16 & 0xFF) * light), 0, 255));
            p[1] = uint8_t(std::clamp(int(float(c >> 8 & 0xFF) * light), 0, 255));
            p[2] = uint8_t(std::clamp(int(float(c & 0xFF) * light), 0, 255));
            p[3] = 255;
        }
    return rgba;
}
