// For targets that put a map back by hand after each input: every so often the whole
// store is compared with the one it started as, so a missed cell is a finding, not a
// quiet change of every later input.
#pragma once

#include "world/vxl.h"

#include <cstdlib>
#include <cstring>

inline bool vxl_same(const VxlMap& a, const VxlMap& b) {
    if (a.width != b.width || a.height != b.height || a.depth != b.depth) return false;
    if (memcmp(a.solid, b.solid, vxl_word_count(a.width, a.height, a.depth) * 4) != 0) return false;
    size_t chunks = size_t(vxl_chunks_x(&a)) * size_t(vxl_chunks_y(&a));
    for (size_t i = 0; i < chunks; i++) {
        const VxlChunk &x = a.chunks[i], &y = b.chunks[i];
        if (x.count != y.count || memcmp(x.entries, y.entries, x.count * sizeof(VxlBlock)) != 0)
            return false;
    }
    return true;
}

// A copy of a store, entries and all (freed with vxl_free).
inline void vxl_copy(const VxlMap& from, VxlMap& to) {
    vxl_create(&to, from.width, from.height, from.depth, nullptr, 0);
    memcpy(to.solid, from.solid, vxl_word_count(from.width, from.height, from.depth) * 4);
    size_t chunks = size_t(vxl_chunks_x(&from)) * size_t(vxl_chunks_y(&from));
    for (size_t i = 0; i < chunks; i++) {
        const VxlChunk& f = from.chunks[i];
        VxlChunk& t = to.chunks[i];
        if (t.capacity < f.count) {
            t.entries = static_cast<VxlBlock*>(realloc(t.entries, f.count * sizeof(VxlBlock)));
            if (!t.entries) abort();
            t.capacity = f.count;
        }
        memcpy(t.entries, f.entries, f.count * sizeof(VxlBlock));
        t.count = f.count;
    }
}
