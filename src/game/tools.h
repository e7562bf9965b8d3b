// What the tools do each frame: the spade of every player (the local player's hits damage
// blocks and reach the server; everyone's show their effects), and the local player's
// building: a block into the free cell it aims at, and the block line from a remembered
// cell. Also the local player's tool actions of the frame in the order the frame runs
// them, and the aimed hit scan of a player.
#pragma once

#include "sim/hitscan.h"
#include "sim/map_query.h"

#include <glm/vec3.hpp>

#include <optional>

struct GameState;

// A player's hit scan along its view (the local player's: the camera's view direction, the
// crosshair) from its eye raised by 1.05 or 1.1, against the map and every other player
// within `reach` (rules/hitbox).
HitResult hit_scan_from_player(int id, float range, float reach, const MapQuery& map, double now);

// The spade of one slot in one game step (any connected player on a team).
void spade_update(int id, double now, const MapQuery& map);

// The block tool with the trigger held: a block into the free cell in front of the aimed
// one, at height 2 or more, within 5 of the camera and outside the camera's own cell and
// the one below it, 0.5 s after the last use, with blocks left. True when one was asked for.
bool building_update(GameState& g, double now, const MapQuery& map);

// A block line's end cell from the camera: the free cell aimed at, at height 2 or more and
// within 5 of the camera (game cell).
std::optional<glm::ivec3> block_line_target(const MapQuery& map);
// A block line from start to end (game cells): sent when its cells do not outnumber the
// blocks held, which pay for it; the tool's time is now either way. True when sent.
bool block_line_send(glm::ivec3 start, glm::ivec3 end, double now);

// The local player's tool actions of one game step (first person): the end of the item
// raise, the reload's progress, unless a menu is open firing, building and the grenade held
// too long, and the tools kept down for 0.3 s after sprinting.
void tools_local_update(GameState& g, double now, const MapQuery& map, bool menu_open);
// Every player's spade, then the other players' shots (one game step).
void tools_players_update(double now, const MapQuery& map);
