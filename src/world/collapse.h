// The collapse worker: after a removal, finds block groups that no longer reach the
// ground (heights 0 and 1), removes them through map_set and hands them to the main
// thread as falling debris. The search visits cells lowest first, so a supported group
// is usually proven so after a short descent.
#pragma once

#include "core/hashtable.h"
#include "world/debris.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Packed game cell keys (map_key) ordered by their low byte, the height.
struct CollapseHeap {
    std::vector<uint32_t> keys;
};
void collapse_heap_push(CollapseHeap* heap, uint32_t key);
// The key with the lowest height; the heap must not be empty.
uint32_t collapse_heap_pop(CollapseHeap* heap);

// Cells reached by a search: packed key -> game-form colour.
using CollapseTable = HashTable<uint32_t, uint32_t>;

// Searches the group of solid game cell (x, y, z), recording every cell it reaches.
// True when the group reaches the ground (the table then holds what was visited).
bool collapse_search(int x, int y, int z, CollapseTable* visited);

// One request as the worker handles it: nothing when the cell is below height 2, empty,
// or its group is supported; else the group is removed and its debris is returned.
bool collapse_process(int x, int y, int z, FallingBlocks* out);

// Queues a check of game cell (x, y, z) for the worker.
void collapse_request(int x, int y, int z);
// Finished groups for map_debris_accept.
Channel<FallingBlocks>& collapse_results();
// Requests queued and not yet taken by the worker.
size_t collapse_pending();
// Without the worker (tests, fuzzing): handles the queued requests on the calling thread,
// falling groups going to collapse_results() as the worker sends them; the groups found.
int collapse_run_pending();
// Every request made so far is done when this returns: the queued ones run on the calling
// thread and the one the worker holds is waited for. An edit that adds blocks comes after
// the collapses of the removals before it, as on the server: a block built beside a group
// that fell there must not hold it up here.
void collapse_settle();

// The worker thread: started once; stop ends it after the requests queued before.
void collapse_start();
void collapse_stop();
