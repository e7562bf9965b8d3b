// Voxel models for the picture tests, sized like the game's own: body parts in team
// voxels, items each in a hue of its own, so a picture tells them apart.
#pragma once

#include "gfx/kv6_draw.h"

#include <cstdint>

// A box of voxels of one colour (0: team voxels), pivot given with z from the bottom.
inline void model_box(KV6Model* m, int xs, int ys, int zs, float xp, float yp, float zp,
                      float scale, uint32_t rgb) {
    *m = KV6Model{};
    m->xsiz = uint16_t(xs), m->ysiz = uint16_t(ys), m->zsiz = uint16_t(zs);
    m->xpiv = xp, m->ypiv = yp, m->zpiv = zp;
    m->scale = scale;
    for (int x = 0; x < xs; x++)
        for (int y = 0; y < ys; y++)
            for (int z = zs - 1; z >= 0; z--)
                m->voxels.push_back({uint16_t(x), uint16_t(y), uint16_t(z), 63, rgb | 255u << 24});
}

// Item colours, one hue each.
inline constexpr uint32_t MAGENTA = 0xFF00FF, YELLOW = 0xFFFF00, CYAN = 0x00FFFF, ORANGE = 0xFF8000,
                          PURPLE = 0x8000FF;

// Body parts in team voxels, shaped like the game's models; items in their own colours.
inline void fixture_models() {
    Kv6Models& k = kv6_models;
    model_box(&k.playerhead, 6, 6, 6, 2.5f, 2.5f, 0.5f, 0.1f, 0);
    model_box(&k.playertorso, 8, 4, 9, 3.5f, 1.5f, 9.5f, 0.1f, 0);
    model_box(&k.playertorsoc, 8, 8, 7, 3.5f, 6.5f, 6.5f, 0.1f, 0);
    model_box(&k.playerleg, 3, 5, 12, 1, 1.5f, 12, 0.1f, 0);
    model_box(&k.playerlegc, 3, 7, 8, 1, 1.5f, 7, 0.1f, 0);
    model_box(&k.playerarms, 12, 13, 3, 6, 3, 1.5f, 0.1f, 0);
    model_box(&k.playerdead, 12, 27, 6, 6, 13.5f, 0, 0.1f, 0);
    model_box(&k.intel, 8, 3, 7, 4, 1.5f, 0, 0.2f, 0);
    model_box(&k.cp, 13, 13, 9, 6.5f, 6.5f, 0, 0.278f, 0);
    model_box(&k.semi, 3, 24, 8, 1.5f, 4, 4, 0.05f, MAGENTA);
    model_box(&k.smg, 3, 18, 9, 1.5f, 4, 4.5f, 0.05f, YELLOW);
    model_box(&k.shotgun, 3, 26, 6, 1.5f, 4, 3, 0.05f, CYAN);
    model_box(&k.spade, 8, 28, 2, 4, 4, 1, 0.05f, ORANGE);
    model_box(&k.block, 8, 8, 8, 4, 4, 4, 0.05f, 0x808080);
    k.block.tinted = 1;
    model_box(&k.grenade, 6, 7, 8, 3, 3.5f, 4, 0.05f, PURPLE);
}
