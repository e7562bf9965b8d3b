/*
 * Feeds server messages through the client's dispatch table and checks the result in the global
 * connection.transfer, in the recorder rec and on disk. A visit has a fixed order: a start
 * message, which may already load the map from the cache, then compressed chunks, then
 * map_transfer_finish, which inflates the stream, hands over the map and may store it. Inflating,
 * file naming and trimming are also called directly, with sizes at their limits. Since the
 * transfer state is global, the tests that send messages share a fixture that resets it and gives
 * them a cache folder of their own.
 */
#include "fixture.h"
#include "session/connection.h"
#include "session/handlers.h"
#include "session/map_cache.h"
#include "session/map_transfer.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The bound is the worst case for this input size, so the compress call cannot run out of room and
// return 0. The second resize cuts the buffer to the bytes really written.
std::vector<uint8_t> compress(const std::vector<uint8_t>& raw) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Within a 4096-byte block the bytes repeat every 256, so the result compresses very well, while i
// >> 12 makes neighbouring blocks differ. A shorter pattern is a prefix of a longer one:
// pattern(5000) equals the first 5000 bytes of pattern(6000).
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
    return v;
}

// Both numbers go lowest byte first: a crc of 0x12345678 is stored as 78 56 34 12 from offset 4.
// The name follows without a terminating zero, so its length comes from the message size. Tests of
// the size-only form pass just the first 4 bytes.
std::vector<uint8_t> map_start(uint32_t total, uint32_t crc, const std::string& name) {
    std::vector<uint8_t> m(8);
    for (int i = 0; i < 4; i++) m[i] = static_cast<uint8_t>(total >> (8 * i));
    for (int i = 0; i < 4; i++) m[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    for (char ch : name) m.push_back(static_cast<uint8_t>(ch));
    return m;
}

// A server message's payload through the client's dispatch table.
void receive(uint8_t id, const uint8_t* payload, size_t size) {
    // Lives across calls and tests; the handlers are installed when the slot for id is still
    // empty.
    static NetHandler table[256];
    if (!table[id]) session_handlers_install(table);
    table[id](game, payload, size);
}

// The last piece is shorter when piece does not divide the size, and an empty stream sends
// nothing. piece must not be 0, or off would never advance.
void send_stream(const std::vector<uint8_t>& z, size_t piece = 8192) {
    for (size_t off = 0; off < z.size(); off += piece) {
        size_t n = std::min(piece, z.size() - off);
        receive(PACKET_MAP_CHUNK, z.data() + off, n);
    }
}

// Gives each test a fresh cache folder and a transfer that is not running. The names passed to the
// file helpers are relative to root_ and include the "cache/" part, as map_cache_name returns
// them.
class MapTransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_recorder();
        capture_sends();
        // connection outlives a test, so a transfer left open earlier has to be dropped before
        // this one starts.
        map_transfer_abort();
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root_ = ::testing::TempDir() + "cw_map_cache_" + std::to_string(getpid());
        std::filesystem::create_directories(root_ + "/cache");
        map_cache_set_root(root_);
    }
    void TearDown() override {
        release_sends();
        // The cache lets go of the folder before it is deleted.
        map_cache_set_root("");
        std::filesystem::remove_all(root_);
        // A test may end after a start without a finish, as CacheFileWithAnotherCrcIsAMiss does.
        connection.transfer.loading = false;
    }
    void write_cache(uint32_t crc, const std::vector<uint8_t>& bytes) {
        write_file(map_cache_name(crc), bytes);
    }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        FILE* f = fopen((root_ + "/" + name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A missing file reads as an empty vector, so comparing with a non-empty map fails instead of
    // crashing.
    std::vector<uint8_t> read_cache(uint32_t crc) {
        std::ifstream in(root_ + "/" + map_cache_name(crc), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Modification time in whole seconds since 1970: the trim's idea of "last used".
    void set_used(const std::string& name, time_t t) {
        // Access time first, then modification time; both get the same value. A failed ASSERT here
        // leaves this helper, not the calling test.
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + name).c_str(), times, 0), 0) << name;
    }
    // Returns 0 for a missing file, which is older than any time the tests set.
    time_t used(const std::string& name) {
        struct stat st;
        return stat((root_ + "/" + name).c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(root_ + "/" + name); }
    // One whole visit: start with the CRC, the stream, the state data.
    void visit(const std::vector<uint8_t>& raw, uint32_t crc) {
        std::vector<uint8_t> z = compress(raw);
        std::vector<uint8_t> start = map_start(static_cast<uint32_t>(z.size()), crc, "m");
        receive(PACKET_MAP_START, start.data(), start.size());
        // The start handler has decided on hit or miss by the time receive returns, so the flag
        // can be read at once. On a hit the visit goes on without chunks.
        if (!connection.transfer.from_cache) send_stream(z);
        map_transfer_finish();
    }
    std::string root_;
};

} // namespace

TEST(MapInflate, BufferDoublesUntilTheMapFits) {
    // Streams that compress far below a quarter of their size start at 1 MiB.
    struct Case {
        size_t raw;
        int attempts;
        size_t capacity;
    } cases[] = {
        {1000, 1, 1u << 20},
        {1u << 20, 1, 1u << 20},       // exactly the first buffer
        {(1u << 20) + 1, 2, 2u << 20}, // one byte more: one doubling
        {(3u << 20) + 5, 3, 4u << 20},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> raw = pattern(c.raw);
        std::vector<uint8_t> z = compress(raw);
        // Guards the table above: if four times the compressed size reached 1 MiB, the first
        // buffer could be larger and the expected counts would be wrong.
        ASSERT_LT(z.size() * 4, size_t{1} << 20);
        MapInflateResult r = map_inflate(z);
        ASSERT_EQ(r.status, MAP_INFLATE_OK) << c.raw;
        EXPECT_EQ(r.attempts, c.attempts) << c.raw;
        EXPECT_EQ(r.capacity, c.capacity) << c.raw;
        // Must stop the test on a mismatch, since memcmp below reads raw.size() bytes from the
        // result.
        ASSERT_EQ(r.size, raw.size());
        EXPECT_EQ(0, memcmp(r.data.get(), raw.data(), raw.size())) << c.raw;
    }

    // A stream that hardly compresses: four times its size fits at the first try.
    std::vector<uint8_t> noise(3u << 20);
    uint32_t x = 1;
    for (uint8_t& b : noise) {
        // The unsigned product wraps at 32 bits, which is well defined, so the noise is the same
        // on every run. The top byte is taken because the low bits of such a generator repeat
        // after short periods.
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    std::vector<uint8_t> z = compress(noise);
    MapInflateResult r = map_inflate(z);
    ASSERT_EQ(r.status, MAP_INFLATE_OK);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.capacity, z.size() * 4);
    EXPECT_EQ(r.size, noise.size());
}

TEST(MapInflate, LimitAndBadStreams) {
    std::vector<uint8_t> raw = pattern(3u << 20);
    std::vector<uint8_t> z = compress(raw);
    // Doubling goes 1, 2, 4 MiB and steps over this 3 MiB limit, yet a map exactly as long as the
    // limit must still be accepted.
    EXPECT_EQ(map_inflate(z, raw.size()).status, MAP_INFLATE_OK)
        << "a limit that is not a power of two";
    MapInflateResult over = map_inflate(z, raw.size() - 1);
    EXPECT_EQ(over.status, MAP_INFLATE_TOO_LARGE);
    EXPECT_EQ(over.data, nullptr);

    std::vector<uint8_t> bad_trailer = z;
    // The trailer holds the checksum of the inflated bytes. The compressed data before it stays
    // intact, so nothing but the checksum comparison can notice this change.
    bad_trailer.back() ^= 1; // Adler-32
    EXPECT_EQ(map_inflate(bad_trailer).status, MAP_INFLATE_BAD_DATA);
    std::vector<uint8_t> cut(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
    EXPECT_EQ(map_inflate(cut).status, MAP_INFLATE_BAD_DATA);
    EXPECT_EQ(map_inflate({}).status, MAP_INFLATE_BAD_DATA);
    // The pattern begins with the bytes 0 and 7; the low four bits of the first would have to be 8
    // for a zlib header.
    EXPECT_EQ(map_inflate(raw).status, MAP_INFLATE_BAD_DATA) << "not zlib at all";
}

TEST(MapInflate, LegalMapLimitIsWhatTheLargestColumnsNeed) {
    // 64 span headers and 64 colour words for each of the 512 x 512 columns.
    EXPECT_EQ(MAP_VXL_LIMIT, 512u * 512u * (64u * 4u + 64u * 4u));
}

TEST(MapCache, FileNameUsesTheCrcBytesLowestFirst) {
    EXPECT_EQ(map_cache_name(0x12345678), "cache/78563412.vxl");
    // Small values keep their leading zeros, so a name has eight hex digits, in upper case.
    EXPECT_EQ(map_cache_name(0x000000AB), "cache/AB000000.vxl");
}

TEST_F(MapTransferTest, ShortStartDownloadsAndReplacesTheMap) {
    // Larger than 1 MiB, so finishing has to go through a second, doubled buffer.
    std::vector<uint8_t> raw = pattern(1500000);
    std::vector<uint8_t> z = compress(raw);
    std::vector<uint8_t> start = map_start(static_cast<uint32_t>(z.size()), 0, "");
    receive(PACKET_MAP_START, start.data(), 4);
    EXPECT_TRUE(connection.transfer.loading);
    EXPECT_EQ(connection.transfer.total, z.size());
    EXPECT_TRUE(rec.sent.empty()) << "the size-only form is never answered";
    EXPECT_EQ(rec.map_loading, 1);
    send_stream(z);
    // Counts compressed bytes received, so it matches the announced total and not the map's size.
    EXPECT_EQ(connection.transfer.size, z.size());
    map_transfer_finish();
    EXPECT_FALSE(connection.transfer.loading);
    ASSERT_EQ(rec.maps.size(), 1u);
    EXPECT_EQ(rec.maps[0], raw);
    EXPECT_EQ(rec.rebuild_all, 1);
    EXPECT_EQ(rec.center_clears, 1);
    EXPECT_TRUE(connection.transfer.download.empty());
}

TEST_F(MapTransferTest, CorruptOrOversizedStreamKeepsTheOldMap) {
    LogCapture log;
    std::vector<uint8_t> z = compress(pattern(100000));
    // The length still matches the announcement, so the damage can only come to light while
    // inflating.
    z[z.size() / 2] ^= 0x55;
    std::vector<uint8_t> start = map_start(static_cast<uint32_t>(z.size()), 0, "");
    receive(PACKET_MAP_START, start.data(), 4);
    send_stream(z);
    map_transfer_finish();
    EXPECT_TRUE(rec.maps.empty());
    EXPECT_EQ(rec.rebuild_all, 0);
    EXPECT_FALSE(connection.transfer.loading);
    EXPECT_NE(log.text().find("map data is corrupt: the old map stays"), std::string::npos);

    // 32 MiB and one byte: nothing is kept past the limit, nothing is inflated.
    receive(PACKET_MAP_START, start.data(), 4);
    std::vector<uint8_t> piece(1u << 20, 0x11);
    for (int i = 0; i < 32; i++) receive(PACKET_MAP_CHUNK, piece.data(), piece.size());
    EXPECT_FALSE(connection.transfer.overflow);
    receive(PACKET_MAP_CHUNK, piece.data(), 1);
    EXPECT_TRUE(connection.transfer.overflow);
    // Zero capacity, not just zero size: the memory itself is given back. Later chunks are not
    // counted either, so size stays at 33554432.
    EXPECT_EQ(connection.transfer.download.capacity(), 0u);
    receive(PACKET_MAP_CHUNK, piece.data(), 1);
    EXPECT_EQ(connection.transfer.size, 32u << 20);
    map_transfer_finish();
    EXPECT_TRUE(rec.maps.empty());
    EXPECT_FALSE(connection.transfer.loading);

    // A stream inflating past the largest legal map is dropped too.
    std::vector<uint8_t> zeros(MAP_VXL_LIMIT + 1, 0);
    // Zeros shrink about a thousandfold, so the stream stays far below 32 MiB and it is the limit
    // on the inflated size that stops it.
    std::vector<uint8_t> bomb = compress(zeros);
    zeros = {};
    receive(PACKET_MAP_START, start.data(), 4);
    send_stream(bomb, 1u << 16);
    map_transfer_finish();
    EXPECT_TRUE(rec.maps.empty());
    EXPECT_NE(log.text().find("dropped as corrupt, the old map stays"), std::string::npos);
}

TEST_F(MapTransferTest, ChunksWithoutStartAreIgnored) {
    uint8_t junk[3] = {1, 2, 3};
    receive(PACKET_MAP_CHUNK, junk, 3);
    EXPECT_EQ(connection.transfer.size, 0u);
    // A finish without a start must do nothing as well.
    map_transfer_finish();
    EXPECT_TRUE(rec.maps.empty());
}

TEST_F(MapTransferTest, CacheHitNeedsTheAnnouncedCrc) {
    LogCapture log;
    std::vector<uint8_t> cached = pattern(70000);
    // The CRC covers the raw map, which is also what the cache file holds, not the compressed
    // stream.
    uint32_t crc = libdeflate_crc32(0, cached.data(), cached.size());
    write_cache(crc, cached);
    // The total of 1234 matches neither the file nor the stream, and the hit does not depend on
    // it. The name carries an escape character that could steer a terminal showing the log.
    std::vector<uint8_t> start = map_start(1234, crc, "hill\x1b[2J");
    receive(PACKET_MAP_START, start.data(), start.size());
    EXPECT_TRUE(connection.transfer.from_cache);
    ASSERT_EQ(rec.maps.size(), 1u) << "loaded before any chunk";
    EXPECT_EQ(rec.maps[0], cached);
    EXPECT_EQ(rec.rebuild_all, 1);
    ASSERT_EQ(rec.sent.size(), 1u);
    // The second byte of the answer is 1 for a hit and 0 for a miss.
    EXPECT_EQ(rec.sent[0], (std::vector<uint8_t>{31, 1}));
    // Whatever still arrives is not inflated.
    std::vector<uint8_t> z = compress(pattern(10));
    send_stream(z);
    map_transfer_finish();
    EXPECT_EQ(rec.maps.size(), 1u);
    EXPECT_EQ(rec.rebuild_all, 1);

    std::string text = log.text();
    char crc_line[64];
    // The log prints the number in normal order, while the file name lists its bytes lowest first.
    snprintf(crc_line, sizeof crc_line, "map crc32: 0x%08X", crc);
    EXPECT_NE(text.find(crc_line), std::string::npos);
    EXPECT_NE(text.find("map name: hill?[2J"), std::string::npos) << "escape replaced";
    // Searches the whole log, not just the line with the name.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(MapTransferTest, CacheFileWithAnotherCrcIsAMiss) {
    std::vector<uint8_t> cached = pattern(5000);
    std::vector<uint8_t> fresh = pattern(6000);
    uint32_t announced = libdeflate_crc32(0, fresh.data(), fresh.size());
    // The name matches but the contents do not, so a hit needs the CRC of the bytes in the file,
    // not just its existence.
    write_cache(announced, cached); // stale or damaged file under the announced name
    std::vector<uint8_t> z = compress(fresh);
    std::vector<uint8_t> start = map_start(static_cast<uint32_t>(z.size()), announced, "m");
    receive(PACKET_MAP_START, start.data(), start.size());
    EXPECT_FALSE(connection.transfer.from_cache);
    EXPECT_TRUE(rec.maps.empty());
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0], (std::vector<uint8_t>{31, 0}));
    send_stream(z);
    map_transfer_finish();
    ASSERT_EQ(rec.maps.size(), 1u);
    EXPECT_EQ(rec.maps[0], fresh);

    // No file at all: a miss as well.
    std::vector<uint8_t> other = map_start(10, announced ^ 1, "m");
    receive(PACKET_MAP_START, other.data(), other.size());
    EXPECT_FALSE(connection.transfer.from_cache);
    EXPECT_EQ(rec.sent.back(), (std::vector<uint8_t>{31, 0}));
}

TEST_F(MapTransferTest, DownloadWithTheAnnouncedCrcIsCachedForTheNextVisit) {
    std::vector<uint8_t> raw = pattern(300000);
    uint32_t crc = libdeflate_crc32(0, raw.data(), raw.size());
    visit(raw, crc);
    EXPECT_EQ(read_cache(crc), raw);
    EXPECT_EQ(rec.sent.back(), (std::vector<uint8_t>{31, 0}));
    // substr(6) drops the "cache/" prefix, since the iterator yields bare file names.
    for (auto& e : std::filesystem::directory_iterator(root_ + "/cache"))
        EXPECT_EQ(e.path().filename().string(), map_cache_name(crc).substr(6)) << "no leftovers";

    visit(raw, crc);
    EXPECT_TRUE(connection.transfer.from_cache);
    EXPECT_EQ(rec.sent.back(), (std::vector<uint8_t>{31, 1}));
    ASSERT_EQ(rec.maps.size(), 2u);
    // No chunks were sent on this visit, so these bytes can only have come from the file.
    EXPECT_EQ(rec.maps[1], raw);
}

TEST_F(MapTransferTest, OnlyAMapMatchingItsAnnouncementIsCached) {
    LogCapture log;
    std::vector<uint8_t> raw = pattern(50000);
    uint32_t crc = libdeflate_crc32(0, raw.data(), raw.size());
    // A server announcing a CRC its map does not have: played, never cached.
    visit(raw, crc ^ 0x01000000);
    EXPECT_EQ(rec.maps.size(), 1u);
    EXPECT_FALSE(exists(map_cache_name(crc ^ 0x01000000)));
    EXPECT_NE(log.text().find("not cached"), std::string::npos);

    // A stale file under the announced name is ignored, then replaced by the download.
    write_cache(crc, pattern(777));
    visit(raw, crc);
    EXPECT_FALSE(connection.transfer.from_cache);
    EXPECT_EQ(read_cache(crc), raw);

    // The size-only form announces nothing to check: nothing is written.
    std::filesystem::remove(root_ + "/" + map_cache_name(crc));
    std::vector<uint8_t> z = compress(raw);
    std::vector<uint8_t> start = map_start(static_cast<uint32_t>(z.size()), 0, "");
    receive(PACKET_MAP_START, start.data(), 4);
    send_stream(z);
    map_transfer_finish();
    EXPECT_TRUE(std::filesystem::is_empty(root_ + "/cache"));
}

TEST_F(MapTransferTest, CacheKeepsTheRecentlyUsedMapsUnderItsLimit) {
    // Four maps of 1000 bytes, used at t = 100, 200, 300, 400, and a file of someone else's.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < 4; i++) {
        names.push_back(map_cache_name(0xA0 + i));
        write_file(names[i], pattern(1000));
        set_used(names[i], 100 * (i + 1));
    }
    write_file("cache/notes.txt", pattern(5000));
    // Right length and ending, but G is not a hex digit. These two files must neither be deleted
    // nor count towards the total, or the trim at 4000 would already remove something.
    write_file("cache/0000000G.vxl", pattern(5000));

    EXPECT_EQ(map_cache_trim(root_, 4000), 0) << "at the limit nothing goes";
    // Oldest first: 4000 bytes drop to 3000 and then to 2000, which is under 2500, so two files
    // go.
    EXPECT_EQ(map_cache_trim(root_, 2500), 2);
    EXPECT_FALSE(exists(names[0]));
    EXPECT_FALSE(exists(names[1]));
    EXPECT_TRUE(exists(names[2]) && exists(names[3]));
    EXPECT_TRUE(exists("cache/notes.txt") && exists("cache/0000000G.vxl")) << "not ours";

    // The map just written stays even when it alone is over the limit.
    EXPECT_EQ(map_cache_trim(root_, 10, names[2].substr(6)), 1);
    EXPECT_TRUE(exists(names[2]));
    EXPECT_FALSE(exists(names[3]));

    // A hit counts as a use: the older map outlives a newer unused one.
    std::vector<uint8_t> hit = pattern(1200);
    uint32_t crc = libdeflate_crc32(0, hit.data(), hit.size());
    write_cache(crc, hit);
    // Before the visit this file is older than names[2], so it would be the first to go.
    set_used(map_cache_name(crc), 50);
    set_used(names[2], 60);
    std::vector<uint8_t> start = map_start(10, crc, "m");
    receive(PACKET_MAP_START, start.data(), start.size());
    ASSERT_TRUE(connection.transfer.from_cache);
    map_transfer_finish();
    EXPECT_GT(used(map_cache_name(crc)), 60);
    // 1200 + 1000 bytes exceed 1500 and one file goes either way, so the count alone proves
    // little; the two checks after it show that it was the right one.
    EXPECT_EQ(map_cache_trim(root_, 1500), 1);
    EXPECT_TRUE(exists(map_cache_name(crc)));
    EXPECT_FALSE(exists(names[2]));
}

TEST_F(MapTransferTest, StoringTrimsTheFolder) {
    for (uint32_t i = 0; i < 3; i++) {
        write_file(map_cache_name(i + 1), pattern(4000));
        set_used(map_cache_name(i + 1), 1000 + i);
    }
    std::vector<uint8_t> raw = pattern(5000);
    uint32_t crc = libdeflate_crc32(0, raw.data(), raw.size());
    // With the new map the folder holds 17000 bytes; dropping the two oldest gives 13000 and then
    // 9000. Had the new file not been counted, 12000 would have needed just one removal.
    ASSERT_TRUE(map_cache_store(root_, crc, raw, 10000));
    EXPECT_FALSE(exists(map_cache_name(1)));
    EXPECT_FALSE(exists(map_cache_name(2)));
    EXPECT_TRUE(exists(map_cache_name(3)));
    EXPECT_EQ(read_cache(crc), raw);
    // A folder that cannot be written is no error of the game's.
    EXPECT_FALSE(map_cache_store(root_ + "/missing", crc, raw));
}
