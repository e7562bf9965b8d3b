// What a recording started in the middle of a match opens with, so that the demo plays on
// its own: the state data as of now (teams, sky, scores and the mode's objectives), every
// connected player as an existing player, where each stands and looks, the keys and
// buttons held, and the capture bar. The map itself travels separately: its bytes are
// compressed on the writer's worker (demo/writer).
#pragma once

#include <cstdint>
#include <vector>

// Encoded messages (id byte first), as a server would send them, from the client's state.
std::vector<std::vector<uint8_t>> demo_snapshot_messages(double now);
