// The drawing side of the map module (GL thread only): falling debris and the block
// damage overlay. Kept out of the world's folder so the store and the server need no GL.
#pragma once

#include "mesh/tesselator.h"

// Wires the release of debris buffers (world_seams); once after the GL context exists.
void map_draw_init();
// Draws every falling group with blending: depth first, then colour, so only the
// nearest faces of the see-through group show. Uploads a group on its first draw.
void map_debris_draw();
// The damage overlay: the six faces of each damaged cell still shown (see map_damage_fill in
// world/map.h), black with the damage's alpha, to tess
// (16-bit vertices).
void map_damage_fill(Tesselator* tess, double now);
