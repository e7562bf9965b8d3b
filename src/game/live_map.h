// The simulation's view of the game's one live map: every cell test takes the map's read
// lock for that one cell, so the meshing and collapse workers are never held up for long.
#pragma once

#include "sim/map_query.h"

MapQuery map_query_live();
