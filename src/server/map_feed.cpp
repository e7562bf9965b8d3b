/*
 * Ties each compressed map copy to the running count of edits, so a copy plus the queued edits
 * with higher numbers gives the current map. Snapshots go to a worker thread over one channel and
 * finished blobs come back over another, with one job in flight at a time. The feed's own fields
 * are touched only by the calling side, through polling.
 */
#include "server/map_feed.h"

#include "core/channel.h"
#include "core/log.h"

#include <libdeflate.h>

#include <thread>

namespace {

struct Job {
    std::vector<uint8_t> vxl;
    uint64_t edits = 0;
    bool stop = false;
};

} // namespace

// The compressing thread; it owns nothing of the server's but the copies it is handed.
struct MapFeedWorker {
    Channel<Job> jobs;
    Channel<std::shared_ptr<const MapBlob>> done;
    std::thread thread;
    MapFeedWorker() {
        thread = std::thread([this] {
            for (;;) {
                Job job = jobs.receive();
                if (job.stop) return;
                done.send(map_blob_make(job.vxl, job.edits));
            }
        });
    }
    // The join waits for a compression already under way, so destroying the feed can block for
    // that long.
    ~MapFeedWorker() {
        Job stop;
        stop.stop = true;
        jobs.send(std::move(stop));
        thread.join();
    }
};

// Defined here, where MapFeedWorker is complete, because the unique_ptr member needs its
// destructor.
MapFeed::MapFeed() = default;
MapFeed::~MapFeed() = default;

std::shared_ptr<const MapBlob> map_blob_make(const std::vector<uint8_t>& vxl, uint64_t edits) {
    auto blob = std::make_shared<MapBlob>();
    blob->crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    blob->size = vxl.size();
    blob->edits = edits;
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if (!c) CW_ALLOC_FAILED();
    blob->zlib.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
    size_t n =
        libdeflate_zlib_compress(c, vxl.data(), vxl.size(), blob->zlib.data(), blob->zlib.size());
    libdeflate_free_compressor(c);
    blob->zlib.resize(n);
    return blob;
}

namespace {

void log_copy(const MapFeed& f) {
    log_info("Map %s: %zu bytes, %zu compressed, crc32 0x%08X", f.name.c_str(), f.blob->size,
             f.blob->zlib.size(), f.blob->crc);
}

void start_copy(MapFeed& f, const VxlMap* map) {
    if (!f.worker) f.worker = std::make_unique<MapFeedWorker>();
    Job job;
    vxl_encode(map, job.vxl); // the snapshot: the worker never sees the live map
    // Every edit counted so far must already be in the map: one missing from the snapshot would
    // still be pruned from the queue and reach no joiner.
    job.edits = f.count;
    f.worker->jobs.send(std::move(job));
    f.busy = true;
    f.copies++;
}

} // namespace

void map_feed_start(MapFeed& f, const std::string& name, const std::vector<uint8_t>& vxl) {
    f.name = name;
    f.blob = map_blob_make(vxl, f.count);
    f.edits.clear();
    f.copies++;
    log_copy(f);
}

void map_feed_edit(MapFeed& f, std::vector<uint8_t> message) {
    f.count++;
    f.edits.emplace_back(f.count, std::move(message));
}

void map_feed_poll(MapFeed& f, const VxlMap* map, double) {
    if (f.busy) {
        if (auto blob = f.worker->done.try_receive()) {
            f.busy = false;
            // Edits the copy already contains are dropped: with 11 to 15 queued and a copy taken
            // at 13, 14 and 15 stay.
            f.blob = *blob;
            while (!f.edits.empty() && f.edits.front().first <= f.blob->edits) f.edits.pop_front();
            log_copy(f);
        }
    }
    // The 4097th queued edit starts a copy without spending the budget.
    if (!f.busy && f.edits.size() > MAP_EDITS_MAX) start_copy(f, map);
}

bool map_feed_take(MapFeed& f, const VxlMap* map, double now, std::shared_ptr<const MapBlob>& blob,
                   std::vector<std::vector<uint8_t>>& edits) {
    map_feed_poll(f, map, now);
    if (f.blob->edits != f.count) {
        if (f.busy) return false;
        // With no token left, control falls through and the joiner gets the older copy with its
        // edits.
        if (bucket_take(f.budget, MAP_COPY_RATE, now)) {
            start_copy(f, map);
            return false;
        }
    }
    blob = f.blob;
    edits.clear();
    for (const auto& e : f.edits) edits.push_back(e.second);
    return true;
}
