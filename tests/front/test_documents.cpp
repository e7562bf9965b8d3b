// The server list's rows, the documents' rules and the saved-servers file.
#include "front/documents.h"
#include "front/open_url.h"
#include "front/ping.h"
#include "front/saved.h"
#include "front/serverlist.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

ServerEntry row(const char* name, int players, int ping, const char* country = "DE", int max = 16) {
    ServerEntry e{};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.identifier, sizeof e.identifier, "kel://10.0.0.%d:32887", int(strlen(name)));
    snprintf(e.country, sizeof e.country, "%s", country);
    snprintf(e.map, sizeof e.map, "map_%s", name);
    snprintf(e.game_mode, sizeof e.game_mode, "%s", players % 2 ? "ctf" : "tc");
    e.players_current = players;
    e.players_max = max;
    e.ping = ping;
    return e;
}

std::vector<std::string> names(const std::vector<ServerEntry>& rows) {
    std::vector<std::string> out;
    for (const ServerEntry& e : rows) out.push_back(e.name);
    return out;
}

// Packs three bytes into 24 bits and emits four 6-bit digits, with '=' for each missing input
// byte. For "hi" v is 0x686900, whose sextets 26, 6 and 36 give "aGk" and then one '='. Empty
// input gives an empty string.
std::string base64(const std::vector<uint8_t>& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        // The first byte goes to the top of the 24 bits, so missing second and third bytes read as
        // zero bits.
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        out += abc[v >> 18 & 63];
        out += abc[v >> 12 & 63];
        out += i + 1 < data.size() ? abc[v >> 6 & 63] : '=';
        out += i + 2 < data.size() ? abc[v & 63] : '=';
    }
    return out;
}

// A real PNG of one flat colour, as text ready for a JSON "image" field. The buffer must hold four
// bytes per pixel, because lodepng reads RGBA by default.
std::string png_b64(unsigned w, unsigned h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 200), png;
    lodepng::encode(png, rgba, w, h);
    return base64(png);
}

TEST(ServerListOrder, DefaultAndHeaderSorts) {
    // Ties are deliberate: bravo and alpha share players and ping, so the name decides between
    // them, and near differs from both by ping alone.
    std::vector<ServerEntry> rows = {row("bravo", 5, 80), row("alpha", 5, 80),
                                     row("lan", 0, 3, "LAN"), row("busy", 20, 300),
                                     row("near", 5, 20)};
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
    // LAN first whatever its players, then players, then ping, then name.
    EXPECT_EQ(names(rows), (std::vector<std::string>{"lan", "busy", "near", "alpha", "bravo"}));
    struct Case {
        int key;
        std::vector<std::string> order;
    } cases[] = {
        {SERVER_SORT_PLAYERS, {"busy", "near", "alpha", "bravo", "lan"}},
        {SERVER_SORT_NAME, {"alpha", "bravo", "busy", "lan", "near"}},
        {SERVER_SORT_PING, {"lan", "near", "alpha", "bravo", "busy"}},
        {SERVER_SORT_MAP, {"alpha", "bravo", "busy", "lan", "near"}},
        {SERVER_SORT_MODE, {"near", "alpha", "bravo", "lan", "busy"}}, // "ctf" < "tc", stable
    };
    // Each case starts from the default order, and rows equal under the header's key must keep it.
    // By mode, near, alpha and bravo (5 players, "ctf") stay in that order ahead of lan and busy
    // ("tc"), although lan and busy led before.
    for (const Case& c : cases) {
        std::vector<ServerEntry> sorted = rows;
        serverlist_sort(sorted, SERVER_SORT_DEFAULT);
        serverlist_sort(sorted, c.key);
        EXPECT_EQ(names(sorted), c.order) << c.key;
    }
}

// A ping of -1 means not measured yet and is compared as a plain number, so it comes before 50.
TEST(ServerListOrder, UnmeasuredPingSortsFirstAndSavedRowsLead) {
    std::vector<ServerEntry> rows = {row("a", 1, 50), row("b", 1, -1)};
    serverlist_sort(rows, SERVER_SORT_PING);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"b", "a"}));
    // This row has no players and no ping, so nothing but its saved flag can put it ahead of the
    // LAN row.
    ServerEntry fav = row("fav", 0, -1);
    fav.saved = SERVER_FAVOURITE;
    rows.push_back(fav);
    rows.push_back(row("lan", 0, 1, "LAN"));
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
    EXPECT_EQ(names(rows).front(), "fav");
    EXPECT_EQ(names(rows)[1], "lan");
}

// One odd player count makes the mode "ctf" as well, so both the map and the mode have to be
// replaced before the lower-case search can fail.
TEST(ServerListRows, FilterIsACaseSensitiveSubstringOfFourFields) {
    ServerEntry e = row("Best CTF", 1, 1);
    snprintf(e.map, sizeof e.map, "ctf_hill");
    EXPECT_TRUE(serverlist_matches(e, ""));
    EXPECT_TRUE(serverlist_matches(e, "ctf"));    // map
    EXPECT_TRUE(serverlist_matches(e, "10.0.0")); // identifier
    snprintf(e.map, sizeof e.map, "hill");
    snprintf(e.game_mode, sizeof e.game_mode, "tc");
    EXPECT_FALSE(serverlist_matches(e, "ctf")); // only "CTF" in the name
    EXPECT_TRUE(serverlist_matches(e, "CTF"));
}

// Text is 230, or 115 when the server is empty or full; a maximum of -3 counts as full for 5
// players. Pings below 110 are green, 110 to 199 yellow and 200 upwards red, with the channel
// halved from 255 to 127 on dimmed rows. An unmeasured ping takes the grey of the text.
TEST(ServerListRows, ColoursDimEmptyAndFullAndGradePings) {
    struct Case {
        int current, max, ping;
        uint8_t text, ping_rgb[3];
    } cases[] = {
        {12, 12, 109, 115, {0, 127, 0}},  {0, 12, 110, 115, {127, 127, 0}},
        {5, 12, 199, 230, {255, 255, 0}}, {5, 12, 200, 230, {255, 0, 0}},
        {5, -3, 20, 115, {0, 127, 0}},    {5, 12, -1, 230, {230, 230, 230}},
    };
    for (const Case& c : cases) {
        ServerEntry e = row("x", c.current, c.ping, "DE", c.max);
        ServerRowColors col = serverlist_row_colors(e);
        EXPECT_EQ(col.text[0], c.text) << c.current << "/" << c.max;
        EXPECT_EQ(memcmp(col.ping, c.ping_rgb, 3), 0) << c.ping;
    }
}

// Icons start at 64 and follow the table's order, so AD is 64, AE is 65 and ZW, at index 250, is
// 314. Icon 63 stands for an empty or unknown code.
TEST(ServerListRows, FlagsComeFromTheCountryTable) {
    EXPECT_EQ(serverlist_flag_icon("AD"), 64);
    EXPECT_EQ(serverlist_flag_icon("AE"), 65);
    EXPECT_EQ(serverlist_flag_icon("ZW"), 64 + 250);
    EXPECT_GT(serverlist_flag_icon("LAN"), 64);
    EXPECT_EQ(serverlist_flag_icon(""), 63);
    EXPECT_EQ(serverlist_flag_icon("QQ"), 63);
}

// The host may be a dotted quad or one decimal number holding the four address bytes. 16777343 is
// 0x0100007F, stored on a little-endian machine as 7F 00 00 01, hence 127.0.0.1. A missing port
// becomes 32887. Port 0, ports above 65535, three-part hosts, parts above 255 and 4294967296, one
// past 32 bits, are refused.
TEST(ServerListRows, PingTargetsFromIdentifiers) {
    struct Case {
        const char* id;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"kel://16777343:32887", true, "127.0.0.1", 32887},
        {"kel://10.0.0.5", true, "10.0.0.5", 32887},
        {"kel://127.0.0.1:1234", true, "127.0.0.1", 1234},
        {"kel://127.0.0.1:0", false, nullptr, 0},
        {"kel://127.0.0.1:65536", false, nullptr, 0},
        {"kel://127.0.0.1:-5", false, nullptr, 0},
        {"kel://1.2.3:5", false, nullptr, 0},
        {"kel://300.1.1.1:5", false, nullptr, 0},
        {"kel://4294967296:5", false, nullptr, 0},
        {"kel://", false, nullptr, 0},
        {"http://1.2.3.4:5", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        PingAddress a{};
        ASSERT_EQ(serverlist_ping_target(c.id, &a), c.ok) << c.id;
        // Refused cases carry a null host, which must not reach the string comparison below.
        if (!c.ok) continue;
        uint8_t b[4];
        // The address is held in network byte order, so its bytes in memory are already the four
        // parts from left to right.
        memcpy(b, &a.host, 4);
        char text[20];
        snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        EXPECT_STREQ(text, c.host) << c.id;
        EXPECT_EQ(a.port, c.port) << c.id;
    }
    // The way back: an address parsed from dotted form is written out in the decimal form.
    PingAddress a{};
    ASSERT_TRUE(serverlist_ping_target("kel://127.0.0.1:32887", &a));
    EXPECT_EQ(ping_lan_identifier(a.host, 32887), "kel://16777343:32887");
}

// A LAN datagram becomes a row only when it is a JSON object from a sender with a port;
// the row is named after the sender whatever the reply claims.
TEST(LanRow, OnlyAnObjectFromASenderWithAPortMakesARow) {
    uint32_t host = 0;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    // Copying bytes instead of shifting them gives network byte order on any machine.
    memcpy(&host, loopback, 4);
    const struct {
        const char* payload;
        uint16_t port;
        bool row;
    } cases[] = {
        {R"({"name":"lan","identifier":"kel://8.8.8.8:1","country":"DE"})", 32887, true},
        {"{}", 1, true},
        {R"({"name":"lan"})", 0, false},
        {R"([{"name":"lan"}])", 32887, false},
        {"HI", 32887, false},
        {"", 32887, false},
    };
    for (const auto& c : cases) {
        ServerEntry e{};
        // A round trip of 0.0121 s is 12.1 ms, which has to show as 13. The first payload claims
        // another address and country, and both must give way to the sender's address and "LAN".
        // An empty object is enough for a row, while an array, plain text or sender port 0 is not.
        ASSERT_EQ(ping_lan_row(c.payload, host, c.port, 0.0121, &e), c.row) << c.payload;
        if (!c.row) continue;
        EXPECT_STREQ(e.country, "LAN") << c.payload;
        EXPECT_EQ(e.identifier, ping_lan_identifier(host, c.port)) << c.payload;
        EXPECT_EQ(e.ping, 13) << c.payload; // milliseconds, rounded up
    }
}

// The server list is one global table, so it is emptied before and after each test to keep rows
// from leaking between them.
class ServerListTable : public ::testing::Test {
  protected:
    void SetUp() override { serverlist_clear(); }
    void TearDown() override { serverlist_clear(); }
    // Returns a copy taken under the table's lock, so a test can go on reading it while later
    // calls change the table.
    std::vector<ServerEntry> rows() {
        std::lock_guard<std::mutex> guard(serverlist.lock);
        return serverlist.rows;
    }
};

// The second LAN reply has the same identifier and so changes the existing row instead of adding
// one. The LAN row moves ahead of the public one.
TEST_F(ServerListTable, LanRepliesUpdateOneRowAndPingsRoundUp) {
    serverlist_set_public({row("pub", 3, -1)});
    ServerEntry lan = row("lanserver", 1, 12, "LAN");
    serverlist_add_or_update(&lan, 0.012f, nullptr);
    lan.players_current = 2;
    serverlist_add_or_update(&lan, 0.015f, nullptr);
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].name, "lanserver");
    EXPECT_EQ(r[0].players_current, 2);
    // With no entry, the identifier picks the row and just its ping is updated: 40.1 ms becomes
    // 41. The identifier is read from the copy in r, not from the table being changed.
    serverlist_add_or_update(nullptr, 0.0401f, r[1].identifier);
    EXPECT_EQ(rows()[1].ping, 41);
    EXPECT_EQ(serverlist.players, 3); // LAN rows do not count toward the total
}

TEST_F(ServerListTable, RowsAreCappedAndTotalsDoNotOverflow) {
    // Two such player counts already exceed 32 bits, so the total has to be kept in 64.
    std::vector<ServerEntry> many(SERVERLIST_MAX_ROWS + 50, row("big", 2147483647, 5));
    for (size_t i = 0; i < many.size(); i++)
        snprintf(many[i].identifier, sizeof many[i].identifier, "kel://10.0.%d.%d",
                 int(i / 256) & 255, int(i % 256));
    serverlist_set_public(many);
    EXPECT_EQ(rows().size(), SERVERLIST_MAX_ROWS);
    EXPECT_EQ(serverlist.players, int64_t(2147483647) * int64_t(SERVERLIST_MAX_ROWS));
    // With the table full, a further LAN server must not make it grow.
    ServerEntry lan = row("one more", 1, 1, "LAN");
    serverlist_add_or_update(&lan, 0.001f, nullptr);
    EXPECT_EQ(rows().size(), SERVERLIST_MAX_ROWS);
}

// A saved row and a fetched row are matched by identifier, not by name. The merged row keeps its
// saved flag and takes the fetched name and player count.
TEST_F(ServerListTable, SavedRowsSurviveAFetchAndTakeItsDetails) {
    ServerEntry fav = row("my fav", -1, -1);
    fav.saved = SERVER_FAVOURITE;
    serverlist_add_saved({fav});
    serverlist_set_public({}); // a failed or empty list keeps them
    ASSERT_EQ(rows().size(), 1u);
    ServerEntry pub = row("my fav", 7, -1);
    snprintf(pub.name, sizeof pub.name, "Real Name");
    serverlist_set_public({pub, row("other", 1, -1)});
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].name, "Real Name");
    EXPECT_EQ(r[0].saved, SERVER_FAVOURITE);
    EXPECT_EQ(r[0].players_current, 7);
}

TEST(Documents, NewsEntriesImagesAndLimits) {
    // A 4 by 2 image decodes to 4 * 2 * 4 = 32 bytes of RGBA.
    std::string good = png_b64(4, 2);
    // The body opens with a UTF-8 byte order mark, which the parser must skip. A bad image costs
    // an entry its pixels, not its place in the list. Tile sizes are clamped, 1e9 to the maximum
    // and -3 to 0, and long captions and addresses are cut to 64 and 128 bytes.
    std::string body = "\xEF\xBB\xBF[{\"caption\":\"Join us\",\"url\":\"kel://127.0.0.1:1\","
                       "\"tilesize\":1e9,\"color\":65280,\"image\":\"" +
                       good +
                       "\"},"
                       "{\"caption\":\"bad image\",\"image\":\"@@@@\",\"tilesize\":-3},"
                       "{\"caption\":\"too big\",\"image\":\"" +
                       png_b64(2000, 1) +
                       "\"},"
                       "{\"caption\":\"" +
                       std::string(100, 'c') +
                       "\",\"url\":"
                       "\"" +
                       std::string(200, 'u') + "\"}]";
    auto items = doc_news(body);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].caption, "Join us");
    EXPECT_EQ(items[0].color, 65280);
    EXPECT_EQ(items[0].tilesize, DOC_TILESIZE_MAX);
    EXPECT_EQ(items[0].width, 4u);
    EXPECT_EQ(items[0].height, 2u);
    EXPECT_EQ(items[0].rgba.size(), 32u);
    EXPECT_TRUE(items[1].rgba.empty());
    EXPECT_EQ(items[1].tilesize, 0.0f);
    EXPECT_TRUE(items[2].rgba.empty()); // refused before decoding
    EXPECT_EQ(items[3].caption.size(), 64u);
    EXPECT_EQ(items[3].url.size(), 128u);

    std::string forty = "[";
    for (int i = 0; i < 40; i++) forty += std::string(i ? "," : "") + "{\"caption\":\"n\"}";
    EXPECT_EQ(doc_news(forty + "]").size(), DOC_NEWS_MAX);
    // The top level must be an array; a lone object gives no items.
    EXPECT_TRUE(doc_news("{\"caption\":1}").empty());
}

// Padding may be left out, so seven digits decode to five bytes. A space inside the text, or
// output beyond the given limit, makes the whole decode fail instead of returning a part.
TEST(Documents, Base64) {
    EXPECT_EQ(doc_base64_decode("aGk=", 10), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_EQ(doc_base64_decode("aGVsbG8", 10), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_FALSE(doc_base64_decode("aG k=", 10));
    EXPECT_FALSE(doc_base64_decode("aGVsbG8", 3)); // more than the output allowed
}

// Fractional counts are truncated, 2.9 to 2, and the country is "LAN" whatever the reply says.
TEST(Documents, LanRepliesAndVersion) {
    ServerEntry e;
    ASSERT_TRUE(doc_lan_reply("\xEF\xBB\xBF{\"name\":\"home\",\"game_mode\":\"ctf\",\"map\":\"m\","
                              "\"players_current\":2.9,\"players_max\":8,\"country\":\"DE\"}",
                              &e));
    EXPECT_STREQ(e.name, "home");
    EXPECT_STREQ(e.country, "LAN");
    EXPECT_EQ(e.players_current, 2);
    // The same entry still holds "home" from the first reply, so an empty name shows that parsing
    // resets old values.
    ASSERT_TRUE(doc_lan_reply("{}", &e));
    EXPECT_STREQ(e.name, "");
    EXPECT_FALSE(doc_lan_reply("[1]", &e));
    EXPECT_FALSE(doc_lan_reply("HI", &e));
    // The version text must match exactly; even a trailing newline counts as outdated.
    EXPECT_FALSE(doc_version_outdated("v0.1.5"));
    EXPECT_TRUE(doc_version_outdated("v0.1.5\n"));
    EXPECT_TRUE(doc_version_outdated(""));
}

TEST(PingReplies, OnlyHiWithOptionalZeroPadding) {
    struct Case {
        std::string data;
        // Strings with zero bytes are built with an explicit length, since a plain literal would
        // end at the first zero and test "HI" again.
        bool ok;
    } cases[] = {{"HI", true},
                 {std::string("HI\0", 3), true},
                 {std::string("HI\0\0\0", 5), true},
                 {"H", false},
                 {"HIX", false},
                 {"hi", false},
                 {"", false},
                 {std::string("HI\0x", 4), false}};
    for (const Case& c : cases)
        EXPECT_EQ(ping_reply_valid(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()),
                  c.ok)
            << c.data.size();
}

TEST(SavedServers, FileRoundTripAndLimits) {
    char dir[] = "/tmp/cw_saved_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/servers.json";
    // The saved lists are global, so the test starts from empty ones and empties them again at the
    // end.
    saved_servers = {};
    // Toggling returns whether the address is now a favourite, so it is true on adding and false
    // both for a refused address and, further down, on removal.
    EXPECT_TRUE(saved_toggle_favourite("kel://127.0.0.1:1", "One"));
    EXPECT_FALSE(saved_toggle_favourite("not an address", "x"));
    // Twelve joins plus the favourite make 13 different addresses, more than the recent list
    // keeps. The last one joined must be first.
    for (int i = 0; i < 12; i++) saved_note_join("kel://127.0.0.1:" + std::to_string(100 + i), "r");
    saved_note_join("kel://127.0.0.1:1", "One");
    ASSERT_TRUE(saved_save(path));
    saved_load(path);
    ASSERT_EQ(saved_servers.favourites.size(), 1u);
    EXPECT_EQ(saved_servers.favourites[0].name, "One");
    ASSERT_EQ(saved_servers.recent.size(), SAVED_RECENT_MAX);
    EXPECT_EQ(saved_servers.recent[0].identifier, "kel://127.0.0.1:1");
    // A server in both lists gives one row with both flags joined, so the favourite adds nothing
    // to the row count.
    auto rows = saved_rows();
    ASSERT_EQ(rows.size(), SAVED_RECENT_MAX); // the favourite is also the newest recent
    EXPECT_EQ(rows[0].saved, SERVER_FAVOURITE | SERVER_RECENT);
    EXPECT_FALSE(saved_toggle_favourite("kel://127.0.0.1:1", ""));

    // The temporary stream is closed at the end of this statement, so the load below sees the
    // whole file. Entries with a numeric identifier or another scheme are dropped, while a name of
    // the wrong type just becomes empty.
    std::ofstream(path) << "{\"favourites\":[{\"identifier\":5},{\"identifier\":\"file:///x\"},"
                           "{\"identifier\":\"kel://1.2.3.4:5\",\"name\":[]}],\"recent\":{}}";
    saved_load(path);
    ASSERT_EQ(saved_servers.favourites.size(), 1u);
    EXPECT_EQ(saved_servers.favourites[0].name, "");
    // A file that does not parse leaves the lists empty; what was loaded before is not kept.
    std::ofstream(path) << "not json";
    saved_load(path);
    EXPECT_TRUE(saved_servers.favourites.empty());
    unlink(path.c_str());
    rmdir(dir);
    saved_servers = {};
}

TEST(OpenUrl, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    // Besides other schemes, this covers a missing host, spaces, control characters including
    // 0x7f, and a leading dash, which a program could take for an option.
    for (const char* bad : {"kel://1.2.3.4", "file:///etc/passwd", "javascript:x", "http://",
                            "http://a b", "http://a\nb", "https://x\x7f", "-http://x"})
        EXPECT_FALSE(open_url_allowed(bad)) << bad;
    EXPECT_TRUE(open_url_allowed("https://example.test/news?id=1"));

    char dir[] = "/tmp/cw_open_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string recorder = std::string(dir) + "/opener";
    std::string out = std::string(dir) + "/args";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << out << "\n";
    chmod(recorder.c_str(), 0755);
    open_url_set_program(recorder.c_str());
    // A shell would run the touch command and create the file "pwned". ${IFS} takes the place of a
    // space, which the address check refuses.
    std::string url = "http://x.test/$(touch${IFS}" + std::string(dir) + "/pwned)";
    ASSERT_TRUE(open_url(url));
    // The opener runs as a separate process, so its output file is awaited for up to 200 * 10 ms,
    // about two seconds.
    for (int i = 0; i < 200 && access(out.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the output file before printf fills it, so its existence alone does not
    // mean the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream got;
    got << std::ifstream(out).rdbuf();
    EXPECT_EQ(got.str(), "1|" + url + "|");
    // The missing file shows that the address was passed as data and not expanded by a shell.
    EXPECT_NE(access((std::string(dir) + "/pwned").c_str(), F_OK), 0);
    EXPECT_FALSE(open_url("file:///etc/passwd"));
    open_url_reap();
    open_url_set_program(nullptr);
    unlink(recorder.c_str());
    unlink(out.c_str());
    rmdir(dir);
}

} // namespace
