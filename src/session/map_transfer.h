// The map download: PacketMapStart, the zlib stream in PacketMapChunk pieces, and its
// inflation when PacketStateData closes the transfer; the map cache's reading side
// (session/map_cache writes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Far above any real map; a longer download is dropped as corrupt.
constexpr size_t MAP_DOWNLOAD_LIMIT = 32u << 20;
// The largest 512 x 512 x 64 VXL: every span of a column covers at least one of its 64
// cells and names each cell's colour at most once, so a column holds at most 64 span
// headers and 64 colour words (512 bytes).
constexpr size_t MAP_VXL_LIMIT = 512u * 512u * 64u * 8u;
constexpr size_t MAP_INFLATE_START = 1u << 20;

// The running download, for the loading screen (session/connection holds it).
struct MapTransfer {
    std::vector<uint8_t> download;
    size_t size = 0;    // bytes received
    uint32_t total = 0; // bytes announced
    bool loading = false;
    bool from_cache = false;
    // More than MAP_DOWNLOAD_LIMIT bytes arrived; the transfer will be dropped.
    bool overflow = false;
    // The CRC-32 PacketMapStart announced: a download matching it goes into the cache.
    bool crc_known = false;
    uint32_t crc = 0;
};

enum MapInflateStatus {
    MAP_INFLATE_OK,
    MAP_INFLATE_BAD_DATA,
    MAP_INFLATE_TOO_LARGE,
};

struct MapInflateResult {
    MapInflateStatus status;
    std::unique_ptr<uint8_t[]> data;
    size_t size;
    size_t capacity; // of data
    int attempts;    // decompression runs; the buffer doubles between them
};

// Inflates a whole zlib stream. The output buffer starts at four times the stream's
// size (at least MAP_INFLATE_START, at most limit) and doubles until the map fits or
// limit is passed.
MapInflateResult map_inflate(std::span<const uint8_t> zlib, size_t limit = MAP_VXL_LIMIT);

// "cache/%02X%02X%02X%02X.vxl" with the CRC's bytes, lowest first.
std::string map_cache_name(uint32_t crc);

// Folder that holds "cache" (the working directory unless tests set one).
void map_cache_set_root(const std::string& dir);
// Where the cache keeps the map of this CRC-32.
std::string map_cache_path(uint32_t crc);

struct PacketMapStart;
struct PacketMapChunk;
// What ids 18 and 19 do, and the map half of id 15 (after its state half).
void map_transfer_start(const PacketMapStart& start);
void map_transfer_chunk(const PacketMapChunk& chunk);
void map_transfer_finish();
// The connection ended (or a test starts over): a running download is dropped.
void map_transfer_abort();
