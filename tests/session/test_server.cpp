// The client's session against the local server, run in this process on its own thread.
#include "fixture.h"
#include "game/match_state.h"
#include "game/player.h"
#include "game/state.h"
#include "maps.h"
#include "net/protocol.h"
#include "server/server.h"
#include "session/connection.h"
#include "session/map_transfer.h"
#include "session/network.h"
#include "world/collapse.h"
#include "world/map.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace {

class LocalServer {
  public:
    explicit LocalServer(ServerConfig config) {
        config.port = 0;
        config.bind = "127.0.0.1";
        config.lan_port = 0;
        config.http_port = 0;
        server_ = server_create(config);
        if (server_)
            thread_ = std::thread([this] {
                while (!stop_) server_step(server_, 5);
            });
    }
    ~LocalServer() {
        stop();
        if (server_) server_destroy(server_);
    }
    // Stops serving; the server's state stays for a look.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    Server* server() const { return server_; }
    bool up() const { return server_ != nullptr; }
    std::string address() const {
        return "kel://127.0.0.1:" + std::to_string(server_game_port(server_));
    }

  private:
    Server* server_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

template <typename F> bool pump_until(F done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        network_update(game);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

class AgainstServer : public ::testing::Test {
  protected:
    void SetUp() override {
        install_recorder();
        session_seams_install_live();
        clock_set_source(nullptr);
        if (!net_host.host) {
            ASSERT_TRUE(network_init());
        }
        map_init();
        connection_reset();
        map_cache_set_root(::testing::TempDir()); // no cache files there
    }
    void TearDown() override {
        network_disconnect();
        server_.reset();
        map_cache_set_root("");
    }
    LocalServer& start(ServerConfig config) {
        server_ = std::make_unique<LocalServer>(config);
        return *server_;
    }
    // Connects, waits for the map and the state, then joins team 0 as the HUD would.
    void join(LocalServer& server) {
        ASSERT_TRUE(server.up());
        ASSERT_TRUE(join_server(server.address()));
        ASSERT_TRUE(pump_until([] { return rec.team_select > 0 && !connection.transfer.loading; }));
        network_send_packet(
            PacketExistingPlayer{*game.local.slot, 0, 0, 2, 0, Rgb{1, 2, 3}, "Tester"});
        ASSERT_TRUE(pump_until([] { return connection.session.joined; }));
    }
    std::unique_ptr<LocalServer> server_;
};

} // namespace

TEST_F(AgainstServer, JoinShowsTheServersMapInBothModes) {
    for (uint8_t mode : {0, 1}) {
        ServerConfig config;
        config.seed = 11;
        config.mode = mode;
        LocalServer& server = start(config);
        auto t0 = std::chrono::steady_clock::now();
        join(server);
        printf("mode %d: connect to joined in %.2f s\n", mode,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_TRUE(map_equals(generated(11).vxl));
        EXPECT_EQ(game.match.game_mode, mode);
        if (mode == 1) {
            EXPECT_GT(game.match.territory_count, 0);
            EXPECT_LE(game.match.territory_count, 16);
        }
        const Player& me = game.players[*game.local.slot];
        EXPECT_TRUE(me.connected && me.alive);
        EXPECT_STREQ(me.name, "Tester");
        EXPECT_EQ(me.team, 0);
        network_disconnect();
        server_.reset();
        rec.team_select = 0;
    }
}

TEST_F(AgainstServer, ProtocolFourServerIsJoinedAfterTheFallback) {
    ServerConfig config;
    config.protocol = 4;
    config.short_map_start = true;
    LocalServer& server = start(config);
    join(server);
    EXPECT_TRUE(map_equals(generated(config.seed).vxl));
    EXPECT_FALSE(connection.transfer.from_cache);
    EXPECT_EQ(net_connect.failure, "Wrong protocol") << "the first attempt's answer";
    EXPECT_EQ(net_connect.attempt, 2);
}

TEST_F(AgainstServer, BuiltBlockComesBackFromTheServer) {
    ServerConfig config;
    config.spawn[0][0] = config.spawn[0][1] = 100; // the player spawns beside the cell
    config.spawn[1][0] = config.spawn[1][1] = 100;
    LocalServer& server = start(config);
    join(server);
    // The free cell right above the surface at store column (100, 100).
    int z = 0;
    while (z < 63 && !map_is_solid(100, 63 - z, 100)) z++;
    ASSERT_GT(z, 1);
    int top = z - 1;
    ASSERT_FALSE(map_is_solid(100, 63 - top, 100));
    // As the colour palette does: the own slot first, then the server.
    Player& me = game.players[*game.local.slot];
    me.color[0] = 0x12;
    me.color[1] = 0x34;
    me.color[2] = 0x56;
    network_send_color();
    network_send_packet(PacketSetTool{*game.local.slot, TOOL_BLOCK});
    network_send_packet(PacketBlockAction{*game.local.slot, BLOCK_ACTION_BUILD, 100, 100, top});
    ASSERT_TRUE(pump_until([&] { return map_is_solid(100, 63 - top, 100); }, 10));
    EXPECT_EQ(map_get(100, 63 - top, 100), 0x12u | 0x34u << 8 | 0x56u << 16);
}

TEST_F(AgainstServer, HostileServerNeitherCrashesNorCorruptsTheMap) {
    ServerConfig config;
    config.hostile = true;
    config.hostile_seed = 99;
    LocalServer& server = start(config);
    log_set_threshold(LOG_ERROR); // the stream is mostly malformed on purpose
    join(server);
    int received = connection.session.packets_received;
    // Bounded by count as well as time, so a loaded machine still sees the whole table.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (connection.session.connected && connection.session.packets_received - received <= 1000 &&
           std::chrono::steady_clock::now() < end) {
        network_update(game);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    log_set_threshold(LOG_INFO);
    printf("hostile: %d messages, still connected: %d\n",
           connection.session.packets_received - received, connection.session.connected);
    EXPECT_GT(connection.session.packets_received - received, 100) << "the hostile stream arrived";
    EXPECT_TRUE(map_well_formed(::testing::TempDir() + "cw_hostile_server.vxl"));
    EXPECT_LE(game.match.territory_count, 16);
    for (const Player& p : game.players) EXPECT_LE(strlen(p.name), 16u);
    network_disconnect();
    EXPECT_FALSE(connection.session.connected);
}

TEST_F(AgainstServer, AfterAFightTheClientsMapIsTheServers) {
    // Bots dig and throw grenades; the player digs, builds a wall and blows it up. Every
    // edit reaches the client as a message; applied there (collapses included), the map
    // must be the server's, cell for cell.
    ServerConfig config;
    config.seed = 2;
    config.bots = 6;
    config.bot_seed = 5;
    config.respawn_time = 1;
    LocalServer& server = start(config);
    collapse_start();
    join(server);
    const uint8_t me = *game.local.slot;
    const VxlMap* vxl = map_vxl();
    // A column near the spawn, its free cell above the surface (store coordinates).
    const Player& self = game.players[me];
    int x = int(self.pos.x), y = int(self.pos.z);
    auto free_above = [&](int cx, int cy) {
        int z = 0;
        while (z < 63 && !vxl_is_solid(vxl, cx, cy, z)) z++;
        return z - 1;
    };
    int t = free_above(x + 2, y);
    // The dig first, while the player surely lives: the blast later takes back the wall
    // (and the player), and the bots may not have dug by the end on a busy machine, so
    // this is the change that is certain. Spawns are random: the column beside one may be
    // the sea, whose surface no spade digs, or far below a roof the player stands on. So
    // the top of a column the client's spade reaches (within 4 of the eye, above the two
    // bottom layers), away from the wall; the player's own column always is one.
    auto reached = [&](int cx, int cy) {
        int z = free_above(cx, cy) + 1;
        glm::vec3 d = glm::vec3(wire_cell_to_client(cx, cy, z)) + 0.5f - body_shot_origin(self);
        return z < 62 && glm::dot(d, d) < 16.0f;
    };
    int dx = 0, dy = 0;
    for (auto [cx, cy] : {std::pair{-1, 0}, {-1, -1}, {-1, 1}, {0, -1}, {0, 1}, {0, 0}})
        if (reached(x + cx, y + cy)) {
            dx = cx;
            dy = cy;
            break;
        }
    ASSERT_TRUE(reached(x + dx, y + dy)) << "spawned at " << x << ", " << y;
    network_send_packet(PacketSetTool{me, TOOL_SPADE});
    const int dug = free_above(x + dx, y + dy) + 1;
    network_send_packet(PacketBlockAction{me, BLOCK_ACTION_SPADE, x + dx, y + dy, dug});
    EXPECT_TRUE(pump_until([&] { return !vxl_is_solid(vxl, x + dx, y + dy, dug); }, 5))
        << "dug at " << x + dx << ", " << y + dy << ", " << dug;
    network_send_packet(PacketSetTool{me, TOOL_BLOCK});
    int received = connection.session.packets_received;
    for (int i = 0; i < 3; i++) {
        network_send_packet(PacketBlockAction{me, BLOCK_ACTION_BUILD, x + 2, y, t - i});
        pump_until([] { return false; }, 0.45);
    }
    network_send_packet(PacketSetTool{me, TOOL_GRENADE});
    WireVec3 at = client_position_to_wire(self.pos);
    network_send_packet(PacketGrenade{me, 0.3f, {x + 1.5f, y + 0.5f, at.z}, {}});
    pump_until([] { return false; }, 1.0);
    // The bots' share.
    pump_until([] { return false; }, 8);
    server_hold_match(server.server(), true);
    pump_until([] { return false; }, 1.5); // what was on its way
    server.stop();
    collapse_stop(); // the last collapses done
    printf("%d messages while playing\n", connection.session.packets_received - received);

    const VxlMap* truth = server_map(server.server());
    long solid = 0, colour = 0, cells = 0;
    for (int cy = 0; cy < 512; cy++)
        for (int cx = 0; cx < 512; cx++)
            for (int cz = 0; cz < 64; cz++) {
                bool a = vxl_is_solid(vxl, cx, cy, cz), b = vxl_is_solid(truth, cx, cy, cz);
                cells += b;
                if (a != b) {
                    if (solid++ < 5)
                        ADD_FAILURE() << "cell " << cx << "," << cy << "," << cz << " only on the "
                                      << (a ? "client" : "server");
                    continue;
                }
                if (b && vxl_is_surface(truth, cx, cy, cz) &&
                    (vxl_get_color(vxl, cx, cy, cz) & 0xFFFFFF) !=
                        (vxl_get_color(truth, cx, cy, cz) & 0xFFFFFF))
                    colour++;
            }
    EXPECT_EQ(solid, 0);
    EXPECT_EQ(colour, 0);
    EXPECT_GT(cells, 512L * 512) << "the server's map is there to compare";
    // And the fight did change it.
    EXPECT_FALSE(map_equals(generated(2).vxl));
}
