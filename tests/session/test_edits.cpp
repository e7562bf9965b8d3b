// Map edits as the server sends them, applied by the client's handlers and by the server's
// own block rules to the same map: the client must end with the server's cells whether
// its collapse worker keeps up with each message or gets to them only after a batch.
#include "fixture.h"
#include "game/player.h"
#include "game/state.h"
#include "net/protocol.h"
#include "server/blocks.h"
#include "session/connection.h"
#include "session/handlers.h"
#include "world/collapse.h"
#include "world/map.h"

#include <gtest/gtest.h>

#include <shared_mutex>
#include <vector>

namespace {

constexpr uint8_t BUILDER = 1;
constexpr Rgb BUILDER_COLOUR{0x40, 0x80, 0xC0};
constexpr uint32_t GROUND = 0x336699; // store form

struct Cells {
    int x0, x1, y, z0, z1; // wire cells x0..x1 in row y, from z0 down to z1
};

struct Scene {
    const char* what;
    std::vector<Cells> solid;
    std::vector<Packet> edits;
};

class ServerEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        install_recorder();
        connection_reset();
        session_handlers_install(net_host.handlers);
        Player& p = game.players[BUILDER];
        p.connected = 1;
        p.color[0] = BUILDER_COLOUR.r;
        p.color[1] = BUILDER_COLOUR.g;
        p.color[2] = BUILDER_COLOUR.b;
    }
    void TearDown() override {
        vxl_free(&server_);
        while (collapse_results().try_receive()) {}
    }
    // The scene's blocks on the client's map, and the server's map a copy of it.
    void lay(const Scene& s) {
        map_init();
        for (const Cells& c : s.solid)
            for (int x = c.x0; x <= c.x1; x++)
                for (int z = c.z0; z <= c.z1; z++) {
                    glm::ivec3 g = wire_cell_to_client(x, c.y, z);
                    map_set(g.x, g.y, g.z, color_store_to_game(GROUND));
                }
        std::vector<uint8_t> bytes = map_encode();
        vxl_free(&server_);
        ASSERT_TRUE(vxl_create(&server_, 512, 512, 64, bytes));
    }
    void receive(const Packet& p) {
        std::vector<uint8_t> m = packet_encode(PACKET_FROM_SERVER, p);
        net_host.handlers[m[0]](game, m.data() + 1, m.size() - 1);
    }
    void apply_on_server(const Packet& p) {
        if (auto* a = std::get_if<PacketBlockAction>(&p))
            block_action_apply(&server_, *a, rgb_to_store(BUILDER_COLOUR));
        else if (auto* l = std::get_if<PacketBlockLine>(&p))
            block_line_apply(&server_, *l, rgb_to_store(BUILDER_COLOUR));
    }
    // Cells (solid, and the colour of surface cells) that differ round the scene.
    std::vector<std::string> differences() {
        std::vector<std::string> out;
        std::shared_lock lock(map_lock);
        const VxlMap* mine = map_vxl();
        for (int y = 90; y < 112; y++)
            for (int x = 90; x < 112; x++)
                for (int z = 0; z < 64; z++) {
                    bool a = vxl_is_solid(mine, x, y, z), b = vxl_is_solid(&server_, x, y, z);
                    bool colour = a && b && vxl_is_surface(&server_, x, y, z) &&
                                  (vxl_get_color(mine, x, y, z) & 0xFFFFFF) !=
                                      (vxl_get_color(&server_, x, y, z) & 0xFFFFFF);
                    const char* how = a != b ? (a ? "only here" : "only on the server") : "colour";
                    if (a != b || colour)
                        out.push_back(std::to_string(x) + "," + std::to_string(y) + "," +
                                      std::to_string(z) + " " + how);
                }
        return out;
    }
    VxlMap server_{};
};

} // namespace

TEST_F(ServerEdits, LeaveTheServersMapHoweverLateTheCollapsesRun) {
    auto action = [](uint8_t kind, int x, int y, int z) {
        return Packet{PacketBlockAction{BUILDER, kind, x, y, z}};
    };
    const Scene scenes[] = {
        // A block of the map that holds on nothing (a map may have them) stays until a
        // removal touches it: a dig whose top cell was already empty does not.
        {"a dig beside a loose block",
         {{100, 100, 100, 41, 62}, {101, 101, 100, 40, 40}},
         {action(BLOCK_ACTION_SPADE, 100, 100, 41)}},
        {"a blast beside a loose block",
         {{100, 100, 100, 41, 62}, {102, 102, 100, 40, 40}},
         {action(BLOCK_ACTION_GRENADE, 100, 100, 41)}},
        // The pillar's top and its arm fall on the server before the block goes in beside
        // them; the block must not hold them up here.
        {"a build beside what fell",
         {{100, 100, 100, 40, 62}, {101, 104, 100, 45, 45}, {106, 106, 100, 45, 62}},
         {action(BLOCK_ACTION_DESTROY, 100, 100, 50), action(BLOCK_ACTION_BUILD, 105, 100, 45)}},
        {"a build into what fell",
         {{100, 100, 100, 40, 62}, {101, 102, 100, 45, 45}},
         {action(BLOCK_ACTION_DESTROY, 100, 100, 50), action(BLOCK_ACTION_BUILD, 102, 100, 45)}},
        {"a line beside what fell",
         {{100, 100, 100, 40, 62}, {101, 101, 100, 45, 45}, {104, 104, 100, 45, 62}},
         {action(BLOCK_ACTION_DESTROY, 100, 100, 50),
          PacketBlockLine{BUILDER, {102, 100, 45}, {103, 100, 45}}}},
        // The server builds only into empty cells, and so keeps a block's colour.
        {"a line of one onto a block",
         {{100, 100, 100, 50, 62}},
         {PacketBlockLine{BUILDER, {100, 100, 50}, {100, 100, 50}}}},
    };
    for (bool worker_keeps_up : {true, false})
        for (const Scene& s : scenes) {
            SCOPED_TRACE(std::string(s.what) +
                         (worker_keeps_up ? ", collapses after each" : ", collapses after all"));
            lay(s);
            for (const Packet& p : s.edits) {
                receive(p);
                apply_on_server(p);
                if (worker_keeps_up) collapse_run_pending();
            }
            collapse_run_pending();
            std::vector<std::string> diff = differences();
            EXPECT_TRUE(diff.empty()) << diff.size() << " cells, first " << diff[0];
        }
}
