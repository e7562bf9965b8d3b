// Builds every voxel model of the game and writes them as KV6 files.
// Usage: cw_gen_models <output folder>
//
// Model axes: x across (+x is the model's left side), y forward, z up. Player parts use
// 0.1 world units per voxel, held items 0.05, casings 0.0125, the intel 0.2, the tent 0.278.
// The player part pivots line up with the fixed hit boxes of the game, so the drawn body and
// the body that can be shot are the same.
#include "voxel.h"

#include "core/file.h"
#include "core/log.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

// Palette shared by all models so they look like one set.
constexpr uint32_t SKIN = 0xE2A879;
constexpr uint32_t SKIN_DARK = 0xBE865C;
constexpr uint32_t LIPS = 0xA2604C;
constexpr uint32_t EYE = 0x1C2430;
constexpr uint32_t HELMET = 0x4C5C34;
constexpr uint32_t HELMET_DARK = 0x3A4828;
constexpr uint32_t STRAP = 0x4A3C28;
constexpr uint32_t BOOT = 0x3C2A1C;
constexpr uint32_t SOLE = 0x241A12;
constexpr uint32_t BELT = 0x5E4228;
constexpr uint32_t BUCKLE = 0xCCA448;
constexpr uint32_t POUCH = 0x5C5034;
constexpr uint32_t METAL = 0x3C4148;
constexpr uint32_t METAL_DARK = 0x25282D;
constexpr uint32_t STEEL = 0x8E949C;
constexpr uint32_t STEEL_LIGHT = 0xB4BAC2;
constexpr uint32_t WOOD = 0x8C5A2E;
constexpr uint32_t WOOD_DARK = 0x6A4220;
constexpr uint32_t WOOD_RED = 0x9C5630;
constexpr uint32_t POLYMER = 0x2C2C2E;
constexpr uint32_t RUBBER = 0x2A2222;
constexpr uint32_t GLASS = 0x5C86B0;
constexpr uint32_t BRASS = 0xD4A445;
constexpr uint32_t BRASS_DARK = 0xA67C2E;
constexpr uint32_t COPPER = 0xB87A50;
constexpr uint32_t OLIVE = 0x55622F;
constexpr uint32_t OLIVE_DARK = 0x3E4922;
constexpr uint32_t HULL_RED = 0xB42424;
constexpr uint32_t HULL_DARK = 0x801818;
constexpr uint32_t LEATHER = 0x3C2A20;
constexpr uint32_t PAPER = 0xE8E4D8;
constexpr uint32_t SHADOW = 0x2A2A24;

VoxelGrid head() {
    VoxelGrid g(6, 6, 6);
    vox_box(g, 0, 0, 0, 5, 5, 5, SKIN);
    // Rounded corners.
    for (int z = 0; z < 6; z++)
        for (int x : {0, 5})
            for (int y : {0, 5}) g.clear(x, y, z);
    // Helmet: crown, brim over the eyes, down the back and sides.
    vox_paint_box(g, 0, 0, 5, 5, 5, 5, HELMET);
    vox_paint_box(g, 0, 0, 4, 5, 5, 4, HELMET);
    vox_paint_box(g, 0, 0, 2, 5, 0, 3, HELMET);
    vox_paint_box(g, 1, 5, 4, 4, 5, 4, HELMET_DARK);
    // Chin strap down both cheeks.
    vox_paint_box(g, 0, 3, 1, 0, 3, 3, STRAP);
    vox_paint_box(g, 5, 3, 1, 5, 3, 3, STRAP);
    // Face, looking along +y.
    g.set(1, 5, 3, EYE);
    g.set(4, 5, 3, EYE);
    vox_paint_box(g, 2, 5, 2, 3, 5, 2, SKIN_DARK); // nose shadow
    vox_paint_box(g, 2, 5, 1, 3, 5, 1, LIPS);
    vox_paint_box(g, 1, 1, 0, 4, 4, 0, SKIN_DARK); // under the chin
    g.xpiv = 2.5f, g.ypiv = 2.5f, g.zpiv = 0.5f;
    return g;
}

// Webbing and belt over a team-coloured shirt; front is the +y face of each layer.
void torso_gear(VoxelGrid& g, const std::function<int(int)>& front,
                const std::function<int(int)>& back, int belt_z) {
    for (int z = 0; z < g.zsiz; z++) {
        int f = front(z), b = back(z);
        if (z > belt_z)
            for (int x : {1, 6}) {
                g.set(x, f, z, STRAP);
                g.set(x, b, z, STRAP);
            }
        if (z == belt_z)
            for (int x = 0; x < g.xsiz; x++)
                for (int y = b; y <= f; y++)
                    if (g.solid(x, y, z)) g.colour[g.index(x, y, z)] = BELT;
    }
    int f = front(belt_z);
    g.set(3, f, belt_z, BUCKLE);
    g.set(4, f, belt_z, BUCKLE);
    for (int x : {1, 5}) {
        g.set(x, f, belt_z + 1, POUCH);
        g.set(x + 1, f, belt_z + 1, POUCH);
    }
}

VoxelGrid torso() {
    VoxelGrid g(8, 4, 9);
    vox_box(g, 0, 0, 0, 7, 3, 8, VOX_TEAM);
    for (int x : {0, 7})
        for (int y : {0, 3}) g.clear(x, y, 8);
    torso_gear(
        g, [](int) { return 3; }, [](int) { return 0; }, 1);
    // Straps cross the shoulders; collar opening at the front.
    for (int x : {1, 6}) vox_box(g, x, 0, 8, x, 3, 8, STRAP);
    vox_paint_box(g, 3, 3, 8, 4, 3, 8, SKIN);
    vox_paint_box(g, 2, 1, 8, 5, 2, 8, SKIN_DARK);
    g.xpiv = 3.5f, g.ypiv = 1.5f, g.zpiv = 9.5f;
    return g;
}

// Crouched: the body leans forward, hips back and shoulders over the knees.
VoxelGrid torso_crouched() {
    VoxelGrid g(8, 8, 7);
    auto back = [](int z) { return int(std::lround(z * 4.0 / 6.0)); };
    auto front = [&](int z) { return back(z) + 3; };
    for (int z = 0; z < 7; z++) vox_box(g, 0, back(z), z, 7, front(z), z, VOX_TEAM);
    for (int x : {0, 7}) {
        g.clear(x, back(6), 6);
        g.clear(x, front(6), 6);
    }
    torso_gear(g, front, back, 1);
    for (int x : {1, 6}) vox_box(g, x, back(6), 6, x, front(6), 6, STRAP);
    vox_paint_box(g, 3, front(6), 6, 4, front(6), 6, SKIN);
    vox_paint_box(g, 2, back(6) + 1, 6, 5, back(6) + 2, 6, SKIN_DARK);
    g.xpiv = 3.5f, g.ypiv = 6.5f, g.zpiv = 6.5f;
    return g;
}

VoxelGrid leg() {
    VoxelGrid g(3, 5, 12);
    vox_box(g, 0, 0, 3, 2, 3, 11, VOX_TEAM);
    // Boot with the toe forward.
    vox_box(g, 0, 0, 0, 2, 4, 1, BOOT);
    vox_box(g, 0, 0, 2, 2, 3, 2, BOOT);
    vox_paint_box(g, 0, 0, 0, 2, 4, 0, SOLE);
    g.set(1, 4, 1, rgb_scale(BOOT, 1.25f));
    g.set(1, 3, 2, rgb_scale(BOOT, 1.25f)); // laces
    // Knee pad.
    vox_paint_box(g, 0, 3, 6, 2, 3, 7, POUCH);
    g.xpiv = 1.0f, g.ypiv = 1.5f, g.zpiv = 12.0f;
    return g;
}

VoxelGrid leg_crouched() {
    VoxelGrid g(3, 7, 8);
    vox_box(g, 0, 0, 5, 2, 6, 7, VOX_TEAM); // thigh, forward
    vox_box(g, 0, 3, 2, 2, 6, 4, VOX_TEAM); // shin, down
    vox_box(g, 0, 2, 0, 2, 6, 1, BOOT);
    vox_paint_box(g, 0, 2, 0, 2, 6, 0, SOLE);
    g.set(1, 6, 1, rgb_scale(BOOT, 1.25f));
    vox_paint_box(g, 0, 6, 5, 2, 6, 6, POUCH); // knee pad
    g.xpiv = 1.0f, g.ypiv = 1.5f, g.zpiv = 7.0f;
    return g;
}

// Right hand on the grip, left arm across the body to the fore-end.
VoxelGrid arms() {
    VoxelGrid g(12, 14, 5);
    vox_capsule(g, 0.9f, 0.6f, 3.4f, 1.1f, 4.0f, 2.0f, 1.0f, VOX_TEAM);
    vox_capsule(g, 1.1f, 4.0f, 2.0f, 2.0f, 8.2f, 2.2f, 0.95f, VOX_TEAM);
    vox_box(g, 1, 8, 1, 2, 9, 2, SKIN);
    vox_capsule(g, 11.1f, 0.6f, 3.4f, 9.0f, 4.5f, 2.4f, 1.0f, VOX_TEAM);
    vox_capsule(g, 9.0f, 4.5f, 2.4f, 4.4f, 11.6f, 2.3f, 0.95f, VOX_TEAM);
    vox_box(g, 3, 11, 1, 4, 12, 2, SKIN);
    g.set(5, 11, 2, SKIN); // thumb
    // Cuffs.
    for (int x = 0; x < 12; x++)
        for (int y = 0; y < 14; y++)
            for (int z = 0; z < 5; z++) {
                if (!g.solid(x, y, z) || g.get(x, y, z) != VOX_TEAM) continue;
                bool near_right = y == 7 && x <= 3;
                bool near_left = y == 10 && x >= 3 && x <= 6;
                if (near_right || near_left) g.colour[g.index(x, y, z)] = STRAP;
            }
    g.xpiv = 5.5f, g.ypiv = 1.0f, g.zpiv = 4.0f;
    return g;
}

// Lying on its back, feet at y = 0, face up.
VoxelGrid dead_body() {
    VoxelGrid g(12, 27, 6);
    for (int x0 : {2, 7}) {
        vox_box(g, x0, 3, 0, x0 + 2, 11, 2, VOX_TEAM);
        vox_box(g, x0, 0, 0, x0 + 2, 2, 2, BOOT);
        vox_box(g, x0, 1, 3, x0 + 2, 2, 3, BOOT);
        vox_paint_box(g, x0, 0, 0, x0 + 2, 0, 3, SOLE);
    }
    vox_box(g, 2, 12, 0, 9, 20, 3, VOX_TEAM);
    vox_paint_box(g, 2, 12, 0, 9, 12, 3, BELT);
    vox_paint_box(g, 5, 12, 3, 6, 12, 3, BUCKLE);
    for (int x : {3, 8}) vox_paint_box(g, x, 13, 3, x, 20, 3, STRAP);
    for (int x0 : {0, 10}) {
        vox_box(g, x0, 13, 0, x0 + 1, 20, 1, VOX_TEAM);
        vox_box(g, x0, 11, 0, x0 + 1, 12, 1, SKIN);
    }
    vox_box(g, 3, 21, 0, 8, 26, 5, SKIN);
    for (int y : {21, 26})
        for (int x : {3, 8}) vox_box_clear(g, x, y, 0, x, y, 5);
    vox_paint_box(g, 3, 25, 0, 8, 26, 5, HELMET);
    vox_paint_box(g, 3, 21, 0, 8, 26, 1, HELMET);
    vox_paint_box(g, 4, 26, 5, 7, 26, 5, HELMET_DARK);
    g.set(4, 23, 5, EYE);
    g.set(7, 23, 5, EYE);
    vox_paint_box(g, 5, 21, 5, 6, 21, 5, LIPS);
    vox_paint_box(g, 5, 22, 5, 6, 22, 5, SKIN_DARK);
    g.xpiv = 6.0f, g.ypiv = 13.5f, g.zpiv = 3.25f;
    return g;
}

VoxelGrid intel() {
    VoxelGrid g(8, 3, 7);
    vox_box(g, 0, 0, 0, 7, 2, 4, VOX_TEAM);
    for (int x : {0, 7})
        for (int y : {0, 2}) vox_paint_box(g, x, y, 0, x, y, 4, STEEL);
    vox_paint_box(g, 0, 0, 0, 7, 2, 0, METAL);
    for (int x : {2, 5}) {
        g.set(x, 2, 4, BRASS);
        g.set(x, 0, 4, BRASS);
    }
    // Handle.
    g.set(2, 1, 5, LEATHER);
    g.set(5, 1, 5, LEATHER);
    vox_box(g, 2, 1, 6, 5, 1, 6, LEATHER);
    // Paper label on both faces.
    for (int y : {0, 2}) vox_paint_box(g, 3, y, 2, 4, y, 2, PAPER);
    g.xpiv = 4.0f, g.ypiv = 1.5f, g.zpiv = 0.0f;
    return g;
}

// A-frame tent with its entrance at the front (+y) and a pennant on the front pole.
VoxelGrid tent() {
    VoxelGrid g(13, 13, 9);
    auto half = [](int z) { return 6.0f - z * (6.0f / 7.0f); };
    for (int z = 0; z <= 7; z++)
        for (int x = 0; x < 13; x++) {
            float d = std::fabs(x - 6.0f);
            if (d > half(z) + 0.01f) continue;
            bool wall = d > half(z) - 1.2f || z == 7;
            for (int y = 0; y < 13; y++)
                if (wall || y == 0 || y == 12) g.set(x, y, z, VOX_TEAM);
        }
    // Entrance flap opened into a dark doorway.
    for (int z = 0; z <= 3; z++)
        for (int x = 0; x < 13; x++)
            if (std::fabs(x - 6.0f) <= 2.0f - z * 0.5f) g.clear(x, 12, z);
    vox_box(g, 1, 1, 0, 11, 11, 0, SHADOW); // groundsheet
    // Ridge and poles.
    vox_paint_box(g, 6, 0, 7, 6, 12, 7, WOOD_DARK);
    // The front pole stands above the doorway so the entrance stays open.
    for (int z = 0; z <= 8; z++) g.set(6, 0, z, WOOD);
    for (int z = 4; z <= 8; z++) g.set(6, 12, z, WOOD);
    vox_box(g, 7, 12, 7, 8, 12, 8, VOX_TEAM);
    // Pegs at the corners.
    for (int x : {0, 12})
        for (int y : {0, 12}) g.set(x, y, 0, WOOD_DARK);
    g.xpiv = 6.5f, g.ypiv = 6.5f, g.zpiv = 0.0f;
    return g;
}

// Guns: the pivot sits mid-length, level with the top of the receiver: the item point is
// between the hands, and in first person the gun reaches forward from the lower right.
VoxelGrid semi() {
    VoxelGrid g(3, 24, 9);
    vox_box(g, 0, 0, 2, 2, 0, 6, RUBBER); // butt plate
    vox_box(g, 0, 1, 2, 2, 3, 6, WOOD);   // stock
    vox_box(g, 0, 4, 4, 2, 7, 6, WOOD);   // wrist
    vox_box(g, 0, 4, 3, 2, 5, 3, WOOD);
    vox_box(g, 0, 8, 1, 2, 9, 3, WOOD_DARK); // pistol grip
    vox_box(g, 0, 8, 4, 2, 14, 6, METAL);    // receiver
    vox_box(g, 1, 10, 3, 1, 11, 3, METAL_DARK);
    vox_box(g, 0, 11, 1, 2, 12, 3, METAL_DARK); // magazine
    vox_box(g, 0, 15, 4, 2, 19, 5, WOOD);       // fore-end
    vox_box(g, 1, 15, 6, 1, 23, 6, METAL_DARK); // barrel
    g.set(1, 22, 7, METAL_DARK);                // front sight
    // Scope with mounts and lenses.
    g.set(1, 11, 7, METAL_DARK);
    g.set(1, 14, 7, METAL_DARK);
    vox_box(g, 1, 10, 8, 1, 15, 8, METAL_DARK);
    vox_box(g, 0, 9, 8, 2, 9, 8, METAL_DARK);
    vox_box(g, 0, 16, 8, 2, 16, 8, METAL_DARK);
    g.set(1, 9, 8, GLASS);
    g.set(1, 16, 8, GLASS);
    vox_grain(g, 0.06f, 11);
    g.xpiv = 1.5f, g.ypiv = 12.0f, g.zpiv = 7.0f;
    return g;
}

VoxelGrid smg() {
    VoxelGrid g(3, 18, 9);
    // Skeleton stock.
    vox_box(g, 1, 0, 3, 1, 0, 7, METAL);
    vox_box(g, 1, 1, 7, 1, 4, 7, METAL);
    vox_box(g, 1, 1, 3, 1, 4, 3, METAL);
    vox_box(g, 0, 5, 5, 2, 13, 7, METAL); // receiver
    vox_box(g, 0, 5, 7, 2, 13, 7, rgb_scale(METAL, 1.2f));
    vox_box(g, 0, 6, 1, 2, 7, 4, POLYMER);     // grip
    vox_box(g, 1, 8, 4, 1, 8, 4, METAL);       // trigger
    vox_box(g, 0, 9, 0, 2, 10, 4, METAL_DARK); // long magazine
    vox_box(g, 0, 10, 0, 2, 11, 1, METAL_DARK);
    // Perforated barrel shroud.
    vox_box(g, 0, 13, 5, 2, 16, 7, STEEL);
    for (int y = 13; y <= 16; y++)
        if (y % 2 == 0)
            for (int x : {0, 2}) g.set(x, y, 6, METAL_DARK);
    vox_box(g, 1, 17, 6, 1, 17, 6, METAL_DARK); // muzzle
    g.set(1, 6, 8, METAL);                      // rear sight
    g.set(1, 16, 8, METAL);                     // front sight
    g.set(2, 11, 7, STEEL_LIGHT);               // cocking handle
    vox_grain(g, 0.05f, 12);
    g.xpiv = 1.5f, g.ypiv = 9.0f, g.zpiv = 8.0f;
    return g;
}

VoxelGrid shotgun() {
    VoxelGrid g(3, 26, 7);
    vox_box(g, 0, 0, 1, 2, 0, 5, RUBBER);
    vox_box(g, 0, 1, 1, 2, 4, 5, WOOD_RED);
    vox_box(g, 0, 5, 3, 2, 8, 5, WOOD_RED);
    vox_box(g, 0, 5, 2, 2, 6, 2, WOOD_RED);
    vox_box(g, 0, 9, 3, 2, 14, 5, METAL);       // receiver
    vox_box(g, 1, 10, 2, 1, 11, 2, METAL_DARK); // trigger guard
    g.set(2, 12, 4, METAL_DARK);                // ejection port
    vox_box(g, 1, 15, 5, 1, 25, 5, METAL_DARK); // barrel
    vox_box(g, 1, 15, 4, 1, 24, 4, METAL);      // tube magazine
    // Ridged pump.
    vox_box(g, 0, 16, 3, 2, 21, 4, WOOD_DARK);
    for (int y = 16; y <= 21; y += 2)
        vox_paint_box(g, 0, y, 3, 2, y, 3, rgb_scale(WOOD_DARK, 0.75f));
    g.set(1, 25, 6, BRASS); // bead sight
    vox_grain(g, 0.06f, 13);
    g.xpiv = 1.5f, g.ypiv = 13.0f, g.zpiv = 6.0f;
    return g;
}

VoxelGrid spade() {
    VoxelGrid g(8, 28, 2);
    vox_box(g, 1, 0, 0, 6, 1, 1, WOOD_DARK); // T-grip
    vox_box(g, 3, 2, 0, 4, 17, 1, WOOD);     // shaft
    vox_box(g, 3, 17, 0, 4, 19, 1, STEEL);   // socket
    vox_box(g, 0, 19, 0, 7, 25, 0, STEEL);   // blade
    vox_box(g, 1, 26, 0, 6, 26, 0, STEEL);
    vox_box(g, 2, 27, 0, 5, 27, 0, STEEL);
    for (int x : {0, 7}) vox_box(g, x, 19, 1, x, 24, 1, STEEL_LIGHT); // raised edges
    vox_box(g, 2, 20, 0, 5, 24, 0, rgb_scale(STEEL, 0.9f));
    vox_grain(g, 0.05f, 14);
    g.xpiv = 4.0f, g.ypiv = 10.0f, g.zpiv = 1.0f;
    return g;
}

// The client replaces these colours with the chosen block colour.
VoxelGrid block() {
    VoxelGrid g(8, 8, 8);
    vox_box(g, 0, 0, 0, 7, 7, 7, 0xB0B0B0);
    g.xpiv = 4.0f, g.ypiv = 4.0f, g.zpiv = 4.0f;
    return g;
}

VoxelGrid grenade() {
    VoxelGrid g(6, 7, 8);
    // Rounded, segmented body with a team band around the middle.
    for (int z = 0; z <= 5; z++)
        for (int x = 0; x < 6; x++)
            for (int y = 0; y < 6; y++) {
                bool edge_x = x == 0 || x == 5, edge_y = y == 0 || y == 5;
                bool cap = z == 0 || z == 5;
                if (edge_x && edge_y) continue;
                if (cap && (edge_x || edge_y)) continue;
                bool groove = (x + y + z) % 2 == 0;
                g.set(x, y, z, z == 2 ? VOX_TEAM : groove ? OLIVE_DARK : OLIVE);
            }
    vox_box(g, 2, 2, 6, 3, 3, 7, STEEL); // fuse
    // Lever down the front, and the pin's ring beside the fuse.
    vox_box(g, 2, 4, 6, 3, 5, 6, STEEL_LIGHT);
    vox_box(g, 2, 6, 2, 3, 6, 5, STEEL_LIGHT);
    for (auto [x, y] : {std::pair{4, 1}, {5, 1}, {5, 2}, {5, 3}, {4, 3}})
        g.set(x, y, 7, STEEL_LIGHT);
    g.xpiv = 3.0f, g.ypiv = 3.0f, g.zpiv = 3.5f;
    return g;
}

// Glowing streaks, brightest at the head (+y).
VoxelGrid tracer(int length, uint32_t tail, uint32_t head) {
    VoxelGrid g(2, length, 2);
    for (int y = 0; y < length; y++) {
        float t = float(y) / float(length - 1);
        auto mix = [&](int shift) {
            float a = (tail >> shift) & 0xFF, b = (head >> shift) & 0xFF;
            return uint32_t(a + (b - a) * t) << shift;
        };
        vox_box(g, 0, y, 0, 1, y, 1, mix(16) | mix(8) | mix(0));
    }
    g.xpiv = 1.0f, g.ypiv = length / 2.0f, g.zpiv = 1.0f;
    return g;
}

VoxelGrid semi_casing() {
    VoxelGrid g(4, 12, 4);
    vox_cylinder_y(g, 2, 2, 2.0f, 0, 7, BRASS);
    vox_box(g, 1, 8, 0, 2, 8, 3, BRASS);
    vox_box(g, 0, 8, 1, 3, 8, 2, BRASS);
    vox_box(g, 1, 9, 1, 2, 11, 2, BRASS);
    vox_paint_box(g, 0, 0, 0, 3, 0, 3, BRASS_DARK);
    vox_paint_box(g, 1, 0, 1, 2, 0, 2, COPPER);
    vox_grain(g, 0.05f, 21);
    g.xpiv = 2.0f, g.ypiv = 6.0f, g.zpiv = 2.0f;
    return g;
}

VoxelGrid smg_casing() {
    VoxelGrid g(4, 7, 4);
    vox_cylinder_y(g, 2, 2, 2.0f, 0, 6, BRASS);
    vox_paint_box(g, 0, 0, 0, 3, 0, 3, BRASS_DARK);
    vox_paint_box(g, 1, 0, 1, 2, 0, 2, COPPER);
    vox_paint_box(g, 1, 6, 1, 2, 6, 2, rgb_scale(BRASS_DARK, 0.6f));
    vox_grain(g, 0.05f, 22);
    g.xpiv = 2.0f, g.ypiv = 3.5f, g.zpiv = 2.0f;
    return g;
}

VoxelGrid shotgun_casing() {
    VoxelGrid g(6, 13, 6);
    vox_cylinder_y(g, 3, 3, 3.0f, 0, 2, BRASS);
    vox_cylinder_y(g, 3, 3, 2.9f, 3, 12, HULL_RED);
    vox_paint_box(g, 2, 12, 2, 3, 12, 3, HULL_DARK); // crimp
    vox_paint_box(g, 2, 0, 2, 3, 0, 3, COPPER);      // primer
    vox_grain(g, 0.05f, 23);
    g.xpiv = 3.0f, g.ypiv = 6.5f, g.zpiv = 3.0f;
    return g;
}

struct ModelFile {
    const char* name;
    std::function<VoxelGrid()> build;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    file_dir_create(dir);
    const ModelFile files[] = {
        {"playerdead.kv6", dead_body},
        {"playerhead.kv6", head},
        {"playertorso.kv6", torso},
        {"playertorsoc.kv6", torso_crouched},
        {"playerarms.kv6", arms},
        {"playerleg.kv6", leg},
        {"playerlegc.kv6", leg_crouched},
        {"intel.kv6", intel},
        {"cp.kv6", tent},
        {"semi.kv6", semi},
        {"smg.kv6", smg},
        {"shotgun.kv6", shotgun},
        {"spade.kv6", spade},
        {"block.kv6", block},
        {"grenade.kv6", grenade},
        {"semitracer.kv6", [] { return tracer(18, 0xB83C10, 0xFFF4B0); }},
        {"smgtracer.kv6", [] { return tracer(12, 0xC05414, 0xFFE490); }},
        {"shotguntracer.kv6", [] { return tracer(8, 0xB03414, 0xFFC870); }},
        {"semicasing.kv6", semi_casing},
        {"smgcasing.kv6", smg_casing},
        {"shotguncasing.kv6", shotgun_casing},
    };
    for (const ModelFile& f : files) {
        std::vector<uint8_t> bytes = kv6_encode(f.build());
        if (!file_write(dir + "/" + f.name, bytes))
            log_fatal("cannot write %s/%s", dir.c_str(), f.name);
    }
    return 0;
}
