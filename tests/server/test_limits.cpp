// The server's limits without sockets: the flood buckets against the honest client's most
// and against floods, the log gates, and the map joiners download (a copy per batch of
// edits, the edits after it).
#include "server/blocks.h"
#include "server/flood.h"
#include "server/map_feed.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <chrono>
#include <thread>

namespace {

// What a stream of `count` messages of `kind`, one every 1/rate seconds (all at once when
// rate is 0) from `from` on, gets: how many pass, and the message (from 1) that was kicked.
struct Outcome {
    int passed = 0;
    int kicked_at = 0;
};

Outcome stream(FloodGuard& g, FloodKind kind, double rate, int count, double from = 0) {
    Outcome o;
    for (int i = 0; i < count; i++) {
        FloodVerdict v = flood_check(g, kind, from + (rate > 0 ? i / rate : 0));
        if (v == FLOOD_PASS) o.passed++;
        if (v == FLOOD_KICK) {
            o.kicked_at = i + 1;
            break;
        }
    }
    return o;
}

} // namespace

// The honest client's most, and what a stalled connection delivers at once afterwards:
// nothing is dropped, nobody is kicked.
TEST(FloodLimits, HonestTrafficAlwaysPasses) {
    struct Case {
        const char* what;
        FloodKind kind;
        double rate;     // a second, for `seconds`
        double seconds;  //
        int stalled = 0; // then this many at once (what a stalled connection held)
    };
    const Case cases[] = {
        {"orientations at the client's most", FLOOD_ORIENTATION, 120, 60, 0},
        {"... after a 5 s stall", FLOOD_ORIENTATION, 120, 10, 600},
        {"input while mashing keys", FLOOD_RELAY, 60, 60, 0},
        {"... after a 5 s stall", FLOOD_RELAY, 60, 10, 300},
        {"a position a second", FLOOD_POSITION, 1, 60, 0},
        {"... after a 10 s stall", FLOOD_POSITION, 1, 10, 10},
        {"a chat line every two seconds", FLOOD_CHAT, 0.5, 60, 0},
        {"... and five lines at once", FLOOD_CHAT, 0.5, 10, 5},
        {"a join or change every ten seconds", FLOOD_TEAM, 0.1, 60, 0},
        {"... and a refused join, a join and two changes at once", FLOOD_TEAM, 0.1, 30, 4},
        {"every message of a busy player", FLOOD_ANY, 250, 60, 0},
        {"... after a 10 s stall", FLOOD_ANY, 250, 10, 2500},
    };
    for (const Case& k : cases) {
        FloodGuard g;
        int n = int(k.rate * k.seconds);
        Outcome o = stream(g, k.kind, k.rate, n);
        Outcome burst = stream(g, k.kind, 0, k.stalled, k.seconds);
        EXPECT_EQ(o.passed, n) << k.what;
        EXPECT_EQ(burst.passed, k.stalled) << k.what;
        EXPECT_EQ(o.kicked_at + burst.kicked_at, 0) << k.what;
    }
}

// A flood: the soft limit drops what is beyond it, the hard one kicks soon after.
TEST(FloodLimits, FloodsAreDroppedThenKicked) {
    struct Case {
        FloodKind kind;
        double rate;
        int most_passed; // of those sent before the kick
        int kicked_by;   // the kick comes at this message or before
    };
    const Case cases[] = {
        // All at once (as fast as a socket sends them):
        {FLOOD_CHAT, 0, 5, 21}, // 150,000 lines of chat
        {FLOOD_ORIENTATION, 0, 1200, 4001},
        {FLOOD_RELAY, 0, 600, 2001},
        {FLOOD_POSITION, 0, 20, 101},
        {FLOOD_TEAM, 0, 4, 13},
        {FLOOD_ANY, 0, 4000, 4001},
        // As the floods that were measured came:
        {FLOOD_TEAM, 2500, 5, 14},  // 5,000 joins in 2 s
        {FLOOD_QUERY, 4838, 8, 10}, // extension lists, 4,838 a second
        {FLOOD_CHAT, 4, 5 + 30, 0}, // just under the hard rate for 30 s: dropped, not kicked
    };
    for (const Case& k : cases) {
        FloodGuard g;
        int n = k.kicked_by ? 10 * k.kicked_by : int(30 * k.rate);
        Outcome o = stream(g, k.kind, k.rate, n);
        EXPECT_LE(o.passed, k.most_passed) << flood_limit(k.kind).name;
        if (k.kicked_by) {
            EXPECT_GT(o.kicked_at, 0) << flood_limit(k.kind).name;
            EXPECT_LE(o.kicked_at, k.kicked_by) << flood_limit(k.kind).name;
        } else {
            EXPECT_EQ(o.kicked_at, 0) << flood_limit(k.kind).name;
        }
        EXPECT_LE(std::string(flood_limit(k.kind).kick_why).size(), 16u); // the reason's room
    }
}

// Reconnecting does not refill what a flood used up; joins and handshake answers are per
// connection.
TEST(FloodLimits, ANewConnectionGoesOnWhereTheLastLeftOff) {
    FloodGuard g;
    EXPECT_EQ(stream(g, FLOOD_CHAT, 0, 5).passed, 5);
    EXPECT_EQ(stream(g, FLOOD_TEAM, 0, 12).passed, 4);
    EXPECT_EQ(stream(g, FLOOD_QUERY, 0, 8).passed, 8);
    FloodGuard again = flood_carry_over(g);
    EXPECT_EQ(flood_check(again, FLOOD_CHAT, 0.5), FLOOD_DROP);
    EXPECT_EQ(stream(again, FLOOD_TEAM, 0, 4, 0.5).passed, 4);
    EXPECT_EQ(stream(again, FLOOD_QUERY, 0, 8, 0.5).passed, 8);
    // The rate refills in its own time.
    EXPECT_EQ(flood_check(again, FLOOD_CHAT, 1.5), FLOOD_PASS);
}

TEST(FloodLimits, AClockGoingBackGivesNothing) {
    Bucket b;
    const Rate r{1, 2};
    EXPECT_TRUE(bucket_take(b, r, 100));
    EXPECT_TRUE(bucket_take(b, r, 100));
    EXPECT_FALSE(bucket_take(b, r, 50));
    EXPECT_FALSE(bucket_take(b, r, 100.5));
    EXPECT_TRUE(bucket_take(b, r, 101));
}

// A burst of lines, one saying that more are held back, then one now and then with the
// count of those held back since.
TEST(LogGate, ABurstThenOneNowAndThenWithTheCount) {
    LogGate g;
    const Rate r{0.5, 3};
    std::vector<GateVerdict> got;
    std::vector<long> counts;
    for (int i = 0; i < 100; i++) {
        long held = -1;
        GateVerdict v = log_gate(g, r, i * 0.01, &held); // a second of a flood
        got.push_back(v);
        if (v == GATE_PASS) counts.push_back(held);
    }
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(std::vector<GateVerdict>(got.begin(), got.begin() + 5),
              (std::vector<GateVerdict>{GATE_PASS, GATE_PASS, GATE_PASS, GATE_MUTE, GATE_HOLD}));
    EXPECT_EQ(std::count(got.begin(), got.end(), GATE_PASS), 3);
    EXPECT_EQ(std::count(got.begin(), got.end(), GATE_MUTE), 1);
    long held = -1;
    EXPECT_EQ(log_gate(g, r, 3.0, &held), GATE_PASS);
    EXPECT_EQ(held, 96); // all but the three and the one that said so
    EXPECT_EQ(counts, (std::vector<long>{0, 0, 0}));
}

// ---- The map joiners download ---------------------------------------------------------------

namespace {

// A flat map with a pad to dig into; the server's own and what joiners rebuild.
struct FeedFixture : ::testing::Test {
    VxlMap map{};
    MapFeed feed;
    double now = 1000;
    void SetUp() override {
        vxl_create(&map, 512, 512, 64, nullptr, 0);
        for (int y = 100; y < 140; y++)
            for (int x = 100; x < 140; x++)
                for (int z = 55; z < 63; z++) vxl_set_block(&map, x, y, z, 0x336699);
        std::vector<uint8_t> vxl;
        vxl_encode(&map, vxl);
        map_feed_start(feed, "pad", vxl);
    }
    void TearDown() override { vxl_free(&map); }
    // An edit as the server makes it: applied to its map, and its message to the feed.
    void build(int x, int y, int z) {
        PacketBlockAction a{0, BLOCK_ACTION_BUILD, x, y, z};
        ASSERT_TRUE(block_action_apply(&map, a, 0xAA0000));
        map_feed_edit(feed, packet_encode(PACKET_FROM_SERVER, a));
    }
    // What a joiner gets, waiting (a bounded while) for a copy being made.
    bool take(std::shared_ptr<const MapBlob>& blob, std::vector<std::vector<uint8_t>>& edits) {
        for (int i = 0; i < 2000; i++) {
            if (map_feed_take(feed, &map, now, blob, edits)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The joiner's map: the copy inflated, the edits applied as a client does.
    std::vector<uint8_t> rebuilt(const MapBlob& blob,
                                 const std::vector<std::vector<uint8_t>>& edits) {
        std::vector<uint8_t> vxl(blob.size);
        size_t n = 0;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        EXPECT_EQ(libdeflate_zlib_decompress(d, blob.zlib.data(), blob.zlib.size(), vxl.data(),
                                             vxl.size(), &n),
                  LIBDEFLATE_SUCCESS);
        libdeflate_free_decompressor(d);
        EXPECT_EQ(libdeflate_crc32(0, vxl.data(), vxl.size()), blob.crc);
        VxlMap m{};
        EXPECT_TRUE(vxl_create(&m, 512, 512, 64, vxl));
        for (const auto& e : edits) {
            Packet p;
            EXPECT_EQ(packet_decode(PACKET_FROM_SERVER, e, p), DECODE_OK);
            block_action_apply(&m, std::get<PacketBlockAction>(p), 0xAA0000);
        }
        std::vector<uint8_t> out;
        vxl_encode(&m, out);
        vxl_free(&m);
        return out;
    }
    std::vector<uint8_t> server_bytes() {
        std::vector<uint8_t> out;
        vxl_encode(&map, out);
        return out;
    }
};

} // namespace

// A joiner after every edit, thirty of them in fifteen seconds: a copy at most once per
// batch, and every joiner's copy with its edits is the server's map.
TEST_F(FeedFixture, JoinersGetACopyPerBatchAndTheEditsSince) {
    std::shared_ptr<const MapBlob> blob;
    std::vector<std::vector<uint8_t>> edits;
    ASSERT_TRUE(take(blob, edits));
    EXPECT_TRUE(edits.empty());
    const long first = feed.copies;
    for (int i = 0; i < 30; i++) {
        build(100 + i, 100, 54);
        now += 0.5;
        ASSERT_TRUE(take(blob, edits)) << i;
        EXPECT_TRUE(rebuilt(*blob, edits) == server_bytes()) << "joiner " << i;
    }
    // Two at once, then one every ten seconds.
    EXPECT_LE(feed.copies - first, 2 + 15 / 10);
    EXPECT_GE(feed.copies - first, 1);
}

// The edits a copy holds are not sent again; edits piling up start a copy on their own.
TEST_F(FeedFixture, ACopyTakesInTheEditsBeforeIt) {
    std::shared_ptr<const MapBlob> blob;
    std::vector<std::vector<uint8_t>> edits;
    build(120, 120, 54);
    ASSERT_TRUE(take(blob, edits)); // the first joiner after an edit waits for a fresh copy
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(blob->edits, feed.count);
    for (int y = 200; feed.edits.size() <= MAP_EDITS_MAX; y++)
        for (int x = 100; x < 140 && feed.edits.size() <= MAP_EDITS_MAX; x++) build(x, y, 54);
    const long copies = feed.copies;
    map_feed_poll(feed, &map, now); // nobody joins
    EXPECT_EQ(feed.copies, copies + 1);
    for (int i = 0; i < 2000 && feed.busy; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        map_feed_poll(feed, &map, now);
    }
    EXPECT_FALSE(feed.busy);
    EXPECT_TRUE(feed.edits.empty());
    ASSERT_TRUE(take(blob, edits));
    EXPECT_TRUE(edits.empty());
    EXPECT_TRUE(rebuilt(*blob, edits) == server_bytes());
}
