/*
 * Brings in the map a server announces, from the cache or as a compressed download.
 * map_transfer_start clears the last transfer and tries the cache, map_transfer_chunk appends the
 * pieces, and map_transfer_finish inflates them, replaces the map and stores it in the cache. They
 * share connection.transfer: its loading flag makes chunks and finishes outside a transfer do
 * nothing, and from_cache or overflow makes the finish skip inflating. The old map stays until a
 * complete new one is ready.
 */
#include "session/map_transfer.h"

#include "core/events.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "game/camera.h"
#include "game/state.h"
#include "net/protocol.h"
#include "session/connection.h"
#include "session/map_cache.h"
#include "session/network.h"
#include "session/seams.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <variant>

namespace {

// Kept outside the connection record, so a connection reset does not lose it. Empty means the
// working directory.
std::string cache_root;

void download_release() {
    connection.transfer.download.clear();
    // clear alone keeps the capacity, which would hold megabytes after the map is loaded.
    connection.transfer.download.shrink_to_fit();
}

// A cache file counts only when its bytes are the announced map.
bool cache_load(uint32_t crc) {
    std::string path = map_cache_path(crc);
    log_info("map cache file: %s", path.c_str());
    std::optional<std::string> bytes = file_try_load(path, MAP_VXL_LIMIT);
    if (!bytes) return false;
    // Taken over the inflated map, not the compressed stream, just as cache_downloaded does; both
    // must agree for a stored file to be accepted.
    uint32_t actual = libdeflate_crc32(0, bytes->data(), bytes->size());
    if (actual != crc) {
        log_warn("map cache file has crc32 0x%08X, not the announced one: downloading", actual);
        return false;
    }
    session_seams.map_replace(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    map_cache_touch(path);
    return true;
}

// Only a map that is what was announced goes into the cache: a later visit trusts it.
void cache_downloaded(std::span<const uint8_t> map) {
    // Without an announced CRC there is nothing to check against and no name to store under.
    if (!connection.transfer.crc_known) return;
    uint32_t actual = libdeflate_crc32(0, map.data(), map.size());
    if (actual != connection.transfer.crc) {
        log_warn("map has crc32 0x%08X, not the announced 0x%08X: not cached", actual,
                 connection.transfer.crc);
        return;
    }
    map_cache_store(cache_root, connection.transfer.crc, map);
}

} // namespace

MapInflateResult map_inflate(std::span<const uint8_t> zlib, size_t limit) {
    MapInflateResult result{MAP_INFLATE_BAD_DATA, nullptr, 0, 0, 0};
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) CW_ALLOC_FAILED();
    // Maps inflate to two or three times their stream: four times it usually fits at once.
    size_t guess = zlib.size() < limit / 4 ? zlib.size() * 4 : limit;
    // Never below MAP_INFLATE_START unless limit is smaller, and never above limit. A 3 MiB stream
    // guesses 12 MiB; one of a quarter of limit or more starts at limit, which also keeps the
    // multiplication from overflowing.
    size_t capacity = std::min(std::max(MAP_INFLATE_START, guess), limit);
    for (;;) {
        try {
            // Left uninitialised, so only the first size bytes of a good result may be read. On a
            // retry the new buffer is allocated before the old one is freed.
            result.data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        } catch (const std::bad_alloc&) {
            CW_ALLOC_FAILED();
        }
        result.capacity = capacity;
        result.attempts++;
        size_t out = 0;
        libdeflate_result r = libdeflate_zlib_decompress(d, zlib.data(), zlib.size(),
                                                         result.data.get(), capacity, &out);
        if (r == LIBDEFLATE_SUCCESS) {
            result.status = MAP_INFLATE_OK;
            result.size = out;
            break;
        }
        // Any failure other than lack of space leaves the status at MAP_INFLATE_BAD_DATA, set at
        // the start; a larger buffer would not help.
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE) break;
        if (capacity >= limit) {
            result.status = MAP_INFLATE_TOO_LARGE;
            break;
        }
        // libdeflate has no streaming mode: each attempt starts over, so the buffer
        // doubles to keep the attempts few.
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    }
    libdeflate_free_decompressor(d);
    if (result.status != MAP_INFLATE_OK) {
        // A failed result carries no buffer, and its size is still 0.
        result.data.reset();
        result.capacity = 0;
    }
    return result;
}

std::string map_cache_name(uint32_t crc) {
    char name[32];
    // The lowest byte comes first: 0x12345678 becomes "cache/78563412.vxl".
    snprintf(name, sizeof(name), "cache/%02X%02X%02X%02X.vxl", crc & 255, (crc >> 8) & 255,
             (crc >> 16) & 255, crc >> 24);
    return name;
}

void map_cache_set_root(const std::string& dir) {
    cache_root = dir;
}

std::string map_cache_path(uint32_t crc) {
    return cache_root.empty() ? map_cache_name(crc) : cache_root + "/" + map_cache_name(crc);
}

void map_transfer_start(const PacketMapStart& start) {
    MapTransfer& t = connection.transfer;
    // A transfer that was still running is thrown away here, and its chunks with it.
    download_release();
    try {
        t.download.reserve(1u << 20);
    } catch (const std::bad_alloc&) {
        CW_ALLOC_FAILED();
    }
    t.size = 0;
    t.overflow = false;
    connection.session.joined = false;
    t.loading = true;
    t.from_cache = false;
    t.total = start.size;
    t.crc_known = start.has_crc;
    t.crc = start.crc;

    if (start.has_crc) {
        log_info("map name: %s", text_printable(start.name).c_str());
        log_info("map crc32: 0x%08X", start.crc);
        if (cache_load(start.crc)) {
            t.from_cache = true;
            session_seams.chunk_rebuild_all();
        }
        // The reply tells the server whether the cache had the map, 1 or 0, so it can come only
        // after cache_load.
        if (connection.session.connected)
            network_send_packet(PacketMapCached{uint8_t(t.from_cache ? 1 : 0)});
    }
    // Every player and the match are sent again after a new map: nothing of the last one
    // stays, and the camera looks down on the map until the state names the local player.
    game_map_reset();
    camera.mode = CAM_OVERVIEW;
    event_emit({.kind = EVENT_MAP_LOADING});
}

void map_transfer_chunk(const PacketMapChunk& chunk) {
    MapTransfer& t = connection.transfer;
    if (!t.loading || t.overflow) return;
    size_t size = chunk.data.size();
    // Subtracting avoids an overflow in the sum, and holds because the download never grows past
    // the limit.
    if (size > MAP_DOWNLOAD_LIMIT - t.download.size()) {
        log_error("map download passed %zu bytes: dropped as corrupt", MAP_DOWNLOAD_LIMIT);
        // Makes later chunks return at once and the finish skip inflating a partial stream.
        t.overflow = true;
        download_release();
        return;
    }
    try {
        t.download.insert(t.download.end(), chunk.data.begin(), chunk.data.end());
    } catch (const std::bad_alloc&) {
        CW_ALLOC_FAILED();
    }
    t.size += size;
}

void map_transfer_finish() {
    MapTransfer& t = connection.transfer;
    if (!t.loading) return; // no transfer is running: nothing to inflate
    log_info("map data was %zu bytes", t.size);
    // Cleared before the work, so a second finish returns at the top.
    t.loading = false;
    session_seams.center_message_clear();
    if (!t.from_cache && !t.overflow) {
        MapInflateResult map = map_inflate(t.download);
        if (map.status == MAP_INFLATE_OK) {
            session_seams.map_replace(map.data.get(), map.size);
            session_seams.chunk_rebuild_all();
            // Only an inflated map reaches the cache step, which makes its own CRC check.
            cache_downloaded(std::span<const uint8_t>(map.data.get(), map.size));
        } else if (map.status == MAP_INFLATE_TOO_LARGE) {
            log_error("map inflates past %zu bytes: dropped as corrupt, the old map stays",
                      MAP_VXL_LIMIT);
        } else {
            log_error("map data is corrupt: the old map stays");
        }
    }
    // Runs on success, failure and a cache hit alike.
    download_release();
}

// Nothing is inflated or stored: the map in place stays.
void map_transfer_abort() {
    // Made anew: the download's buffer goes with the old record.
    connection.transfer = MapTransfer{};
}
