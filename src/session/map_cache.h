// The writing side of the map cache: a downloaded map whose CRC-32 matched the announced
// one is kept as "cache/%02X%02X%02X%02X.vxl" (map_cache_name), a hit is marked as
// recently used, and the folder is kept under a size limit by dropping the least
// recently used maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Room for dozens of maps; the folder is trimmed to this after every store.
constexpr uint64_t MAP_CACHE_LIMIT = 256ull << 20;

// Writes bytes as map_cache_name(crc) under root ("" for the working directory) through a
// temporary file and a rename, then trims the folder to limit. False when not written.
bool map_cache_store(const std::string& root, uint32_t crc, std::span<const uint8_t> bytes,
                     uint64_t limit = MAP_CACHE_LIMIT);
// Marks a cache file as just used (its modification time).
void map_cache_touch(const std::string& path);
// Removes cache maps (names of eight hex digits and ".vxl" in root's "cache"; nothing else
// there is touched), oldest modification first, until the rest fit in limit bytes. The map
// named keep stays whatever its size. Returns how many files were removed.
int map_cache_trim(const std::string& root, uint64_t limit, const std::string& keep = "");
