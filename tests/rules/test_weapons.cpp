// The shared gun rules: shots and magazines, reloads, spread.
#include "rules/weapons.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fires as fast as the rules allow until the magazine is empty; the times of the shots.
std::vector<double> empty_magazine(WeaponAmmo& a, int weapon, double t0) {
    std::vector<double> shots;
    double last = -1e9;
    for (double t = t0; t < t0 + 60 && a.magazine > 0; t += 1.0 / 60) {
        if (!weapon_ready(a, weapon, last, t)) continue;
        a.magazine--;
        last = t;
        shots.push_back(t);
    }
    return shots;
}

} // namespace

TEST(Weapons, MagazinesEmptyAtTheirRateAndReloadTheirWay) {
    struct Case {
        int weapon;
        int magazine, reserve;
        double interval;
        // After emptying the magazine and one reload, checked at these times after it began.
        double early, done;
        int magazine_after, reserve_after;
    } cases[] = {
        {0, 10, 50, 0.5, 2.4, 2.5, 10, 40},
        {1, 30, 120, 0.1, 2.4, 2.5, 30, 90},
        // One shell per half second, six of them.
        {2, 6, 48, 1.0, 2.9, 3.0, 6, 42},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(weapon_spec(k.weapon)->name);
        WeaponAmmo a = weapon_ammo_full(k.weapon);
        EXPECT_EQ(a.magazine, k.magazine);
        EXPECT_EQ(a.reserve, k.reserve);
        EXPECT_FALSE(weapon_reload_begin(a, k.weapon, 0)) << "a full magazine has no room";
        std::vector<double> shots = empty_magazine(a, k.weapon, 0);
        ASSERT_EQ(int(shots.size()), k.magazine);
        for (size_t i = 1; i < shots.size(); i++)
            EXPECT_NEAR(shots[i] - shots[i - 1], k.interval, 1.0 / 60 + 1e-9);
        EXPECT_FALSE(weapon_ready(a, k.weapon, -100, 100)) << "empty";

        ASSERT_TRUE(weapon_reload_begin(a, k.weapon, 100));
        EXPECT_FALSE(weapon_reload_begin(a, k.weapon, 100.1)) << "one reload at a time";
        weapon_reload_update(a, k.weapon, 100 + k.early);
        EXPECT_TRUE(a.reloading);
        EXPECT_LT(a.magazine, k.magazine);
        EXPECT_EQ(weapon_reload_update(a, k.weapon, 100 + k.done), WEAPON_RELOAD_DONE);
        EXPECT_FALSE(a.reloading);
        EXPECT_EQ(a.magazine, k.magazine_after);
        EXPECT_EQ(a.reserve, k.reserve_after);
    }
}

TEST(Weapons, ReloadMovesOnlyWhatTheReserveHolds) {
    // Rifle with 3 left and 4 in reserve: the magazine gets the 4.
    WeaponAmmo rifle{3, 4, false, 0};
    ASSERT_TRUE(weapon_reload_begin(rifle, 0, 0));
    weapon_reload_update(rifle, 0, 2.5);
    EXPECT_EQ(rifle.magazine, 7);
    EXPECT_EQ(rifle.reserve, 0);
    EXPECT_FALSE(weapon_reload_begin(rifle, 0, 3)) << "nothing left to load";

    // The shotgun stops when the reserve runs out, with the magazine not full.
    WeaponAmmo shotgun{1, 2, false, 0};
    ASSERT_TRUE(weapon_reload_begin(shotgun, 2, 0));
    EXPECT_EQ(weapon_reload_update(shotgun, 2, 0.5), WEAPON_RELOAD_SHELL);
    EXPECT_EQ(shotgun.magazine, 2);
    EXPECT_EQ(weapon_reload_update(shotgun, 2, 0.9), WEAPON_RELOAD_IDLE);
    EXPECT_EQ(weapon_reload_update(shotgun, 2, 1.0), WEAPON_RELOAD_DONE);
    EXPECT_EQ(shotgun.magazine, 3);
    EXPECT_EQ(shotgun.reserve, 0);

    // A cancelled shotgun reload keeps the shells already in.
    WeaponAmmo cancelled{0, 48, false, 0};
    ASSERT_TRUE(weapon_reload_begin(cancelled, 2, 0));
    weapon_reload_update(cancelled, 2, 1.0);
    weapon_reload_cancel(cancelled);
    EXPECT_EQ(weapon_reload_update(cancelled, 2, 5.0), WEAPON_RELOAD_IDLE);
    EXPECT_EQ(cancelled.magazine, 2);
    EXPECT_EQ(cancelled.reserve, 46);

    // No such weapon: nothing to fire or load.
    WeaponAmmo none = weapon_ammo_full(3);
    EXPECT_EQ(none.magazine, 0);
    EXPECT_FALSE(weapon_reload_begin(none, 3, 0));
    EXPECT_FALSE(weapon_ready(WeaponAmmo{5, 5, false, 0}, 3, -10, 0));
}

TEST(Weapons, SpreadStaysWithinItsFactorAndShrinksWhenAimingOrCrouching) {
    struct Case {
        int weapon;
        bool aiming, crouching;
        float factor;
    } cases[] = {
        {0, false, false, 0.006f}, {0, true, false, 0.003f},  {0, true, true, 0.0015f},
        {1, false, true, 0.006f},  {2, false, false, 0.024f}, {2, false, true, 0.024f},
        {2, true, true, 0.012f},   {7, false, false, 0.0f},
    };
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(weapon_spread_factor(k.weapon, k.aiming, k.crouching), k.factor)
            << k.weapon << " " << k.aiming << " " << k.crouching;

    // Each component moves by factor * (r1 - r2) / 16383: at most twice the factor, and a
    // fixed seed gives the same pellets again.
    Rand15 rng, again;
    rand15_seed(rng, 42);
    rand15_seed(again, 42);
    const float s = 0.024f;
    float widest = 0;
    for (int i = 0; i < 2000; i++) {
        glm::vec3 d = weapon_spread({1, 0, 0}, s, rng);
        EXPECT_EQ(d, weapon_spread({1, 0, 0}, s, again));
        for (int c = 0; c < 3; c++) {
            float off = d[c] - (c == 0 ? 1.0f : 0.0f);
            ASSERT_LE(std::fabs(off), 2 * s + 1e-6f);
            widest = std::max(widest, std::fabs(off));
        }
    }
    // Not 65536 times narrower either: the draws use the whole 15-bit range.
    EXPECT_GT(widest, 1.5f * s);
}
