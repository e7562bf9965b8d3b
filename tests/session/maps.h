// The generated map as the local server streams it, and the client's map compared to it.
#pragma once

#include "world/map.h"
#include "world/mapgen.h"
#include "world/vxl.h"

#include <libdeflate.h>

#include <cstring>
#include <map>
#include <shared_mutex>
#include <vector>

struct GeneratedMap {
    std::vector<uint8_t> vxl;
    std::vector<uint8_t> zlib;
    uint32_t crc;
};

inline const GeneratedMap& generated(uint64_t seed) {
    static std::map<uint64_t, GeneratedMap> made;
    auto it = made.find(seed);
    if (it != made.end()) return it->second;
    GeneratedMap m;
    m.vxl = mapgen_generate(seed);
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    m.zlib.resize(libdeflate_zlib_compress_bound(c, m.vxl.size()));
    m.zlib.resize(
        libdeflate_zlib_compress(c, m.vxl.data(), m.vxl.size(), m.zlib.data(), m.zlib.size()));
    libdeflate_free_compressor(c);
    m.crc = libdeflate_crc32(0, m.vxl.data(), m.vxl.size());
    return made.emplace(seed, std::move(m)).first->second;
}

// The client's map equals the one built from these bytes: every solid bit, and the
// colours of a grid of columns.
inline bool map_equals(const std::vector<uint8_t>& vxl) {
    VxlMap ref{};
    vxl_create(&ref, 512, 512, 64, vxl.data(), vxl.size());
    bool same;
    {
        std::shared_lock lock(map_lock);
        same = memcmp(map_vxl()->solid, ref.solid, 512 * 512 * 64 / 8) == 0;
        for (int y = 0; same && y < 512; y += 37)
            for (int x = 0; x < 512; x += 41)
                for (int z = 0; z < 64; z++)
                    if (vxl_get_color(map_vxl(), x, y, z) != vxl_get_color(&ref, x, y, z))
                        same = false;
    }
    vxl_free(&ref);
    return same;
}

// A saved map reads back as the live one.
inline bool map_well_formed(const std::string& path) {
    if (map_save(path.c_str()) == 0) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes(1 << 24);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    remove(path.c_str());
    VxlMap back{};
    bool ok = vxl_create(&back, 512, 512, 64, bytes.data(), bytes.size()) == 1;
    {
        std::shared_lock lock(map_lock);
        ok = ok && memcmp(back.solid, map_vxl()->solid, 512 * 512 * 64 / 8) == 0;
    }
    vxl_free(&back);
    return ok;
}
