// The damage figures: what each gun does to each body part, the spade, falls and grenades.
// docs/server.md gives the table and why.
#pragma once

#include <cstdint>

// Damage of one bullet or pellet of `weapon` hitting `part` (0 torso, 1 head, 2 arms,
// 3 legs); 0 for anything else.
int damage_hit(int weapon, int part);
// A spade hit.
int damage_melee();
// Landing at `speed` (map-frame fall speed per step); 0 below the hurting speed.
int damage_fall(float speed);
// A grenade going off `distance` from the body; 0 from 10 units on.
int damage_grenade(float distance);
