/*
 * Turns a clip matrix into six normalised planes and sorts boxes by them, stopping at the first
 * plane with all eight corners behind it.
 */
#include "mesh/frustum.h"

#include <cmath>

Frustum frustum_planes;

void frustum_extract(Frustum* f, const glm::mat4& m) {
    // Rows of the column-major matrix: left, right, bottom, top, near, far.
    for (int p = 0; p < 6; p++) {
        int row = p / 2;
        float sign = (p % 2) ? -1.0f : 1.0f;
        float* out = f->planes[p];
        // In clip space a visible point has −w < x < w, so w + x and w − x give the left and right
        // planes; y and z work alike.
        for (int k = 0; k < 4; k++) out[k] = m[k][3] + sign * m[k][row];
        float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (len > 0)
            for (int k = 0; k < 4; k++) out[k] /= len;
    }
}

int frustum_box_test(const Frustum& f, float cx, float y0, float cz, float half, float height) {
    const float xs[2] = {cx - half, cx + half};
    const float ys[2] = {y0 - half, y0 + height};
    const float zs[2] = {cz - half, cz + half};
    int inside_planes = 0;
    for (int p = 0; p < 6; p++) {
        const float* pl = f.planes[p];
        int in = 0;
        for (int i = 0; i < 8; i++) {
            float d = pl[0] * xs[i & 1] + pl[1] * ys[(i >> 1) & 1] + pl[2] * zs[i >> 2] + pl[3];
            if (d > 0) in++;
        }
        // A box beyond a frustum corner may have no single plane that rejects it, and then counts
        // as intersecting.
        if (in == 0) return FRUSTUM_OUTSIDE;
        if (in == 8) inside_planes++;
    }
    return inside_planes == 6 ? FRUSTUM_INSIDE : FRUSTUM_INTERSECTS;
}
