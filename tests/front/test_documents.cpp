// The server list's rows, the documents' rules and the saved-servers file.
#include "front/documents.h"
#include "front/open_url.h"
#include "front/ping.h"
#include "front/saved.h"
#include "front/serverlist.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <optional>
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
    // An odd player count gives "ctf" and an even one "tc", which is what the mode sort below
    // relies on. The -1 of an unreported count is odd too, since -1 % 2 is -1 and not zero.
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

// Packs three bytes at a time into 24 bits and emits them as four 6-bit digits. Bytes missing from
// the last group stay zero in v, and '=' replaces the digits that would hold nothing but them:
// 'h','i' becomes 0x686900 and then "aGk=".
std::string base64(const std::vector<uint8_t>& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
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

// Fills each channel, alpha included, with 200. The content does not matter to the callers, which
// look at the size and at whether pixels came out.
std::string png_b64(unsigned w, unsigned h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 200), png;
    lodepng::encode(png, rgba, w, h);
    return base64(png);
}

TEST(ServerListOrder, DefaultAndHeaderSortsBothWays) {
    std::vector<ServerEntry> rows = {row("bravo", 5, 80),     row("alpha", 5, 80),
                                     row("lan", 0, 3, "LAN"), row("busy", 20, 300),
                                     row("near", 5, 20),      row("mute", 5, -1)};
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
    // LAN first whatever its players, then players, then ping (a server that never
    // answered after those that did), then name.
    EXPECT_EQ(names(rows),
              (std::vector<std::string>{"lan", "busy", "near", "alpha", "bravo", "mute"}));
    // Rows with equal keys keep their default order in both directions: the four rows with 5
    // players read near, alpha, bravo, mute forwards and reversed. A reversed sort therefore has
    // to flip the comparison, not the finished list. The row with ping -1 stays last by ping
    // either way.
    struct Case {
        int key;
        bool reverse;
        std::vector<std::string> order;
    } cases[] = {
        {SERVER_SORT_PLAYERS, false, {"busy", "near", "alpha", "bravo", "mute", "lan"}},
        {SERVER_SORT_PLAYERS, true, {"lan", "near", "alpha", "bravo", "mute", "busy"}},
        {SERVER_SORT_NAME, false, {"alpha", "bravo", "busy", "lan", "mute", "near"}},
        {SERVER_SORT_NAME, true, {"near", "mute", "lan", "busy", "bravo", "alpha"}},
        {SERVER_SORT_PING, false, {"lan", "near", "alpha", "bravo", "busy", "mute"}},
        {SERVER_SORT_PING, true, {"busy", "alpha", "bravo", "near", "lan", "mute"}},
        {SERVER_SORT_MAP, false, {"alpha", "bravo", "busy", "lan", "mute", "near"}},
        {SERVER_SORT_MODE, false, {"near", "alpha", "bravo", "mute", "lan", "busy"}}, // stable
    };
    for (const Case& c : cases) {
        std::vector<ServerEntry> sorted = rows;
        // Sorting by the default first fixes the order of ties, so the expected lists depend on
        // the second sort being stable.
        serverlist_sort(sorted, SERVER_SORT_DEFAULT);
        serverlist_sort(sorted, c.key, c.reverse);
        EXPECT_EQ(names(sorted), c.order) << c.key << (c.reverse ? " reversed" : "");
    }
}

// The favourite has no players and no ping, yet it comes before the LAN row, which in turn beats
// the rows with players. "fav" and "lan" also share an identifier here, and both remain: sorting
// reorders rows without merging them.
TEST(ServerListOrder, SavedRowsLeadThenLanRows) {
    std::vector<ServerEntry> rows = {row("a", 1, 50), row("b", 1, -1)};
    ServerEntry fav = row("fav", 0, -1);
    fav.saved = SERVER_FAVOURITE;
    rows.push_back(fav);
    rows.push_back(row("lan", 0, 1, "LAN"));
    serverlist_sort(rows, SERVER_SORT_DEFAULT);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"fav", "lan", "a", "b"}));
}

TEST(ServerListRows, FilterIsASubstringOfFourFieldsInAnyCase) {
    ServerEntry e = row("Best CTF", 1, 1);
    // Map and mode are overwritten because row() would set them to "map_Best CTF" and "ctf", and a
    // match on "ctf" could then come from any of three fields. With "Hill" and "tc" it has to come
    // from the name.
    snprintf(e.map, sizeof e.map, "Hill");
    snprintf(e.game_mode, sizeof e.game_mode, "tc");
    const struct {
        const char* filter;
        bool match;
    } cases[] = {{"", true},      {"ctf", true},   {"CTF", true},    {"bEST c", true},
                 {"hILL", true},  {"TC", true},    {"10.0.0", true}, {"KEL://", true},
                 {"ctf_", false}, {"Bestt", false}};
    for (const auto& c : cases) EXPECT_EQ(serverlist_matches(e, c.filter), c.match) << c.filter;
}

// Text is 230, or 115 when the row is empty or full, and such a row also has its ping colour
// halved (255 becomes 127). The pings sit on both sides of each step: 109 is green, 110 and 199
// are yellow, 200 is red. An unanswered ping takes the text's grey. A maximum of -3 counts as
// full, because 5 players are not below it.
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

// Icons are numbered from 64 in table order, so ZW at position 250 is icon 314. 63 stands for a
// country that is empty or not in the table, and "LAN" has an entry of its own.
TEST(ServerListRows, FlagsComeFromTheCountryTable) {
    EXPECT_EQ(serverlist_flag_icon("AD"), 64);
    EXPECT_EQ(serverlist_flag_icon("AE"), 65);
    EXPECT_EQ(serverlist_flag_icon("ZW"), 64 + 250);
    EXPECT_GT(serverlist_flag_icon("LAN"), 64);
    EXPECT_EQ(serverlist_flag_icon(""), 63);
    EXPECT_EQ(serverlist_flag_icon("QQ"), 63);
}

// A bare number is an IPv4 address with its first octet in the lowest byte: 16777343 is
// 0x0100007F, so 127.0.0.1. 4294967296 is 2^32, one more than fits. A missing port means 32887,
// but a colon with nothing after it is refused, as are ports outside 1 to 65535 and trailing
// characters. IPv6 needs closed brackets and may not carry a zone such as %eth0.
TEST(ServerListRows, WhereAnIdentifiersServerAnswers) {
    struct Case {
        const char* id;
        const char* host; // null: refused
        int port;
        bool ipv4;
    } cases[] = {
        {"kel://16777343:32887", "127.0.0.1", 32887, true},
        {"kel://10.0.0.5", "10.0.0.5", 32887, true},
        {"kel://127.0.0.1:1234", "127.0.0.1", 1234, true},
        {"kel://localhost:5000", "localhost", 5000, false},
        {"kel://play.example-host.test", "play.example-host.test", 32887, false},
        {"kel://[::1]:32887", "::1", 32887, false},
        {"kel://[fe80::1%eth0]:1", nullptr, 0, false},
        {"kel://[::1]x", nullptr, 0, false},
        {"kel://[::1", nullptr, 0, false},
        {"kel://[not:an:addr]:1", nullptr, 0, false},
        {"kel://127.0.0.1:32887junk", nullptr, 0, false},
        {"kel://localhost:32887 ", nullptr, 0, false},
        {"kel://127.0.0.1:0", nullptr, 0, false},
        {"kel://127.0.0.1:65536", nullptr, 0, false},
        {"kel://127.0.0.1:-5", nullptr, 0, false},
        {"kel://127.0.0.1:", nullptr, 0, false},
        {"kel://1.2.3:5", nullptr, 0, false},
        {"kel://300.1.1.1:5", nullptr, 0, false},
        {"kel://4294967296:5", nullptr, 0, false},
        {"kel://-opt:5", nullptr, 0, false},
        {"kel://a..b:5", nullptr, 0, false},
        {"kel://a b:5", nullptr, 0, false},
        {"kel://host;rm:5", nullptr, 0, false},
        {"kel://", nullptr, 0, false},
        {"http://1.2.3.4:5", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        ServerHost h{};
        ASSERT_EQ(serverlist_host_of(c.id, &h), c.host != nullptr) << c.id;
        // A refused identifier ends here, since the output fields are checked just for accepted
        // ones.
        if (!c.host) continue;
        EXPECT_STREQ(h.host, c.host) << c.id;
        EXPECT_EQ(h.port, c.port) << c.id;
        EXPECT_EQ(h.ipv4, c.ipv4) << c.id;
    }
    // Goes from the dotted form to the decimal one through v4, which shows that both spell the
    // same address. The merging of listed and LAN rows depends on that.
    ServerHost h{};
    ASSERT_TRUE(serverlist_host_of("kel://127.0.0.1:32887", &h));
    EXPECT_EQ(ping_lan_identifier(h.v4, 32887), "kel://16777343:32887");
}

// A LAN datagram becomes a row only when it is a JSON object from a sender with a port;
// the row is named after the sender whatever the reply claims.
TEST(LanRow, OnlyAnObjectFromASenderWithAPortMakesARow) {
    // The address is copied in as bytes, so it is in network order on any machine, as a socket
    // would deliver it.
    uint32_t host = 0;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    memcpy(&host, loopback, 4);
    // The first payload claims another address and country, and both must be overwritten by the
    // sender's. An empty object is enough for a row, while port 0, an array, plain text and an
    // empty payload are not.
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
        ASSERT_EQ(ping_lan_row(c.payload, host, c.port, 0.0121, &e), c.row) << c.payload;
        if (!c.row) continue;
        EXPECT_STREQ(e.country, "LAN") << c.payload;
        EXPECT_EQ(e.identifier, ping_lan_identifier(host, c.port)) << c.payload;
        EXPECT_EQ(e.ping, 13) << c.payload; // milliseconds, rounded up
    }
}

// The table is a global shared by the tests, so it is cleared on both sides of each one. Rows left
// behind would change the counts and positions the next test expects.
class ServerListTable : public ::testing::Test {
  protected:
    void SetUp() override { serverlist_clear(); }
    void TearDown() override { serverlist_clear(); }
    // Returns a copy taken under the lock. It does not follow later changes, so a test has to call
    // rows() again after each update it wants to see.
    std::vector<ServerEntry> rows() {
        std::lock_guard<std::mutex> guard(serverlist.lock);
        return serverlist.rows;
    }
};

TEST_F(ServerListTable, LanRepliesUpdateOneRowAndPingsRoundUp) {
    serverlist_set_public({row("pub", 3, -1)});
    ServerEntry lan = row("lanserver", 1, 12, "LAN");
    serverlist_add_or_update(&lan, 0.012f, nullptr);
    // Same identifier, new count: the second reply must change the existing row and not add
    // another.
    lan.players_current = 2;
    serverlist_add_or_update(&lan, 0.015f, nullptr);
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].name, "lanserver");
    EXPECT_EQ(r[0].players_current, 2);
    // With no entry given, the call just records a ping for the row with this identifier. 0.0401 s
    // is 40.1 ms, which rounds up to 41.
    serverlist_add_or_update(nullptr, 0.0401f, r[1].identifier);
    EXPECT_EQ(rows()[1].ping, 41);
}

// The local server seen by the list and on the LAN, whichever comes first, is one row
// with the list's identifier, its country and the LAN's live count, marked as both.
TEST_F(ServerListTable, AListedServerOnTheLanIsOneRowMarkedAsBoth) {
    // Runs both arrival orders against the same expectations. The table is cleared inside the loop
    // because SetUp runs once per test and not once per pass.
    for (bool lan_first : {true, false}) {
        serverlist_clear();
        ServerEntry listed = row("Home", 1, -1, "DE", 32);
        // The list writes the address dotted while the LAN row carries the decimal form, so the
        // two match by address and port and not by comparing strings.
        snprintf(listed.identifier, sizeof listed.identifier, "kel://127.0.0.1:32887");
        ServerEntry lan{};
        ASSERT_TRUE(ping_lan_row(R"({"name":"Home","players_current":4,"players_max":32})",
                                 htonl(INADDR_LOOPBACK), 32887, 0.003, &lan));
        if (lan_first) serverlist_add_or_update(&lan, 0.003f, nullptr);
        serverlist_set_public({listed, row("other", 9, 40)});
        if (!lan_first) serverlist_add_or_update(&lan, 0.003f, nullptr);
        auto r = rows();
        ASSERT_EQ(r.size(), 2u) << "LAN first: " << lan_first;
        // Home leads with 4 players against 9 although its country reads "DE", so the LAN mark in
        // origin is enough to put a row first.
        EXPECT_STREQ(r[0].identifier, "kel://127.0.0.1:32887");
        EXPECT_STREQ(r[0].country, "DE");
        EXPECT_EQ(r[0].origin, SERVER_LISTED | SERVER_ON_LAN);
        EXPECT_EQ(r[0].players_current, 4);
        EXPECT_EQ(r[0].ping, 3);
    }
}

// A discovery's end takes away the LAN rows it did not hear; a listed row only loses its mark.
TEST_F(ServerListTable, RowsADiscoveryDidNotHearGo) {
    ServerEntry listed = row("listed", 1, 5);
    snprintf(listed.identifier, sizeof listed.identifier, "kel://10.0.0.1:32887");
    serverlist_set_public({listed});
    // Makes the row of a sender at 10.0.0.last_byte, stamped with the discovery round that heard
    // it. The stamp tells serverlist_lan_end which rows are current, so it must be set before the
    // row is added.
    auto lan_row = [](uint32_t last_byte, uint8_t round) {
        ServerEntry e{};
        EXPECT_TRUE(ping_lan_row("{}", htonl(0x0A000000 | last_byte), 32887, 0.001, &e));
        e.lan_round = round;
        return e;
    };
    uint8_t first = serverlist_lan_begin();
    for (uint32_t b : {1u, 2u, 3u}) {
        ServerEntry e = lan_row(b, first);
        serverlist_add_or_update(&e, 0.001f, nullptr);
    }
    serverlist_lan_end(first);
    EXPECT_EQ(rows().size(), 3u);
    uint8_t second = serverlist_lan_begin();
    ServerEntry again = lan_row(3, second);
    serverlist_add_or_update(&again, 0.001f, nullptr);
    serverlist_lan_end(second);
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].identifier, ping_lan_identifier(htonl(0x0A000003), 32887));
    EXPECT_EQ(r[0].origin, SERVER_ON_LAN);
    EXPECT_STREQ(r[1].identifier, "kel://10.0.0.1:32887");
    EXPECT_EQ(r[1].origin, SERVER_LISTED);
}

// The header counts what the table shows that someone reported: not saved rows nobody
// listed, not rows the filter hides; LAN rows count, and sums do not overflow.
TEST_F(ServerListTable, TotalsAddUpTheRowsShown) {
    // A count of -1 means nobody has reported one. It must not be subtracted from the sum, and the
    // row must not count as a server.
    ServerEntry fav = row("favourite", -1, -1);
    fav.saved = SERVER_FAVOURITE;
    serverlist_add_saved({fav});
    // The exclamation mark makes the name six long, which keeps its identifier apart from that of
    // "alpha".
    serverlist_set_public({row("alpha", 3, 10), row("bravo!", 5, 10)});
    ServerEntry lan{};
    ASSERT_TRUE(ping_lan_row(R"({"name":"lan","players_current":2,"map":"hill"})",
                             htonl(INADDR_LOOPBACK), 40000, 0.001, &lan));
    serverlist_add_or_update(&lan, 0.001f, nullptr);
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    // The empty filter gives 3 + 5 + 2 = 10 players on 3 servers, though the table holds 4 rows.
    // The filter "favourite" does show a row, but its totals are zero.
    const struct {
        const char* filter;
        int64_t players;
        int servers;
    } cases[] = {{"", 10, 3}, {"ALPHA", 3, 1}, {"hill", 2, 1}, {"favourite", 0, 0}};
    for (const auto& c : cases) {
        ServerTotals t = serverlist_totals(r, c.filter);
        EXPECT_EQ(t.players, c.players) << c.filter;
        EXPECT_EQ(t.servers, c.servers) << c.filter;
    }

    // Each row has the largest 32-bit count, so adding two already overflows an int and the total
    // has to be 64-bit. The 50 surplus rows must be cut off.
    std::vector<ServerEntry> many(SERVERLIST_MAX_ROWS + 50, row("big", 2147483647, 5));
    for (size_t i = 0; i < many.size(); i++)
        snprintf(many[i].identifier, sizeof many[i].identifier, "kel://10.0.%d.%d",
                 int(i / 256) & 255, int(i % 256));
    // Saved and LAN rows outlive a new list, so without this they would take up places among the
    // rows counted next.
    serverlist_clear();
    serverlist_set_public(many);
    r = rows();
    EXPECT_EQ(r.size(), SERVERLIST_MAX_ROWS);
    EXPECT_EQ(serverlist_totals(r, "").players, int64_t(2147483647) * int64_t(SERVERLIST_MAX_ROWS));
    // The table is full, so another LAN row must not make it grow.
    serverlist_add_or_update(&lan, 0.001f, nullptr);
    EXPECT_EQ(rows().size(), SERVERLIST_MAX_ROWS);
}

// A chosen header stays the order while pings and LAN rows arrive; choosing it again
// reverses it, and a new list keeps the pings it had.
TEST_F(ServerListTable, TheChosenOrderStaysAndFlipsOnASecondChoice) {
    // Names of one, three and two letters give three identifiers, so no rows merge.
    serverlist_set_public({row("b", 1, -1), row("ccc", 9, -1), row("aa", 5, -1)});
    serverlist_choose_sort(SERVER_SORT_NAME);
    EXPECT_EQ(names(rows()), (std::vector<std::string>{"aa", "b", "ccc"}));
    // The pointer goes into a temporary copy of the rows, which lives until the end of this
    // statement and so outlasts the call.
    serverlist_add_or_update(nullptr, 0.0401f, rows()[2].identifier);
    EXPECT_EQ(names(rows()), (std::vector<std::string>{"aa", "b", "ccc"}));
    serverlist_choose_sort(SERVER_SORT_NAME);
    EXPECT_EQ(names(rows()), (std::vector<std::string>{"ccc", "b", "aa"}));
    // These rows arrive with ping -1, yet "ccc" must keep the 41 it measured earlier, and the
    // reversed order must hold.
    serverlist_set_public({row("b", 1, -1), row("ccc", 9, -1), row("aa", 5, -1)});
    EXPECT_EQ(names(rows()), (std::vector<std::string>{"ccc", "b", "aa"}));
    EXPECT_EQ(rows()[0].ping, 41);
    // A different key starts in its forward direction. The reversal chosen for names does not
    // carry over, so players run 9, 5, 1.
    serverlist_choose_sort(SERVER_SORT_PLAYERS);
    EXPECT_EQ(names(rows()), (std::vector<std::string>{"ccc", "aa", "b"}));
    serverlist_choose_sort(SERVER_SORT_DEFAULT);
    serverlist_choose_sort(SERVER_SORT_DEFAULT); // never reversed
    EXPECT_EQ(names(rows()), (std::vector<std::string>{"ccc", "aa", "b"}));
}

TEST_F(ServerListTable, SavedRowsSurviveAFetchAndTakeItsDetails) {
    ServerEntry fav = row("my fav", -1, -1);
    fav.saved = SERVER_FAVOURITE;
    serverlist_add_saved({fav});
    serverlist_set_public({}); // a failed or empty list keeps them
    ASSERT_EQ(rows().size(), 1u);
    // Built from the favourite's name to get the same identifier, then renamed. The match is thus
    // by identifier, and the listed name replaces the saved one while the saved mark stays.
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
    // Wrapped at 76 columns with CR LF, as mail-style encoders write it.
    std::string good;
    // The doubled backslashes put the escapes \r\n into the JSON text, as a raw line break is not
    // allowed inside a JSON string. erase(0, 76) also clears a shorter last piece, which ends the
    // loop.
    for (std::string whole = png_b64(4, 2); !whole.empty(); whole.erase(0, 76))
        good += whole.substr(0, 76) + "\\r\\n";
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
    // A fault costs an entry its picture or clamps a value, never the entry itself, so four go in
    // and four come out. Tile size 1e9 drops to the maximum and -3 rises to 0.
    auto items = doc_news(body);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].caption, "Join us");
    EXPECT_EQ(items[0].color, 65280);
    EXPECT_EQ(items[0].tilesize, DOC_TILESIZE_MAX);
    EXPECT_EQ(items[0].width, 4u);
    EXPECT_EQ(items[0].height, 2u);
    // 4 x 2 pixels of 4 bytes each.
    EXPECT_EQ(items[0].rgba.size(), 32u);
    EXPECT_TRUE(items[1].rgba.empty());
    EXPECT_EQ(items[1].tilesize, 0.0f);
    EXPECT_TRUE(items[2].rgba.empty()); // refused before decoding
    // Overlong text is cut and not refused: 100 characters become 64 here, and the 200 of the
    // address become 128.
    EXPECT_EQ(items[3].caption.size(), 64u);
    EXPECT_EQ(items[3].url.size(), 128u);

    // Forty entries exceed DOC_NEWS_MAX and the surplus is dropped. A body that is a single object
    // and not an array gives no entries.
    std::string forty = "[";
    for (int i = 0; i < 40; i++) forty += std::string(i ? "," : "") + "{\"caption\":\"n\"}";
    EXPECT_EQ(doc_news(forty + "]").size(), DOC_NEWS_MAX);
    EXPECT_TRUE(doc_news("{\"caption\":1}").empty());
}

// Padding may be left out, so seven digits still give the five bytes of "hello". CR and LF are
// skipped wherever they stand, but a space or tab makes the whole text invalid. Output beyond max
// is a failure, not a shortened result.
TEST(Documents, Base64) {
    const std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
    const struct {
        const char* text;
        size_t max;
        std::optional<std::vector<uint8_t>> out;
    } cases[] = {
        {"aGk=", 10, std::vector<uint8_t>{'h', 'i'}},
        {"aGVsbG8", 10, hello},
        {"aGVs\r\nbG8=\r\n", 10, hello}, // wrapped as MIME does
        {"aG\nVsbG8", 10, hello},        // and as PEM does
        {"aG k=", 10, std::nullopt},
        {"aG\tk=", 10, std::nullopt},
        {"aGVsbG8", 3, std::nullopt}, // more than the output allowed
    };
    for (const auto& c : cases) EXPECT_EQ(doc_base64_decode(c.text, c.max), c.out) << c.text;
}

TEST(Documents, LanRepliesAndVersion) {
    ServerEntry e;
    ASSERT_TRUE(doc_lan_reply("\xEF\xBB\xBF{\"name\":\"home\",\"game_mode\":\"ctf\",\"map\":\"m\","
                              "\"players_current\":2.9,\"players_max\":8,\"country\":\"DE\"}",
                              &e));
    EXPECT_STREQ(e.name, "home");
    EXPECT_STREQ(e.country, "LAN");
    EXPECT_EQ(e.players_current, 2);
    // The same entry is reused on purpose: an empty object has to clear the name left by the reply
    // before it.
    ASSERT_TRUE(doc_lan_reply("{}", &e));
    EXPECT_STREQ(e.name, "");
    EXPECT_FALSE(doc_lan_reply("[1]", &e));
    EXPECT_FALSE(doc_lan_reply("HI", &e));
    EXPECT_FALSE(doc_version_outdated("v0.1.5"));
    // The version text is compared exactly, so even a trailing newline makes it count as outdated.
    // A caller has to trim what it read first.
    EXPECT_TRUE(doc_version_outdated("v0.1.5\n"));
    EXPECT_TRUE(doc_version_outdated(""));
}

TEST(PingReplies, OnlyHiWithOptionalZeroPadding) {
    // Strings with zero bytes are built with an explicit length, because a plain literal would end
    // at the first zero. Once padding has begun, a non-zero byte spoils the reply, as in "HI\0x".
    struct Case {
        std::string data;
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
    // A writable array, since mkdtemp puts the real name over the X characters.
    char dir[] = "/tmp/cw_saved_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/servers.json";
    saved_servers = {};
    // True means the server is now a favourite. False covers both a refused address and, further
    // down, the removal of an existing favourite.
    EXPECT_TRUE(saved_toggle_favourite("kel://127.0.0.1:1", "One"));
    EXPECT_FALSE(saved_toggle_favourite("not an address", "x"));
    // Twelve addresses and then a thirteenth overfill the recent list. The last one joined must
    // come out first and the oldest must fall off.
    for (int i = 0; i < 12; i++) saved_note_join("kel://127.0.0.1:" + std::to_string(100 + i), "r");
    saved_note_join("kel://127.0.0.1:1", "One");
    ASSERT_TRUE(saved_save(path));
    // Loading replaces what is in memory, so the checks that follow see what the file held.
    saved_load(path);
    ASSERT_EQ(saved_servers.favourites.size(), 1u);
    EXPECT_EQ(saved_servers.favourites[0].name, "One");
    ASSERT_EQ(saved_servers.recent.size(), SAVED_RECENT_MAX);
    EXPECT_EQ(saved_servers.recent[0].identifier, "kel://127.0.0.1:1");
    auto rows = saved_rows();
    ASSERT_EQ(rows.size(), SAVED_RECENT_MAX); // the favourite is also the newest recent
    EXPECT_EQ(rows[0].saved, SERVER_FAVOURITE | SERVER_RECENT);
    EXPECT_FALSE(saved_toggle_favourite("kel://127.0.0.1:1", ""));

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load. Entries whose identifier is a number or has another scheme are dropped, a name of the
    // wrong type just becomes empty, and a "recent" that is no array does not spoil the
    // favourites.
    std::ofstream(path) << "{\"favourites\":[{\"identifier\":5},{\"identifier\":\"file:///x\"},"
                           "{\"identifier\":\"kel://1.2.3.4:5\",\"name\":[]}],\"recent\":{}}";
    saved_load(path);
    ASSERT_EQ(saved_servers.favourites.size(), 1u);
    EXPECT_EQ(saved_servers.favourites[0].name, "");
    // A file that does not parse leaves the lists empty and does not keep the earlier ones.
    std::ofstream(path) << "not json";
    saved_load(path);
    EXPECT_TRUE(saved_servers.favourites.empty());
    unlink(path.c_str());
    rmdir(dir);
    saved_servers = {};
}

TEST(OpenUrl, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    // Covers other schemes, a missing host, a space, a newline, the DEL character and a leading
    // dash, which a program could take for an option.
    for (const char* bad : {"kel://1.2.3.4", "file:///etc/passwd", "javascript:x", "http://",
                            "http://a b", "http://a\nb", "https://x\x7f", "-http://x"})
        EXPECT_FALSE(open_url_allowed(bad)) << bad;
    EXPECT_TRUE(open_url_allowed("https://example.test/news?id=1"));

    char dir[] = "/tmp/cw_open_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string recorder = std::string(dir) + "/opener";
    std::string out = std::string(dir) + "/args";
    // The script writes its argument count and then each argument, each followed by a bar. The
    // stream must be closed before the script runs, as Linux will not execute a file that is still
    // open for writing.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << out << "\n";
    chmod(recorder.c_str(), 0755);
    open_url_set_program(recorder.c_str());
    // If a shell expanded this address, it would create the file "pwned". ${IFS} stands in for the
    // space, which open_url_allowed would refuse.
    std::string url = "http://x.test/$(touch${IFS}" + std::string(dir) + "/pwned)";
    ASSERT_TRUE(open_url(url));
    // The opener runs as a separate process, so its output is awaited for up to 2 seconds (200 x
    // 10 ms).
    for (int i = 0; i < 200 && access(out.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the output file before printf fills it, so the file can exist while still
    // empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::stringstream got;
    got << std::ifstream(out).rdbuf();
    // One argument, equal to the address byte for byte, and no "pwned" file: nothing was split or
    // expanded on the way.
    EXPECT_EQ(got.str(), "1|" + url + "|");
    EXPECT_NE(access((std::string(dir) + "/pwned").c_str(), F_OK), 0);
    EXPECT_FALSE(open_url("file:///etc/passwd"));
    open_url_reap();
    // The script is deleted next, so the opener must no longer point to it.
    open_url_set_program(nullptr);
    unlink(recorder.c_str());
    unlink(out.c_str());
    rmdir(dir);
}

} // namespace
