#include "server/damage.h"

#include <algorithm>
#include <cmath>

namespace {

// torso, head, arms, legs
constexpr int HIT[3][4] = {
    {60, 100, 40, 40}, // rifle: a head shot or two body shots
    {25, 45, 18, 18},  // SMG: four to the body, at ten a second
    {20, 30, 12, 12},  // shotgun, per pellet of eight: deadly close, weak far away
};

// The landing sound turns into the hurting one from this speed on (about ten blocks).
constexpr float FALL_HURT_SPEED = 0.58f;

} // namespace

int damage_hit(int weapon, int part) {
    if (weapon < 0 || weapon > 2 || part < 0 || part > 3) return 0;
    return HIT[weapon][part];
}

int damage_melee() {
    return 80;
}

int damage_fall(float speed) {
    if (!(speed > FALL_HURT_SPEED)) return 0;
    // 15 blocks take a third, 40 blocks kill.
    return int(std::ceil(std::min(speed - FALL_HURT_SPEED, 1.0f) * 340.0f));
}

int damage_grenade(float distance) {
    if (!(distance < 10.0f)) return 0;
    float f = 1.0f - std::max(distance, 0.0f) / 10.0f;
    return int(std::lround(150.0f * f * f));
}
