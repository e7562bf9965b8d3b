// The HTTP client and the documents against real servers on loopback: the bundled server's
// own services, and a fixture with one malformed answer per path.
#include "fixture.h"

#include "../server/harness.h"
#include "front/documents.h"
#include "front/fetch.h"
#include "front/http.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Fetched {
    PollOutcome outcome;
    HttpRequest copy; // the fields without the handles
};

Fetched fetch(const std::string& url, HttpOptions options = {}) {
    Fetched f;
    HttpRequest* r = http_get(url, options);
    if (!r) {
        f.outcome.status = -1;
        return f;
    }
    f.outcome = poll_until_done(r);
    f.copy.status = r->status;
    f.copy.response_code = r->response_code;
    f.copy.reason_phrase = r->reason_phrase;
    f.copy.content_type = r->content_type;
    f.copy.body = r->body;
    http_release(r);
    return f;
}

// A frame at 60 Hz: a poll never works longer. It never waits either: a wait would last
// until a time-out (a second at least), far beyond BLOCKED.
constexpr double FRAME = 1.0 / 60;
constexpr double BLOCKED = 0.25;

class HttpFixtureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { fixture = new HttpFixture(); }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }
    static HttpFixture* fixture;
};
HttpFixture* HttpFixtureTest::fixture = nullptr;

TEST_F(HttpFixtureTest, RequestOnTheWireIsHttp10WithHostAndPort) {
    ASSERT_GT(fixture->port, 0);
    Fetched f = fetch(fixture->url("/echo"));
    ASSERT_EQ(f.outcome.status, HTTP_COMPLETED);
    EXPECT_EQ(f.copy.body, "GET /echo HTTP/1.0\r\nHost: 127.0.0.1:" +
                               std::to_string(fixture->port) + "\r\n\r\n");
    EXPECT_EQ(f.copy.response_code, 200);
    EXPECT_EQ(f.copy.content_type, "application/json");
}

TEST_F(HttpFixtureTest, HeadersMatchWhateverTheirCase) {
    Fetched f = fetch(fixture->url("/lowercase"));
    ASSERT_EQ(f.outcome.status, HTTP_COMPLETED);
    EXPECT_EQ(f.copy.content_type, "text/x-test");
    EXPECT_FALSE(doc_version_outdated(f.copy.body));
}

TEST_F(HttpFixtureTest, NotFoundFailsWithCodeAndReason) {
    Fetched f = fetch(fixture->url("/404"));
    EXPECT_EQ(f.outcome.status, HTTP_FAILED);
    EXPECT_EQ(f.copy.response_code, 404);
    EXPECT_EQ(f.copy.reason_phrase, "Not Found");
    EXPECT_TRUE(f.copy.body.empty()); // a failed body is never used
}

TEST_F(HttpFixtureTest, ServerListDocumentBecomesRows) {
    Fetched f = fetch(fixture->url("/list"));
    ASSERT_EQ(f.outcome.status, HTTP_COMPLETED);
    auto rows = doc_server_list(f.copy.body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].name, "alpha");
    EXPECT_STREQ(rows[0].identifier, "kel://127.0.0.1:32887");
    EXPECT_STREQ(rows[0].map, "hills");
    EXPECT_STREQ(rows[0].game_mode, "ctf");
    EXPECT_STREQ(rows[0].country, "DE");
    EXPECT_EQ(rows[0].players_current, 3);
    EXPECT_EQ(rows[0].players_max, 12);
    EXPECT_EQ(rows[0].ping, -1);
}

// Every bad answer ends failed or as an empty or harmless list, within the time-outs,
// and no single poll holds the frame.
TEST_F(HttpFixtureTest, BadAnswersEndFailedOrEmptyWithoutBlocking) {
    struct Case {
        const char* path;
        int status;
        size_t rows;       // rows the list document gives when completed
        const char* name0; // the first row's name
    } cases[] = {
        {"/notjson", HTTP_COMPLETED, 0, nullptr},
        {"/deep", HTTP_COMPLETED, 0, nullptr},
        {"/huge", HTTP_COMPLETED, 1, "big"},
        {"/types", HTTP_COMPLETED, 2, ""},
        {"/bom", HTTP_COMPLETED, 1, "bom"},
        {"/nul", HTTP_COMPLETED, 1, "a"},    // a NUL inside a name ends it
        {"/rawnul", HTTP_COMPLETED, 1, "x"}, // the document ends at a NUL byte
        {"/big", HTTP_FAILED, 0, nullptr},
        {"/garbage", HTTP_FAILED, 0, nullptr},
        {"/noblank", HTTP_FAILED, 0, nullptr},
        {"/silent", HTTP_FAILED, 0, nullptr},
    };
    HttpOptions options;
    options.connect_timeout_ms = 1000;
    options.total_timeout_ms = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched f = fetch(fixture->url(c.path), options);
        EXPECT_EQ(f.outcome.status, c.status);
        EXPECT_LT(f.outcome.longest_poll, BLOCKED);
        EXPECT_LT(f.outcome.longest_poll_cpu, FRAME);
        EXPECT_LT(f.outcome.total, 5.0);
        auto rows = doc_server_list(f.copy.body);
        EXPECT_EQ(rows.size(), c.rows);
        if (c.name0 && !rows.empty()) {
            EXPECT_STREQ(rows[0].name, c.name0);
        }
    }
}

TEST_F(HttpFixtureTest, HugeNumbersAreClampedAndWrongTypesGiveZeroOrEmpty) {
    auto huge = doc_server_list(fetch(fixture->url("/huge")).copy.body);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].players_current, 2147483647);
    EXPECT_EQ(huge[0].players_max, -2147483647 - 1);
    auto typed = doc_server_list(fetch(fixture->url("/types")).copy.body);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0].players_current, 0);
    EXPECT_STREQ(typed[0].map, "");
    EXPECT_STREQ(typed[0].identifier, "");
    EXPECT_STREQ(typed[1].name, ""); // a non-object element is an empty row
}

TEST(HttpTest, RefusedPortAndUnsupportedUrlsFail) {
    QuietPort quiet; // nothing answers there, nor starts to while the test runs
    const uint16_t port = quiet.port;
    Fetched refused = fetch("http://127.0.0.1:" + std::to_string(port) + "/serverlist.json");
    EXPECT_EQ(refused.outcome.status, HTTP_FAILED);
    EXPECT_LT(refused.outcome.longest_poll, BLOCKED);
    for (const char* url : {"https://127.0.0.1/", "file:///etc/passwd", "ftp://127.0.0.1/", ""})
        EXPECT_EQ(http_get(url), nullptr) << url;
    // A redirect would be another scheme's door: only http:// is spoken at all.
    Fetched other = fetch("http://127.0.0.1:0/");
    EXPECT_EQ(other.outcome.status, HTTP_FAILED);
}

// The bundled server's own services: the three documents as the browser reads them.
TEST(HttpServicesTest, BundledServerServesListVersionAndNews) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--name", "Loopback Test"}));
    std::string host = "127.0.0.1:" + std::to_string(server.http_port);
    auto list = fetch("http://" + host + "/serverlist.json");
    ASSERT_EQ(list.outcome.status, HTTP_COMPLETED);
    auto rows = doc_server_list(list.copy.body);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].name, "Loopback Test");
    EXPECT_EQ(std::string(rows[0].identifier), "kel://127.0.0.1:" + std::to_string(server.port));

    auto version = fetch("http://" + host + "/cw/version/");
    ASSERT_EQ(version.outcome.status, HTTP_COMPLETED);
    EXPECT_FALSE(doc_version_outdated(version.copy.body));

    auto news = fetch("http://" + host + "/cw/news/");
    ASSERT_EQ(news.outcome.status, HTTP_COMPLETED);
    auto items = doc_news(news.copy.body);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url, "kel://127.0.0.1:" + std::to_string(server.port));
    EXPECT_GT(items[0].width, 0u);
    EXPECT_EQ(items[0].rgba.size(), size_t(items[0].width) * items[0].height * 4);
    EXPECT_NE(server.log().find("GET /cw/news/"), std::string::npos);
}

// A refused list is not asked for again every frame: the retry waits, and each failure
// doubles the wait.
TEST(FetchTest, RefusedRequestsBackOff) {
    QuietPort quiet;
    const uint16_t port = quiet.port;
    fetch_configure("127.0.0.1:" + std::to_string(port), "127.0.0.1:" + std::to_string(port));
    double now = 0;
    ASSERT_TRUE(fetch_want(FETCH_LIST, now));
    EXPECT_TRUE(fetch_want(FETCH_LIST, now)); // one in flight, no second one
    std::vector<FetchResult> out;
    std::vector<double> failures;
    auto start = std::chrono::steady_clock::now();
    while (failures.size() < 3 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        now += 0.25; // a quarter-second frame on a fake clock
        fetch_poll(now, out);
        for (const FetchResult& r : out)
            if (r.kind == FETCH_LIST && !r.ok) failures.push_back(now);
        out.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_GE(failures[1] - failures[0], 1.0);
    EXPECT_GE(failures[2] - failures[1], 2.0);
    EXPECT_FALSE(fetch_want(FETCH_LIST, now)); // still waiting for its retry
    fetch_reset();
}

} // namespace
