// The server's pure parts: block rules, the line walk, the hostile table, the command line.
#include "server/blocks.h"
#include "server/hostile.h"
#include "server/server.h"
#include "server/services.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

// Checks block edits, block lines, the table of hostile messages, the argument parser and the LAN
// and HTTP replies through direct function calls. The map tests share a fixture that builds a new
// 512 by 512 by 64 map before a test and frees it afterwards, so edits never carry over from one
// test to the next. Within a test they do carry over: the final checks read the map as the earlier
// calls left it. Here z grows downwards, so 63 is the bottom layer and a smaller z is higher up.
struct FlatMap : ::testing::Test {
    VxlMap map{};
    // Bottom layer only, plus a pad three cells thick (z = 60..62) around (10, 10).
    void SetUp() override {
        vxl_create(&map, 512, 512, 64, nullptr, 0);
        for (int y = 5; y < 15; y++)
            for (int x = 5; x < 15; x++)
                for (int z = 60; z <= 62; z++) vxl_set_block(&map, x, y, z, 0x112233);
        // A column of two blocks for the spade case, placed so that a dig centred on z = 62
        // reaches both the block above and the bottom layer.
        vxl_set_block(&map, 40, 40, 62, 1);
        vxl_set_block(&map, 40, 40, 61, 1);
    }
    void TearDown() override { vxl_free(&map); }
};

} // namespace

TEST_F(FlatMap, BlockActionRules) {
    struct Case {
        uint8_t action;
        int x, y, z;
        bool ok;
    };
    // The order matters, because the cases edit one map in turn. Building at (9, 9, 59) rests on
    // the pad's top at z = 60, and the second destroy at (10, 10, 60) is refused because the first
    // already emptied that cell.
    const Case cases[] = {
        {BLOCK_ACTION_BUILD, 9, 9, 59, true},
        {BLOCK_ACTION_BUILD, 9, 9, 60, false},
        {BLOCK_ACTION_BUILD, 10, 10, 63, false},
        {BLOCK_ACTION_BUILD, -1, 10, 50, false},
        {BLOCK_ACTION_BUILD, 10, 512, 50, false},
        {BLOCK_ACTION_BUILD, 10, 10, 64, false},
        {BLOCK_ACTION_DESTROY, 10, 10, 60, true},
        {BLOCK_ACTION_DESTROY, 10, 10, 60, false},
        {BLOCK_ACTION_DESTROY, 20, 20, 63, false},
        {BLOCK_ACTION_SPADE, 40, 40, 62, true},
        {BLOCK_ACTION_SPADE, 12, 12, 61, true},
        {BLOCK_ACTION_GRENADE, 6, 6, 61, true},
        {4, 10, 10, 50, false},
        // Far outside on one axis, for every action: refused before the map is read.
        {BLOCK_ACTION_DESTROY, 10, 10, INT32_MIN, false},
        {BLOCK_ACTION_SPADE, 10, 10, -1, false},
        {BLOCK_ACTION_GRENADE, 600, 10, 50, false},
        {BLOCK_ACTION_DESTROY, 10, INT32_MAX, 60, false},
        {BLOCK_ACTION_BUILD, INT32_MIN, 10, 50, false},
        {BLOCK_ACTION_GRENADE, 10, 10, INT32_MAX, false},
    };
    for (const Case& k : cases) {
        PacketBlockAction a{0, k.action, k.x, k.y, k.z};
        // The cast makes a failure print the action as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(block_action_apply(&map, a, 0xABCDEF), k.ok)
            << int(k.action) << " at " << k.x << "," << k.y << "," << k.z;
    }
    EXPECT_TRUE(vxl_is_solid(&map, 9, 9, 59));
    // The mask drops the top byte, so only the 24 bits of colour passed to the apply call are
    // compared.
    EXPECT_EQ(vxl_get_color(&map, 9, 9, 59) & 0xFFFFFF, 0xABCDEFu);
    // The dig was aimed at z = 61. It takes z = 60 and 61 but spares z = 62, the layer just above
    // the bottom.
    EXPECT_FALSE(vxl_is_solid(&map, 12, 12, 60)); // the spade's column
    EXPECT_FALSE(vxl_is_solid(&map, 12, 12, 61));
    EXPECT_TRUE(vxl_is_solid(&map, 12, 12, 62));
    EXPECT_FALSE(vxl_is_solid(&map, 40, 40, 61));
    EXPECT_TRUE(vxl_is_solid(&map, 40, 40, 62)); // digging leaves the layer above the bottom
    // The grenade at (6, 6, 61) clears one cell to either side, so x and y run from 5 to 7. Its
    // reach downwards includes z = 62, which has to survive just as it does under the spade.
    for (int y = 5; y <= 7; y++)
        for (int x = 5; x <= 7; x++) {
            EXPECT_FALSE(vxl_is_solid(&map, x, y, 60)) << x << "," << y;
            EXPECT_TRUE(vxl_is_solid(&map, x, y, 62)) << x << "," << y;
        }
    // Two cells from the grenade's centre on both axes, so just outside the blast.
    EXPECT_TRUE(vxl_is_solid(&map, 8, 8, 60));
    EXPECT_TRUE(vxl_is_solid(&map, 6, 6, 63)); // the bottom stays
}

TEST_F(FlatMap, FloatingGroupsFallAway) {
    for (int z = 40; z <= 62; z++) vxl_set_block(&map, 100, 100, z, 5);  // a pillar on the ground
    for (int x = 101; x <= 104; x++) vxl_set_block(&map, x, 100, 45, 5); // an arm off it
    // Taking out z = 50 cuts the pillar in two. The part from 40 to 49 loses its path to the
    // ground, and so does the arm, which is joined to it only at z = 45. The part from 51 to 62
    // still stands on the bottom.
    ASSERT_TRUE(block_action_apply(&map, {0, BLOCK_ACTION_DESTROY, 100, 100, 50}, 0));
    for (int z = 40; z < 50; z++) EXPECT_FALSE(vxl_is_solid(&map, 100, 100, z)) << z;
    for (int x = 101; x <= 104; x++) EXPECT_FALSE(vxl_is_solid(&map, x, 100, 45)) << x;
    for (int z = 51; z <= 62; z++) EXPECT_TRUE(vxl_is_solid(&map, 100, 100, z)) << z;
    // Resting on a block of the ground layer (z = 62) holds.
    vxl_set_block(&map, 200, 200, 62, 5);
    vxl_set_block(&map, 200, 200, 61, 5);
    vxl_set_block(&map, 201, 200, 61, 5);
    // Removing the side block puts its neighbour at (200, 200, 61) to the test; that one stays
    // because z = 62 is solid beneath it.
    ASSERT_TRUE(block_action_apply(&map, {0, BLOCK_ACTION_DESTROY, 201, 200, 61}, 0));
    EXPECT_TRUE(vxl_is_solid(&map, 200, 200, 61));
}

TEST_F(FlatMap, BlockLines) {
    // Six cells with both ends included, hanging in open air: a line is accepted without touching
    // anything solid.
    PacketBlockLine l{0, {20, 20, 50}, {20, 25, 50}};
    EXPECT_TRUE(block_line_apply(&map, l, 0x00FF00));
    for (int y = 20; y <= 25; y++) EXPECT_TRUE(vxl_is_solid(&map, 20, y, 50));
    // Equal ends still place one block.
    PacketBlockLine one{0, {30, 30, 40}, {30, 30, 40}};
    EXPECT_TRUE(block_line_apply(&map, one, 1));
    EXPECT_TRUE(vxl_is_solid(&map, 30, 30, 40));
    PacketBlockLine far{0, {0, 0, 40}, {100, 0, 40}};
    EXPECT_FALSE(block_line_apply(&map, far, 1));
    // The refused line would have covered 101 cells. Its first cell must be empty, so a refusal
    // may not leave the start of the line behind.
    EXPECT_FALSE(vxl_is_solid(&map, 0, 0, 40));
    PacketBlockLine bottom{0, {0, 0, 63}, {3, 0, 63}};
    EXPECT_FALSE(block_line_apply(&map, bottom, 1));
}

TEST(Hostile, TableCoversEveryIdAndIsSeeded) {
    std::vector<uint8_t> zlib = {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    HostileContext ctx{3, zlib, 0x1234};
    // Indexed by a message's first byte, its id. That byte is a uint8_t, so it cannot run past 256
    // entries.
    bool seen[256] = {};
    std::set<std::string> names;
    for (const HostileCase& c : hostile_cases()) {
        // Seeded afresh for each case, so what a case produces does not depend on how many numbers
        // the cases before it drew.
        std::mt19937_64 rng(1);
        for (const auto& m : c.make(rng, ctx)) {
            // Has to stop the test, since the next line reads m[0].
            ASSERT_FALSE(m.empty()) << c.name;
            seen[m[0]] = true;
        }
        names.insert(c.name);
    }
    // Covers all 256 byte values, so the table must also send ids that mean nothing to the
    // protocol.
    for (int id = 0; id < 256; id++) EXPECT_TRUE(seen[id]) << id;
    // These names are matched exactly; renaming a case in the table means changing it here too.
    for (const char* n :
         {"decompression bomb", "second map start mid-transfer", "state before the map",
          "chunks after the state", "truncated map stream", "corrupt map stream",
          "huge announced map size", "non-finite floats", "block actions and lines outside the map",
          "hits and grenades at their bounds", "every tool, weapon and colour",
          "kills and captures counting from the top", "state data with bad territories",
          "short map start with extra bytes"})
        EXPECT_TRUE(names.count(n)) << n;

    HostileStream a, b;
    hostile_start(a, 42);
    hostile_start(b, 42);
    // Two streams with one seed must agree on bytes and names, call after call, including three
    // calls more than the table has cases.
    for (size_t i = 0; i < hostile_cases().size() + 3; i++) {
        const char *na, *nb;
        EXPECT_EQ(hostile_next(a, ctx, &na), hostile_next(b, ctx, &nb));
        EXPECT_STREQ(na, nb);
    }
}

TEST(Hostile, BombInflatesToItsSizeFromAFewBytes) {
    const uint64_t size = 20u << 20;
    std::vector<uint8_t> z = hostile_zlib_bomb(size);
    // 20 MiB is 20971520 bytes, so the compressed form must stay below 139810 bytes.
    EXPECT_LT(z.size(), size / 150);
    std::vector<uint8_t> out(size);
    size_t n = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // With a pointer for the actual size, libdeflate also reports success when the output is
    // shorter than the buffer, so the size needs its own check below.
    EXPECT_EQ(libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &n),
              LIBDEFLATE_SUCCESS); // the Adler-32 is right too
    libdeflate_free_decompressor(d);
    EXPECT_EQ(n, size);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ServerArgs, Table) {
    struct Case {
        std::vector<const char*> args;
        int result;
    };
    const Case cases[] = {
        {{}, 0},
        {{"--port", "1234", "--mode", "tc", "--max-players", "256"}, 0},
        {{"--protocol", "5"}, -1},
        {{"--max-players", "0"}, -1},
        {{"--mode", "dm"}, -1},
        {{"--port", "70000"}, -1},
        {{"--port"}, -1},
        {{"--http-port", "anywhere"}, -1},
        {{"--lan-port", "-1"}, -1},
        {{"--frobnicate", "1"}, -1},
        {{"--seed", "3", "--map", "x.vxl"}, -1},
        {{"--write-map", "x.vxl"}, -1},
        {{"--bots", "256"}, -1},
        {{"--bot-seed", "0"}, -1},
        {{"--capture-limit", "0"}, -1},
        {{"--log-level", "loud"}, -1},
        {{"--spawn", "100,100,512,3"}, -1},
        {{"--spawn", "100,100,3"}, -1},
        {{"--spawn", "100,"}, -1},
        {{"--spawn", "-1,5"}, -1},
    };
    for (const Case& k : cases) {
        std::vector<char*> argv{const_cast<char*>("cubewright-server")};
        for (const char* a : k.args) argv.push_back(const_cast<char*>(a));
        ServerConfig c;
        testing::internal::CaptureStderr();
        EXPECT_EQ(server_parse_args(int(argv.size()), argv.data(), c), k.result)
            << (k.args.empty() ? "" : k.args[0]);
        testing::internal::GetCapturedStderr();
    }
    ServerConfig c;
    std::vector<char*> argv{const_cast<char*>("s"), const_cast<char*>("--short-map-start"),
                            const_cast<char*>("--protocol"), const_cast<char*>("4")};
    ASSERT_EQ(server_parse_args(4, argv.data(), c), 0);
    EXPECT_TRUE(c.short_map_start);
    EXPECT_EQ(c.protocol, 4u);
    EXPECT_EQ(c.port, 32887);
    EXPECT_EQ(c.lan_port, 32882);
    EXPECT_EQ(c.http_port, 32886);
    EXPECT_EQ(c.max_players, 32);
    EXPECT_EQ(c.bots, 0);

    // Ports the system picks.
    std::vector<char*> any{const_cast<char*>("s"),   const_cast<char*>("--port"),
                           const_cast<char*>("any"), const_cast<char*>("--lan-port"),
                           const_cast<char*>("any"), const_cast<char*>("--http-port"),
                           const_cast<char*>("any")};
    ServerConfig picked;
    ASSERT_EQ(server_parse_args(int(any.size()), any.data(), picked), 0);
    EXPECT_EQ(picked.port, 0);
    EXPECT_EQ(picked.lan_port, SERVICES_PORT_ANY);
    EXPECT_EQ(picked.http_port, SERVICES_PORT_ANY);

    ServerConfig b;
    std::vector<char*> bots{const_cast<char*>("s"),    const_cast<char*>("--bots"),
                            const_cast<char*>("16"),   const_cast<char*>("--bot-seed"),
                            const_cast<char*>("7"),    const_cast<char*>("--capture-limit"),
                            const_cast<char*>("3"),    const_cast<char*>("--log-level"),
                            const_cast<char*>("debug")};
    ASSERT_EQ(server_parse_args(int(bots.size()), bots.data(), b), 0);
    EXPECT_EQ(b.bots, 16);
    EXPECT_EQ(b.bot_seed, 7u);
    EXPECT_EQ(b.capture_limit, 3);
    EXPECT_EQ(b.log_level, 1);
    EXPECT_EQ(b.spawn[0][0], -1) << "spawns are drawn unless told";

    // One column for both teams, or one each.
    for (auto [text, second] : {std::pair{"100,200", 100}, {"100,200,300,7", 300}}) {
        ServerConfig s;
        std::vector<char*> spawn{const_cast<char*>("s"), const_cast<char*>("--spawn"),
                                 const_cast<char*>(text)};
        ASSERT_EQ(server_parse_args(3, spawn.data(), s), 0) << text;
        EXPECT_EQ(s.spawn[0][0], 100);
        EXPECT_EQ(s.spawn[0][1], 200);
        EXPECT_EQ(s.spawn[1][0], second);
    }
}

TEST(Services, LanReplyStaysWithinWhatClientsRead) {
    ServiceInfo info;
    // 2002 bytes in all. The reply must fit in 512 bytes and still parse, so cutting the finished
    // JSON text would not do: it would lose its closing quote and braces.
    info.name = std::string(2000, 'n') + "\xff\xfe"; // long, and not UTF-8
    info.game_mode = "ctf";
    info.map = "m";
    std::string r = services_lan_reply(info);
    EXPECT_LE(r.size(), 512u);
    EXPECT_TRUE(nlohmann::json::accept(r));
}

TEST(Services, HttpRequestsAnswered) {
    ServiceInfo info;
    info.name = "n";
    info.game_port = 32887;
    // The query string must not stop the path from matching. Content-Length is 6, the length of
    // "v0.1.5".
    EXPECT_EQ(services_http_response("GET /cw/version/?x=1 HTTP/1.0\r\n\r\n", info, "10.0.0.1"),
              "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n"
              "Connection: close\r\n\r\nv0.1.5");
    // rfind with position 0 can match only at the start, so a result of 0 means the reply begins
    // with this text.
    EXPECT_EQ(services_http_response("POST /cw/version/ HTTP/1.0\r\n\r\n", info, "h")
                  .rfind("HTTP/1.0 405", 0),
              0u);
    EXPECT_EQ(services_http_response("garbage", info, "h").rfind("HTTP/1.0 400", 0), 0u);
    // Four bytes leave one over after the first group of three: "abc" gives "YWJj" and the lone
    // "d" gives "ZA==" with two padding signs.
    EXPECT_EQ(base64_encode({'a', 'b', 'c', 'd'}), "YWJjZA==");
}
