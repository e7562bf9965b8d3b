// The map as joining players download it: the newest compressed copy and the edits made
// since that copy was taken. A copy is made at most once per batch of edits, not once per
// joiner: a worker compresses a snapshot of the map's bytes while the server plays on, and
// joiners in between get the older copy with the edits after it, as clients that download
// while others dig always have.
#pragma once

#include "server/flood.h"
#include "world/vxl.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MapBlob {
    std::vector<uint8_t> zlib;
    uint32_t crc = 0;   // of the uncompressed bytes
    size_t size = 0;    // uncompressed
    uint64_t edits = 0; // the feed's edit count when the copy was taken
};

// Compresses one copy of a map's bytes (zlib, level 6) and takes its CRC-32.
std::shared_ptr<const MapBlob> map_blob_make(const std::vector<uint8_t>& vxl, uint64_t edits);

// At most two copies at once, then one every ten seconds, however many join; edits piling
// up beyond the cap start one regardless (it holds them all).
inline constexpr Rate MAP_COPY_RATE{0.1, 2};
inline constexpr size_t MAP_EDITS_MAX = 4096;

struct MapFeedWorker;

struct MapFeed {
    std::string name; // for the log
    std::shared_ptr<const MapBlob> blob;
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> edits; // newer than blob->edits
    uint64_t count = 0;                                          // edits so far
    bool busy = false;                                           // a copy is being compressed
    Bucket budget;
    long copies = 0;
    std::unique_ptr<MapFeedWorker> worker;
    MapFeed();
    ~MapFeed();
};

// The first copy, made at once from `vxl` (a map file is served as it was read, so its CRC
// matches the copy players may have kept).
void map_feed_start(MapFeed& f, const std::string& name, const std::vector<uint8_t>& vxl);
// A map edit as it went out to the players; joiners with an older copy get it after it.
void map_feed_edit(MapFeed& f, std::vector<uint8_t> message);
// Picks up a finished copy; starts one when the edits pile up.
void map_feed_poll(MapFeed& f, const VxlMap* map, double now);
// What a joiner downloads now: a copy and the edits since. False while a newer copy is
// being made for it: ask again in a moment.
bool map_feed_take(MapFeed& f, const VxlMap* map, double now, std::shared_ptr<const MapBlob>& blob,
                   std::vector<std::vector<uint8_t>>& edits);
