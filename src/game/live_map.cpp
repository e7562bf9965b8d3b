/*
 * Both lookups read the global map directly, so the query's ctx stays null.
 */
#include "game/live_map.h"

#include "world/map.h"

MapQuery map_query_live() {
    MapQuery q;
    q.solid_fn = [](const void*, int x, int y, int z) { return map_is_solid(x, y, z); };
    q.color_fn = [](const void*, int x, int y, int z) { return map_get(x, y, z); };
    return q;
}
