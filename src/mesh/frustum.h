// The six clip planes of the view and the box test chunk and player culling use.
#pragma once

#include <glm/mat4x4.hpp>

enum FrustumResult {
    FRUSTUM_OUTSIDE = 0,
    FRUSTUM_INTERSECTS = 1,
    FRUSTUM_INSIDE = 2,
};

// Planes (a, b, c, d), normalised by |(a, b, c)|; a point p is inside when
// a·x + b·y + c·z + d > 0 for every plane.
struct Frustum {
    float planes[6][4];
};

// Rebuilt once a frame by the renderer from projection × view × model.
extern Frustum frustum_planes;

void frustum_extract(Frustum* f, const glm::mat4& clip);

// The box x ∈ [cx − half, cx + half], y ∈ [y0 − half, y0 + height], z ∈ [cz − half, cz + half].
int frustum_box_test(const Frustum& f, float cx, float y0, float cz, float half, float height);
inline int frustum_box_test(float cx, float y0, float cz, float half, float height) {
    return frustum_box_test(frustum_planes, cx, y0, cz, half, height);
}
