// The server browser's per-frame and per-fetch work at the largest list it keeps: reading
// a list document, the default sort after every ping, and one browser frame under the lock.
#include "config/settings.h"
#include "core/log.h"
#include "front/documents.h"
#include "front/fetch.h"
#include "front/serverlist.h"
#include "hud/browser.h"
#include "hud/menus.h"
#include "hud/screen.h"
#include "hud/ui_glue.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds a JSON array with one object per server. The row number is split over two parts of the
// identifier to keep it unique: row 300 gets 1 and 44, as 300 = 1 * 256 + 44.
std::string list_body(int rows) {
    std::string body = "[";
    for (int i = 0; i < rows; i++) {
        char row[256];
        snprintf(row, sizeof row,
                 "%s{\"name\":\"Server number %d\",\"identifier\":\"kel://10.%d.%d.1:32887\","
                 "\"map\":\"map%d\",\"game_mode\":\"ctf\",\"country\":\"DE\","
                 "\"players_current\":%d,\"players_max\":32}",
                 i ? "," : "", i, i / 256, i % 256, i % 7, i % 33);
        body += row;
    }
    return body + "]";
}

void BM_ServerListDocument(benchmark::State& state) {
    log_set_threshold(LOG_ERROR); // the browser frame's refused requests are expected
    // The text is built before the loop, so only the parsing is timed.
    std::string body = list_body(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(doc_server_list(body));
    // Adds a bytes per second figure, which stays comparable when the row count changes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ServerListDocument)->Arg(2048);

void BM_ServerListPingResort(benchmark::State& state) {
    serverlist_clear();
    serverlist_set_public(doc_server_list(list_body(static_cast<int>(state.range(0)))));
    int i = 0;
    for (auto _ : state) {
        char id[32];
        // Has to match the identifier format in list_body, so that each ping finds a listed
        // server. The two parts run through 8 * 256 = 2048 identifiers, the row count registered
        // below, and then start again.
        snprintf(id, sizeof id, "kel://10.%d.%d.1:32887", (i / 256) % 8, i % 256);
        // As 2048 is no multiple of 300, a server's ping changes from one round to the next: the
        // first gets 0 and then 0.248, so the order keeps shifting.
        serverlist_add_or_update(nullptr, 0.001f * float(i % 300), id);
        i++;
    }
    serverlist_clear();
}
BENCHMARK(BM_ServerListPingResort)->Arg(2048);

void BM_BrowserFrame(benchmark::State& state) {
    settings = settings_default();
    fetch_configure("127.0.0.1:1", "127.0.0.1:1");
    screen_serverlist.ui = hud_ui_create();
    screen_switch(&screen_serverlist);
    // The list is filled once before the loop, so parsing it is not part of the frame time.
    serverlist_set_public(doc_server_list(list_body(static_cast<int>(state.range(0)))));
    UiContext* ui = screen_serverlist.ui;
    for (auto _ : state) {
        hud_ui_begin(ui, 1.0f);
        hud_serverlist_render(ui, 1.0f, 1.0f);
        hud_ui_end(ui);
    }
    fetch_reset();
    serverlist_clear();
}
// The short and the full list together show how the cost of a frame grows with the number of rows.
BENCHMARK(BM_BrowserFrame)->Arg(100)->Arg(2048);

} // namespace
