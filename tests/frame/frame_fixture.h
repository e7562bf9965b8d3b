// The frame on a small world: a green floor strip at height 10 across the map's
// centre, meshed on this thread, the in-game screen active and the camera above it.
#pragma once

#include "../gfx/gl_fixture.h"
#include "config/settings.h"
#include "frame/fog.h"
#include "frame/frame.h"
#include "frame/world_pass.h"
#include "game/camera.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "gfx/chunk_gl.h"
#include "hud/screen.h"
#include "mesh/chunk.h"
#include "session/connection.h"
#include "window/window.h"
#include "world/map.h"

#include <cmath>
#include <memory>
#include <set>
#include <shared_mutex>
#include <tuple>

constexpr uint32_t GREEN = 0x0000C800; // game form: red in the low byte
constexpr int FLOOR_Y = 10;

// A green floor at height 10 across the map's centre, meshed on this thread.
class FrameTest : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        settings = settings_default();
        map_init();
        // A strip along x as long as the map, so the far floor is deep in the fog.
        for (int z = 224; z < 288; z++)
            for (int x = 0; x < MAP_SIZE; x++) map_set(x, FLOOR_Y, z, GREEN);
        mesh_all();
        game_map_reset();
        camera_reset();
        connection.transfer.loading = false;
        frame_init();
        // The world alone: the HUD's passes have tests of their own.
        hud_3d_ = screen_ingame.render_3d;
        hud_2d_ = screen_ingame.render_2d;
        screen_ingame.render_3d = nullptr;
        screen_ingame.render_2d = nullptr;
        active_screen = &screen_ingame;
        look_down_from(256.5f, 20.5f, 256.5f);
    }
    void TearDown() override {
        chunk_destroy_meshes();
        map_damage().clear();
        active_screen = nullptr;
        screen_ingame.render_3d = hud_3d_;
        screen_ingame.render_2d = hud_2d_;
        GlFixture::TearDown();
    }

    static void mesh_all() {
        chunk_init_grid();
        auto in = std::make_unique<ChunkInput>();
        for (int cz = 0; cz < CHUNK_GRID; cz++)
            for (int cx = 0; cx < CHUNK_GRID; cx++) {
                {
                    std::shared_lock lock(map_lock);
                    chunk_input_from_map(map_vxl(), map_open_air(), cx, cz, in.get());
                }
                ChunkResult r;
                chunk_mesh_job(*in, false, false, &r);
                r.chunk = &chunks[cz][cx];
                chunk_result_channel().send(r);
            }
    }

    void (*hud_3d_)() = nullptr;
    void (*hud_2d_)(UiContext*, float, float) = nullptr;

    static void look_down_from(float x, float y, float z) {
        camera.mode = CAM_FREE_FLY;
        camera.follow_eyes = false;
        camera.pos = glm::vec3(x, y, z);
        camera.pitch = 3.1f;
        camera.yaw = 0;
    }

    uint32_t fog_rgb() const {
        const float* f = game.match.fog_color;
        auto c = [](float v) { return uint32_t(std::lround(v * 255)); };
        return c(f[0]) << 16 | c(f[1]) << 8 | c(f[2]);
    }

    static bool near(uint32_t a, uint32_t b, int tolerance = 2) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > tolerance) return false;
        return true;
    }

    // Every pixel of a 16 × 16 grid over the picture.
    std::set<uint32_t> colours() {
        std::set<uint32_t> out;
        for (int y = 4; y < H; y += 8)
            for (int x = 4; x < W; x += 8) out.insert(pixel(x, y));
        return out;
    }

    int red_pixels() {
        std::vector<uint8_t> p(size_t(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        int n = 0;
        for (size_t i = 0; i < p.size(); i += 4) n += p[i] > 200 && p[i + 1] < 60 && p[i + 2] < 60;
        return n;
    }
};
