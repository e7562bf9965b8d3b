/*
 * Turns marked chunks into meshes on worker threads. Marks gather in g_updates, chunk_queue_blocks
 * moves them into g_work, and a worker copies the cells through its ChunkSource, meshes the copy
 * and sends the outcome to g_results. The workers don't read or write the Chunk itself; they only
 * pass its pointer along. chunk_init_grid has to run before chunk_start_workers, because the
 * workers use the channels it creates, and chunk_shutdown joins the threads before it drains those
 * channels.
 */
#include "mesh/chunk.h"

#include "core/hashtable.h"
#include "core/log.h"
#include "world/map.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

Chunk chunks[CHUNK_GRID][CHUNK_GRID];

namespace {

using UpdateSet = HashTable<Chunk*, ChunkWork>;

std::unique_ptr<Channel<ChunkWork>> g_work;
std::unique_ptr<Channel<ChunkResult>> g_results;
std::mutex g_update_lock;
std::unique_ptr<UpdateSet> g_updates;
std::vector<std::thread> g_threads;
std::atomic<bool> g_ambient_occlusion{false};
std::atomic<bool> g_greedy{false};

// The caller holds g_update_lock and has checked that g_updates exists. Positions off the grid are
// ignored, and the chunk's address is the key.
void mark(int cx, int cz) {
    if (cx < 0 || cx >= CHUNK_GRID || cz < 0 || cz >= CHUNK_GRID) return;
    Chunk* c = &chunks[cz][cx];
    if (!g_updates->put(c, ChunkWork{cx, cz, c})) CW_ALLOC_FAILED();
}

void worker(ChunkSource source) {
    // One heap buffer per worker, refilled by source for each job.
    auto input = std::make_unique<ChunkInput>();
    for (;;) {
        ChunkWork work = g_work->receive();
        if (!work.chunk) return;
        source(work.cx, work.cz, input.get());
        ChunkResult result;
        chunk_mesh_job(*input, g_ambient_occlusion, g_greedy, &result);
        result.chunk = work.chunk;
        // The tesselator's memory goes with the result; whoever receives it has to call
        // chunk_result_free.
        g_results->send(std::move(result));
    }
}

} // namespace

void chunk_input_from_map(const VxlMap* map, const OpenAir* open_air, int cx, int cz,
                          ChunkInput* input) {
    // With no map, or a chunk outside it, the input is filled from a null store and has no
    // entries, so the worker still has something to mesh and a result still comes back.
    if (!map || !map->solid || !map->chunks || cx < 0 || cz < 0 || cx >= vxl_chunks_x(map) ||
        cz >= vxl_chunks_y(map)) {
        chunk_input_columns(input, nullptr, 0, 0, 0, cx, cz);
        input->entries.clear();
        return;
    }
    const VxlChunk& c = map->chunks[cz * vxl_chunks_x(map) + cx];
    // The open-air bits are used only if they were built for a map of this width and height;
    // otherwise null selects the plain mesh.
    const bool open = open_air && open_air_valid(*open_air) && open_air->width == map->width &&
                      open_air->height == map->height;
    chunk_input_gather(input, map->solid, map->width, map->height, map->depth, c.entries,
                       (int)c.count, cx, cz, open ? open_air->bits.data() : nullptr);
}

// Copies only the columns meshing reads (the chunk, one column around it and nine rows
// before it), not the whole bit array: the read lock is held for microseconds.
void chunk_map_source(int cx, int cz, ChunkInput* input) {
    std::shared_lock<std::shared_mutex> guard(map_lock);
    chunk_input_from_map(map_vxl(), map_open_air(), cx, cz, input);
}

// 8 processors give 4 workers, 31 give 15 and 32 give 16. hardware_concurrency may return 0 when
// the count is unknown, which gives one.
int chunk_worker_count(int n) {
    if (n >= 32) return 16;
    if (n >= 4) return n / 2;
    return 1;
}

void chunk_init_grid() {
    for (int cz = 0; cz < CHUNK_GRID; cz++)
        for (int cx = 0; cx < CHUNK_GRID; cx++) {
            Chunk& c = chunks[cz][cx];
            c = Chunk{};
            c.max_height = 1;
            c.x = cx;
            c.z = cz;
        }
    // Channels from an earlier call are kept, as running workers may be waiting on them, while the
    // update set is replaced and its marks are lost.
    if (!g_work) g_work = std::make_unique<Channel<ChunkWork>>(1024);
    if (!g_results) g_results = std::make_unique<Channel<ChunkResult>>(1024);
    std::lock_guard<std::mutex> guard(g_update_lock);
    g_updates = std::make_unique<UpdateSet>(64);
    if (!g_updates->valid()) CW_ALLOC_FAILED();
}

void chunk_start_workers(ChunkSource source, int n) {
    if (n <= 0) n = chunk_worker_count((int)std::thread::hardware_concurrency());
    for (int i = 0; i < n; i++) g_threads.emplace_back(worker, source);
}

void chunk_init(ChunkSource source) {
    chunk_init_grid();
    int n = chunk_worker_count((int)std::thread::hardware_concurrency());
    log_info("%i cores enabled for chunk generation", n);
    chunk_start_workers(source, n);
}

// Workers are joined rather than left detached, so that nothing runs on after the
// module's channels are gone.
void chunk_shutdown() {
    if (!g_work) return;
    // Dropping the waiting jobs lets the workers reach their end marks sooner. Each worker takes
    // one null chunk and returns, so as many are sent as there are threads.
    g_work->clear();
    for (size_t i = 0; i < g_threads.size(); i++) g_work->send(ChunkWork{0, 0, nullptr});
    for (std::thread& t : g_threads) t.join();
    g_threads.clear();
    // With all workers joined, no further result can arrive, so the loop below frees every one
    // left over.
    g_work->clear();
    while (auto r = g_results->try_receive()) chunk_result_free(&*r);
    std::lock_guard<std::mutex> guard(g_update_lock);
    if (g_updates) g_updates->clear();
}

int chunk_workers() {
    return (int)g_threads.size();
}

void chunk_set_options(bool ambient_occlusion, bool greedy_meshing) {
    // The two flags are stored one after the other, so a job starting in between may see one new
    // and one old. Meshes already built keep their look until their chunks are queued again.
    g_ambient_occlusion = ambient_occlusion;
    g_greedy = greedy_meshing;
}

void chunk_block_update(int x, int y, int z) {
    (void)y;
    const int last = CHUNK_GRID * CHUNK_SIZE - 1;
    if (x < 0 || x > last || z < 0 || z > last) return;
    int cx = x / CHUNK_SIZE, cz = z / CHUNK_SIZE;
    // Faces on a chunk's border depend on the neighbour's cells, so an edit there marks the
    // neighbour too. Cell x = 31, z = 16 lies in chunk (1, 1) with dx = 1 and dz = -1: it marks
    // (2, 1) and (1, 0) as well, and (2, 0) with ambient occlusion.
    int dx = 0, dz = 0;
    if (x % CHUNK_SIZE == 0 && x > 0) dx = -1;
    if (x % CHUNK_SIZE == CHUNK_SIZE - 1 && x < last) dx = 1;
    if (z % CHUNK_SIZE == 0 && z > 0) dz = -1;
    if (z % CHUNK_SIZE == CHUNK_SIZE - 1 && z < last) dz = 1;
    bool ao = g_ambient_occlusion;
    std::lock_guard<std::mutex> guard(g_update_lock);
    if (!g_updates) return;
    mark(cx, cz);
    if (dx) mark(cx + dx, cz);
    if (dz) mark(cx, cz + dz);
    // The map wraps around for meshing.
    if (x == 0) mark(CHUNK_GRID - 1, cz);
    if (x == last) mark(0, cz);
    if (z == 0) mark(cx, CHUNK_GRID - 1);
    if (z == last) mark(cx, 0);
    if (ao && dx && dz) mark(cx + dx, cz + dz);
    // A block shades the cells up to nine rows further along z (sunlight), which may lie
    // in the next chunk, across the map edge too.
    if (z % CHUNK_SIZE >= CHUNK_SIZE - CHUNK_MARGIN_LOW) mark(cx, (cz + 1) % CHUNK_GRID);
}

void chunk_mark(int cx, int cz) {
    std::lock_guard<std::mutex> guard(g_update_lock);
    if (g_updates) mark(cx, cz);
}

void chunk_queue_blocks() {
    std::lock_guard<std::mutex> guard(g_update_lock);
    if (!g_updates || g_updates->size() == 0) return;
    // Sent while the update-set mutex is held, so no mark can slip in between the sending and the
    // clear.
    g_updates->foreach ([](Chunk* const&, const ChunkWork& w) { g_work->send(w); });
    g_updates->clear();
    g_updates->rehash(8);
}

void chunk_rebuild_all() {
    if (!g_work) return;
    // Jobs still waiting are dropped, since every chunk is sent again below.
    g_work->clear();
    for (int k = 0; k < CHUNK_GRID / 2; k++) {
        // Ring k = 0 is the four centre chunks, 15 to 16 both ways, and k = 15 the outer border, 0
        // to 31. A ring's corners belong to a row and a column, so they are sent twice.
        int a = CHUNK_GRID / 2 - 1 - k, b = CHUNK_GRID / 2 + k;
        for (int j = a; j <= b; j++) {
            const int cells[4][2] = {{j, a}, {j, b}, {a, j}, {b, j}};
            for (const auto& c : cells) g_work->send(ChunkWork{c[0], c[1], &chunks[c[1]][c[0]]});
        }
    }
}

std::vector<ChunkWork> chunk_marked() {
    std::vector<ChunkWork> out;
    std::lock_guard<std::mutex> guard(g_update_lock);
    if (g_updates)
        g_updates->foreach ([&](Chunk* const&, const ChunkWork& w) { out.push_back(w); });
    return out;
}

// Both channel getters dereference their pointer, so they may be called only after
// chunk_init_grid.
Channel<ChunkWork>& chunk_work_channel() {
    return *g_work;
}
Channel<ChunkResult>& chunk_result_channel() {
    return *g_results;
}

void chunk_mesh_job(const ChunkInput& input, bool ambient_occlusion, bool greedy_meshing,
                    ChunkResult* result) {
    // The job doesn't know its grid chunk; the worker fills the pointer in afterwards.
    result->chunk = nullptr;
    tesselator_create(&result->tess, TESSELATOR_SHORT, false);
    result->ranges = std::make_shared<ChunkRanges>();
    ChunkRanges* ranges = result->ranges.get();
    // Ambient occlusion reaches only the simple mesher; with greedy meshing on, the flag has no
    // effect.
    result->max_height = greedy_meshing
                             ? chunk_mesh_greedy(input, &result->tess, ranges)
                             : chunk_mesh_simple(input, ambient_occlusion, &result->tess, ranges);
    chunk_overview_pixels(input, result->pixels);
    chunk_occluders(input, &result->occluders);
}

// Only the tesselator needs an explicit free; the ranges are released by their shared_ptr.
void chunk_result_free(ChunkResult* result) {
    tesselator_free(&result->tess);
}
