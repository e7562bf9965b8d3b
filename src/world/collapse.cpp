#include "world/collapse.h"

#include "core/log.h"
#include "world/map.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// When stop is set the coordinates are ignored.
struct CollapseRequest {
    int x, y, z;
    bool stop;
};

Channel<CollapseRequest> requests(16);
Channel<FallingBlocks> results(16);
std::mutex worker_lock; // guards starting and stopping the thread
std::thread worker;

// Requests made and not yet done, wherever they run: what collapse_settle waits out.
std::mutex outstanding_lock;
std::condition_variable outstanding_done;
size_t outstanding = 0;

// A program that ends without stopping the worker still ends cleanly: the thread is
// joined before the channels go (statics die in reverse order), or let go when the
// worker itself is ending the program.
struct WorkerGuard {
    ~WorkerGuard() {
        if (worker.joinable() && worker.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself, and destroying a std::thread that is still joinable
            // terminates the program.
            worker.detach();
            return;
        }
        collapse_stop();
    }
} worker_guard;

// The heap orders keys by this low byte alone, so cells of equal height come out in no particular
// order.
int height(uint32_t key) {
    return int(key & 0xFF);
}

// One request to its end; true when a group fell.
bool handle(const CollapseRequest& r) {
    FallingBlocks group;
    bool fell = collapse_process(r.x, r.y, r.z, &group);
    if (fell) results.send(group);
    {
        std::lock_guard guard(outstanding_lock);
        outstanding--;
    }
    outstanding_done.notify_all();
    return fell;
}

void worker_loop() {
    for (;;) {
        CollapseRequest r = requests.receive();
        if (r.stop) return;
        handle(r);
    }
}

} // namespace

// Adds at the end and swaps upwards while the parent is higher, which keeps the lowest cell at
// index 0. The entry at index 5 has its parent at 2.
void collapse_heap_push(CollapseHeap* heap, uint32_t key) {
    std::vector<uint32_t>& k = heap->keys;
    if (k.capacity() == 0) k.reserve(256);
    k.push_back(key);
    size_t i = k.size() - 1;
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (height(k[i]) >= height(k[parent])) break;
        std::swap(k[i], k[parent]);
        i = parent;
    }
}

// The heap must not be empty. The last key replaces the root and sinks below any lower child; with
// a single key the loop ends at once.
uint32_t collapse_heap_pop(CollapseHeap* heap) {
    std::vector<uint32_t>& k = heap->keys;
    uint32_t root = k[0];
    k[0] = k.back();
    k.pop_back();
    size_t i = 0, n = k.size();
    for (;;) {
        size_t best = i, l = 2 * i + 1, r = 2 * i + 2;
        if (l < n && height(k[l]) < height(k[best])) best = l;
        if (r < n && height(k[r]) < height(k[best])) best = r;
        if (best == i) break;
        std::swap(k[i], k[best]);
        i = best;
    }
    return root;
}

namespace {

// Membership of the visited table as one bit per map cell, per thread, so the search
// asks the hash table only to record. Cleared after each search through the table.
struct SeenBits {
    std::vector<uint64_t> bits =
        std::vector<uint64_t>(size_t(MAP_SIZE) * MAP_SIZE * MAP_HEIGHT / 64);
    // Height varies fastest, and each cell inside the map gets its own bit. Coordinates outside it
    // must be rejected beforehand.
    static size_t index(int x, int y, int z) {
        return size_t(y) + MAP_HEIGHT * (size_t(x) + MAP_SIZE * size_t(z));
    }
    // Index 130 is bit 2 of word 2.
    bool test(size_t i) const { return bits[i >> 6] >> (i & 63) & 1; }
    void set(size_t i) { bits[i >> 6] |= 1ull << (i & 63); }
    void clear(size_t i) { bits[i >> 6] &= ~(1ull << (i & 63)); }
};

// Flood fill that expands the lowest known cell first, so a supported group usually reaches the
// ground after few steps. On false, visited holds the whole group; on true it may hold only part.
bool search(int x, int y, int z, CollapseTable* visited, SeenBits& seen) {
    static constexpr int offsets[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    uint32_t color = 0;
    map_probe(x, y, z, &color);
    CollapseHeap heap;
    uint32_t start = map_key(x, y, z);
    collapse_heap_push(&heap, start);
    // Cells are marked when pushed, not when popped, so none enters the heap twice.
    seen.set(SeenBits::index(x, y, z));
    if (!visited->put(start, color)) CW_ALLOC_FAILED();
    while (!heap.keys.empty()) {
        uint32_t key = collapse_heap_pop(&heap);
        // Heights 0 and 1 count as ground.
        if (height(key) <= 1) return true;
        int cx = map_key_x(key), cy = map_key_y(key), cz = map_key_z(key);
        for (const auto& o : offsets) {
            int nx = cx + o[0], ny = cy + o[1], nz = cz + o[2];
            // No wrap-around: a group does not hold on across the map edge.
            if (!map_inside(nx, ny, nz)) continue;
            size_t bit = SeenBits::index(nx, ny, nz);
            if (seen.test(bit)) continue;
            if (map_probe(nx, ny, nz, &color)) {
                uint32_t nk = map_key(nx, ny, nz);
                collapse_heap_push(&heap, nk);
                seen.set(bit);
                if (!visited->put(nk, color)) CW_ALLOC_FAILED();
            }
        }
    }
    return false;
}

} // namespace

bool collapse_search(int x, int y, int z, CollapseTable* visited) {
    // A cell outside the map counts as supported, so nothing is removed for it.
    if (!map_inside(x, y, z)) return true;
    // Allocated once per thread and reused, so it must be all zero again when the search ends.
    thread_local SeenBits seen;
    // Cells the caller recorded before count as visited too.
    if (visited->size())
        visited->foreach ([](uint32_t key, uint32_t) {
            seen.set(SeenBits::index(map_key_x(key), map_key_y(key), map_key_z(key)));
        });
    bool supported = search(x, y, z, visited, seen);
    // Each bit set has its key in the table, so walking the table clears them all without sweeping
    // the whole map.
    visited->foreach ([](uint32_t key, uint32_t) {
        seen.clear(SeenBits::index(map_key_x(key), map_key_y(key), map_key_z(key)));
    });
    return supported;
}

bool collapse_process(int x, int y, int z, FallingBlocks* out) {
    if (y < 2 || !map_inside(x, y, z)) return false;
    uint32_t color;
    // An earlier request may already have taken this cell's group.
    if (!map_probe(x, y, z, &color)) return false;
    auto table = std::make_shared<CollapseTable>(256);
    if (!table->valid()) CW_ALLOC_FAILED();
    if (collapse_search(x, y, z, table.get())) return false;
    // Removal waits until the search has finished, because the search reads the same map.
    table->foreach ([](uint32_t key, uint32_t) {
        map_set(map_key_x(key), map_key_y(key), map_key_z(key), MAP_REMOVE);
    });
    *out = debris_make(std::move(table));
    return true;
}

void collapse_request(int x, int y, int z) {
    {
        std::lock_guard guard(outstanding_lock);
        outstanding++;
    }
    requests.send(CollapseRequest{x, y, z, false});
}

Channel<FallingBlocks>& collapse_results() {
    return results;
}

// A request the worker has already taken is no longer counted, even if still being processed.
size_t collapse_pending() {
    return requests.size();
}

int collapse_run_pending() {
    int groups = 0;
    bool stop = false;
    while (std::optional<CollapseRequest> r = requests.try_receive()) {
        if (r->stop)
            stop = true;
        else
            groups += handle(*r);
    }
    if (stop) requests.send(CollapseRequest{0, 0, 0, true}); // the worker's, still its own
    return groups;
}

void collapse_settle() {
    collapse_run_pending();
    std::unique_lock guard(outstanding_lock);
    outstanding_done.wait(guard, [] { return outstanding == 0; });
}

void collapse_start() {
    std::lock_guard guard(worker_lock);
    // A second start is harmless: the running worker is kept.
    if (worker.joinable()) return;
    worker = std::thread(worker_loop);
}

void collapse_stop() {
    std::lock_guard guard(worker_lock);
    if (!worker.joinable()) return;
    // The worker may be blocked in receive, so it is woken by a message. Joining under the lock
    // works because worker_loop does not take it, and afterwards collapse_start can launch a new
    // thread.
    requests.send(CollapseRequest{0, 0, 0, true});
    worker.join();
}
