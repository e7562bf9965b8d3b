/*
 * Stores a block map as one solid bit per cell plus sorted colour lists for exposed cells, and
 * converts it to and from VXL bytes. Loading starts from solid rock and carves out the air that
 * the spans give, while encoding walks the same columns and joins bits and colours back into
 * spans. An edit changes one bit, then adds or drops entries for the face neighbours whose
 * exposure it changed. Keys must stay sorted within a chunk, since lookups use a binary search and
 * the encoder reads each list once from front to back.
 */
#include "world/vxl.h"

#include "core/file.h"
#include "core/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t INITIAL_ENTRIES = 512;
constexpr uint32_t MIN_ENTRIES = 8;

// z runs fastest, so a column is one unbroken stretch of bits. With depth 64 and width 512, column
// (3, 1) starts at 64 * 515 = 32960; at other depths a column can start in the middle of a word.
size_t bit_of(const VxlMap* m, int x, int y, int z) {
    return size_t(z) + size_t(m->depth) * (size_t(x) + size_t(m->width) * size_t(y));
}
bool bit_get(const uint32_t* s, size_t i) {
    return s[i >> 5] >> (i & 31) & 1u;
}
void bit_set(uint32_t* s, size_t i) {
    s[i >> 5] |= 1u << (i & 31);
}
void bit_clear(uint32_t* s, size_t i) {
    s[i >> 5] &= ~(1u << (i & 31));
}

// Clears bits [from, to), a word at a time.
void bits_clear_range(uint32_t* s, size_t from, size_t to) {
    if (from >= to) return;
    size_t first = from >> 5, last = (to - 1) >> 5;
    // head covers the bits from the start upwards and tail those up to the end. For [5, 40) that
    // clears bits 5 to 31 of word 0 and bits 0 to 7 of word 1.
    uint32_t head = ~0u << (from & 31);
    uint32_t tail = ~0u >> (31 - ((to - 1) & 31));
    if (first == last) {
        s[first] &= ~(head & tail);
        return;
    }
    s[first] &= ~head;
    for (size_t i = first + 1; i < last; i++) s[i] = 0;
    s[last] &= ~tail;
}

int wrap(int v, int n) {
    int r = v % n;
    return r < 0 ? r + n : r;
}

bool inside(const VxlMap* m, int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < m->width && y < m->height && z < m->depth;
}

VxlChunk* chunk_of(const VxlMap* m, int x, int y) {
    return &m->chunks[size_t(y >> 4) * size_t(vxl_chunks_x(m)) + size_t(x >> 4)];
}

// realloc may move the list, so a pointer into entries is stale after this call. capacity must not
// be below count.
void entries_resize(VxlChunk* c, uint32_t capacity) {
    void* p = realloc(c->entries, size_t(capacity) * sizeof(VxlBlock));
    if (!p) CW_ALLOC_FAILED();
    c->entries = static_cast<VxlBlock*>(p);
    c->capacity = capacity;
}

VxlBlock* entry_find(const VxlChunk* c, uint32_t key) {
    VxlBlock* end = c->entries + c->count;
    VxlBlock* e = std::lower_bound(c->entries, end, key,
                                   [](const VxlBlock& b, uint32_t k) { return b.key < k; });
    return e != end && e->key == key ? e : nullptr;
}

// Appends without searching; only for keys above every stored key.
void entry_append(VxlChunk* c, uint32_t key, uint32_t color) {
    if (c->count == c->capacity) entries_resize(c, std::max(c->capacity * 2, MIN_ENTRIES));
    c->entries[c->count++] = VxlBlock{key, color};
}

void entry_insert(VxlChunk* c, uint32_t key, uint32_t color) {
    VxlBlock* end = c->entries + c->count;
    VxlBlock* e = std::lower_bound(c->entries, end, key,
                                   [](const VxlBlock& b, uint32_t k) { return b.key < k; });
    if (e != end && e->key == key) {
        e->color = color;
        return;
    }
    // The position is kept as an index because growing the list can move it and leave e dangling.
    size_t at = size_t(e - c->entries);
    if (c->count == c->capacity) entries_resize(c, std::max(c->capacity * 2, MIN_ENTRIES));
    memmove(c->entries + at + 1, c->entries + at, (c->count - at) * sizeof(VxlBlock));
    c->entries[at] = VxlBlock{key, color};
    c->count++;
}

void entry_delete(VxlChunk* c, uint32_t key) {
    VxlBlock* e = entry_find(c, key);
    if (!e) return;
    size_t at = size_t(e - c->entries);
    memmove(c->entries + at, c->entries + at + 1, (c->count - at - 1) * sizeof(VxlBlock));
    // The list halves once it is at most a quarter full: with 512 slots that happens at 128
    // entries and leaves 256. The spare half keeps alternating inserts and deletes from resizing
    // every time.
    c->count--;
    // Never below a small floor, so an emptied chunk can grow again.
    if (c->capacity >= 4 * c->count && c->capacity / 2 >= MIN_ENTRIES)
        entries_resize(c, c->capacity / 2);
}

bool sizes_valid(int w, int h, int d) {
    return w >= 1 && h >= 1 && d >= 1 && w <= VXL_MAX_SIDE && h <= VXL_MAX_SIDE &&
           d <= VXL_MAX_DEPTH;
}

// Allocates the record with zeroed bits and empty chunks.
void map_alloc(VxlMap* m, int w, int h, int d) {
    *m = VxlMap{w, h, d, nullptr, nullptr};
    size_t chunks = size_t(vxl_chunks_x(m)) * size_t(vxl_chunks_y(m));
    m->chunks = static_cast<VxlChunk*>(calloc(chunks, sizeof(VxlChunk)));
    m->solid = static_cast<uint32_t*>(calloc(vxl_word_count(w, h, d), sizeof(uint32_t)));
    if (!m->chunks || !m->solid) CW_ALLOC_FAILED();
    for (size_t i = 0; i < chunks; i++) entries_resize(&m->chunks[i], INITIAL_ENTRIES);
}

void set_all_bits(VxlMap* m) {
    size_t cells = size_t(m->width) * size_t(m->height) * size_t(m->depth);
    memset(m->solid, 0xFF, (cells / 32) * sizeof(uint32_t));
    if (cells & 31) m->solid[cells / 32] = (1u << (cells & 31)) - 1;
}

// Cells exposed only across the map edge get an entry: a file gives them none. Column
// by column (the result does not depend on the order), so each column is read once.
void wrap_pass(VxlMap* m) {
    int w = m->width, h = m->height;
    // Compares two columns that touch across the map edge. Where just one of them is solid at z,
    // that cell is exposed and needs an entry, but a colour it already has is kept.
    auto fix = [m](int ax, int ay, int bx, int by) {
        const size_t a0 = bit_of(m, ax, ay, 0), b0 = bit_of(m, bx, by, 0);
        for (int z = 0; z < m->depth; z++) {
            bool a = bit_get(m->solid, a0 + size_t(z)), b = bit_get(m->solid, b0 + size_t(z));
            if (a == b) continue;
            int x = a ? ax : bx, y = a ? ay : by;
            VxlChunk* c = chunk_of(m, x, y);
            uint32_t key = vxl_key(x, y, z);
            if (!entry_find(c, key)) entry_insert(c, key, VXL_DEFAULT_COLOR);
        }
    };
    if (h > 1)
        for (int x = 0; x < w; x++) fix(x, 0, x, h - 1);
    if (w > 1)
        for (int y = 0; y < h; y++) fix(0, y, w - 1, y);
}

uint32_t read_word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads one column's spans starting at *offset. Every span must lie inside the column
// and the data, and its cells must come strictly below the cells already read, which
// keeps the entries sorted, unique and on solid cells.
bool read_column(VxlMap* m, int x, int y, const uint8_t* data, size_t n, size_t* offset) {
    const int d = m->depth;
    VxlChunk* c = chunk_of(m, x, y);
    const size_t base = bit_of(m, x, y, 0);
    size_t off = *offset;
    int floor = 0; // lowest z the rest of the column may touch
    for (;;) {
        // Tested by subtraction because off + 4 could overflow; n < 4 is ruled out first so that n
        // - 4 cannot wrap.
        if (n < 4 || off > n - 4) return false;
        const int N = data[off], S = data[off + 1], E = data[off + 2], A = data[off + 3];
        // E may be S - 1, which means a span with no top colours; anything lower is malformed.
        if (S >= d || E >= d || A >= d || E + 1 < S) return false;
        const int top = E - S + 1;
        // N counts words including the header. The last span has N = 0, so its length comes from
        // its top run alone.
        const size_t length = N ? size_t(N) * 4 : size_t(top) * 4 + 4;
        if (N && N < top + 1) return false;
        if (length > n - off) return false;

        if (A < S) {
            if (A < floor) return false;
            bits_clear_range(m->solid, base + size_t(A), base + size_t(S));
            floor = S;
        }
        if (top > 0) {
            if (S < floor) return false;
            for (int z = S; z <= E; z++)
                entry_append(c, vxl_key(x, y, z), read_word(data + off + 4 + 4 * size_t(z - S)));
            floor = E + 1;
        }
        if (N == 0) {
            *offset = off + length;
            return true;
        }
        const size_t next = off + length;
        if (n - next < 4) return false;
        const int next_a = data[next + 3];
        // The words left after the header and top colours belong to the cells just above the next
        // span's air. With N = 6, S = 10 and E = 12 two are left, and a next air start of 32 puts
        // them at z 30 and 31.
        const int bottom = N - 1 - top;
        if (bottom > 0) {
            if (next_a >= d || next_a - bottom < floor) return false;
            for (int i = 0; i < bottom; i++)
                entry_append(c, vxl_key(x, y, next_a - bottom + i),
                             read_word(data + off + 4 + 4 * size_t(top + i)));
            floor = next_a;
        }
        off = next;
    }
}

// First z >= from whose bit is set in one of the column's 4 x 64-bit sets, or limit.
int next_bit(const uint64_t* set, int from, int limit) {
    // Drops the bits below from, then moves on a whole word at a time: from 70 the search reads
    // word 1 shifted by 6 and continues at 128.
    while (from < limit) {
        uint64_t w = set[from >> 6] >> (from & 63);
        if (w) return std::min(limit, from + __builtin_ctzll(w));
        from = (from | 63) + 1;
    }
    return limit;
}

bool column_solid(const VxlMap* m, size_t base, int z) {
    return bit_get(m->solid, base + z);
}

} // namespace

// Needs a fresh or freed record, since an old one's memory would be lost. When the data is
// malformed it returns 0 with the half-read record still allocated, so the caller must still call
// vxl_free.
int vxl_create(VxlMap* map, int width, int height, int depth, const uint8_t* data, size_t length) {
    if (!sizes_valid(width, height, depth)) {
        *map = VxlMap{};
        log_error("map size %ix%ix%i not supported", width, height, depth);
        return 0;
    }
    map_alloc(map, width, height, depth);
    if (!data || length == 0) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                bit_set(map->solid, bit_of(map, x, y, depth - 1));
                entry_append(chunk_of(map, x, y), vxl_key(x, y, depth - 1), VXL_DEFAULT_COLOR);
            }
        return 1;
    }
    // Spans only describe air and coloured cells; solid cells that no span mentions stay as set
    // here and have no entry.
    set_all_bits(map);
    size_t offset = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (!read_column(map, x, y, data, length, &offset)) return 0;
    // Has to wait for the last column: it compares opposite edges, and entries inserted earlier
    // could break the rising order that entry_append relies on.
    wrap_pass(map);
    return 1;
}

void vxl_free(VxlMap* map) {
    if (map->chunks) {
        size_t chunks = size_t(vxl_chunks_x(map)) * size_t(vxl_chunks_y(map));
        for (size_t i = 0; i < chunks; i++) free(map->chunks[i].entries);
    }
    free(map->chunks);
    free(map->solid);
    *map = VxlMap{};
}

bool vxl_is_solid(const VxlMap* map, int x, int y, int z) {
    if (z < 0) return false;
    if (!map || !map->solid || z >= map->depth) return true;
    return bit_get(map->solid, bit_of(map, wrap(x, map->width), wrap(y, map->height), z));
}

// Unlike vxl_is_solid this does not wrap x and y. A hidden solid cell has no entry and reads as
// the default colour, while 0 stands for air or outside but can also be a stored black.
uint32_t vxl_get_color(const VxlMap* map, int x, int y, int z) {
    if (!map || !map->solid || !inside(map, x, y, z)) return 0;
    if (!bit_get(map->solid, bit_of(map, x, y, z))) return 0;
    const VxlBlock* e = entry_find(chunk_of(map, x, y), vxl_key(x, y, z));
    return e ? e->color & 0xFFFFFF : VXL_DEFAULT_COLOR;
}

// Tests only the surroundings, so the caller must know that the cell itself is solid. The bottom
// layer does not count as exposed from below.
bool vxl_is_surface(const VxlMap* map, int x, int y, int z) {
    if (z <= 0) return true;
    if (!vxl_is_solid(map, x, y, z - 1)) return true;
    if (!map || !map->solid) return false;
    if (z + 1 < map->depth && !vxl_is_solid(map, x, y, z + 1)) return true;
    if (z >= map->depth) return false;
    // Wrapped first, so x + 1 cannot overflow for any caller's x.
    x = wrap(x, map->width);
    y = wrap(y, map->height);
    return !vxl_is_solid(map, x + 1, y, z) || !vxl_is_solid(map, x - 1, y, z) ||
           !vxl_is_solid(map, x, y + 1, z) || !vxl_is_solid(map, x, y - 1, z);
}

void vxl_set_block(VxlMap* map, int x, int y, int z, uint32_t color) {
    if (!map || !map->solid || !inside(map, x, y, z)) return;
    bit_set(map->solid, bit_of(map, x, y, z));
    // A buried cell's colour is dropped; for a cell that is already solid and exposed this just
    // replaces the colour.
    if (vxl_is_surface(map, x, y, z)) entry_insert(chunk_of(map, x, y), vxl_key(x, y, z), color);
    const int n[6][3] = {{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z},
                         {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}};
    // The new block can only hide cells that share a face with it. Those now closed in on all
    // sides lose their entry, and their colour with it.
    for (const auto& p : n) {
        if (p[2] < 0 || p[2] >= map->depth) continue;
        int nx = wrap(p[0], map->width), ny = wrap(p[1], map->height);
        if (vxl_is_solid(map, nx, ny, p[2]) && !vxl_is_surface(map, nx, ny, p[2]))
            entry_delete(chunk_of(map, nx, ny), vxl_key(nx, ny, p[2]));
    }
}

void vxl_set_air(VxlMap* map, int x, int y, int z) {
    if (!map || !map->solid || x < 0 || y < 0 || z < 0 || x >= map->width || y >= map->height ||
        z >= map->depth - 1)
        return;
    int n[6][3] = {{x, y + 1, z}, {x, y - 1, z}, {x + 1, y, z},
                   {x - 1, y, z}, {x, y, z + 1}, {x, y, z - 1}};
    // Noted before the bit is cleared, because afterwards a newly exposed cell could not be told
    // from one that was exposed before, whose colour the default would overwrite.
    bool hidden[6] = {};
    for (int i = 0; i < 6; i++) {
        n[i][0] = wrap(n[i][0], map->width);
        n[i][1] = wrap(n[i][1], map->height);
        if (n[i][2] < 0) continue;
        hidden[i] = vxl_is_solid(map, n[i][0], n[i][1], n[i][2]) &&
                    !vxl_is_surface(map, n[i][0], n[i][1], n[i][2]);
    }
    entry_delete(chunk_of(map, x, y), vxl_key(x, y, z));
    bit_clear(map->solid, bit_of(map, x, y, z));
    for (int i = 0; i < 6; i++)
        if (hidden[i] && vxl_is_surface(map, n[i][0], n[i][1], n[i][2]))
            entry_insert(chunk_of(map, n[i][0], n[i][1]), vxl_key(n[i][0], n[i][1], n[i][2]),
                         VXL_DEFAULT_COLOR);
}

void vxl_encode(const VxlMap* map, std::vector<uint8_t>& out) {
    if (!map || !map->solid) return;
    const int d = map->depth;
    // One read position per chunk: the columns of a chunk come up in key order, so each list is
    // walked once with no search.
    std::vector<uint32_t> cursor(size_t(vxl_chunks_x(map)) * size_t(vxl_chunks_y(map)), 0);
    uint32_t color[VXL_MAX_DEPTH + 1];
    // A column has at most one header per cell plus one, and one colour per cell.
    uint8_t column[4 * (2 * VXL_MAX_DEPTH + 2)];
    out.reserve(out.size() + size_t(map->width) * size_t(map->height) * 16);
    for (int y = 0; y < map->height; y++) {
        for (int x = 0; x < map->width; x++) {
            const VxlChunk* c = chunk_of(map, x, y);
            uint32_t& at = cursor[size_t(c - map->chunks)];
            const uint32_t first = vxl_key(x, y, 0), last = vxl_key(x, y, 0xFF);
            const size_t base = bit_of(map, x, y, 0);
            // The column's solid cells and coloured cells as bit sets; bits from d on
            // stay clear, so the runs below stop at the bottom.
            uint64_t solid[4] = {0, 0, 0, 0}, has[4] = {0, 0, 0, 0};
            if ((base & 31) == 0) {
                for (int w = 0; w < (d + 31) / 32; w++)
                    solid[w >> 1] |= uint64_t(map->solid[(base >> 5) + size_t(w)])
                                     << (32 * (w & 1));
                // The last word can hold bits of the next column. With d = 40, column 4 starts at
                // bit 160, and bits 40 to 63 of solid[0] belong to column 5.
                for (int w = 0; w < 4; w++) {
                    int lo = 64 * w;
                    if (d <= lo)
                        solid[w] = 0;
                    else if (d < lo + 64)
                        solid[w] &= (1ull << (d - lo)) - 1;
                }
            } else {
                for (int z = 0; z < d; z++)
                    if (column_solid(map, base, z)) solid[z >> 6] |= 1ull << (z & 63);
            }
            auto is_solid = [&solid](int z) { return solid[z >> 6] >> (z & 63) & 1; };
            auto is_coloured = [&has](int z) { return has[z >> 6] >> (z & 63) & 1; };
            while (at < c->count && c->entries[at].key <= last) {
                const VxlBlock& e = c->entries[at++];
                if (e.key < first) continue;
                int z = vxl_key_z(e.key);
                if (z >= d || !is_solid(z)) continue;
                has[z >> 6] |= 1ull << (z & 63);
                color[z] = e.color;
            }

            uint8_t* p = column;
            auto word = [&p](uint32_t rgb) {
                p[0] = uint8_t(rgb);
                p[1] = uint8_t(rgb >> 8);
                p[2] = uint8_t(rgb >> 16);
                p[3] = 0x7F;
                p += 4;
            };
            // Stops of the scans below: solid cells; uncoloured cells; the ends of
            // hidden runs (empty or coloured cells).
            uint64_t uncoloured[4], hidden_end[4];
            // Where the current span's air begins; it rises with every span, so the loop ends.
            int a = 0;
            auto refresh = [&] {
                for (int w = 0; w < 4; w++) {
                    uncoloured[w] = ~has[w];
                    hidden_end[w] = ~solid[w] | has[w];
                }
            };
            refresh();
            for (;;) {
                int s = next_bit(solid, a, d);
                // The bottom layer is always solid; a broken store still ends the column.
                if (s >= d) s = d - 1;
                // A cell open from above always has an entry in a sound store; a store
                // left half-read may lack it, and a span at z = 0 cannot be written
                // without a colour, so such a cell is written in the default colour.
                if ((s == 0 || !is_solid(s - 1)) && !is_coloured(s)) {
                    has[s >> 6] |= 1ull << (s & 63);
                    color[s] = VXL_DEFAULT_COLOR;
                    refresh();
                }
                // With an uncoloured s, e becomes s - 1 and top 0, the empty run that read_column
                // accepts.
                int e = next_bit(uncoloured, s, d + 1) - 1;
                const int top = e - s + 1;
                int f = next_bit(hidden_end, e + 1, d);

                auto header = [&](int words) {
                    p[0] = uint8_t(words);
                    p[1] = uint8_t(s);
                    p[2] = uint8_t(e);
                    p[3] = uint8_t(a);
                    p += 4;
                    for (int z = s; z <= e; z++) word(color[z]);
                };
                // Only hidden solid cells are left, or nothing at all, so this span ends the
                // column with N = 0.
                if (f >= d) {
                    header(0);
                    break;
                }
                if (is_coloured(f)) {
                    int g = next_bit(uncoloured, f, d + 1);
                    // Bottom colours are placed by the next span's air start, so they need a cell
                    // below them. With air at 0 to 9, colours at 10 to 12 and 30 to 31, hidden
                    // cells between and air from 32, N is 3 + 2 + 1 = 6 and a becomes 32.
                    if (g < d) {
                        header(top + (g - f) + 1);
                        for (int z = f; z < g; z++) word(color[z]);
                        a = g;
                        continue;
                    }
                }
                // No bottom run is written here. If f is coloured, as in a run that reaches the
                // bottom of the map, the next span starts at f with no air and takes those cells
                // as top colours.
                header(top + 1);
                a = f;
            }
            out.insert(out.end(), column, p);
        }
    }
}

size_t vxl_write_file(const VxlMap* map, const char* path) {
    std::vector<uint8_t> bytes;
    vxl_encode(map, bytes);
    if (!file_write(path, std::span<const uint8_t>(bytes))) {
        log_error("could not write map file %s", path);
        return 0;
    }
    return bytes.size();
}

int vxl_create_from_solid(VxlMap* map, int width, int height, int depth,
                          std::span<const uint32_t> solid,
                          uint32_t (*color)(void* user, int x, int y, int z), void* user) {
    if (!sizes_valid(width, height, depth) || solid.size() < vxl_word_count(width, height, depth)) {
        *map = VxlMap{};
        return 0;
    }
    map_alloc(map, width, height, depth);
    memcpy(map->solid, solid.data(), vxl_word_count(width, height, depth) * sizeof(uint32_t));
    size_t cells = size_t(width) * size_t(height) * size_t(depth);
    if (cells & 31) map->solid[cells / 32] &= (1u << (cells & 31)) - 1;
    // The bottom layer is filled before the surface test, which would otherwise see air under the
    // cells above it.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) bit_set(map->solid, bit_of(map, x, y, depth - 1));

    if (depth == 64) {
        // One 64-bit word per column: the surface rule as word operations.
        auto column = [map, width, height](int x, int y) {
            size_t i = size_t(wrap(x, width)) + size_t(width) * size_t(wrap(y, height));
            return uint64_t(map->solid[2 * i]) | uint64_t(map->solid[2 * i + 1]) << 32;
        };
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                uint64_t c = column(x, y);
                // Shifting left lines each cell up with the one above, and the 0 that enters at
                // bit 0 marks the top cell as open. Shifting right does the same for the cell
                // below, where the mask keeps the 0 entering at bit 63 from exposing the floor.
                uint64_t open = ~(c << 1) | (~(c >> 1) & (~0ull >> 1)) | ~column(x + 1, y) |
                                ~column(x - 1, y) | ~column(x, y + 1) | ~column(x, y - 1);
                uint64_t surface = c & open;
                VxlChunk* ch = chunk_of(map, x, y);
                while (surface) {
                    int z = __builtin_ctzll(surface);
                    surface &= surface - 1;
                    entry_append(ch, vxl_key(x, y, z), color(user, x, y, z) & 0xFFFFFF);
                }
            }
        return 1;
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            VxlChunk* ch = chunk_of(map, x, y);
            for (int z = 0; z < depth; z++)
                if (bit_get(map->solid, bit_of(map, x, y, z)) && vxl_is_surface(map, x, y, z))
                    entry_append(ch, vxl_key(x, y, z), color(user, x, y, z) & 0xFFFFFF);
        }
    return 1;
}

// Copies the solid bits of the whole map but the colours of only the chunk holding column (x, y),
// so it can be read without the map. Earlier content of the snapshot is overwritten, not freed.
void vxl_chunk_snapshot(const VxlMap* map, VxlChunkSnapshot* snapshot, int x, int y) {
    *snapshot = VxlChunkSnapshot{};
    if (!map || !map->solid || x < 0 || y < 0 || x >= map->width || y >= map->height) return;
    snapshot->width = map->width;
    snapshot->height = map->height;
    snapshot->depth = map->depth;
    size_t words = vxl_word_count(map->width, map->height, map->depth);
    snapshot->solid = static_cast<uint32_t*>(malloc(words * sizeof(uint32_t)));
    if (!snapshot->solid) CW_ALLOC_FAILED();
    memcpy(snapshot->solid, map->solid, words * sizeof(uint32_t));
    const VxlChunk* c = chunk_of(map, x, y);
    // malloc(0) may return null, which would look like a failed allocation.
    if (c->count) {
        snapshot->entries = static_cast<VxlBlock*>(malloc(c->count * sizeof(VxlBlock)));
        if (!snapshot->entries) CW_ALLOC_FAILED();
        memcpy(snapshot->entries, c->entries, c->count * sizeof(VxlBlock));
    }
    snapshot->count = c->count;
}

void vxl_snapshot_free(VxlChunkSnapshot* snapshot) {
    free(snapshot->solid);
    free(snapshot->entries);
    *snapshot = VxlChunkSnapshot{};
}

bool vxl_snapshot_is_solid(const VxlChunkSnapshot* s, int x, int y, int z) {
    if (!s->solid) return true;
    // As unsigned, a negative coordinate becomes huge, so one comparison covers both ends. Outside
    // counts as solid here, even above the top, and x and y do not wrap.
    if (unsigned(x) >= unsigned(s->width) || unsigned(y) >= unsigned(s->height) ||
        unsigned(z) >= unsigned(s->depth))
        return true;
    size_t i = size_t(z) + size_t(s->depth) * (size_t(x) + size_t(s->width) * size_t(y));
    return bit_get(s->solid, i);
}

// Returns 0 for a solid cell without an entry, where vxl_get_color gives the default colour, and
// for cells of other chunks.
uint32_t vxl_snapshot_get_color(const VxlChunkSnapshot* s, int x, int y, int z) {
    if (unsigned(x) >= unsigned(s->width) || unsigned(y) >= unsigned(s->height) ||
        unsigned(z) >= unsigned(s->depth) || !s->count)
        return 0;
    uint32_t key = vxl_key(x, y, z);
    const VxlBlock* begin = s->entries;
    const VxlBlock* end = begin + s->count;
    const VxlBlock* e =
        std::lower_bound(begin, end, key, [](const VxlBlock& b, uint32_t k) { return b.key < k; });
    return e != end && e->key == key ? e->color & 0xFFFFFF : 0;
}
