/*
 * Walks the grid from start towards end, one axis per step, so successive cells share a face. Each
 * axis keeps a count to its next crossing and the smallest moves; the walk stops at end, at the
 * cell limit or at the map's edge.
 */
#include "rules/block_line.h"

#include <algorithm>

int block_line_walk(const int32_t start[3], const int32_t end[3], BlockLineCells& out) {
    // 64-bit throughout: the end points may come from the network.
    int64_t d[3], step[3], inc[3], count[3];
    for (int i = 0; i < 3; i++) {
        d[i] = int64_t(end[i]) - start[i];
        step[i] = d[i] < 0 ? -1 : 1;
    }
    auto mag = [](int64_t v) { return v < 0 ? -v : v; };
    int dom;
    if (mag(d[0]) >= mag(d[1]) && mag(d[0]) >= mag(d[2]))
        dom = 0;
    else if (mag(d[1]) > mag(d[0]) && mag(d[1]) >= mag(d[2]))
        dom = 1;
    else
        dom = 2;
    for (int i = 0; i < 3; i++) {
        int64_t first;
        if (i == dom) {
            inc[i] = 1024;
            first = 512;
        } else if (d[i] != 0) {
            // For d = (4, 2, 0), x advances by 1024 and y by 4 * 1024 / 2 = 2048, so y steps half
            // as often.
            inc[i] = mag(d[dom] * 1024 / d[i]);
            first = inc[i] >> 1;
        } else {
            inc[i] = 0x1FFFFF;
            first = 0xFFFFF;
        }
        count[i] = d[i] < 0 ? first : inc[i] - first;
    }
    int64_t c[3] = {start[0], start[1], start[2]};
    const int64_t limit[3] = {511, 511, 63};
    int n = 0;
    for (;;) {
        out[n++] = BlockCell{int(c[0]), int(c[1]), int(c[2])};
        if (n == BLOCK_LINE_MAX) return n;
        if (c[0] == end[0] && c[1] == end[1] && c[2] == end[2]) return n;
        int axis;
        // Ties go to z first, then to y over x.
        if (count[2] <= std::min(count[0], count[1]))
            axis = 2;
        else if (count[0] < count[1])
            axis = 0;
        else
            axis = 1;
        c[axis] += step[axis];
        if (c[axis] < 0 || c[axis] > limit[axis]) return n;
        count[axis] += inc[axis];
    }
}
