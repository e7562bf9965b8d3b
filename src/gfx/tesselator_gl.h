// Drawing and uploading tesselators: GL thread only.
#pragma once

#include "gfx/gpu_buffer.h"
#include "mesh/tesselator.h"

// Straight from client memory, one quad-list draw.
void tesselator_draw(const Tesselator* tess);
// Uploads the content into buf (4 vertices per quad, kind = the vertex type).
void tesselator_glx(const Tesselator* tess, GpuBuffer* buf);
