// The VXL reader on a small map: the first three input bytes give width, height and
// depth (a full map costs hundreds of times more per input and reads its columns with
// the same code), the rest is the file. Whatever it reads is a sound store; written
// back and read again it is the same map, and a second write gives the same bytes.
#include "fuzz.h"
#include "world/vxl.h"

#include <cstring>
#include <vector>

namespace {

struct Map {
    VxlMap m{};
    ~Map() { vxl_free(&m); }
};

// Entries sorted, unique, in their chunk and on solid cells; the bottom layer solid.
void check_sound(const VxlMap& m) {
    for (int cy = 0; cy < vxl_chunks_y(&m); cy++)
        for (int cx = 0; cx < vxl_chunks_x(&m); cx++) {
            const VxlChunk& c = m.chunks[cy * vxl_chunks_x(&m) + cx];
            FUZZ_CHECK(c.count <= c.capacity);
            for (uint32_t i = 0; i < c.count; i++) {
                uint32_t k = c.entries[i].key;
                if (i) FUZZ_CHECK(c.entries[i - 1].key < k);
                int x = vxl_key_x(k), y = vxl_key_y(k), z = vxl_key_z(k);
                FUZZ_CHECK(x >> 4 == cx && y >> 4 == cy && x < m.width && y < m.height);
                FUZZ_CHECK(z < m.depth && vxl_is_solid(&m, x, y, z));
            }
        }
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) FUZZ_CHECK(vxl_is_solid(&m, x, y, m.depth - 1));
}

// The colour every reader sees: entries in another colour than the default (a solid
// cell without entry reads as the default colour).
std::vector<VxlBlock> colours(const VxlMap& m) {
    std::vector<VxlBlock> out;
    for (int i = 0; i < vxl_chunks_x(&m) * vxl_chunks_y(&m); i++) {
        const VxlChunk& c = m.chunks[i];
        for (uint32_t k = 0; k < c.count; k++) {
            uint32_t rgb = c.entries[k].color & 0xFFFFFF;
            if (rgb != VXL_DEFAULT_COLOR) out.push_back({c.entries[k].key, rgb});
        }
    }
    return out;
}

void check_same_map(const VxlMap& a, const VxlMap& b) {
    size_t words = vxl_word_count(a.width, a.height, a.depth);
    FUZZ_CHECK(memcmp(a.solid, b.solid, words * sizeof(uint32_t)) == 0);
    std::vector<VxlBlock> ca = colours(a), cb = colours(b);
    FUZZ_CHECK(ca.size() == cb.size());
    for (size_t i = 0; i < ca.size(); i++)
        FUZZ_CHECK(ca[i].key == cb[i].key && ca[i].color == cb[i].color);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Up to 20 x 20 columns (a chunk edge inside) of the usual 64 cells or fewer, or 6 x 6
    // deeper ones: every input stays within some ten thousand cells.
    const int d = 1 + data[2] % VXL_MAX_DEPTH;
    const int side = d > 64 ? 6 : 20;
    const int w = 1 + data[0] % side, h = 1 + data[1] % side;
    Map first;
    const int whole = vxl_create(&first.m, w, h, d, data + 3, size - 3);
    check_sound(first.m);

    std::vector<uint8_t> written;
    vxl_encode(&first.m, written);
    Map second;
    FUZZ_CHECK(vxl_create(&second.m, w, h, d, written) == 1);
    check_sound(second.m);
    check_same_map(first.m, second.m);

    std::vector<uint8_t> again;
    vxl_encode(&second.m, again);
    if (whole) {
        FUZZ_CHECK(again == written);
    } else {
        // A map read only in part lacks the entries a whole read adds across the
        // edges; from its first writing on it is stable.
        Map third;
        FUZZ_CHECK(vxl_create(&third.m, w, h, d, again) == 1);
        std::vector<uint8_t> third_bytes;
        vxl_encode(&third.m, third_bytes);
        FUZZ_CHECK(third_bytes == again);
    }
    return 0;
}
