// The play tests' scene: a fixture map with ground up to height 10, the local player (slot
// 0) standing on it at x = 100, other players placed as a test needs them, and a recorder
// of everything the play hands upwards (messages, sounds, shots, centre messages).
#pragma once

#include "../support/fixture_map.h"
#include "game/camera.h"
#include "game/grenades.h"
#include "game/particles.h"
#include "game/player.h"
#include "game/seams.h"
#include "game/state.h"
#include "game/step.h"
#include "game/tracers.h"
#include "game/weapons.h"
#include "world/map.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

struct PlayRecord {
    std::vector<Packet> sent;
    struct Sound {
        std::string file;
        glm::vec3 pos;
        int player;
        bool local;
    };
    std::vector<Sound> sounds;
    std::vector<glm::vec3> shots; // directions of the pellets
    std::vector<std::string> centre;

    template <class T> std::vector<T> of() const {
        std::vector<T> out;
        for (const Packet& p : sent)
            if (auto* m = std::get_if<T>(&p)) out.push_back(*m);
        return out;
    }
    int heard(const std::string& file) const {
        int n = 0;
        for (const Sound& s : sounds) n += s.file == file;
        return n;
    }
};
inline PlayRecord g_play;

class PlayScene : public ::testing::Test {
  protected:
    FixtureMap map;
    static constexpr float GROUND = 10;  // top face of the ground
    static constexpr float EYE = 11.25f; // a standing player's eye on it

    void SetUp() override {
        map.fill(0, 511, 0, 9, 0, 511);
        g_play = PlayRecord{};
        game_seams_reset();
        game_seams.sound = [](const GameSound& s) {
            g_play.sounds.push_back({s.file, s.pos, s.player, s.local});
        };
        game_seams.send = [](const Packet& p) { g_play.sent.push_back(p); };
        game_seams.shot = [](uint8_t, glm::vec3 d) { g_play.shots.push_back(d); };
        game_seams.center_message = [](const char* t, uint32_t, float) {
            g_play.centre.push_back(t);
        };
        game_reset();
        game.local.slot = 0;
        local_player_spawn(game.local, WEAPON_RIFLE);
        place(0, 1, {100.5f, EYE, 100.5f}, {-1, 0, 0});
        camera.mode = CAM_FIRST_PERSON;
        camera.pos = origin();
    }
    void TearDown() override { game_seams_reset(); }

    MapQuery query() const { return map.query(); }

    // A living player of a team at an eye position, facing a direction.
    Player& place(int id, int team, glm::vec3 eye, glm::vec3 facing) {
        Player& p = game.players[id];
        p = Player{};
        player_spawn(p, team, WEAPON_RIFLE, eye, "p");
        p.tool_time = p.sprint_time = p.item_show_time = -100;
        p.spade_time = p.primary_time = -100;
        p.orientation = p.orientation_smooth = glm::normalize(facing);
        p.step_time = -100;
        p.shot_time = -100;
        return p;
    }
    Player& me() { return game.players[0]; }
    glm::vec3 origin() { return me().eye + glm::vec3(0, 1.1f, 0); }
    // Turns the local player and the camera towards a point.
    void aim(glm::vec3 at) {
        glm::vec3 d = glm::normalize(at - origin());
        me().orientation = me().orientation_smooth = d;
        camera.pos = origin();
        camera.pitch = std::acos(d.y);
        camera.yaw = std::atan2(d.x, d.z);
        if (camera.yaw < 0) camera.yaw += 6.283185f;
    }
};
